#pragma once

// Turns one raw capture buffer (MJPEG, YUYV or NV12, as a V4L2 device or the virtual microscope
// delivers it) into a 32-bit BGRA VideoFrame. Shared by every capture backend so that the
// virtual microscope exercises the same decode path as real hardware.

#include "core/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumavue {

class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // pixelFormat is a system code (kPixelFormatMJPEG, kPixelFormatYUYV, kPixelFormatNV12).
    // `out` is (re)allocated to width x height BGRA only when its size differs. Returns false
    // and sets *error for corrupt, truncated or unsupported input; `out` is then unspecified.
    bool convert(uint32_t pixelFormat, int width, int height, const uint8_t *data, size_t size,
                 size_t bytesPerLine, VideoFrame &out, std::string *error);

    // Whether convert() knows the pixel format at all.
    static bool canConvert(uint32_t pixelFormat);

private:
    void dropDecoder();
    bool convertMjpeg(int width, int height, const uint8_t *data, size_t size, VideoFrame &out,
                      std::string *error);

    void *m_decompressor = nullptr; // TurboJPEG handle, created on first MJPEG frame
    std::vector<uint8_t> m_patched;  // a frame with the standard Huffman tables inserted
};

} // namespace lumavue
