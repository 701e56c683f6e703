#pragma once

#include "calibration/CalibrationDelegates.h"
#include "calibration/CalibrationListWindowController.h"
#include "calibration/CalibrationWindowController.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

namespace lumavue {

class Preferences;
class PreviewView;
class PreviewWindowController;

// The main window's calibration operations: the list and calibrate dialogs while they are open,
// the calibration the preview measures with, and the ten records kept in the settings.
class CalibrationCoordinator : public QObject, public CalibrationListDelegate, public CalibrationDelegate {
    Q_OBJECT
public:
    CalibrationCoordinator(PreviewWindowController &window, Preferences &preferences);
    ~CalibrationCoordinator() override;

    void setPreviewView(PreviewView *view) { m_previewView = view; }

    // The calibrate command of the toolbar and the menu: the list, with the slot in use selected.
    void segCalibDidClick();
    void showCalibrationListWindow(int slot);
    void showCalibrationWindow(int slot);
    // The calibrate dialog is open: the picture belongs to the calibration line.
    bool isCalibrateDialogOpen() const { return !m_calibrationWndController.isNull(); }

    CalibrationListWindowController *calibrationListWndController() const { return m_calibrationListWndController; }
    CalibrationWindowController *calibrationWndController() const { return m_calibrationWndController; }

    void calibrationListCompleted(int slot, bool calibrate) override;
    void calibrationCompleted(int slot, double length, int unit) override;

    // A new capture starts uncalibrated.
    void captureDidStart();
    // The capture is going away: a calibration in progress ends as cancelled.
    void captureWillStop();

    // The virtual microscope's specimen has a known scale: calibrate the slot in use from it,
    // through the same path as a calibration made by hand.
    void calibrateFromSpecimenScale();
    void removeCalibration();

    // What the status area says about the calibration (a size mismatch, a refused command).
    QString statusText() const;

signals:
    void statusTextChanged(const QString &text);

private:
    // Stores a calibration of `linePixels` for `length` in slot s, applies it with the crosshair
    // on, and saves. False (nothing stored) for an unusable slot or length.
    bool storeCalibration(int slot, double length, int unit, int linePixels);
    void setSizeWarning(const QString &text);
    void showNotice(const QString &text);
    void dropCalibrationWindow();
    void dropCalibrationListWindow();
    int slotInUse() const;

    PreviewWindowController &m_window;
    Preferences &m_preferences;
    PreviewView *m_previewView = nullptr;
    QPointer<CalibrationListWindowController> m_calibrationListWndController;
    QPointer<CalibrationWindowController> m_calibrationWndController;
    QString m_sizeWarning;
    QString m_notice;
    QTimer *m_noticeTimer = nullptr;
};

} // namespace lumavue
