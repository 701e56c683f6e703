/*
 * Runs the simulated microscope as an application would: listing it, opening it, choosing a
 * format, streaming, plugging it in and out, and measuring the decoded pictures. A recorder
 * supplies the stream callbacks, which run on the capture thread, and lets the test thread wait
 * for frames or for the end of the stream. Everything it gathers is shared between the two threads
 * under one mutex. The fixture provides the Qt application needed for hot-plug signals, and small
 * helpers turn pixels into brightness and edge positions.
 */
#include "platform/virtual/VirtualMicroscope.h"
#include "platform/virtual/VirtualSlide.h"

#include "core/FourCC.h"
#include "core/UsbIdentity.h"
#include "preview/ZoomSignal.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

using namespace lumavue;
using namespace std::chrono_literals;

namespace {

// Collects what a stream delivers, from the capture thread.
struct StreamRecorder {
    // Guards the fields below. Tests take it while a stream runs, and read without it only after
    // stopStreaming() has returned.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MediaTime> times;
    std::vector<VideoFrame> frames; // copies of the first `keep` frames
    // Set this before the stream starts. Whole frames are large, so only the first few are copied,
    // while times gets an entry for each frame.
    size_t keep = 1;
    int zoomSignals = 0;
    // Has to stay 0, because no frame may follow the end of the stream.
    int framesAfterEnd = 0;
    std::optional<StreamEnd> end;
    int endCalls = 0;
    std::thread::id endThread;

    // The callback holds a plain pointer to the recorder, so the recorder has to outlive the
    // stream.
    CaptureDevice::FrameCallback onFrame()
    {
        return [this](const VideoFramePtr &f) {
            // Examining the picture needs no shared state, so it is done before the lock is taken.
            const bool zoom = isZoomSignalFrame(*f);
            std::lock_guard lock(mutex);
            if (end)
                ++framesAfterEnd;
            times.push_back(f->presentationTime);
            if (frames.size() < keep)
                frames.push_back(*f);
            zoomSignals += zoom ? 1 : 0;
            changed.notify_all();
        };
    }
    CaptureDevice::EndCallback onEnd()
    {
        return [this](StreamEnd reason, const std::string &) {
            std::lock_guard lock(mutex);
            end = reason;
            // Counted separately from the reason, so that a second end notice would be noticed
            // even if it gave the same reason.
            ++endCalls;
            endThread = std::this_thread::get_id();
            changed.notify_all();
        };
    }
    // Counts times and not frames, because frames stops growing at `keep`. Frames that arrived
    // before the call count too, and false means that the timeout ran out first.
    bool waitForFrames(size_t n, std::chrono::seconds timeout = 10s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return times.size() >= n; });
    }
    bool waitForEnd(std::chrono::seconds timeout = 10s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return end.has_value(); });
    }
};

class VirtualMicroscopeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt allows one application object per process, and the thread that creates it becomes the
        // main thread that hot-plug signals are expected on.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv for its whole life, so they are
            // static like the application itself.
            static int argc = 1;
            static char name[] = "virtual_microscope_test";
            static char *argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    // Returns null if the device could not be opened, so callers assert on the result before using
    // it. A refused format is recorded as a failure, but the device is still returned.
    static std::unique_ptr<CaptureDevice> openWithFormat(VirtualMicroscope &scope, uint32_t pixelFormat, int w, int h)
    {
        std::string error;
        auto device = scope.openDevice(scope.uniqueID(), &error);
        EXPECT_TRUE(device) << error;
        if (device) {
            EXPECT_TRUE(device->setActiveFormat(DeviceFormat{pixelFormat, w, h, 1, 30}, &error)) << error;
        }
        return device;
    }

    // Starts a stream, waits for `n` frames and stops it.
    static void record(VirtualMicroscope &scope, uint32_t pixelFormat, int w, int h, size_t n, StreamRecorder &rec)
    {
        // A fatal assertion in here leaves only this helper and not the calling test. That is why
        // callers check that frames were recorded before they use them.
        auto device = openWithFormat(scope, pixelFormat, w, h);
        ASSERT_TRUE(device);
        std::string error;
        ASSERT_TRUE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error)) << error;
        EXPECT_TRUE(rec.waitForFrames(n));
        device->stopStreaming();
    }
};

