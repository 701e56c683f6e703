#pragma once

#include <QObject>

namespace lumavue {

class Preferences;
class PreviewView;
class PreviewWindowController;

// The main window's calibration operations: which calibration the preview uses, the calibration
// dialogs while they are open, and the records kept in the settings.
class CalibrationCoordinator : public QObject {
    Q_OBJECT
public:
    CalibrationCoordinator(PreviewWindowController &window, Preferences &preferences);
    ~CalibrationCoordinator() override;

    void setPreviewView(PreviewView *view) { m_previewView = view; }

    // The calibrate command of the toolbar and the menu.
    void segCalibDidClick();
    // The calibrate dialog is open: the picture is taken by the calibration line.
    bool isCalibrateDialogOpen() const { return false; }

    // A new capture starts uncalibrated.
    void captureDidStart();
    // The capture is going away: dialogs that act on its picture close.
    void captureWillStop();

    // The virtual microscope's specimen has a known scale: calibrate from it directly.
    void calibrateFromSpecimenScale();
    void removeCalibration();

private:
    PreviewWindowController &m_window;
    Preferences &m_preferences;
    PreviewView *m_previewView = nullptr;
};

} // namespace lumavue
