#include "preview/FocusMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace lumavue {

namespace {

bool hasValidStorage(const VideoFrame &f)
{
    if (f.width <= 0 || f.height <= 0 || f.bytesPerRow < f.width * 4)
        return false;
    return f.pixels.size() >= size_t(f.bytesPerRow) * size_t(f.height);
}

// BT.601 luma weights in 8.8 fixed point (77 + 150 + 29 = 256); BGRA byte order.
inline uint32_t luma8(const uint8_t *p)
{
    return (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
}

// Below this Laplacian magnitude (in the 0..1020 luma scale, x4 for the kernel) an edge is noise.
constexpr int kPeakingNoiseFloor = 48;

// Peaking marks edges at least this fraction as strong as the strongest one in view.
constexpr double kPeakingFraction = 0.35;

// The peak figure decays by this factor per measurement, so it follows a change of specimen or
// lighting within a few seconds instead of holding a stale best forever.
constexpr double kPeakDecay = 0.995;

} // namespace

FocusRegion clipFocusRegion(const FocusRegion &region, int frameWidth, int frameHeight)
{
    if (frameWidth <= 0 || frameHeight <= 0)
        return {};
    if (region.isEmpty())
        return {0, 0, frameWidth, frameHeight};
    const int x0 = std::clamp(region.x, 0, frameWidth);
    const int y0 = std::clamp(region.y, 0, frameHeight);
    // 64-bit sums: a far-off region must not wrap around into the frame.
    const int x1 = int(std::clamp<int64_t>(int64_t(region.x) + region.width, 0, frameWidth));
    const int y1 = int(std::clamp<int64_t>(int64_t(region.y) + region.height, 0, frameHeight));
    if (x1 <= x0 || y1 <= y0)
        return {0, 0, frameWidth, frameHeight};
    return {x0, y0, x1 - x0, y1 - y0};
}

int focusDownscaleFactor(int regionWidth, int regionHeight)
{
    const int fx = (std::max(regionWidth, 1) + kFocusTargetWidth - 1) / kFocusTargetWidth;
    const int fy = (std::max(regionHeight, 1) + kFocusTargetHeight - 1) / kFocusTargetHeight;
    return std::max({fx, fy, 1});
}

void downscaleLuma(const VideoFrame &frame, const FocusRegion &requested, LumaImage &out)
{
    out.width = out.height = 0;
    out.pixels.clear();
    if (!hasValidStorage(frame))
        return;
    const FocusRegion r = clipFocusRegion(requested, frame.width, frame.height);
    const int f = focusDownscaleFactor(r.width, r.height);
    out.factor = f;
    out.width = r.width / f;
    out.height = r.height / f;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    if (f == 1) {
        for (int y = 0; y < out.height; ++y) {
            const uint8_t *src = frame.row(r.y + y) + size_t(r.x) * 4;
            uint16_t *dst = out.pixels.data() + size_t(y) * size_t(out.width);
            for (int x = 0; x < out.width; ++x)
                dst[x] = uint16_t(luma8(src + 4 * x) * 4);
        }
        return;
    }
    // Two neighbouring pixels of the first row of each f x f block: a 1080p frame is reduced by
    // reading one row in four, which keeps it well under a millisecond, and the pair still damps
    // pixel noise. The channels are summed first so each output costs one weighted sum.
    const size_t step = size_t(f) * 4;
    for (int y = 0; y < out.height; ++y) {
        const uint8_t *row = frame.row(r.y + y * f) + size_t(r.x) * 4;
        uint16_t *dst = out.pixels.data() + size_t(y) * size_t(out.width);
        for (int x = 0; x < out.width; ++x) {
            const uint8_t *a = row + size_t(x) * step;
            const uint32_t b = uint32_t(a[0]) + a[4], g = uint32_t(a[1]) + a[5], rr = uint32_t(a[2]) + a[6];
            dst[x] = uint16_t((29u * b + 150u * g + 77u * rr) >> 7);
        }
    }
}

namespace {

// The Laplacian of one luma row (x = 1 .. w - 2) into `out`; 16-bit throughout so it vectorises
// (|L| <= 4 * 1020).
void laplacianRow(const uint16_t *up, const uint16_t *mid, const uint16_t *down, int w, int16_t *out)
{
    for (int x = 1; x + 1 < w; ++x)
        out[x] = int16_t(4 * mid[x] - mid[x - 1] - mid[x + 1] - up[x] - down[x]);
}

struct LaplacianStats {
    double variance = 0.0;
    int32_t strongest = 0; // largest |L|
};

// Variance (in 8-bit luma units) of the Laplacian, and its strongest magnitude. When
// `magnitudes` is given it receives |L| per pixel (0 on the border), for peaking.
LaplacianStats laplacianStats(const LumaImage &luma, std::vector<uint16_t> *magnitudes)
{
    LaplacianStats stats;
    const int w = luma.width;
    if (w < 3 || luma.height < 3)
        return stats;
    if (magnitudes)
        magnitudes->assign(size_t(w) * size_t(luma.height), 0);
    std::vector<int16_t> row(size_t(w), 0);
    int64_t sum = 0;
    int64_t sumSquares = 0;
    int32_t strongest = 0;
    for (int y = 1; y + 1 < luma.height; ++y) {
        const uint16_t *up = luma.pixels.data() + size_t(y - 1) * size_t(w);
        laplacianRow(up, up + w, up + 2 * w, w, row.data());
        // Squares of |L| <= 4080 stay below 2^32 / 256, so 256 of them fit an unsigned 32-bit sum.
        for (int x0 = 1; x0 + 1 < w; x0 += 256) {
            const int x1 = std::min(x0 + 256, w - 1);
            int32_t chunkSum = 0;
            uint32_t chunkSquares = 0;
            for (int x = x0; x < x1; ++x) {
                const int32_t l = row[size_t(x)];
                chunkSum += l;
                chunkSquares += uint32_t(l * l);
            }
            sum += chunkSum;
            sumSquares += chunkSquares;
        }
        if (magnitudes) {
            uint16_t *m = magnitudes->data() + size_t(y) * size_t(w);
            for (int x = 1; x + 1 < w; ++x) {
                const int32_t a = std::abs(int32_t(row[size_t(x)]));
                m[x] = uint16_t(a);
                strongest = std::max(strongest, a);
            }
        }
    }
    const double n = double(w - 2) * double(luma.height - 2);
    const double mean = double(sum) / n;
    // In units of the 8-bit luma: the luma values are four times it.
    stats.variance = std::max(0.0, double(sumSquares) / n - mean * mean) / 16.0;
    stats.strongest = strongest;
    return stats;
}

void markPeaks(const std::vector<uint16_t> &magnitudes, int32_t strongest, int w, int h, double fraction,
               PeakingMask &out)
{
    out.width = w;
    out.height = h;
    out.pixels.assign(size_t(w) * size_t(h), 0);
    const int32_t threshold =
        std::max(kPeakingNoiseFloor, int32_t(std::ceil(std::clamp(fraction, 0.0, 1.0) * strongest)));
    if (strongest < threshold)
        return;
    for (size_t i = 0; i < magnitudes.size(); ++i)
        out.pixels[i] = magnitudes[i] >= threshold ? 255 : 0;
}

} // namespace

double laplacianVariance(const LumaImage &luma)
{
    return laplacianStats(luma, nullptr).variance;
}

double focusMeasure(const VideoFrame &frame, const FocusRegion &region)
{
    LumaImage luma;
    downscaleLuma(frame, region, luma);
    return laplacianVariance(luma);
}

void focusPeakingMask(const LumaImage &luma, double fraction, PeakingMask &out)
{
    std::vector<uint16_t> magnitudes;
    const LaplacianStats stats = laplacianStats(luma, &magnitudes);
    if (magnitudes.empty()) {
        out.width = luma.width;
        out.height = luma.height;
        out.pixels.assign(size_t(std::max(0, luma.width)) * size_t(std::max(0, luma.height)), 0);
        return;
    }
    markPeaks(magnitudes, stats.strongest, luma.width, luma.height, fraction, out);
}

void FocusMeter::setEnabled(bool enabled)
{
    m_enabled.store(enabled, std::memory_order_relaxed);
    if (!enabled) {
        std::lock_guard lock(m_mutex);
        m_reading = Reading{};
        m_mask = PeakingMask{};
    }
}

void FocusMeter::setRegion(const FocusRegion &region)
{
    std::lock_guard lock(m_mutex);
    m_region = region;
}

bool FocusMeter::wantsFrame()
{
    if (!m_enabled.load(std::memory_order_relaxed) && !m_windowOpen.load(std::memory_order_relaxed))
        return false;
    m_skipNext = !m_skipNext;
    return m_skipNext;
}

void FocusMeter::measureFrame(const VideoFramePtr &frame, Mirror mirror)
{
    if (!frame)
        return;
    FocusRegion region;
    {
        std::lock_guard lock(m_mutex);
        region = m_region;
    }
    region = clipFocusRegion(region, frame->width, frame->height);
    downscaleLuma(*frame, region, m_luma);
    const bool peaking = isPeakingEnabled();
    const LaplacianStats stats = laplacianStats(m_luma, peaking ? &m_magnitudes : nullptr);
    const double sharpness = stats.variance;
    if (peaking)
        markPeaks(m_magnitudes, stats.strongest, m_luma.width, m_luma.height, kPeakingFraction, m_work);

    std::lock_guard lock(m_mutex);
    m_reading.sharpness = sharpness;
    m_reading.peak = std::max(sharpness, m_reading.peak * kPeakDecay);
    ++m_reading.serial;
    if (peaking) {
        std::swap(m_mask, m_work);
        // The mask covers whole blocks of the region only.
        m_maskRegion = {region.x, region.y, m_mask.width * m_luma.factor, m_mask.height * m_luma.factor};
    }
    if (m_windowOpen.load(std::memory_order_relaxed) && sharpness > m_sharpestValue) {
        m_sharpestValue = sharpness;
        m_sharpestFrame = frame;
        m_sharpestMirror = mirror;
    }
}

FocusMeter::Reading FocusMeter::reading() const
{
    std::lock_guard lock(m_mutex);
    return m_reading;
}

bool FocusMeter::peakingMask(PeakingMask &mask, FocusRegion &region) const
{
    std::lock_guard lock(m_mutex);
    if (m_mask.pixels.empty())
        return false;
    mask = m_mask;
    region = m_maskRegion;
    return true;
}

void FocusMeter::beginSharpestWindow()
{
    std::lock_guard lock(m_mutex);
    m_sharpestFrame.reset();
    m_sharpestValue = -1.0;
    m_windowOpen.store(true, std::memory_order_relaxed);
}

VideoFramePtr FocusMeter::endSharpestWindow(double *sharpness, Mirror *mirror)
{
    std::lock_guard lock(m_mutex);
    m_windowOpen.store(false, std::memory_order_relaxed);
    if (sharpness)
        *sharpness = m_sharpestValue;
    if (mirror)
        *mirror = m_sharpestMirror;
    m_sharpestValue = -1.0;
    return std::exchange(m_sharpestFrame, nullptr);
}

} // namespace lumavue