int luma(const VideoFrame &f, int x, int y)
{
    // Pixels are four bytes in the order blue, green, red, alpha. The weights add up to 1000, so
    // white (255, 255, 255) gives exactly 255.
    const uint8_t *p = f.row(y) + x * 4;
    return (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000;
}

// Sub-pixel position of the boundary where the brightness along a row (horizontal) or a column
// crosses halfway between the levels `reach` pixels either side of `expected`.
double findEdge(const VideoFrame &f, bool horizontal, int line, double expected, int reach = 10)
{
    auto sample = [&](int i) { return double(horizontal ? luma(f, i, line) : luma(f, line, i)); };
    const int e = int(std::lround(expected));
    // The two levels are taken 10 pixels before and 9 pixels after the expected edge with the
    // default reach, so nothing else may lie within that distance.
    const double before = sample(e - reach), after = sample(e + reach - 1);
    const double mid = (before + after) / 2;
    for (int i = e - reach; i < e + reach - 1; ++i) {
        const double a = sample(i), b = sample(i + 1);
        // The product is zero or negative where two neighbours lie on either side of the middle
        // level, for rising and falling edges alike. With 200 and 50 around 125, the result is i +
        // 0.5 + 75/150 = i + 1, the border between the two pixels. Requiring a != b prevents a
        // division by zero.
        if ((a - mid) * (b - mid) <= 0 && a != b)
            return i + 0.5 + (a - mid) / (a - b);
    }
    // No crossing was found. The value lies so far from the expected edges that the comparison in
    // the test fails.
    return -1;
}

} // namespace

TEST_F(VirtualMicroscopeTest, ListsItselfAsAnAcceptedUsbMicroscopeOfEitherFamily)
{
    // Vendor and product are decimal here, as in the model text: 1507 is 0x05e3 and 61738 is
    // 0xf12a.
    struct Case {
        VirtualMicroscope::Family family;
        uint16_t vendor, product;
        const char *model;
    };
    const Case cases[] = {
        {VirtualMicroscope::Family::Default, 1507, 61738, "UVC Camera VendorID_1507 ProductID_61738"},
        {VirtualMicroscope::Family::Ranged, 1374, 41312, "UVC Camera VendorID_1374 ProductID_41312"},
    };
    for (const Case &c : cases) {
        VirtualMicroscope scope(VirtualMicroscope::Options{c.family, true});
        const auto devices = scope.devices();
        ASSERT_EQ(devices.size(), 1u);
        const CaptureDeviceDescription &d = devices[0];
        EXPECT_EQ(d.localizedName, "Virtual Microscope (demo)");
        EXPECT_EQ(d.modelID, c.model);
        EXPECT_EQ(d.uniqueID, captureUniqueID(0xFF100000u, c.vendor, c.product));
        // The location can be read back out of the unique ID unchanged.
        EXPECT_EQ(locationIDFromUniqueID(d.uniqueID), std::optional<uint32_t>(0xFF100000u));
        EXPECT_EQ(d.transportType, kTransportTypeUSB);
        EXPECT_TRUE(d.hasVideo);

        const std::vector<DeviceFormat> expected = {
            {kPixelFormatMJPEG, 640, 480, 1, 30}, {kPixelFormatMJPEG, 1280, 720, 1, 30},
            {kPixelFormatMJPEG, 1920, 1080, 1, 30}, {kPixelFormatYUYV, 640, 480, 1, 30},
            {kPixelFormatYUYV, 1280, 720, 1, 30},
        };
        ASSERT_EQ(d.formats, expected);
        // "30 fps" is six characters long, so this compares the end of each description.
        for (const DeviceFormat &f : d.formats)
            EXPECT_EQ(describeFormat(f).substr(describeFormat(f).size() - 6), "30 fps");
    }

    VirtualMicroscope::Family family = VirtualMicroscope::Family::Default;
    EXPECT_TRUE(VirtualMicroscope::parseFamily("ranged", &family));
    EXPECT_EQ(family, VirtualMicroscope::Family::Ranged);
    EXPECT_TRUE(VirtualMicroscope::parseFamily("default", &family));
    EXPECT_EQ(family, VirtualMicroscope::Family::Default);
    // Names must match exactly: the capital letter and the trailing space are refused, and a
    // refused name leaves the output as it was.
    EXPECT_FALSE(VirtualMicroscope::parseFamily("Ranged ", &family));
    EXPECT_EQ(family, VirtualMicroscope::Family::Default);
}

