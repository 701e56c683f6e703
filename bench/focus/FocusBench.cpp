// Cost of the focus aid's sharpness figure per frame, next to two references measured in the
// same run: one read of every byte of the frame (the memory bandwidth floor of any measure that
// looks at all pixels) and the variance of the Laplacian at full resolution.
//
//   bench_focus [google-benchmark flags]

#include "preview/FocusMeasure.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace lumavue;

namespace {

VideoFramePtr specimenFrame(int w, int h, int index)
{
    auto f = std::make_shared<VideoFrame>();
    f->allocate(w, h);
    std::mt19937 rng(uint32_t(99 + index));
    std::uniform_int_distribution<int> noise(-5, 5);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->row(y);
        for (int x = 0; x < w; ++x) {
            const double cells = 0.5 + 0.5 * std::sin(x * 0.09 + index) * std::cos(y * 0.05);
            const int v = int(60 + 150 * cells) + noise(rng);
            row[4 * x + 0] = uint8_t(std::clamp(v, 0, 255));
            row[4 * x + 1] = uint8_t(std::clamp(v + 10, 0, 255));
            row[4 * x + 2] = uint8_t(std::clamp(v + 20, 0, 255));
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

constexpr int kFrames = 4; // cycled, so no one frame stays in the cache

struct Frames {
    VideoFramePtr f[kFrames];
    Frames(int w, int h)
    {
        for (int i = 0; i < kFrames; ++i)
            f[i] = specimenFrame(w, h, i);
    }
};

void BM_FocusMeasure(benchmark::State &state)
{
    const Frames frames(int(state.range(0)), int(state.range(1)));
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(focusMeasure(*frames.f[i++ % kFrames]));
}

void BM_FocusMeterWithPeaking(benchmark::State &state)
{
    const Frames frames(int(state.range(0)), int(state.range(1)));
    FocusMeter meter;
    meter.setEnabled(true);
    meter.setPeakingEnabled(true);
    int i = 0;
    for (auto _ : state)
        meter.measureFrame(frames.f[i++ % kFrames]);
}

// Reference: read every byte once.
void BM_ReferenceReadFrame(benchmark::State &state)
{
    const Frames frames(int(state.range(0)), int(state.range(1)));
    int i = 0;
    for (auto _ : state) {
        const VideoFrame &f = *frames.f[i++ % kFrames];
        uint64_t sum = 0;
        const uint64_t *p = reinterpret_cast<const uint64_t *>(f.pixels.data());
        for (size_t k = 0, n = f.pixels.size() / 8; k < n; ++k)
            sum += p[k];
        benchmark::DoNotOptimize(sum);
    }
}

// Reference: the textbook full-resolution variance of the Laplacian.
void BM_ReferenceFullResolutionLaplacian(benchmark::State &state)
{
    const Frames frames(int(state.range(0)), int(state.range(1)));
    std::vector<int32_t> luma;
    int i = 0;
    for (auto _ : state) {
        const VideoFrame &f = *frames.f[i++ % kFrames];
        const int w = f.width, h = f.height;
        luma.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = f.row(y) + 4 * x;
                luma[size_t(y) * w + x] = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
            }
        double sum = 0, squares = 0;
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) {
                const int32_t *m = luma.data() + size_t(y) * w + x;
                const double l = 4 * m[0] - m[-1] - m[1] - m[-w] - m[w];
                sum += l;
                squares += l * l;
            }
        const double n = double(w - 2) * (h - 2);
        benchmark::DoNotOptimize(squares / n - (sum / n) * (sum / n));
    }
}

#define SIZES ->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_FocusMeasure) SIZES;
BENCHMARK(BM_FocusMeterWithPeaking) SIZES;
BENCHMARK(BM_ReferenceReadFrame) SIZES;
BENCHMARK(BM_ReferenceFullResolutionLaplacian) SIZES;

} // namespace

BENCHMARK_MAIN();
