#pragma once

#include <QWidget>

namespace lumavue {

// Holds the preview view, the two pan sliders and the status text. Qt widgets already use a
// top-left origin with y growing downwards, which is the coordinate system the layout rules use.
class PreviewContainerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        emit resized();
    }
};

} // namespace lumavue
