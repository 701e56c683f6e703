#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QIcon;
class QToolButton;

namespace lumavue {

// A row of image buttons acting as one control. Momentary: a click does not leave the segment
// selected. Select-one: the clicked segment stays selected, the others not. Select-any: each
// segment toggles on its own. Every segment's tag is its index; a click emits `clicked` with the
// tag of the segment clicked, which is then also `selectedSegment`.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    enum class Tracking { Momentary, SelectOne, SelectAny };
    static constexpr int kSegmentWidth = 32;

    explicit SegmentedControl(Tracking tracking, QWidget *parent = nullptr);

    Tracking tracking() const { return m_tracking; }
    // Appends a segment; `accessibleName` names it for screen readers and UI automation.
    int addSegment(const QIcon &image, const QString &imageName, const QString &accessibleName);
    int segmentCount() const { return int(m_buttons.size()); }
    QToolButton *segment(int tag) const;
    QString imageName(int tag) const;
    void setToolTip(int tag, const QString &tip);
    // The segment last clicked; -1 before the first click.
    int selectedSegment() const { return m_selected; }
    bool isSelected(int tag) const;

signals:
    void clicked(int tag);

private:
    void segmentClicked(int tag);

    Tracking m_tracking;
    QList<QToolButton *> m_buttons;
    QButtonGroup *m_group = nullptr;
    int m_selected = -1;
};

} // namespace lumavue
