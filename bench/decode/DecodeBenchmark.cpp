// MJPEG to BGRA through FrameConverter, per frame, at the sizes microscopes stream.
//   bench_decode [benchmark flags]            run the benchmarks
//   bench_decode --write-frames DIR           write the same frames for the reference decoders:
//                                             DIR/specimen_WxH.mjpeg (all frames) and .jpg (first)

#include "SampleFrames.h"

#include "core/FourCC.h"
#include "platform/convert/FrameConverter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace lumavue;

namespace {

// Shared by --write-frames and the benchmark arguments, so the reference decoders and this
// benchmark work on the same 16 pictures.
constexpr int kFrameCount = 16;
constexpr int kSizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}};

void BM_DecodeMjpegToBgra(benchmark::State &state)
{
    // range(2) frames in rotation: all of them (as ffmpeg decodes the stream) or only the first
    // (the file tjbench decodes).
    const int width = int(state.range(0)), height = int(state.range(1));
    // Drawing and encoding happen before the timing loop, so only the conversion is measured.
    const auto frames = bench::specimenMjpegFrames(width, height, int(state.range(2)));
    size_t totalBytes = 0;
    for (const auto &f : frames)
        totalBytes += f.size();

    FrameConverter converter;
    VideoFrame out;
    std::string error;
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps: with 16 frames the seventeenth iteration decodes frame 0 again, and
        // with one frame each iteration decodes the same bytes.
        const auto &jpeg = frames[i++ % frames.size()];
        // After SkipWithError the loop has to be left explicitly; the break does that, and the run
        // is reported as an error instead of a time.
        if (!converter.convert(kPixelFormatMJPEG, width, height, jpeg.data(), jpeg.size(), 0, out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(out.pixels.data());
    }
    // One item is one frame, so the reported items per second read as frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Mean compressed size of a frame in units of 1024 bytes, since decoding time depends on the
    // amount of JPEG data as well as on the picture size.
    state.counters["jpeg_kB"] = double(totalBytes) / frames.size() / 1024.0;
}

bool writeFrames(const std::string &dir)
{
    for (const auto &size : kSizes) {
        const auto frames = bench::specimenMjpegFrames(size[0], size[1], kFrameCount);
        const std::string stem = dir + "/specimen_" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
        std::ofstream stream(stem + ".mjpeg", std::ios::binary);
        for (const auto &f : frames)
            stream.write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
        std::ofstream first(stem + ".jpg", std::ios::binary);
        first.write(reinterpret_cast<const char *>(frames[0].data()), std::streamsize(frames[0].size()));
        if (!stream || !first) {
            std::fprintf(stderr, "could not write %s.*\n", stem.c_str());
            return false;
        }
    }
    // Standard output carries just the number of frames in each .mjpeg file, while errors go to
    // standard error, so a calling script can read the count directly.
    std::printf("%d\n", kFrameCount);
    return true;
}

} // namespace

// The argument order must match range(0), range(1) and range(2) in the function.
BENCHMARK(BM_DecodeMjpegToBgra)
    ->ArgNames({"w", "h", "frames"})
    ->Args({640, 480, kFrameCount})
    ->Args({1280, 720, kFrameCount})
    ->Args({1920, 1080, kFrameCount})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Tested before the benchmark library sees the arguments, because ReportUnrecognizedArguments
    // would reject this flag.
    if (argc == 3 && std::strcmp(argv[1], "--write-frames") == 0)
        return writeFrames(argv[2]) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
