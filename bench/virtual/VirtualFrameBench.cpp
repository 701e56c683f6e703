// Per-frame cost of the virtual microscope at each format, next to a reference measured in the
// same run: TurboJPEG compressing the same specimen picture from BGRA (4:2:2, quality 85) and
// decompressing it to BGRA, the plainest way to make and decode an MJPEG frame.
//
//   build-*/bench/virtual/bench_virtual
//
// Counters: "frame_budget" is the share of one core that 30 fps takes (per-frame time / 33.3 ms,
// must stay well below 1); compare the MJPEG rows' time with the matching reference row.

#include "core/FourCC.h"
#include "platform/convert/FrameConverter.h"
#include "platform/virtual/VirtualFrameSource.h"
#include "platform/virtual/VirtualSlide.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumavue;

namespace {

constexpr double kFramePeriodSeconds = 1.0 / 30.0;

// Share of one core that 30 fps of this work takes: per-frame wall time / 33.3 ms.
class BudgetTimer {
public:
    explicit BudgetTimer(benchmark::State &state) : m_state(state), m_start(std::chrono::steady_clock::now()) {}
    ~BudgetTimer()
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        if (m_state.iterations() > 0)
            m_state.counters["frame_budget"] = seconds / double(m_state.iterations()) / kFramePeriodSeconds;
    }

private:
    benchmark::State &m_state;
    std::chrono::steady_clock::time_point m_start;
};

// The shipping path: produce the wire frame and decode it with the shared converter.
void BM_VirtualFrame(benchmark::State &state)
{
    const DeviceFormat format{uint32_t(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)), 1, 30};
    VirtualFrameSource source;
    FrameConverter converter;
    std::string error;
    if (!source.configure(format, &error))
        throw std::runtime_error(error);
    VideoFrame frame;
    int64_t n = 0;
    BudgetTimer budget(state);
    for (auto _ : state) {
        VirtualFrameSource::WireFrame wire;
        const bool ok = source.produceFrame(double(n++) / 30.0, false, &wire, &error)
            && converter.convert(format.pixelFormat, format.width, format.height, wire.data, wire.size,
                                 wire.bytesPerLine, frame, &error);
        if (!ok)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}

// Reference: compress the same BGRA specimen with TurboJPEG and decompress it to BGRA.
void BM_TurboJpegRoundTrip(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    VideoFrame picture;
    renderSpecimen(width, height, picture);
    tjhandle compressor = tjInitCompress();
    tjhandle decompressor = tjInitDecompress();
    std::vector<unsigned char> jpeg(tjBufSize(width, height, TJSAMP_422));
    std::vector<unsigned char> out(size_t(width) * 4 * size_t(height));
    BudgetTimer budget(state);
    for (auto _ : state) {
        unsigned char *buf = jpeg.data();
        unsigned long size = jpeg.size();
        if (tjCompress2(compressor, picture.pixels.data(), width, picture.bytesPerRow, height, TJPF_BGRA, &buf, &size,
                        TJSAMP_422, VirtualFrameSource::kJpegQuality, TJFLAG_NOREALLOC)
                != 0
            || tjDecompress2(decompressor, buf, size, out.data(), width, width * 4, height, TJPF_BGRA, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(compressor));
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(compressor);
    tjDestroy(decompressor);
}

} // namespace

BENCHMARK(BM_VirtualFrame)
    ->ArgNames({"format", "w", "h"})
    ->Args({kPixelFormatMJPEG, 640, 480})
    ->Args({kPixelFormatMJPEG, 1280, 720})
    ->Args({kPixelFormatMJPEG, 1920, 1080})
    ->Args({kPixelFormatYUYV, 640, 480})
    ->Args({kPixelFormatYUYV, 1280, 720})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegRoundTrip)
    ->ArgNames({"w", "h"})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