TEST_F(VirtualMicroscopeTest, OpensOnlyItsOwnIdAndOnlyOfferedFormats)
{
    VirtualMicroscope scope;
    std::string error;
    // This ID has the microscope's location, 0xff100000, but a different vendor and product, so
    // matching the location alone is not enough.
    EXPECT_FALSE(scope.openDevice("0xff1000000000dead", &error));
    EXPECT_FALSE(error.empty());

    auto device = scope.openDevice(scope.uniqueID(), &error);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->uniqueID(), scope.uniqueID());
    EXPECT_EQ(device->formats(), VirtualMicroscope::offeredFormats());
    // A newly opened device starts with the first offered format.
    EXPECT_EQ(device->activeFormat(), VirtualMicroscope::offeredFormats().front());

    error.clear();
    // YUYV and 1920x1080 are each offered, but not together, so the combination has to be checked
    // as a whole.
    EXPECT_FALSE(device->setActiveFormat(DeviceFormat{kPixelFormatYUYV, 1920, 1080, 1, 30}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(device->setActiveFormat(DeviceFormat{kPixelFormatNV12, 640, 480, 1, 30}, &error));

    StreamRecorder rec;
    ASSERT_TRUE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error)) << error;
    // While a stream runs, neither a second start nor a change of format is accepted. After
    // stopStreaming() the format can be changed again.
    EXPECT_FALSE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error));
    EXPECT_FALSE(device->setActiveFormat(VirtualMicroscope::offeredFormats()[1], &error));
    device->stopStreaming();
    EXPECT_FALSE(device->isStreaming());
    EXPECT_TRUE(device->setActiveFormat(VirtualMicroscope::offeredFormats()[1], &error)) << error;
}

TEST_F(VirtualMicroscopeTest, EveryFormatStreamsDecodedFramesOfItsSize)
{
    VirtualMicroscope scope;
    for (const DeviceFormat &f : VirtualMicroscope::offeredFormats()) {
        SCOPED_TRACE(describeFormat(f));
        StreamRecorder rec;
        record(scope, f.pixelFormat, f.width, f.height, 3, rec);
        ASSERT_FALSE(rec.frames.empty());
        const VideoFrame &frame = rec.frames[0];
        EXPECT_EQ(frame.width, f.width);
        EXPECT_EQ(frame.height, f.height);
        // Rows may be padded, so the row length is a lower bound and not an exact value.
        EXPECT_GE(frame.bytesPerRow, f.width * 4);
        // A lit slide: the centre-left of the picture is bright, the square is dark.
        const SpecimenPoint square = specimenToPixel({specimen::kSquareLeftMm + 0.5, 0}, f.width, f.height);
        EXPECT_GT(luma(frame, f.width / 10, f.height / 2), 150);
        EXPECT_LT(luma(frame, int(square.x), int(square.y)), 80);
        EXPECT_FALSE(rec.end.has_value());
    }
}

TEST_F(VirtualMicroscopeTest, StreamsAboutThirtyFramesPerSecondWithIncreasingTimes)
{
    VirtualMicroscope scope;
    auto device = openWithFormat(scope, kPixelFormatMJPEG, 1280, 720);
    ASSERT_TRUE(device);
    StreamRecorder rec;
    std::string error;
    ASSERT_TRUE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error)) << error;
    // Lets the stream run for one second of wall time, which is 30 frames at the nominal rate.
    std::this_thread::sleep_for(1s);
    device->stopStreaming();
    const size_t delivered = rec.times.size();
    // Three frame periods are enough for a late callback to show itself.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rec.times.size(), delivered) << "callback after stopStreaming returned";

    // Nominally 30; a loaded machine skips frames, so only a broad band is asserted here.
    EXPECT_GE(delivered, 10u);
    EXPECT_LE(delivered, 32u);
    for (size_t i = 1; i < rec.times.size(); ++i) {
        const MediaTime step = subtract(rec.times[i], rec.times[i - 1]);
        // Strictly increasing, on the 1/30 s grid (skipped frames leave whole steps out).
        ASSERT_GT(step.value, 0);
        // A step is value/timescale seconds, and it is a whole number of 1/30 s when value * 30
        // divides evenly by the timescale. With a timescale of 600, a value of 20 passes (600 %
        // 600 = 0) and 25 does not (750 % 600 = 150).
        EXPECT_EQ(step.value * 30 % step.timescale, 0) << step.value << "/" << step.timescale;
    }
    // The time stamps span the wall time that passed.
    const double span = subtract(rec.times.back(), rec.times.front()).seconds();
    // Thirty frames span 29 steps, about 0.97 s. The lower limit leaves room for a slow start, and
    // the upper one catches time stamps that run ahead of the clock.
    EXPECT_GT(span, 0.5);
    EXPECT_LT(span, 1.2);
}

