// Writes the virtual microscope's MJPEG frames, as it sends them to the app, into one file
// (concatenated JPEG pictures, ffmpeg's "mjpeg" format), and prints the CPU time the virtual
// microscope spends making one frame: the only share bench/live/run.sh may subtract.
//
//   bench_live_frames <file> <width> <height> <count>
#include "core/FourCC.h"
#include "platform/virtual/VirtualFrameSource.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace lumavue;

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file> <width> <height> <count>\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), count = std::atoi(argv[4]);
    VirtualFrameSource source;
    std::string error;
    if (!source.configure(DeviceFormat{kPixelFormatMJPEG, width, height, 1, 30}, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    double making = 0.0;
    for (int i = 0; i < count; ++i) {
        VirtualFrameSource::WireFrame wire;
        const double start = threadCpuSeconds();
        const bool ok = source.produceFrame(double(i) / 30.0, false, &wire, &error);
        making += threadCpuSeconds() - start;
        if (!ok || std::fwrite(wire.data, 1, wire.size, out) != wire.size) {
            std::fprintf(stderr, "frame %d: %s\n", i, ok ? "write failed" : error.c_str());
            std::fclose(out);
            return 1;
        }
    }
    std::printf("%.3f\n", making * 1000.0 / count);
    return std::fclose(out) == 0 ? 0 : 1;
}
