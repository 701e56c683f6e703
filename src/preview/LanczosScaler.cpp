#include "preview/LanczosScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lumavue {

namespace {

constexpr double kLobes = 3.0;
constexpr double kPi = 3.14159265358979323846;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

double lanczos(double x)
{
    return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0;
}

// Horizontally scaled rows hold the value times 64 (Q6): enough headroom for the kernel's
// overshoot within int16, and 6 fraction bits of precision for the vertical pass.
constexpr int kIntermediateShift = LanczosScaler::kWeightBits - 6;
constexpr int kFinalShift = LanczosScaler::kWeightBits + 6;
constexpr uint32_t kOpaque = 0xff000000u;

uint8_t clampToByte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

void fillOpaqueBlack(uint8_t *p, int pixels)
{
    for (int i = 0; i < pixels; ++i)
        std::memcpy(p + size_t(i) * 4, &kOpaque, 4);
}

} // namespace

namespace {

// Kernel reach, tap count and covered outputs of one axis: shared by the table and by
// sourceExtent so both agree on which source pixels a scale reads.
struct AxisShape {
    double scale, stretch, support;
    int needed, taps, covered;

    AxisShape(int src, int out, float f)
        : scale(double(f))
        // When shrinking, the kernel is stretched over 1/f source pixels so that it still filters.
        , stretch(std::max(1.0, 1.0 / scale))
        , support(kLobes * stretch)
        , needed(int(std::ceil(2.0 * support)))
        , taps(std::min(needed + (needed & 1), src)) // even when possible: taps go in pairs
        , covered(0)
    {
        while (covered < out && (covered + 0.5) / scale < double(src))
            ++covered;
    }
    double centre(int i) const { return (i + 0.5) / scale - 0.5; } // in source pixel coordinates
    int first(int i) const { return int(std::floor(centre(i) - support)) + 1; }
    int windowStart(int i, int src) const { return std::clamp(first(i), 0, src - taps); }
};

} // namespace

void LanczosScaler::AxisTable::build(int src, int out, float f)
{
    sourceLength = src;
    outputLength = out;
    factor = f;
    const AxisShape shape(src, out, f);
    const double stretch = shape.stretch;
    const int needed = shape.needed;
    taps = shape.taps;
    covered = shape.covered;
    start.assign(size_t(covered), 0);
    weights.assign(size_t(covered) * size_t(taps), 0);

    std::vector<double> w(static_cast<size_t>(taps));
    for (int i = 0; i < covered; ++i) {
        const double centre = shape.centre(i);
        const int first = shape.first(i);
        const int windowStart = shape.windowStart(i, src);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0.0;
        for (int j = first; j < first + needed; ++j) {
            const double k = lanczos((j - centre) / stretch);
            // Edge clamping: a tap outside the source adds its weight to the edge pixel.
            w[size_t(std::clamp(j, 0, src - 1) - windowStart)] += k;
            sum += k;
        }
        int16_t *q = &weights[size_t(i) * size_t(taps)];
        int total = 0;
        int largest = 0;
        for (int t = 0; t < taps; ++t) {
            q[t] = int16_t(std::lround(w[size_t(t)] / sum * (1 << kWeightBits)));
            total += q[t];
            if (q[t] > q[largest])
                largest = t;
        }
        q[largest] = int16_t(q[largest] + ((1 << kWeightBits) - total)); // exact unit gain
        start[size_t(i)] = windowStart;
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define LUMAVUE_HAVE_WIDE_PATH 1
// Outputs i (low half) and i + 1 (high half) of the horizontal pass, from the neighbour pairs.
__attribute__((target("avx2"))) static inline __m256i horizontalTwoWide(const int16_t *pairRow, const int *start,
                                                                       const int32_t *weights, int pairs, int i)
{
    const int16_t *p0 = pairRow + size_t(start[i]) * 8;
    const int16_t *p1 = pairRow + size_t(start[i + 1]) * 8;
    const int32_t *w0 = weights + size_t(i) * size_t(pairs);
    const int32_t *w1 = w0 + pairs;
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < pairs; ++k) {
        const __m256i px = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p0 + k * 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p1 + k * 16)), 1);
        const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(w0[k])), _mm_set1_epi32(w1[k]), 1);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(px, w));
    }
    return _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(1 << (kIntermediateShift - 1))), kIntermediateShift);
}

