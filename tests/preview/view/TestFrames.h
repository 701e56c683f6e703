#pragma once

#include "core/VideoFrame.h"

#include <cstdint>
#include <memory>

namespace lumavue::testframes {

// BGRA word: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31.
constexpr uint32_t bgra(int r, int g, int b) { return 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

inline void setPixel(VideoFrame &f, int x, int y, uint32_t word)
{
    uint8_t *p = f.row(y) + x * 4;
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

template <typename Fn>
VideoFramePtr makeFrame(int w, int h, Fn colourAt, int64_t stampMs = 0)
{
    auto f = std::make_shared<VideoFrame>();
    f->allocate(w, h);
    f->presentationTime = MediaTime::make(stampMs, 1000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setPixel(*f, x, y, colourAt(x, y));
    return f;
}

inline VideoFramePtr solidFrame(int w, int h, uint32_t word, int64_t stampMs = 0)
{
    return makeFrame(w, h, [word](int, int) { return word; }, stampMs);
}

// The microscope's zoom-button frame: seven 60-row bands (red, yellow, cyan, green, magenta,
// red, blue) closed by 60 black rows.
inline VideoFramePtr zoomSignalFrame()
{
    const uint32_t bands[] = {bgra(255, 0, 0), bgra(255, 255, 0), bgra(0, 255, 255), bgra(0, 255, 0),
                              bgra(255, 0, 255), bgra(255, 0, 0), bgra(0, 0, 255)};
    return makeFrame(640, 480, [&](int, int y) { return y / 60 < 7 ? bands[y / 60] : bgra(0, 0, 0); });
}

} // namespace lumavue::testframes
