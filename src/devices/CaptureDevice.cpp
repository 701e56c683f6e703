/*
 * Writes a capture format as one short text: pixel format code, size and, when the interval is
 * known, the frame rate.
 */
#include "devices/CaptureDevice.h"

#include "core/FourCC.h"

#include <cstdio>

namespace lumavue {

std::string describeFormat(const DeviceFormat &format)
{
    char buf[96];
    // The interval is seconds per frame, so the rate is its inverse: 1001/30000 prints as 29.97
    // fps. Checking both parts also rules out a division by zero.
    if (format.frameIntervalNumerator > 0 && format.frameIntervalDenominator > 0)
        std::snprintf(buf, sizeof buf, "%s %dx%d @ %g fps", fourCCToString(format.pixelFormat).c_str(),
                      format.width, format.height,
                      double(format.frameIntervalDenominator) / double(format.frameIntervalNumerator));
    else
        std::snprintf(buf, sizeof buf, "%s %dx%d", fourCCToString(format.pixelFormat).c_str(), format.width,
                      format.height);
    return buf;
}

} // namespace lumavue