// The horizontal pass with 256-bit vectors, four outputs per step: the same sums as the
// 128-bit path, so the same values. Returns how many outputs it wrote.
__attribute__((target("avx2"))) static int horizontalPassWide(const int16_t *pairRow, const int *start, const int32_t *weights,
                                                              int pairs, int16_t *out, int n)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        // packs works per 128-bit lane and gives outputs x, x+2, x+1, x+3: put them in order.
        const __m256i packed = _mm256_packs_epi32(horizontalTwoWide(pairRow, start, weights, pairs, x),
                                                  horizontalTwoWide(pairRow, start, weights, pairs, x + 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + size_t(x) * 4), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    return x;
}
#endif

void LanczosScaler::horizontalPass(const uint8_t *srcRow, int srcWidth, bool mirrored, int16_t *out, int n)
{
    const int taps = m_horizontal.taps;
    if (mirrored && n > 0) {
        // Only the pixels the outputs read, counted from the mirrored anchor.
        const int extent = m_horizontal.start[size_t(n - 1)] + taps;
        m_mirrorRow.resize(size_t(extent) * 4);
        for (int j = 0; j < extent; ++j)
            std::memcpy(&m_mirrorRow[size_t(j) * 4], srcRow + size_t(srcWidth - 1 - j) * 4, 4);
        srcRow = m_mirrorRow.data();
    }
    int x = 0;
#if defined(__SSE2__)
    if (taps % 2 == 0 && n > 0) {
        // Each source pixel is read by several outputs, so neighbouring pixels are first laid
        // out once as 16-bit pairs per channel (b0 b1 g0 g1 r0 r1 a0 a1), ready for madd.
        const int pairs = taps / 2;
        const int extent = m_horizontal.start[size_t(n - 1)] + taps; // source pixels read
        m_pairRow.resize(size_t(extent) * 8);
        const __m128i zero = _mm_setzero_si128();
        for (int j = 0; j + 1 < extent; ++j) {
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(srcRow + size_t(j) * 4));
            const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(&m_pairRow[size_t(j) * 8]), mixed);
        }
#if defined(LUMAVUE_HAVE_WIDE_PATH)
        if (m_wide)
            x = horizontalPassWide(m_pairRow.data(), m_horizontal.start.data(), m_horizontalPairs.data(), pairs, out, n);
#endif
        const __m128i round = _mm_set1_epi32(1 << (kIntermediateShift - 1));
        auto pixel = [&](int i) {
            const int16_t *p = &m_pairRow[size_t(m_horizontal.start[size_t(i)]) * 8];
            const int32_t *w = &m_horizontalPairs[size_t(i) * size_t(pairs)];
            __m128i acc = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi32(w[0]));
            for (int k = 1; k < pairs; ++k)
                acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k * 16)),
                                                        _mm_set1_epi32(w[k])));
            return _mm_srai_epi32(_mm_add_epi32(acc, round), kIntermediateShift);
        };
        for (; x + 2 <= n; x += 2) {
            const __m128i a = pixel(x);
            const __m128i b = pixel(x + 1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(x) * 4), _mm_packs_epi32(a, b));
        }
    }
#endif
    for (; x < n; ++x) {
        const uint8_t *p = srcRow + size_t(m_horizontal.start[size_t(x)]) * 4;
        const int16_t *w = &m_horizontal.weights[size_t(x) * size_t(taps)];
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int t = 0; t < taps; ++t)
                acc += w[t] * p[t * 4 + c];
            acc = (acc + (1 << (kIntermediateShift - 1))) >> kIntermediateShift;
            out[size_t(x) * 4 + size_t(c)] = int16_t(std::clamp(acc, -32768, 32767));
        }
    }
}

