/*
 * Takes a calibration from the toolbar command to the stored record. segCalibDidClick() opens the
 * list, whose answer arrives in calibrationListCompleted() and either applies the chosen record or
 * opens the calibrate dialog; that dialog's answer arrives in calibrationCompleted(), which stores
 * the result and goes back to the list. The view holds the calibration it measures with, the
 * preferences hold the records and the slot in use, and storeCalibration() updates both.
 * setPreviewView() must be called before any of these operations.
 */
#include "app/CalibrationCoordinator.h"

#include "app/PreviewWindowController.h"
#include "calibration/CalibrationListWindowController.h"
#include "calibration/CalibrationRecords.h"
#include "calibration/CalibrationWindowController.h"
#include "core/Log.h"
#include "platform/virtual/VirtualSlide.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include <QDate>
#include <QTimer>

#include <cmath>

namespace lumavue {

CalibrationCoordinator::CalibrationCoordinator(PreviewWindowController &window, Preferences &preferences)
    : QObject(&window)
    , m_window(window)
    , m_preferences(preferences)
{
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(5000);
    // When the notice expires, the signal carries statusText() again, so a size warning hidden
    // behind the notice comes back.
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice.clear();
        emit statusTextChanged(statusText());
    });
}

CalibrationCoordinator::~CalibrationCoordinator()
{
    // The QPointers are null once a dialog has been destroyed elsewhere, and deleting null does
    // nothing.
    delete m_calibrationWndController;
    delete m_calibrationListWndController;
}

int CalibrationCoordinator::slotInUse() const
{
    // A stored value that is not a usable slot falls back to slot 0, so the result can index the
    // records.
    return isCalibrationSlot(m_preferences.calibration) ? m_preferences.calibration : 0;
}

QString CalibrationCoordinator::statusText() const { return m_notice.isEmpty() ? m_sizeWarning : m_notice; }

void CalibrationCoordinator::showNotice(const QString &text)
{
    m_notice = text;
    // Starting a running timer restarts it, so a second notice gets its full five seconds.
    m_noticeTimer->start();
    emit statusTextChanged(statusText());
}

void CalibrationCoordinator::setSizeWarning(const QString &text)
{
    if (text == m_sizeWarning)
        return;
    m_sizeWarning = text;
    if (!text.isEmpty())
        qCWarning(lcApp, "%s", qUtf8Printable(text));
    // Sends statusText() and not the new text, because a notice still showing takes precedence
    // over the warning.
    emit statusTextChanged(statusText());
}

void CalibrationCoordinator::segCalibDidClick()
{
    // While the line is on the picture, the calibrate dialog is what the user is looking for.
    if (m_calibrationWndController) {
        m_calibrationWndController->show();
        m_calibrationWndController->raise();
        m_calibrationWndController->activateWindow();
        return;
    }
    // A calibration is made on the running picture.
    if (!m_window.hasCaptureDevice() || m_previewView->textureWidth() <= 0) {
        showNotice(QStringLiteral("Calibration needs a picture: connect a microscope first"));
        return;
    }
    showCalibrationListWindow(slotInUse());
}

void CalibrationCoordinator::showCalibrationListWindow(int slot)
{
    // An open list is only brought forward; it keeps its own selection and the slot passed in is
    // ignored.
    if (m_calibrationListWndController) {
        m_calibrationListWndController->show();
        m_calibrationListWndController->raise();
        m_calibrationListWndController->activateWindow();
        return;
    }
    auto *list = new CalibrationListWindowController(m_preferences, &m_window);
    list->setDelegate(this);
    list->setParentWindow(&m_window);
    list->setEditingItem(slot);
    m_calibrationListWndController = list;
    list->show();
}

void CalibrationCoordinator::showCalibrationWindow(int slot)
{
    m_previewView->startCalibration();
    if (!m_calibrationWndController)
        m_calibrationWndController = new CalibrationWindowController(m_preferences, &m_window);
    m_calibrationWndController->setDelegate(this);
    m_calibrationWndController->setEditingItem(slot);
    m_calibrationWndController->setParentWindow(&m_window);
    m_calibrationWndController->show();
    m_window.updateCaptureActions();
}

void CalibrationCoordinator::calibrationListCompleted(int slot, bool calibrate)
{
    // An unusable slot is how the list reports that nothing was chosen: no record is applied and
    // the list just closes.
    if (isCalibrationSlot(slot)) {
        if (calibrate) {
            showCalibrationWindow(slot);
        } else {
            const CalibrationRecord &r = m_preferences.calibrations[size_t(slot)];
            m_previewView->setCalibration(float(r.ppu), r.unit);
            m_preferences.calibration = slot;
            m_preferences.save();
            // Measuring with a calibration made at another size gives wrong lengths: say so.
            setSizeWarning(calibrationSizeWarning(r, m_previewView->bitmapWidth(), m_previewView->bitmapHeight()));
        }
    }
    dropCalibrationListWindow();
}