// The known objects lie where the documented scale puts them, in decoded frames of each size.
TEST_F(VirtualMicroscopeTest, SpecimenObjectsMatchTheDocumentedScale)
{
    struct Case {
        uint32_t format;
        int width, height;
        double pxPerMm;
    };
    // The picture is 2.56 mm wide at each size (640 / 250 = 1920 / 750 = 2.56), so the scale
    // follows the width and not the height.
    const Case cases[] = {
        {kPixelFormatMJPEG, 640, 480, 250.0},
        {kPixelFormatMJPEG, 1280, 720, 500.0},
        {kPixelFormatMJPEG, 1920, 1080, 750.0},
        {kPixelFormatYUYV, 640, 480, 250.0},
    };
    VirtualMicroscope scope;
    for (const Case &c : cases) {
        SCOPED_TRACE(fourCCToString(c.format) + " " + std::to_string(c.width));
        EXPECT_DOUBLE_EQ(pixelsPerMillimetre(c.width, c.height), c.pxPerMm);
        StreamRecorder rec;
        record(scope, c.format, c.width, c.height, 1, rec);
        ASSERT_FALSE(rec.frames.empty());
        const VideoFrame &f = rec.frames[0];
        const double s = c.pxPerMm;
        auto px = [&](double xMm, double yMm) { return specimenToPixel({xMm, yMm}, c.width, c.height); };

        // The 1.00 mm square: its edges across the middle row and column, and its side.
        using namespace specimen;
        const SpecimenPoint tl = px(kSquareLeftMm, kSquareTopMm);
        // Measuring halfway along the sides keeps the corners out of the samples.
        const int midRow = int(tl.y + s * kSquareSideMm / 2), midCol = int(tl.x + s * kSquareSideMm / 2);
        const double left = findEdge(f, true, midRow, tl.x);
        const double right = findEdge(f, true, midRow, tl.x + s * kSquareSideMm);
        const double top = findEdge(f, false, midCol, tl.y);
        const double bottom = findEdge(f, false, midCol, tl.y + s * kSquareSideMm);
        // Two pixels at 250 pixels per millimetre are 0.008 mm, which leaves room for smoothing
        // and JPEG losses.
        EXPECT_NEAR(left, tl.x, 2.0);
        EXPECT_NEAR(top, tl.y, 2.0);
        // The side is 1 mm, so its length in pixels equals the scale itself.
        EXPECT_NEAR(right - left, s, 2.0);
        EXPECT_NEAR(bottom - top, s, 2.0);

        // The 0.50 mm disc, across its centre.
        const SpecimenPoint cc = px(kCircleCentreXMm, kCircleCentreYMm);
        const double r = s * kCircleDiameterMm / 2;
        // The row through the centre is where the disc is widest, so the distance between its two
        // edges is the diameter, 125 pixels at 250 pixels per millimetre.
        const double dl = findEdge(f, true, int(cc.y), cc.x - r), dr = findEdge(f, true, int(cc.y), cc.x + r);
        EXPECT_NEAR(dr - dl, s * 0.5, 2.0);
        EXPECT_NEAR((dl + dr) / 2, cc.x, 1.0);

        // The micrometer: a row crossing only the long ticks finds 11 of them, 0.1 mm apart.
        const int tickRow = int(px(0, kScaleBaselineMm - 0.1).y);
        // The window reaches 0.05 mm beyond the scale on both sides. On the left this gives bare
        // background for the reference brightness, and on the right it lets the last tick end
        // inside the loop, which is needed for it to be stored.
        const int x0 = int(px(kScaleLeftMm - 0.05, 0).x), x1 = int(px(kScaleLeftMm + 1.05, 0).x);
        const int bright = luma(f, x0, tickRow);
        std::vector<double> ticks;
        double weight = 0, sum = 0;
        for (int x = x0; x <= x1; ++x) {
            const double ink = bright - luma(f, x, tickRow);
            // Differences of 40 or less count as background, so compression noise does not produce
            // extra ticks.
            if (ink > 40) {
                weight += ink;
                // Adds up pixel centres weighted by darkness, to place a tick more finely than one
                // pixel. Ink of 60 at pixel 100 and 120 at pixel 101 gives (60 * 100.5 + 120 *
                // 101.5) / 180, about 101.17.
                sum += ink * (x + 0.5);
            } else if (weight > 0) {
                // The first bright pixel after a tick closes it. Resetting both sums starts the
                // next tick afresh, and further background pixels are skipped because the weight
                // is 0.
                ticks.push_back(sum / weight);
                weight = sum = 0;
            }
        }
        ASSERT_EQ(ticks.size(), 11u);
        EXPECT_NEAR(ticks.front(), px(kScaleLeftMm, 0).x, 1.5);
        EXPECT_NEAR(ticks.back() - ticks.front(), s * kScaleLengthMm, 2.0);
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i] - ticks[i - 1], s * 0.1, 1.5);
    }
}