#if defined(LUMAVUE_HAVE_WIDE_PATH)
// Vertical pass with 256-bit vectors: each tap is one rounding high multiply of the Q6 rows
// by the Q14 weight (a Q5 product) and a saturating add; 8 pixels per step.
__attribute__((target("avx2"))) static int verticalPassWide(const int16_t *const *rows, const int16_t *weights,
                                                              int taps, uint8_t *dstRow, int n)
{
    const __m256i round = _mm256_set1_epi16(1 << 4);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xff000000u));
    int v = 0;
    for (; v + 32 <= n; v += 32) {
        __m256i lo = _mm256_setzero_si256(), hi = lo;
        for (int t = 0; t < taps; ++t) {
            const __m256i w = _mm256_set1_epi16(weights[t]);
            const int16_t *r = rows[t] + v;
            lo = _mm256_adds_epi16(lo, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r)), w));
            hi = _mm256_adds_epi16(hi, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + 16)), w));
        }
        lo = _mm256_srai_epi16(_mm256_adds_epi16(lo, round), 5);
        hi = _mm256_srai_epi16(_mm256_adds_epi16(hi, round), 5);
        // packus works per 128-bit lane; put the four 8-byte groups back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dstRow + v), _mm256_or_si256(bytes, alpha));
    }
    return v;
}
#endif

void LanczosScaler::verticalPass(const int16_t *const *rows, const int16_t *weights, uint8_t *dstRow, int pixels) const
{
    const int taps = m_vertical.taps;
    const int n = pixels * 4; // int16 values per row
    int v = 0;
#if defined(LUMAVUE_HAVE_WIDE_PATH)
    if (m_wide)
        v = verticalPassWide(rows, weights, taps, dstRow, n);
#endif
#if defined(__SSE2__)
    {
        const __m128i round = _mm_set1_epi32(1 << (kFinalShift - 1));
        const __m128i alpha = _mm_set1_epi32(int32_t(kOpaque));
        for (; v + 16 <= n; v += 16) {
            __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
            for (int t = 0; t < taps; t += 2) {
                // An odd last tap is paired with itself at weight zero.
                const int t1 = t + 1 < taps ? t + 1 : t;
                const int16_t w1 = t + 1 < taps ? weights[t + 1] : 0;
                const __m128i w = _mm_set1_epi32(int32_t(uint16_t(weights[t])) | (int32_t(w1) << 16));
                const int16_t *a = rows[t] + v;
                const int16_t *b = rows[t1] + v;
                const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
                const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
                const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 8));
                const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 8));
                acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w));
                acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w));
                acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w));
                acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w));
            }
            acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, round), kFinalShift);
            acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, round), kFinalShift);
            acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, round), kFinalShift);
            acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, round), kFinalShift);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc0, acc1), _mm_packs_epi32(acc2, acc3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dstRow + v), _mm_or_si128(bytes, alpha));
        }
    }
#endif
    for (; v < n; ++v) {
        int acc = 0;
        for (int t = 0; t < taps; ++t)
            acc += weights[t] * rows[t][v];
        dstRow[v] = (v & 3) == 3 ? 255 : clampToByte((acc + (1 << (kFinalShift - 1))) >> kFinalShift);
    }
}

LanczosScaler::LanczosScaler(bool allowWideVectors)
{
#if defined(__x86_64__) || defined(__i386__)
    m_wide = allowWideVectors && __builtin_cpu_supports("avx2");
#else
    (void)allowWideVectors;
#endif
}

int LanczosScaler::sourceExtent(int sourceLength, int outputLength, float factor)
{
    if (sourceLength <= 0 || outputLength <= 0 || !(factor > 0.0f) || !std::isfinite(factor))
        return 0;
    const AxisShape shape(sourceLength, outputLength, factor);
    // Windows only move away from the anchor, so the last covered output reads furthest.
    return shape.covered > 0 ? shape.windowStart(shape.covered - 1, sourceLength) + shape.taps : 0;
}