// A cancel comes the same way as a result: storeCalibration() refuses the values and nothing is
// saved. The dialog is dropped before the actions are updated, so isCalibrateDialogOpen() is
// already false by then. The list returns with this slot selected only while a capture device is
// there.
void CalibrationCoordinator::calibrationCompleted(int slot, double length, int unit)
{
    m_previewView->stopCalibration();
    if (!storeCalibration(slot, length, unit, m_previewView->calibrationLineLen()))
        qCInfo(lcApp, "Calibration of slot %d cancelled", slot);
    dropCalibrationWindow();
    m_window.updateCaptureActions();
    if (m_window.hasCaptureDevice())
        showCalibrationListWindow(slot);
}

bool CalibrationCoordinator::storeCalibration(int slot, double length, int unit, int linePixels)
{
    // An unusable slot must not index the records, so an empty record stands in for it and
    // completedCalibration() has to return nothing. The unchecked index further down relies on
    // that.
    const std::optional<CalibrationRecord> made =
        completedCalibration(isCalibrationSlot(slot) ? m_preferences.calibrations[size_t(slot)] : CalibrationRecord{},
                             slot, length, unit, linePixels, m_previewView->bitmapWidth(),
                             m_previewView->bitmapHeight(), QDate::currentDate());
    if (!made)
        return false;
    m_previewView->setCalibration(float(made->ppu), made->unit);
    m_previewView->changeScale(1);
    m_preferences.calibrations[size_t(slot)] = *made;
    m_preferences.calibration = slot;
    m_preferences.save();
    // The record was just made at the present bitmap size, so an earlier size mismatch no longer
    // applies.
    setSizeWarning(QString());
    qCInfo(lcApp, "Calibrated slot %d: %d pixels for %g %s (%.2f pixels per unit)", slot, made->pixels,
           made->length, made->unit == 0 ? "mm" : "μm", made->ppu);
    return true;
}

void CalibrationCoordinator::dropCalibrationWindow()
{
    if (m_calibrationWndController) {
        // The delegate is cleared first so that hiding the dialog cannot report back here. The
        // dialog may be the caller, as it is in calibrationCompleted(), so it is deleted later,
        // from the event loop; the pointer is cleared by hand because until then the QPointer
        // would still show it as open.
        m_calibrationWndController->setDelegate(nullptr);
        m_calibrationWndController->hide();
        m_calibrationWndController->deleteLater();
        m_calibrationWndController = nullptr;
    }
}

void CalibrationCoordinator::dropCalibrationListWindow()
{
    if (m_calibrationListWndController) {
        m_calibrationListWndController->setDelegate(nullptr);
        m_calibrationListWndController->hide();
        m_calibrationListWndController->deleteLater();
        m_calibrationListWndController = nullptr;
    }
}

void CalibrationCoordinator::captureDidStart()
{
    // A negative number of pixels per unit means uncalibrated. The slot stored in the preferences
    // stays as it is, so the list still opens on it.
    m_previewView->setCalibration(-1.0f, 0);
    setSizeWarning(QString());
}

void CalibrationCoordinator::captureWillStop()
{
    // The picture the line lies on is going away: end as a cancel, store nothing.
    if (m_calibrationWndController) {
        m_previewView->stopCalibration();
        dropCalibrationWindow();
    }
    dropCalibrationListWindow();
    setSizeWarning(QString());
}

void CalibrationCoordinator::calibrateFromSpecimenScale()
{
    const int origin = m_previewView->originWidth();
    // Without a frame size there is no scale to compute, and while the calibrate dialog is open
    // the user's own line must not be overridden.
    if (origin <= 0 || m_calibrationWndController)
        return;
    const int texture = m_previewView->textureWidth();
    // The texture may be an enlarged copy of the camera frame, and the line is measured in texture
    // pixels. An origin of 640 and a texture of 2560 give 4, so a scale of 200 pixels per
    // millimetre becomes 800. The division drops any fraction, and a texture no wider than the
    // origin gives 1.
    const int upscale = texture > origin ? texture / origin : 1;
    // The line a user would lay over 1 mm of the stage micrometer.
    const double perMillimetre = pixelsPerMillimetre(origin, m_previewView->originHeight()) * upscale;
    const int pixels = int(std::lround(perMillimetre));
    // A length of 1.0 in unit 0, millimetres, makes the pixel count of the line equal to the
    // pixels per unit.
    if (storeCalibration(slotInUse(), 1.0, 0, pixels))
        qCInfo(lcApp, "Calibrated from the specimen scale: %d pixels per mm", pixels);
}

void CalibrationCoordinator::removeCalibration()
{
    // Only the view forgets its calibration; the records and the slot in use are kept.
    m_previewView->setCalibration(-1.0f, 0);
    setSizeWarning(QString());
}

} // namespace lumavue