TEST_F(VirtualMicroscopeTest, TheParticleDriftsSoThePictureIsLive)
{
    const SpecimenPoint a = particlePositionMm(0), b = particlePositionMm(1.0);
    EXPECT_NE(a.x, b.x);
    VirtualMicroscope scope;
    StreamRecorder rec;
    // The default keeps one frame, and the comparison needs two.
    rec.keep = 2;
    record(scope, kPixelFormatYUYV, 640, 480, 2, rec);
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_NE(rec.frames[0].pixels, rec.frames[1].pixels);
}

TEST_F(VirtualMicroscopeTest, HotPlugIsAnnouncedOnTheMainThreadAndChangesTheList)
{
    VirtualMicroscope scope;
    int connected = 0, disconnected = 0;
    QThread *signalThread = nullptr;
    // A lambda connected without a receiver object runs in the thread that emits the signal, so
    // signalThread shows where the signal was really emitted.
    QObject::connect(scope.notifier(), &DeviceNotifier::deviceConnected, [&] {
        ++connected;
        signalThread = QThread::currentThread();
    });
    QObject::connect(scope.notifier(), &DeviceNotifier::deviceDisconnected, [&] {
        ++disconnected;
        signalThread = QThread::currentThread();
    });

    scope.unplug();
    scope.unplug(); // already out: nothing more to announce
    // No events have been processed yet, so an unplug on the main thread is announced before the
    // call returns.
    EXPECT_EQ(disconnected, 1);
    EXPECT_FALSE(scope.isPluggedIn());
    EXPECT_TRUE(scope.devices().empty());
    std::string error;
    EXPECT_FALSE(scope.openDevice(scope.uniqueID(), &error));

    // Plugged in from another thread: the signal still arrives on the main thread.
    std::thread([&] { scope.plugIn(); }).join();
    // The test runs no event loop of its own, so events are processed by hand until the notice
    // handed over from the other thread is delivered. The number of rounds is limited, so a lost
    // signal fails the test and does not hang it.
    for (int i = 0; i < 100 && connected == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(signalThread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(scope.isPluggedIn());
    ASSERT_EQ(scope.devices().size(), 1u);
    EXPECT_TRUE(scope.openDevice(scope.uniqueID(), &error)) << error;
}

TEST_F(VirtualMicroscopeTest, UnplugMidStreamEndsItLikeAPulledCable)
{
    VirtualMicroscope scope;
    auto device = openWithFormat(scope, kPixelFormatMJPEG, 640, 480);
    ASSERT_TRUE(device);
    StreamRecorder rec;
    std::string error;
    ASSERT_TRUE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error)) << error;
    // Makes sure that the stream is really delivering before the cable is pulled.
    ASSERT_TRUE(rec.waitForFrames(3));

    scope.unplug();
    ASSERT_TRUE(rec.waitForEnd());
    // Over four frame periods pass here, time for a stray frame or a second end notice to arrive
    // and be counted.
    std::this_thread::sleep_for(150ms);
    {
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.end, StreamEnd::DeviceGone);
        EXPECT_EQ(rec.endCalls, 1);
        EXPECT_EQ(rec.framesAfterEnd, 0);
        // The end is reported from another thread, not from inside the unplug() call made on this
        // one.
        EXPECT_NE(rec.endThread, std::this_thread::get_id());
    }
    EXPECT_FALSE(device->isStreaming());

    // The old handle stays dead, even after the cable is back.
    EXPECT_FALSE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error));
    scope.plugIn();
    // Plugging in again does not revive a device object that saw the unplug. A new one has to be
    // opened, as record() does below.
    EXPECT_FALSE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error));
    device->stopStreaming();
    device.reset();

    StreamRecorder again;
    record(scope, kPixelFormatMJPEG, 640, 480, 2, again);
    EXPECT_GE(again.times.size(), 2u);
}

