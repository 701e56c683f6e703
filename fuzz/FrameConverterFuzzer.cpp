// Feeds arbitrary bytes to one FrameConverter kept across all inputs, as a capture stream keeps
// its converter across frames. An input is a format byte (MJPEG, YUYV or NV12), the claimed
// width and height (two bytes each, little-endian, up to 2048), a row padding byte for the raw
// formats, then the frame. After every input the converter must still decode a good MJPEG
// frame: a decoder left in an error state by one bad frame would freeze the picture for good.

#include "core/FourCC.h"
#include "platform/convert/FrameConverter.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace lumavue;

namespace {

constexpr int kCheckWidth = 64;
constexpr int kCheckHeight = 48;

std::vector<uint8_t> goodJpeg()
{
    std::vector<uint8_t> bgra(size_t(kCheckWidth) * kCheckHeight * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = uint8_t(i * 37);
    tjhandle tj = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    if (!tj || tjCompress2(tj, bgra.data(), kCheckWidth, kCheckWidth * 4, kCheckHeight, TJPF_BGRA, &buf, &size,
                           TJSAMP_422, 80, 0)
            != 0)
        std::abort();
    std::vector<uint8_t> out(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FrameConverter converter;
    static const std::vector<uint8_t> check = goodJpeg();
    static VideoFrame frame;
    if (size < 6)
        return 0;
    static const uint32_t formats[] = {kPixelFormatMJPEG, kPixelFormatYUYV, kPixelFormatNV12};
    const uint32_t format = formats[data[0] % 3];
    const int width = 1 + (data[1] | data[2] << 8) % 2048;
    const int height = 1 + (data[3] | data[4] << 8) % 2048;
    const size_t padding = data[5];
    const uint8_t *payload = data + 6;
    const size_t payloadSize = size - 6;
    const size_t bytesPerLine = format == kPixelFormatMJPEG ? 0
        : format == kPixelFormatYUYV                        ? size_t(width + 1) / 2 * 4 + padding
                                                            : size_t(width) + padding;
    std::string error;
    // The payload is copied so that a read past its end is caught exactly.
    const std::vector<uint8_t> exact(payload, payload + payloadSize);
    if (converter.convert(format, width, height, exact.data(), exact.size(), bytesPerLine, frame, &error)) {
        if (frame.width != width || frame.height != height
            || frame.pixels.size() < size_t(frame.bytesPerRow) * size_t(height))
            std::abort();
    }
    if (!converter.convert(kPixelFormatMJPEG, kCheckWidth, kCheckHeight, check.data(), check.size(), 0, frame,
                           &error)) {
        std::fprintf(stderr, "The converter no longer decodes a good frame: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
