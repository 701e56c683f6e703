#include "preview/ZoomSignal.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumavue {

namespace {

constexpr int kSignalWidth = 640;
constexpr int kSignalHeight = 480;
constexpr int kPixelCount = kSignalWidth * kSignalHeight;
// The first band must be closed by a different pixel at this index or earlier (60 rows).
constexpr int kFirstBandLimit = 38400;
// A run counts as a band when more than this many pixels repeat its first one.
constexpr int kBandMinRepeats = 32000;

bool near(int hue, int target) { return std::abs(hue - target) <= 10; }
bool isRed(int hue) { return hue < 10 || hue > 350; }

bool matchesSignal(const std::vector<int> &hues)
{
    return hues.size() == 7 && isRed(hues[0]) && near(hues[1], 60) && near(hues[2], 180)
        && near(hues[3], 120) && near(hues[4], 300) && isRed(hues[5]) && near(hues[6], 245);
}

} // namespace

int bandHue(uint32_t bgraWord)
{
    const int b = int(bgraWord & 0xff);
    const int g = int((bgraWord >> 8) & 0xff);
    const int r = int((bgraWord >> 16) & 0xff);
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    if (mx == mn)
        return 0;
    const float range = float(mx - mn);
    float hue;
    if (mx == r) {
        hue = 60.0f * float(g - b) / range;
        if (g < b)
            hue += 360.0f;
    } else if (mx == g) {
        hue = 60.0f * float(b - r) / range + 120.0f;
    } else {
        hue = 60.0f * float(r - g) / range + 240.0f;
    }
    return int(std::round(hue)); // std::round rounds halves away from zero
}

bool isZoomSignalFrame(const VideoFrame &frame, std::vector<ZoomSignalBand> *bandsOut)
{
    if (bandsOut)
        bandsOut->clear();
    if (frame.width != kSignalWidth || frame.height != kSignalHeight
        || frame.bytesPerRow < kSignalWidth * 4
        || frame.pixels.size() < size_t(frame.bytesPerRow) * size_t(kSignalHeight))
        return false;

    const uint8_t *base = frame.pixels.data();
    const size_t stride = size_t(frame.bytesPerRow);
    const bool packed = frame.bytesPerRow == kSignalWidth * 4;
    auto wordAt = [&](int k) {
        uint32_t w;
        const uint8_t *p = packed ? base + size_t(k) * 4
                                  : base + size_t(k / kSignalWidth) * stride + size_t(k % kSignalWidth) * 4;
        std::memcpy(&w, p, sizeof w);
        return w;
    };

    // The first band must be closed by index 38 400 and repeat more than 32 000 times, so its
    // run starts at 6 398 or earlier and covers every index up to 32 001. A normal picture
    // differs somewhere in that stretch, which ends the scan without a band: look there first.
    constexpr int kFirstBandLatestStart = kFirstBandLimit - kBandMinRepeats - 2;
    constexpr int kFirstBandEarliestEnd = kBandMinRepeats + 1;
    if (wordAt(kFirstBandLatestStart) != wordAt(kFirstBandEarliestEnd)
        || wordAt(kFirstBandLatestStart) != wordAt((kFirstBandLatestStart + kFirstBandEarliestEnd) / 2))
        return false;

    // Index of the first word in [from, to) that differs from c, or `to`. Compares four words
    // at a time within each row; a band frame is one long run per band, read in full.
    auto firstDifferent = [&](uint32_t c, int from, int to) {
        int k = from;
        while (k < to) {
            const int rowEnd = std::min(to, (k / kSignalWidth + 1) * kSignalWidth);
            const uint8_t *row = base + size_t(k / kSignalWidth) * stride - size_t(k / kSignalWidth) * kSignalWidth * 4;
#if defined(__SSE2__)
            const __m128i pattern = _mm_set1_epi32(int32_t(c));
            for (; k + 4 <= rowEnd; k += 4) {
                const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + size_t(k) * 4));
                const int equal = _mm_movemask_epi8(_mm_cmpeq_epi32(four, pattern));
                if (equal != 0xffff)
                    return k + __builtin_ctz(unsigned(~equal) & 0xffffu) / 4;
            }
#endif
            for (; k < rowEnd; ++k) {
                uint32_t w;
                std::memcpy(&w, row + size_t(k) * 4, sizeof w);
                if (w != c)
                    return k;
            }
        }
        return to;
    };

    // Runs of equal words: a run that repeats its first word more than 32 000 times and is
    // ended by a different word is a band. Until a band is found, only the words up to index
    // 38 400 are looked at.
    std::vector<int> hues;
    int start = 0;
    uint32_t c = wordAt(0);
    while (true) {
        const int limit = hues.empty() ? kFirstBandLimit + 1 : kPixelCount;
        const int next = firstDifferent(c, start + 1, limit);
        if (next == limit)
            break; // the scan gave up, or the run reaches the last pixel: never a band
        const int count = next - start - 1;
        if (count > kBandMinRepeats) {
            const int hue = bandHue(c);
            qCInfo(lcPreview, "%d %d %x %d", start, count, c, hue);
            hues.push_back(hue);
            if (bandsOut)
                bandsOut->push_back(ZoomSignalBand{start, count, c, hue});
        }
        start = next;
        c = wordAt(next);
    }
    return matchesSignal(hues);
}

} // namespace lumavue
