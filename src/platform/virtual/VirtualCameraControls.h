#pragma once

// The image controls of the virtual microscope's simulated UVC camera: their values, ranges and
// defaults, shared between the control requests (main thread) and the picture (capture thread)
// through VirtualMicroscopeState.

#include <cstdint>

namespace lumavue {

struct VirtualCameraControls {
    // Camera terminal.
    int32_t autoExposureMode = 8; // 1 manual, 2 auto, 4 shutter priority, 8 aperture priority
    int32_t exposureTime = 166;   // 100 us units: 16.6 ms
    // Processing unit.
    int32_t backlight = 1;
    int32_t brightness = 0;
    int32_t contrast = 32;
    int32_t gain = 0;
    int32_t powerLine = 1; // 0 off, 1 50 Hz, 2 60 Hz
    int32_t hue = 0;       // degrees
    int32_t saturation = 64;
    int32_t sharpness = 3;
    int32_t gamma = 100; // gamma x 100
    int32_t whiteBalance = 4600; // kelvin
    int32_t autoWhiteBalance = 1;

    bool operator==(const VirtualCameraControls &) const = default;

    // Manual exposure: the exposure time sets the picture's level; every other mode meters.
    bool manualExposure() const { return autoExposureMode == 1; }
};

} // namespace lumavue
