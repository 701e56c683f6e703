#include "app/CalibrationCoordinator.h"

#include "app/PreviewWindowController.h"
#include "core/Log.h"
#include "platform/virtual/VirtualSlide.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

namespace lumavue {

CalibrationCoordinator::CalibrationCoordinator(PreviewWindowController &window, Preferences &preferences)
    : QObject(&window)
    , m_window(window)
    , m_preferences(preferences)
{
}

CalibrationCoordinator::~CalibrationCoordinator() = default;

void CalibrationCoordinator::segCalibDidClick()
{
    // The calibration dialogs act on the running picture.
    if (!m_window.isCapturing())
        return;
}

void CalibrationCoordinator::captureDidStart() { m_previewView->setCalibration(-1.0f, 0); }

void CalibrationCoordinator::captureWillStop() {}

void CalibrationCoordinator::calibrateFromSpecimenScale()
{
    const int origin = m_previewView->originWidth();
    if (origin <= 0)
        return;
    const int texture = m_previewView->textureWidth();
    const int upscale = texture > origin ? texture / origin : 1;
    const float ppu = float(pixelsPerMillimetre(origin, m_previewView->originHeight()) * upscale);
    m_previewView->setCalibration(ppu, 0);
    qCInfo(lcApp, "Calibrated from the specimen scale: %g pixels per mm", double(ppu));
}

void CalibrationCoordinator::removeCalibration() { m_previewView->setCalibration(-1.0f, 0); }

} // namespace lumavue
