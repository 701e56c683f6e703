#include "platform/convert/FrameConverter.h"

#include "core/ErrorText.h"
#include "core/FourCC.h"
#include "platform/convert/JpegHuffmanTables.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace lumavue {

namespace {

constexpr int kDecodeFlags = TJFLAG_FASTUPSAMPLE;

// Larger than any sensor a USB microscope has; keeps every size product far from overflow.
constexpr int kMaxDimension = 16384;

inline uint8_t clampToByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// BT.601 limited range ("video range"), 8.8 fixed point:
//   R = 1.164 (Y-16) + 1.596 (Cr-128)
//   G = 1.164 (Y-16) - 0.391 (Cb-128) - 0.813 (Cr-128)
//   B = 1.164 (Y-16) + 2.018 (Cb-128)
struct Chroma {
    int r, g, b;
};

inline Chroma chromaTerms(int u, int v)
{
    const int d = u - 128;
    const int e = v - 128;
    return Chroma{409 * e + 128, -100 * d - 208 * e + 128, 516 * d + 128};
}

inline void storePixel(uint8_t *dst, int y, const Chroma &c)
{
    const int luma = 298 * (y - 16);
    dst[0] = clampToByte((luma + c.b) >> 8);
    dst[1] = clampToByte((luma + c.g) >> 8);
    dst[2] = clampToByte((luma + c.r) >> 8);
    dst[3] = 255;
}

void ensureSize(VideoFrame &out, int width, int height)
{
    if (out.width != width || out.height != height || out.bytesPerRow != width * 4
        || out.pixels.size() != size_t(width) * 4 * size_t(height))
        out.allocate(width, height);
}

// libjpeg reports garbage between the entropy-coded data and the next marker (often padding
// before EOI) as "extraneous bytes"; the picture itself decodes completely, so keep it. Every
// other warning means missing or damaged picture data.
bool isHarmlessWarning(const char *message)
{
    return message && std::strstr(message, "extraneous bytes before marker") != nullptr;
}

} // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter()
{
    dropDecoder();
}

void FrameConverter::dropDecoder()
{
    if (m_decompressor)
        tjDestroy(tjhandle(m_decompressor));
    m_decompressor = nullptr;
}

