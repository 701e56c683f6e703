#pragma once

#include "core/MediaTime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumavue {

// One captured picture as 32-bit BGRA (byte order B, G, R, A in memory), rows top to bottom.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;           // >= width * 4
    MediaTime presentationTime;    // from the device's own buffer time stamp
    std::vector<uint8_t> pixels;   // bytesPerRow * height bytes

    void allocate(int w, int h)
    {
        width = w;
        height = h;
        bytesPerRow = w * 4;
        pixels.resize(size_t(bytesPerRow) * size_t(h));
    }
    uint8_t *row(int y) { return pixels.data() + size_t(y) * size_t(bytesPerRow); }
    const uint8_t *row(int y) const { return pixels.data() + size_t(y) * size_t(bytesPerRow); }
};

using VideoFramePtr = std::shared_ptr<VideoFrame>;

} // namespace lumavue
