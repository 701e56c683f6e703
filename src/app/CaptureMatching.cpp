/*
 * Translates a wanted resolution first into one the microscope lists, then into a device format
 * that delivers it. The first step falls back to another entry, while the second accepts exact
 * matches only.
 */
#include "app/CaptureMatching.h"

#include "core/Log.h"

namespace lumavue {

ResolutionPtr matchResolution(const MicroscopeInfo &microscope, const Resolution &wanted)
{
    for (const ResolutionPtr &r : microscope.resolutions) {
        if (r->type == wanted.type && r->width == wanted.width && r->height == wanted.height)
            return r;
    }
    // Four entries give index 2 and a single entry gives index 0, so the index stays in range for
    // any list that is not empty.
    if (!microscope.resolutions.empty())
        return microscope.resolutions[microscope.resolutions.size() / 2];
    return nullptr;
}

std::optional<DeviceFormat> matchDeviceFormat(const std::vector<DeviceFormat> &formats, const Resolution &resolution)
{
    const int width = resolution.interpolated ? 640 : resolution.width;
    const int height = resolution.interpolated ? 480 : resolution.height;
    for (const DeviceFormat &f : formats) {
        if (f.pixelFormat == resolution.type && f.width == width && f.height == height) {
            qCInfo(lcCapture, "matchDeviceFormat OK: %X, %dx%d", resolution.type, width, height);
            return f;
        }
    }
    return std::nullopt;
}

} // namespace lumavue