bool FrameConverter::convert(uint32_t pixelFormat, int width, int height, const uint8_t *data, size_t size,
                             size_t bytesPerLine, VideoFrame &out, std::string *error)
{
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
        setError(error, "Unsupported frame size " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    if (!data || size == 0) {
        setError(error, "Empty frame");
        return false;
    }

    switch (pixelFormat) {
    case kPixelFormatMJPEG:
        return convertMjpeg(width, height, data, size, out, error);

    case kPixelFormatYUYV: {
        const size_t pairs = size_t(width + 1) / 2;
        const size_t minRow = pairs * 4;
        const size_t stride = bytesPerLine ? bytesPerLine : minRow;
        if (stride < minRow || stride * size_t(height - 1) + minRow > size) {
            setError(error, "YUYV frame too short: " + std::to_string(size) + " bytes for "
                                + std::to_string(width) + "x" + std::to_string(height));
            return false;
        }
        ensureSize(out, width, height);
        const size_t fullPairs = size_t(width) / 2;
        for (int y = 0; y < height; ++y) {
            const uint8_t *src = data + size_t(y) * stride;
            uint8_t *dst = out.row(y);
            for (size_t i = 0; i < fullPairs; ++i, src += 4, dst += 8) {
                const Chroma c = chromaTerms(src[1], src[3]);
                storePixel(dst, src[0], c);
                storePixel(dst + 4, src[2], c);
            }
            if (width & 1)
                storePixel(dst, src[0], chromaTerms(src[1], src[3]));
        }
        return true;
    }

    case kPixelFormatNV12: {
        const size_t stride = bytesPerLine ? bytesPerLine : size_t(width);
        const size_t chromaRows = size_t(height + 1) / 2;
        const size_t chromaRow = size_t(width + 1) / 2 * 2;
        if (stride < chromaRow || stride * size_t(height) + stride * (chromaRows - 1) + chromaRow > size) {
            setError(error, "NV12 frame too short: " + std::to_string(size) + " bytes for "
                                + std::to_string(width) + "x" + std::to_string(height));
            return false;
        }
        ensureSize(out, width, height);
        const uint8_t *chromaPlane = data + stride * size_t(height);
        const size_t fullPairs = size_t(width) / 2;
        for (int y = 0; y < height; ++y) {
            const uint8_t *luma = data + size_t(y) * stride;
            const uint8_t *uv = chromaPlane + size_t(y / 2) * stride;
            uint8_t *dst = out.row(y);
            for (size_t i = 0; i < fullPairs; ++i, luma += 2, uv += 2, dst += 8) {
                const Chroma c = chromaTerms(uv[0], uv[1]);
                storePixel(dst, luma[0], c);
                storePixel(dst + 4, luma[1], c);
            }
            if (width & 1)
                storePixel(dst, luma[0], chromaTerms(uv[0], uv[1]));
        }
        return true;
    }

    default:
        setError(error, "Unsupported pixel format " + fourCCToString(pixelFormat));
        return false;
    }
}

bool FrameConverter::canConvert(uint32_t pixelFormat)
{
    return pixelFormat == kPixelFormatMJPEG || pixelFormat == kPixelFormatYUYV || pixelFormat == kPixelFormatNV12;
}

// A failed decode can leave the TurboJPEG handle in its error state, after which it rejects
// every later frame, good ones too; the handle is therefore dropped after any failure and the
// next frame gets a fresh one.
bool FrameConverter::convertMjpeg(int width, int height, const uint8_t *data, size_t size, VideoFrame &out,
                                  std::string *error)
{
    if (!m_decompressor) {
        m_decompressor = tjInitDecompress();
        if (!m_decompressor) {
            setError(error, std::string("Could not create the JPEG decoder: ") + tjGetErrorStr2(nullptr));
            return false;
        }
    }
    tjhandle handle = tjhandle(m_decompressor);

    size_t sosOffset = 0;
    bool hasHuffmanTables = false;
    if (!scanJpegHeader(data, size, &sosOffset, &hasHuffmanTables)) {
        setError(error, "Corrupt MJPEG frame: no valid JPEG header in " + std::to_string(size) + " bytes");
        return false;
    }

    const uint8_t *jpeg = data;
    size_t jpegSize = size;
    if (!hasHuffmanTables) {
        const std::vector<uint8_t> &dht = standardHuffmanSegment();
        m_patched.resize(size + dht.size());
        std::memcpy(m_patched.data(), data, sosOffset);
        std::memcpy(m_patched.data() + sosOffset, dht.data(), dht.size());
        std::memcpy(m_patched.data() + sosOffset + dht.size(), data + sosOffset, size - sosOffset);
        jpeg = m_patched.data();
        jpegSize = m_patched.size();
    }

    int jpegWidth = 0, jpegHeight = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg, (unsigned long)jpegSize, &jpegWidth, &jpegHeight, &subsampling,
                            &colorspace)
        != 0) {
        setError(error, std::string("Corrupt MJPEG frame: ") + tjGetErrorStr2(handle));
        dropDecoder();
        return false;
    }
    if (jpegWidth != width || jpegHeight != height) {
        setError(error, "MJPEG frame is " + std::to_string(jpegWidth) + "x" + std::to_string(jpegHeight)
                            + ", expected " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }

    ensureSize(out, width, height);
    // TJPF_BGRA fills the alpha byte with 0xFF. Chroma is replicated rather than interpolated
    // (as video players do): libjpeg-turbo then upsamples and converts colour in one SIMD pass,
    // about a fifth faster on 4:2:2 camera frames.
    if (tjDecompress2(handle, jpeg, (unsigned long)jpegSize, out.pixels.data(), width, out.bytesPerRow, height,
                      TJPF_BGRA, kDecodeFlags)
        != 0) {
        const char *message = tjGetErrorStr2(handle);
        if (tjGetErrorCode(handle) == TJERR_WARNING && isHarmlessWarning(message))
            return true;
        // A truncated frame decodes partially with grey below the cut; showing it would flash.
        setError(error, std::string("Corrupt MJPEG frame: ") + (message ? message : "decode failed"));
        dropDecoder();
        return false;
    }
    return true;
}

} // namespace lumavue
