/*
 * Each routine walks the picture row by row at four bytes per pixel. Source and destination carry
 * their own byte strides, so differently padded rows work, and no padding is copied.
 */
#include "preview/PixelOps.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumavue {

void mirrorHorizontal(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = src + size_t(y) * size_t(srcStride);
        uint8_t *out = dst + size_t(y) * size_t(dstStride);
        int x = 0;
#if defined(__SSE2__)
        // Four pixels are reversed per step: at width 10, x = 0 fills output pixels 6 to 9, x = 4
        // fills 2 to 5, and the loop below moves the last two.
        for (; x + 4 <= width; x += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size_t(x) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(width - x - 4) * 4),
                             _mm_shuffle_epi32(four, _MM_SHUFFLE(0, 1, 2, 3)));
        }
#endif
        for (; x < width; ++x)
            std::memcpy(out + size_t(width - 1 - x) * 4, in + size_t(x) * 4, 4);
    }
}

void mirrorVertical(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(height - 1 - y) * size_t(dstStride), src + size_t(y) * size_t(srcStride), size_t(width) * 4);
}

void copyAnchoredBottomLeft(const uint8_t *src, int srcWidth, int srcHeight, int srcStride,
                            uint8_t *dst, int dstWidth, int dstHeight, int dstStride)
{
    // Rows are counted up from the bottom: a source of 5 rows over a destination of 3 loses its
    // top 2.
    const int rows = std::min(srcHeight, dstHeight);
    const size_t rowBytes = size_t(std::min(srcWidth, dstWidth)) * 4;
    for (int i = 1; i <= rows; ++i)
        std::memcpy(dst + size_t(dstHeight - i) * size_t(dstStride), src + size_t(srcHeight - i) * size_t(srcStride), rowBytes);
}

} // namespace lumavue
