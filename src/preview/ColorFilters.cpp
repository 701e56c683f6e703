/*
 * Recolours BGRA pictures through tables filled once when a filter is built, so the per-frame work
 * is only masks, integer sums and table reads. The three factories pick a kind and fill just the
 * tables that kind reads; apply then walks the rows and switches on it. Within a row, eight-pixel,
 * four-pixel and single-pixel loops share one position, each taking over where the previous one
 * stopped. Their results must stay bit-identical, or a visible seam would appear near the right
 * edge of a picture.
 */
#include "preview/ColorFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Says only that the compiler can build the AVX2 functions; whether the processor can run them is
// decided at run time through m_wide.
#define LUMAVUE_HAVE_WIDE_PATH 1
#endif

namespace lumavue {

namespace {

uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

uint32_t bgraWord(float r, float g, float b)
{
    return 0xff000000u | uint32_t(toByte(r)) << 16 | uint32_t(toByte(g)) << 8 | uint32_t(toByte(b));
}

// Ramp through the tint: 0 -> 0, 0.5 -> tint, 1 -> 1.
float tintRamp(float luma, float tint)
{
    // Both halves give exactly the tint at luma 0.5, so the ramp has no jump there.
    return luma < 0.5f ? 2.0f * luma * tint : 1.0f - 2.0f * (1.0f - luma) * (1.0f - tint);
}

constexpr uint32_t kInvertMask = 0x00ffffffu;
constexpr uint32_t kOpaque = 0xff000000u;

// Copying through memcpy allows any byte alignment and avoids aliasing trouble. Blue lands in the
// low byte only on a little-endian machine, which the shifts in this code rely on.
uint32_t loadWord(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void storeWord(uint8_t *p, uint32_t w) { std::memcpy(p, &w, 4); }

#if defined(__SSE2__)
// The luma of four BGRA words exactly as filterLuma computes it. The green weight 46871 does
// not fit a signed 16-bit multiplier, so it is split into 65536 - 18665.
inline __m128i luma4(__m128i p)
{
    const __m128i br = _mm_and_si128(p, _mm_set1_epi32(0x00ff00ff));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xff));
    // Each 32-bit lane holds blue in its low half and red in its high half, so one multiply-add
    // yields 4732 B + 13933 R.
    __m128i acc = _mm_madd_epi16(br, _mm_set1_epi32(int32_t(13933u << 16 | 4732u)));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(g, _mm_set1_epi32(int32_t(uint16_t(-18665)))));
    // Adding green times 65536 undoes the split weight. Pure green 255 gives -4759575 + 16711680 =
    // 11952105, and after rounding and the shift a luma of 182. A negative intermediate sum does
    // no harm, since the lanes wrap and the final total is positive.
    acc = _mm_add_epi32(acc, _mm_slli_epi32(g, 16));
    return _mm_srli_epi32(_mm_add_epi32(acc, _mm_set1_epi32(32768)), 16);
}
#endif

#if defined(LUMAVUE_HAVE_WIDE_PATH)
// The target attribute enables AVX2 for this function alone, so it may be called only after the
// processor check. It returns how many pixels it handled, a multiple of eight: for a width of 13
// it returns 8 and the caller finishes the other 5.
__attribute__((target("avx2"))) int invertRowWide(const uint8_t *in, uint8_t *out, int width)
{
    const __m256i mask = _mm256_set1_epi32(int32_t(kInvertMask));
    const __m256i alpha = _mm256_set1_epi32(int32_t(kOpaque));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + size_t(x) * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + size_t(x) * 4), _mm256_or_si256(_mm256_xor_si256(p, mask), alpha));
    }
    return x;
}

// Eight pixels per step: the luma in 32-bit lanes, then one gather from the 1 KiB table,
// which stays in the first-level cache.
__attribute__((target("avx2"))) int brightnessRowWide(const uint32_t *table, const uint8_t *in, uint8_t *out, int width)
{
    const __m256i maskBR = _mm256_set1_epi32(0x00ff00ff);
    const __m256i maskG = _mm256_set1_epi32(0xff);
    const __m256i weightBR = _mm256_set1_epi32(int32_t(13933u << 16 | 4732u));
    const __m256i weightG = _mm256_set1_epi32(int32_t(uint16_t(-18665)));
    const __m256i round = _mm256_set1_epi32(32768);
    const int *words = reinterpret_cast<const int *>(table);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + size_t(x) * 4));
        const __m256i br = _mm256_and_si256(p, maskBR);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), maskG);
        __m256i acc = _mm256_madd_epi16(br, weightBR);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(g, weightG));
        acc = _mm256_add_epi32(acc, _mm256_slli_epi32(g, 16));
        const __m256i luma = _mm256_srli_epi32(_mm256_add_epi32(acc, round), 16);
        // The weights sum to 65536, so luma is at most 255 and the gather cannot read past the 256
        // entries. The scale of 4 turns an index into a byte offset.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + size_t(x) * 4), _mm256_i32gather_epi32(words, luma, 4));
    }
    return x;
}
#endif

} // namespace

ColorFilter::ColorFilter()
{
#if defined(LUMAVUE_HAVE_WIDE_PATH)
    m_wide = __builtin_cpu_supports("avx2");
#endif
}

