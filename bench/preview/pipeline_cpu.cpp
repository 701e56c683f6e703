// Per-frame CPU cost of the preview's frame pipeline: the filter chain in each of its modes
// and the zoom-signal scan, at the camera sizes the microscopes deliver, with a plain frame
// copy at each size as the memory ceiling.
//
//   bench_preview_pipeline_cpu [google-benchmark flags]
//   bench_preview_pipeline_cpu --write-frames <file> <width> <height> <count>
//       writes the same synthetic frames as raw BGRA, so that another tool can be timed on
//       exactly the pictures measured here (see bench/preview/run.sh).

#include "preview/FilterChain.h"
#include "preview/ZoomSignal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace lumavue;

namespace {

constexpr int kFrameCount = 4; // cycled, so the pipeline does not work on one cached picture

// A microscope-like picture: smooth illumination, some structure, sensor noise.
VideoFramePtr syntheticFrame(int w, int h, int index)
{
    auto f = std::make_shared<VideoFrame>();
    f->allocate(w, h);
    std::mt19937 rng(uint32_t(1234 + index));
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = f->row(y);
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w * 0.5) / w, dy = (y - h * 0.5) / h;
            const double light = 1.0 - 0.8 * (dx * dx + dy * dy);
            const double cells = 0.5 + 0.5 * std::sin(x * 0.05 + index) * std::cos(y * 0.07);
            auto level = [&](double base) { return uint8_t(std::clamp(int(base * light * (0.6 + 0.4 * cells)) + noise(rng), 0, 255)); };
            row[4 * x + 0] = level(150);
            row[4 * x + 1] = level(200);
            row[4 * x + 2] = level(230);
            row[4 * x + 3] = 255;
        }
    }
    f->presentationTime = MediaTime::make(index, 30);
    return f;
}

struct Frames {
    VideoFramePtr frames[kFrameCount];
    Frames(int w, int h)
    {
        for (int i = 0; i < kFrameCount; ++i)
            frames[i] = syntheticFrame(w, h, i);
    }
};

// Each frame is written just before it is filtered, untimed, as the MJPEG decoder writes it
// in the app (and as ffmpeg's reader fills its input frame in the reference run), so that
// both sides start from a frame as warm as it really is.
void runPipeline(benchmark::State &state, int w, int h, FilterState filter)
{
    Frames input(w, h);
    auto frame = std::make_shared<VideoFrame>();
    frame->allocate(w, h);
    FilterChain chain;
    filter.originWidth = w;
    // The pass-through cases and the flips without upscale (drawn mirrored by the renderer) never
    // read the pixels and take nanoseconds: no refresh there.
    const bool flip = filter.usingFilter == FilterHorizontalFlip || filter.usingFilter == FilterVerticalFlip;
    const bool readsPixels = filter.fakeWidth > w || (!flip && (filter.usingFilter > 0 || filter.zoomPos > 0));
    int i = 0;
    for (auto _ : state) {
        if (readsPixels) {
            state.PauseTiming();
            std::memcpy(frame->pixels.data(), input.frames[i]->pixels.data(), frame->pixels.size());
            state.ResumeTiming();
        }
        VideoFramePtr out = chain.processFilter(frame, filter).frame;
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
        i = (i + 1) % kFrameCount;
    }
}

// A plain copy of a frame written as above into a frame-sized buffer that the previous copy
// wrote, as the filter buffer is: the ceiling for any pass that reads a frame and writes another.
void runCopyReference(benchmark::State &state, int w, int h)
{
    Frames input(w, h);
    VideoFrame frame, out;
    frame.allocate(w, h);
    out.allocate(w, h);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame.pixels.data(), input.frames[i]->pixels.data(), frame.pixels.size());
        state.ResumeTiming();
        std::memcpy(out.pixels.data(), frame.pixels.data(), frame.pixels.size());
        benchmark::DoNotOptimize(out.pixels.data());
        benchmark::ClobberMemory();
        i = (i + 1) % kFrameCount;
    }
}

void runZoomSignalScan(benchmark::State &state, bool normalPicture)
{
    VideoFramePtr frame = normalPicture ? syntheticFrame(640, 480, 0) : std::make_shared<VideoFrame>();
    if (!normalPicture) {
        // Worst case: one colour everywhere, so the whole frame is one run and every word is read.
        frame->allocate(640, 480);
        std::memset(frame->pixels.data(), 0x40, frame->pixels.size());
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(isZoomSignalFrame(*frame));
}

struct Size {
    const char *name;
    int w, h;
};
constexpr Size kSizes[] = {{"640x480", 640, 480}, {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};

struct Mode {
    const char *name;
    FilterState state;
};
constexpr Mode kModes[] = {
    {"none", {0, 0, 0, 0, 0}},
    {"monochrome", {1, 0, 0, 0, 0}},
    {"inversion", {2, 0, 0, 0, 0}},
    {"false_colour", {3, 0, 0, 0, 0}},
    {"hflip", {51, 0, 0, 0, 0}},
    {"vflip", {52, 0, 0, 0, 0}},
    {"zoom5", {0, 5, 0, 0, 0}},
};

void registerBenchmarks()
{
    for (const Size &s : kSizes)
        for (const Mode &m : kModes) {
            const std::string name = std::string("pipeline/") + m.name + "/" + s.name;
            benchmark::RegisterBenchmark(name.c_str(), [s, m](benchmark::State &st) { runPipeline(st, s.w, s.h, m.state); })
                ->Unit(benchmark::kMillisecond);
        }
    // The ceiling for a pass that reads a frame and writes another of the same size: a plain copy
    // of the same bytes, set up like the filters. How its cost per pixel grows with the frame
    // shows what the caches and memory allow any such pass.
    for (const Size &s : kSizes) {
        const std::string name = std::string("reference/memcpy/") + s.name;
        benchmark::RegisterBenchmark(name.c_str(), [s](benchmark::State &st) { runCopyReference(st, s.w, s.h); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("pipeline/upscale_1280x960/640x480",
                                 [](benchmark::State &st) { runPipeline(st, 640, 480, {0, 0, 0, 1280, 960}); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pipeline/upscale_1920x1080/640x480",
                                 [](benchmark::State &st) { runPipeline(st, 640, 480, {0, 0, 0, 1920, 1080}); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zoom_signal/normal/640x480", [](benchmark::State &st) { runZoomSignalScan(st, true); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("zoom_signal/single_colour/640x480", [](benchmark::State &st) { runZoomSignalScan(st, false); })
        ->Unit(benchmark::kMicrosecond);
}

int writeFrames(const char *path, int w, int h, int count)
{
    FILE *out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        VideoFramePtr f = syntheticFrame(w, h, i % kFrameCount);
        if (std::fwrite(f->pixels.data(), 1, f->pixels.size(), out) != f->pixels.size()) {
            std::perror(path);
            std::fclose(out);
            return 1;
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--write-frames") == 0) {
        if (argc != 6) {
            std::fprintf(stderr, "usage: %s --write-frames <file> <width> <height> <count>\n", argv[0]);
            return 2;
        }
        return writeFrames(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
