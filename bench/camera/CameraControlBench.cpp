// Camera control costs that the user feels:
//  - creating the controller of an opened device, which probes the USB bus and reads all 24
//    controls on the GUI thread, on a fake sysfs tree of 30 devices; the reference in the same
//    run is the full probe of that tree (what discovery would cost if it decoded every device);
//  - the latency from a control change to the first frame that shows it on the virtual
//    microscope, in frames (reported as counters, not times).

#include "../../tests/platform/usb/FakeUsbSysfs.h"

#include "camera/UVCController.h"
#include "camera/UVCDiscovery.h"
#include "core/FourCC.h"
#include "core/UsbIdentity.h"
#include "platform/camera/LinuxUvcCameraBus.h"
#include "platform/usb/LinuxUsbBus.h"
#include "platform/v4l2/V4l2Io.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"
#include "usbprobe/BusProber.h"

#include <benchmark/benchmark.h>

#include <QLoggingCategory>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace lumavue;

namespace {

constexpr int kDevices = 30;
constexpr uint32_t kCameraLocation = 0x01F00000; // "1-15": the camera sits last on the bus

struct Tree {
    test::FakeUsbSysfs sysfs;
    test::FakeLiveTransport usbfs;
    VirtualMicroscope microscope; // its simulated camera answers the class requests
    std::unique_ptr<UsbControlPipe> camera = microscope.openControlPipe();
    std::unique_ptr<LinuxUvcCameraBus> bus;

    Tree()
    {
        std::vector<uint8_t> bytes = VirtualMicroscopeDescriptors::deviceDescriptor();
        const auto config = VirtualMicroscopeDescriptors::configurationDescriptor();
        bytes.insert(bytes.end(), config.begin(), config.end());
        // Two buses of fifteen devices; every one with the descriptors of a full video camera.
        for (int i = 0; i < kDevices; ++i) {
            const int busNumber = 1 + i / 15, port = 1 + i % 15;
            sysfs.addDevice(std::to_string(busNumber) + "-" + std::to_string(port), bytes, busNumber, port + 1, "480");
        }
        usbfs.devices[{1, 16}] = [this](UsbDeviceRequest &r) { return camera->controlTransfer(r); };
        LinuxUvcCameraBus::Paths paths;
        paths.usbDevices = sysfs.root();
        paths.sysRoot = (sysfs.root() / "no-sys").string();
        bus = std::make_unique<LinuxUvcCameraBus>(paths, systemV4l2Io(), &usbfs, nullptr);
    }
};

Tree &tree()
{
    static Tree t;
    return t;
}

void BM_CreateController(benchmark::State &state)
{
    Tree &t = tree();
    for (auto _ : state) {
        auto controller = UVCController::initWithLocationID(kCameraLocation, *t.bus);
        if (!controller || !controller->brightSupported()) {
            state.SkipWithError("the camera was not found or not reached");
            return;
        }
        benchmark::DoNotOptimize(controller.get());
    }
}
BENCHMARK(BM_CreateController)->Unit(benchmark::kMillisecond);

// Discovery that decodes every device on the bus instead of only the camera.
void BM_DiscoveryProbingWholeBus(benchmark::State &state)
{
    Tree &t = tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(discoverUnitIDs(t.bus->probeBus(), kCameraLocation, DiscoveryScope::WholeBus));
}
BENCHMARK(BM_DiscoveryProbingWholeBus)->Unit(benchmark::kMillisecond);

// Reference: the full probe of the same tree, as `--usb-probe` runs it.
void BM_FullBusProbe(benchmark::State &state)
{
    Tree &t = tree();
    for (auto _ : state) {
        BusProber prober(t.bus->probeBus());
        benchmark::DoNotOptimize(prober.findDevices());
    }
}
BENCHMARK(BM_FullBusProbe)->Unit(benchmark::kMillisecond);

// Frames from a brightness change to the first frame that shows it, on a 640x480 MJPEG stream:
// 1 means the very next frame delivered after the request returned.
void BM_ControlToFrameLatency(benchmark::State &state)
{
    VirtualMicroscope microscope;
    auto device = microscope.openDevice(microscope.uniqueID(), nullptr);
    device->setActiveFormat(DeviceFormat{kPixelFormatMJPEG, 640, 480, 1, 30}, nullptr);
    auto controller = UVCController::initWithTransport(
        microscope.locationID(), std::make_unique<UVCUsbTransport>(microscope.openControlPipe(), 0), 1, 5);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<double> lumas;
    device->startStreaming(
        [&](const VideoFramePtr &frame) {
            double sum = 0;
            int n = 0;
            for (int y = 0; y < frame->height; y += 8) {
                const uint8_t *row = frame->row(y);
                for (int x = 0; x < frame->width; x += 8, ++n)
                    sum += 0.114 * row[4 * x] + 0.587 * row[4 * x + 1] + 0.299 * row[4 * x + 2];
            }
            std::lock_guard lock(mutex);
            lumas.push_back(sum / n);
            arrived.notify_all();
        },
        {}, nullptr);

    auto waitForFrames = [&](size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(3), [&] { return lumas.size() >= count; });
    };
    waitForFrames(3);
    double total = 0, worst = 0;
    int trials = 0;
    bool up = true;
    for (auto _ : state) {
        size_t before;
        double baseline;
        {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return !lumas.empty(); });
            before = lumas.size();
            baseline = lumas.back();
        }
        controller->setBright(up ? 48 : 0);
        up = !up;
        size_t shown = 0;
        for (size_t k = before + 1; k <= before + 10 && !shown; ++k) {
            if (!waitForFrames(k))
                break;
            std::lock_guard lock(mutex);
            if (std::abs(lumas[k - 1] - baseline) > 10)
                shown = k - before;
        }
        if (!shown) {
            state.SkipWithError("no frame showed the change within 10 frames");
            break;
        }
        total += double(shown);
        worst = std::max(worst, double(shown));
        ++trials;
    }
    device->stopStreaming();
    state.counters["frames_mean"] = trials ? total / trials : 0;
    state.counters["frames_max"] = worst;
}
BENCHMARK(BM_ControlToFrameLatency)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The controller's diagnostic lines would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("lumavue.*.info=false\nlumavue.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