bool LanczosScaler::scale(const uint8_t *src, int srcWidth, int srcHeight, int srcStride, float factor,
                          uint8_t *dst, int dstWidth, int dstHeight, int dstStride, int computeWidth, int computeHeight,
                          Mirror sourceMirror)
{
    if (dstWidth <= 0 || dstHeight <= 0)
        return true;
    if (!(factor > 0.0f) || !std::isfinite(factor) || srcWidth <= 0 || srcHeight <= 0) {
        for (int y = 0; y < dstHeight; ++y)
            fillOpaqueBlack(dst + size_t(y) * size_t(dstStride), dstWidth);
        return false;
    }

    if (!m_horizontal.matches(srcWidth, dstWidth, factor)) {
        m_horizontal.build(srcWidth, dstWidth, factor);
        const int pairs = m_horizontal.taps / 2;
        m_horizontalPairs.assign(size_t(m_horizontal.covered) * size_t(pairs), 0);
        for (int i = 0; i < m_horizontal.covered; ++i)
            for (int k = 0; k < pairs; ++k) {
                const int16_t *w = &m_horizontal.weights[size_t(i) * size_t(m_horizontal.taps) + size_t(2 * k)];
                m_horizontalPairs[size_t(i) * size_t(pairs) + size_t(k)] = int32_t(uint16_t(w[0])) | (int32_t(w[1]) << 16);
            }
    }
    if (!m_vertical.matches(srcHeight, dstHeight, factor))
        m_vertical.build(srcHeight, dstHeight, factor);

    const int taps = m_vertical.taps;
    const int coveredWidth = std::min(m_horizontal.covered, std::max(computeWidth, 0));
    const int coveredHeight = std::min(m_vertical.covered, std::max(computeHeight, 0));
    const int firstRow = dstHeight - std::min(dstHeight, std::max(computeHeight, 0)); // rows above are not written
    const int firstCoveredRow = dstHeight - coveredHeight;
    // Ring rows are spaced a little over their length so that the rows read together do not
    // all map to the same cache sets (row lengths are often multiples of 1 KiB).
    const size_t ringRowLength = size_t(coveredWidth) * 4 + 40;
    m_ring.resize(ringRowLength * size_t(taps));
    m_ringRow.assign(size_t(taps), -1);

    const int fillWidth = std::min(dstWidth, std::max(computeWidth, 0));
    std::vector<const int16_t *> rows(static_cast<size_t>(taps));
    std::vector<int16_t> weights(static_cast<size_t>(taps));

    for (int y = firstRow; y < dstHeight; ++y) {
        uint8_t *dstRow = dst + size_t(y) * size_t(dstStride);
        if (y < firstCoveredRow || coveredWidth == 0) {
            fillOpaqueBlack(dstRow, fillWidth);
            continue;
        }
        // The vertical table counts from the bottom; turn its window into top-down rows.
        const int fromBottom = dstHeight - 1 - y;
        const int windowFromBottom = m_vertical.start[size_t(fromBottom)];
        const int16_t *bottomUpWeights = &m_vertical.weights[size_t(fromBottom) * size_t(taps)];
        const int windowTop = srcHeight - windowFromBottom - taps;
        for (int t = 0; t < taps; ++t) {
            const int sourceRow = windowTop + t;
            const size_t slot = size_t(sourceRow % taps);
            int16_t *ringRow = &m_ring[slot * ringRowLength];
            if (m_ringRow[slot] != sourceRow) {
                const int memoryRow = sourceMirror == Mirror::TopBottom ? srcHeight - 1 - sourceRow : sourceRow;
                horizontalPass(src + size_t(memoryRow) * size_t(srcStride), srcWidth, sourceMirror == Mirror::LeftRight,
                               ringRow, coveredWidth);
                m_ringRow[slot] = sourceRow;
            }
            rows[size_t(t)] = ringRow;
            weights[size_t(t)] = bottomUpWeights[taps - 1 - t];
        }
        verticalPass(rows.data(), weights.data(), dstRow, coveredWidth);
        if (coveredWidth < fillWidth)
            fillOpaqueBlack(dstRow + size_t(coveredWidth) * 4, fillWidth - coveredWidth);
    }
    return true;
}

} // namespace lumavue