ColorFilter ColorFilter::monochrome(FilterColor color, float intensity)
{
    ColorFilter f;
    intensity = std::clamp(intensity, 0.0f, 1.0f);
    // Ordered blue, green, red so that index c matches byte c of the pixel word, as mapPixel
    // expects when it reads m_tint.
    const float tint[3] = {color.blue, color.green, color.red};
    // At full intensity nothing of the original channels remains, so the output depends on luma
    // alone and one table of finished words is enough.
    if (intensity >= 1.0f) {
        f.m_kind = Kind::Brightness;
        for (int l = 0; l < 256; ++l) {
            const float luma = float(l) / 255.0f;
            f.m_byBrightness[size_t(l)] = bgraWord(tintRamp(luma, tint[2]), tintRamp(luma, tint[1]), tintRamp(luma, tint[0]));
        }
        return f;
    }
    f.m_kind = Kind::Blend;
    for (int v = 0; v < 256; ++v) {
        // Both tables hold values times 256, at most 65280, which fits 16 bits. White at intensity
        // 0.5 gives 32640 from each, and (32640 + 32640 + 128) >> 8 = 255.
        f.m_keep[size_t(v)] = uint16_t(std::lround((1.0f - intensity) * float(v) * 256.0f));
        const float luma = float(v) / 255.0f;
        for (int c = 0; c < 3; ++c)
            f.m_tint[size_t(c)][size_t(v)] = uint16_t(std::lround(intensity * std::clamp(tintRamp(luma, tint[c]), 0.0f, 1.0f) * 255.0f * 256.0f));
    }
    return f;
}

ColorFilter ColorFilter::inversion()
{
    ColorFilter f;
    f.m_kind = Kind::Invert;
    return f;
}

ColorFilter ColorFilter::falseColor(FilterColor color0, FilterColor color1)
{
    ColorFilter f;
    f.m_kind = Kind::Brightness;
    for (int l = 0; l < 256; ++l) {
        const float t = float(l) / 255.0f;
        // With the default colours, luma 51 gives t = 0.2 and the colour 0.44, 0.18, 0.16, stored
        // as the bytes 112, 46, 41.
        f.m_byBrightness[size_t(l)] = bgraWord(color0.red + (color1.red - color0.red) * t,
                                               color0.green + (color1.green - color0.green) * t,
                                               color0.blue + (color1.blue - color0.blue) * t);
    }
    return f;
}

uint32_t ColorFilter::mapPixel(uint32_t p) const
{
    switch (m_kind) {
    case Kind::Invert:
        return (p ^ kInvertMask) | kOpaque;
    case Kind::Brightness:
        return m_byBrightness[size_t(filterLuma(p))];
    case Kind::Blend: {
        // Luma is taken once from the unmodified pixel, and all three channels use it.
        const size_t l = size_t(filterLuma(p));
        uint32_t out = 0xff000000u;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = (p >> (8 * c)) & 0xff;
            const uint32_t mixed = (uint32_t(m_keep[v]) + m_tint[size_t(c)][l] + 128u) >> 8;
            out |= std::min(mixed, 255u) << (8 * c);
        }
        return out;
    }
    }
    return p;
}

void ColorFilter::apply(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height) const
{
    for (int y = 0; y < height; ++y) {
        // The offsets are computed in size_t because row times stride can exceed an int on large
        // pictures.
        const uint8_t *in = src + size_t(y) * size_t(srcStride);
        uint8_t *out = dst + size_t(y) * size_t(dstStride);
        // Carried through the loops below: with a width of 15, AVX2 covers 0 to 7, SSE2 8 to 11
        // and the scalar loop 12 to 14. Each step loads its pixels before storing to the same
        // positions, which is what lets src and dst be one buffer with equal strides.
        int x = 0;
        switch (m_kind) {
        case Kind::Invert:
#if defined(LUMAVUE_HAVE_WIDE_PATH)
            if (m_wide)
                x = invertRowWide(in, out, width);
#endif
#if defined(__SSE2__)
            for (; x + 4 <= width; x += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size_t(x) * 4));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(x) * 4),
                                 _mm_or_si128(_mm_xor_si128(p, _mm_set1_epi32(int32_t(kInvertMask))), _mm_set1_epi32(int32_t(kOpaque))));
            }
#endif
            for (; x < width; ++x)
                storeWord(out + 4 * x, (loadWord(in + 4 * x) ^ kInvertMask) | kOpaque);
            break;
        case Kind::Brightness:
#if defined(LUMAVUE_HAVE_WIDE_PATH)
            if (m_wide)
                x = brightnessRowWide(m_byBrightness.data(), in, out, width);
#endif
#if defined(__SSE2__)
            for (; x + 4 <= width; x += 4) {
                // The aligned store below requires a 16-byte boundary. SSE2 has no gather, so the
                // four lumas go through memory and the table is read once for each.
                alignas(16) uint32_t luma[4];
                _mm_store_si128(reinterpret_cast<__m128i *>(luma),
                                luma4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size_t(x) * 4))));
                const __m128i q = _mm_setr_epi32(int32_t(m_byBrightness[luma[0]]), int32_t(m_byBrightness[luma[1]]),
                                                 int32_t(m_byBrightness[luma[2]]), int32_t(m_byBrightness[luma[3]]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(x) * 4), q);
            }
#endif
            for (; x < width; ++x)
                storeWord(out + 4 * x, m_byBrightness[size_t(filterLuma(loadWord(in + 4 * x)))]);
            break;
        case Kind::Blend:
            for (; x < width; ++x)
                storeWord(out + 4 * x, mapPixel(loadWord(in + 4 * x)));
            break;
        }
    }
}

} // namespace lumavue
