#pragma once

#include "devices/CaptureDevice.h"
#include "devices/MicroscopeInfo.h"

#include <optional>

namespace lumavue {

// The microscope's resolution to use for a wanted one: the first entry equal in pixel format,
// width and height (the interpolated flag is not compared), else the entry at count / 2, else null.
ResolutionPtr matchResolution(const MicroscopeInfo &microscope, const Resolution &wanted);

// The device format that realises a resolution: same pixel format and exactly the wanted size,
// 640 x 480 for an interpolated resolution (the preview upscales those frames).
std::optional<DeviceFormat> matchDeviceFormat(const std::vector<DeviceFormat> &formats, const Resolution &resolution);

} // namespace lumavue
