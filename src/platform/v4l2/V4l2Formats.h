#pragma once

// Pixel format codes and format enumeration of a V4L2 capture node.

#include "devices/CaptureDevice.h"

#include <cstdint>
#include <vector>

namespace lumavue {

class V4l2Io;

// V4L2 codes keep their first character in the least significant byte; the system's codes keep
// it in the most significant one. MJPG, NV12 and YUYV become 'dmb1', '420v' and 'yuvs'; any
// other code is only byte-swapped, so "RGB3" stays readable as 'RGB3'.
uint32_t systemPixelFormat(uint32_t v4l2Code);
uint32_t v4l2PixelFormat(uint32_t systemCode);

// Sizes that a stepwise or continuous frame-size range offers: the common camera sizes that
// lie inside the range and on its step grid.
struct FrameSizeRange {
    uint32_t minWidth, maxWidth, stepWidth;
    uint32_t minHeight, maxHeight, stepHeight;
};
std::vector<std::pair<uint32_t, uint32_t>> commonSizesInRange(const FrameSizeRange &range);

// Every (pixel format, size) of the capture queue of an open node, in the driver's order, each
// with its shortest frame interval (the highest frame rate) as the preferred one.
std::vector<DeviceFormat> enumerateFormats(V4l2Io &io, int fd);

} // namespace lumavue
