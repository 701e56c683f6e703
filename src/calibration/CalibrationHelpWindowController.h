#pragma once

#include <QDialog>

namespace lumavue {

// How to calibrate with a stage micrometer.
class CalibrationHelpWindowController : public QDialog {
    Q_OBJECT
public:
    explicit CalibrationHelpWindowController(QWidget *parent = nullptr);

    void setParentWindow(QWidget *window);
    static QString helpText();
};

} // namespace lumavue