TEST_F(VirtualMicroscopeTest, StopOrDestroyFromInsideACallbackDoesNotHang)
{
    VirtualMicroscope scope;
    std::unique_ptr<CaptureDevice> device = openWithFormat(scope, kPixelFormatYUYV, 640, 480);
    ASSERT_TRUE(device);
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    bool destroyed = false;
    std::string error;
    ASSERT_TRUE(device->startStreaming(
        [&](const VideoFramePtr &) {
            std::lock_guard lock(m);
            if (++frames == 2) {
                // This runs on the stream's own thread, so stopping must not wait for that thread
                // to finish, or it would wait for itself for ever.
                device->stopStreaming();
                // The device goes away while its callback is still running, and the lines after
                // this still use the captured variables. The stream therefore has to keep the
                // callback alive until it returns.
                device.reset(); // the stream's own thread drops the last reference
                destroyed = true;
                cv.notify_all();
            }
        },
        nullptr, &error))
        << error;
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return destroyed; }));
    // The mutex is released during the pause, since a stray callback would need it to raise the
    // count that is checked afterwards.
    lock.unlock();
    std::this_thread::sleep_for(150ms);
    lock.lock();
    EXPECT_EQ(frames, 2);
}

// The zoom-signal frame survives the real MJPEG (and YUYV) round trip flat enough to fire the
// preview's check, once, and only where the check applies.
TEST_F(VirtualMicroscopeTest, ZoomSignalFrameFiresTheCheckAfterDecoding)
{
    struct Case {
        uint32_t format;
        int width, height;
        // The larger picture is sent the signal as well, but the check does not apply at that
        // size, so 0 is the right result there.
        int expectedSignals;
    };
    const Case cases[] = {
        {kPixelFormatMJPEG, 640, 480, 1},
        {kPixelFormatYUYV, 640, 480, 1},
        {kPixelFormatMJPEG, 1280, 720, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(fourCCToString(c.format) + " " + std::to_string(c.width));
        VirtualMicroscope scope;
        auto device = openWithFormat(scope, c.format, c.width, c.height);
        ASSERT_TRUE(device);
        StreamRecorder rec;
        rec.keep = 8;
        std::string error;
        ASSERT_TRUE(device->startStreaming(rec.onFrame(), rec.onEnd(), &error)) << error;
        // Two ordinary frames come first, so the signal is sent into a stream that is already
        // running. With eight frames kept in all, the signal frame is expected among the remaining
        // six.
        ASSERT_TRUE(rec.waitForFrames(2));
        scope.sendZoomSignal();
        ASSERT_TRUE(rec.waitForFrames(8));
        device->stopStreaming();

        // Counted over all delivered frames, including those after the eighth, so a repeated
        // signal would show up too.
        EXPECT_EQ(rec.zoomSignals, c.expectedSignals);
        ASSERT_EQ(rec.frames.size(), 8u);
        // Exactly one of the kept frames is the band picture; decoded, its bands are flat.
        int bandFrames = 0;
        for (const VideoFrame &f : rec.frames) {
            const int rows = zoomSignalBandRows(c.height);
            // The bottom left pixel tells the pictures apart, because the bands end above it and
            // leave black, while the slide is bright there.
            if (luma(f, 0, c.height - 1) > 10) // the specimen, not the band picture's black tail
                continue;
            ++bandFrames;
            for (int band = 0; band < 7; ++band) {
                const uint8_t *first = f.row(band * rows);
                // Compares the first pixel of the band's top row with the last pixel of its bottom
                // row, all four bytes. Opposite corners would reveal a drift in either direction.
                const uint8_t *last = f.row(band * rows + rows - 1) + (c.width - 1) * 4;
                EXPECT_EQ(std::memcmp(first, last, 4), 0) << "band " << band;
            }
        }
        EXPECT_EQ(bandFrames, 1);
        if (c.expectedSignals) {
            std::vector<ZoomSignalBand> bands;
            // Stops at the first frame that is recognised, so the bands examined below are those
            // of the signal frame.
            for (const VideoFrame &f : rec.frames)
                if (isZoomSignalFrame(f, &bands))
                    break;
            ASSERT_EQ(bands.size(), 7u);
            // The count is one less than the number of pixels in the band, which is 640 * 56 =
            // 35840 at this size.
            EXPECT_EQ(bands[0].count + 1, 640 * 56);
            EXPECT_EQ(bands[6].hue, 245);
        }
    }
}
