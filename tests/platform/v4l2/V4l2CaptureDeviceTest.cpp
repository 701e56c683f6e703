/*
 * Drives V4l2CaptureDevice against a scripted driver to check format negotiation, frame delivery,
 * damaged frames, unplugging, and stopping and restarting. A test opens the device, sets a format,
 * starts streaming and then pushes frames into the fake node. The capture thread takes them and
 * calls the callbacks of a Delivery, which records what it saw under its mutex. Before checking,
 * the test thread waits on the Delivery for a result or on the fake for its buffers to be queued
 * again. The callbacks keep a plain pointer to the Delivery, so it must exist for as long as they
 * can be called.
 */
#include "FakeV4l2Io.h"
#include "LogCapture.h"
#include "../convert/CorruptJpegFrames.h"

#include "core/FourCC.h"
#include "platform/v4l2/V4l2CaptureDevice.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <condition_variable>
#include <memory>
#include <thread>

using namespace lumavue;
using namespace lumavue::test;
using namespace std::chrono_literals;

namespace {

const std::string kPath = "/dev/video0";
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// A real MJPEG frame: the picture's blue channel encodes `shade`, so the frame is recognisable.
std::vector<uint8_t> mjpegFrame(uint8_t shade, int w = kWidth, int h = kHeight)
{
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &bgra[(size_t(y) * w + x) * 4];
            // Blue is the same in every pixel, so sampling any one pixel identifies the frame;
            // green and red vary with x and y.
            p[0] = shade, p[1] = uint8_t(x), p[2] = uint8_t(y), p[3] = 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // With a null buffer TurboJPEG allocates the output itself, so it is copied out and released
    // with tjFree. Quality 90 is lossy, which is why the tests compare shades with a tolerance of
    // 3.
    tjCompress2(tj, bgra.data(), w, w * 4, h, TJPF_BGRA, &buf, &size, TJSAMP_422, 90, 0);
    std::vector<uint8_t> out(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

FakeFrame goodFrame(int64_t timestampUs, uint8_t shade = 100)
{
    return FakeFrame{mjpegFrame(shade), timestampUs, false};
}

FakeFrame truncatedFrame(int64_t timestampUs)
{
    std::vector<uint8_t> bytes = mjpegFrame(50);
    // Keeps the first half: the file still starts as a JPEG, but its data stops early and the end
    // marker is gone.
    bytes.resize(bytes.size() / 2);
    return FakeFrame{bytes, timestampUs, false};
}

// What the callbacks saw, from the capture thread.
struct Delivery {
    // Guards all the fields below, which the capture thread writes while the test thread reads
    // them. It is not recursive, so waitFrames, waitEnd and frameCount must not be called with it
    // held.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> timestamps;
    std::vector<int> shades;
    std::vector<std::pair<StreamEnd, std::string>> ends;
    std::thread::id callbackThread;

    CaptureDevice::FrameCallback onFrame()
    {
        return [this](const VideoFramePtr &frame) {
            std::lock_guard lock(mutex);
            callbackThread = std::this_thread::get_id();
            timestamps.push_back(frame->presentationTime.value);
            // A timescale of 1000000 means microseconds, the unit of FakeFrame::timestampUs, so
            // tests can compare the raw values.
            EXPECT_EQ(frame->presentationTime.timescale, 1000000);
            EXPECT_EQ(frame->width, kWidth);
            EXPECT_EQ(frame->height, kHeight);
            // Reads the first byte, blue, of the centre pixel: row 60, byte 80 * 4 = 320.
            shades.push_back(frame->row(kHeight / 2)[(kWidth / 2) * 4]);
            changed.notify_all();
        };
    }
    CaptureDevice::EndCallback onEnd()
    {
        return [this](StreamEnd reason, const std::string &message) {
            std::lock_guard lock(mutex);
            ends.emplace_back(reason, message);
            changed.notify_all();
        };
    }
    // Waits for a total of n frames since this Delivery was created, not for n more. Returns at
    // once if they are already there, and false after 5 seconds.
    bool waitFrames(size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return timestamps.size() >= n; });
    }
    bool waitEnd()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return !ends.empty(); });
    }
    size_t frameCount()
    {
        std::lock_guard lock(mutex);
        return timestamps.size();
    }
};

class V4l2CaptureDeviceTest : public ::testing::Test {
protected:
    // Also called by hand in the unplug test, after it has put a new fake in io. YUYV comes first
    // in the list, so it is the format the tests expect before any has been set.
    void SetUp() override
    {
        FakeNode &n = io->addNode(kPath);
        FakeFormat mjpeg;
        mjpeg.v4l2Code = V4L2_PIX_FMT_MJPEG;
        mjpeg.sizes = {{V4L2_FRMSIZE_TYPE_DISCRETE, kWidth, kHeight, {}}, {V4L2_FRMSIZE_TYPE_DISCRETE, 1280, 720, {}}};
        mjpeg.intervals = {{1, 15}, {1, 30}};
        FakeFormat yuyv;
        yuyv.v4l2Code = V4L2_PIX_FMT_YUYV;
        yuyv.sizes = {{V4L2_FRMSIZE_TYPE_DISCRETE, 640, 480, {}}};
        yuyv.intervals = {{1, 10}};
        n.formats = {yuyv, mjpeg};
    }

    // A function that returns a value cannot use ASSERT, so failures are recorded with EXPECT. A
    // failed open gives null, which callers must check; a failed format or start is recorded but
    // the device is still returned.
    std::unique_ptr<V4l2CaptureDevice> openStreaming(Delivery &delivery)
    {
        std::string error;
        auto device = V4l2CaptureDevice::open(io, kPath, "id", &error);
        EXPECT_TRUE(device) << error;
        if (!device)
            return nullptr;
        EXPECT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, kWidth, kHeight, 0, 0}, &error)) << error;
        EXPECT_TRUE(device->startStreaming(delivery.onFrame(), delivery.onEnd(), &error)) << error;
        return device;
    }

    // Shared with the device, so the fake can still be asked about open descriptors and mappings
    // after the device is destroyed.
    std::shared_ptr<FakeV4l2Io> io = std::make_shared<FakeV4l2Io>();
};

} // namespace

TEST_F(V4l2CaptureDeviceTest, OpenReadsFormatsAndTheCurrentFormat)
{
    std::string error;
    auto device = V4l2CaptureDevice::open(io, kPath, "id", &error);
    ASSERT_TRUE(device) << error;
    // One entry per pixel format and size: YUYV 640x480, MJPEG 160x120 and MJPEG 1280x720. The two
    // MJPEG rates do not add entries.
    EXPECT_EQ(device->formats().size(), 3u);
    const DeviceFormat current = device->activeFormat();
    EXPECT_EQ(current.pixelFormat, kPixelFormatYUYV);
    EXPECT_EQ(current.width, 640);

    EXPECT_FALSE(V4l2CaptureDevice::open(io, "/dev/video9", "id", &error));
    EXPECT_NE(error.find("Could not open /dev/video9"), std::string::npos) << error;
}

TEST_F(V4l2CaptureDeviceTest, SetActiveFormatAppliesThePreferredRateAndFollowsTheDriver)
{
    LogCapture log;
    std::string error;
    auto device = V4l2CaptureDevice::open(io, kPath, "id", &error);
    ASSERT_TRUE(device);

    // Asked without a rate: the device's fastest for that size is set.
    ASSERT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, 1280, 720, 0, 0}, &error)) << error;
    DeviceFormat active = device->activeFormat();
    EXPECT_EQ(active.pixelFormat, kPixelFormatMJPEG);
    EXPECT_EQ(active.width, 1280);
    EXPECT_EQ(active.height, 720);
    EXPECT_EQ(active.frameIntervalNumerator, 1u);
    EXPECT_EQ(active.frameIntervalDenominator, 30u);
    // Looks at what the driver was asked for, since activeFormat alone would not show that the
    // rate was really sent.
    EXPECT_EQ(io->node(kPath).requestedIntervals.back(), std::make_pair(1u, 30u));

    // A size the device lacks: the driver snaps to its nearest, and we report that size.
    ASSERT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, 1200, 700, 0, 0}, &error)) << error;
    active = device->activeFormat();
    EXPECT_EQ(active.width, 1280);
    EXPECT_EQ(active.height, 720);
    // The log prints kPixelFormatMJPEG as dmb1; likewise the error text below prints
    // kPixelFormatNV12 as 420v.
    EXPECT_EQ(log.count("Driver adjusted dmb1 1200x700 to 1280x720"), 1);

    // A driver that cannot reach the rate keeps its own; activeFormat tells the truth.
    io->withNode(kPath, [](FakeNode &n) { n.slowestAllowedInterval = {1, 15}; });
    // This size offers 1/15 and 1/30, so 1/30 is requested and the fake clamps it to 1/15.
    ASSERT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, kWidth, kHeight, 0, 0}, &error)) << error;
    active = device->activeFormat();
    EXPECT_EQ(active.frameIntervalDenominator, 15u);
    EXPECT_EQ(log.count("Driver adjusted the frame interval 1/30 to 1/15"), 1);

    // A pixel format the device does not have: the driver switches format, which is a failure.
    EXPECT_FALSE(device->setActiveFormat({kPixelFormatNV12, 640, 480, 0, 0}, &error));
    EXPECT_NE(error.find("does not take 420v 640x480"), std::string::npos) << error;
    EXPECT_EQ(device->activeFormat().pixelFormat, kPixelFormatYUYV) << "reports what the driver now runs";

    // Not while streaming.
    Delivery delivery;
    // The rejected request above still moved the driver to YUYV, so MJPEG has to be set again
    // before streaming.
    ASSERT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, kWidth, kHeight, 0, 0}, &error));
    ASSERT_TRUE(device->startStreaming(delivery.onFrame(), delivery.onEnd(), &error)) << error;
    EXPECT_FALSE(device->setActiveFormat({kPixelFormatMJPEG, 1280, 720, 0, 0}, &error));
    EXPECT_NE(error.find("while it streams"), std::string::npos);
}

TEST_F(V4l2CaptureDeviceTest, DeliversTheNewestReadyFrameAndRequeuesTheRest)
{
    Delivery delivery;
    auto device = openStreaming(delivery);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isStreaming());

    // Three frames ready at once: only the newest is converted and delivered.
    io->pushFrames(kPath, {goodFrame(1000000, 10), goodFrame(2000000, 20), goodFrame(3000000, 30)});
    ASSERT_TRUE(delivery.waitFrames(1));
    // Every buffer went back: later frames keep coming (a lost buffer would stall the fake).
    for (int i = 0; i < 6; ++i) {
        // Waiting for each frame before pushing the next keeps any from being overtaken. Round i
        // expects 2 + i frames in total: one from the burst, i from earlier rounds and this one.
        io->pushFrames(kPath, {goodFrame(4000000 + i * 33333, uint8_t(200 + i))});
        ASSERT_TRUE(delivery.waitFrames(size_t(2 + i)));
    }
    device->stopStreaming();
    std::lock_guard lock(delivery.mutex);
    ASSERT_EQ(delivery.timestamps.size(), 7u);
    // The burst's frames at 1000000 and 2000000 must leave no trace, so the first recorded
    // timestamp is that of its third frame.
    EXPECT_EQ(delivery.timestamps[0], 3000000);
    EXPECT_NEAR(delivery.shades[0], 30, 3);
    EXPECT_EQ(delivery.timestamps[6], 4000000 + 5 * 33333);
    EXPECT_NEAR(delivery.shades[6], 205, 3);
    EXPECT_NE(delivery.callbackThread, std::this_thread::get_id());
    EXPECT_TRUE(delivery.ends.empty()) << "an explicit stop is not an end by itself";
}

TEST_F(V4l2CaptureDeviceTest, CorruptFramesAreDroppedAndARunIsReportedOnce)
{
    LogCapture log;
    Delivery delivery;
    auto device = openStreaming(delivery);
    ASSERT_TRUE(device);

    // One frame at a time, each handled before the next arrives, so none is skipped as late.
    auto pushOne = [&](FakeFrame frame) {
        io->pushFrames(kPath, {std::move(frame)});
        // A dropped frame causes no callback, so the buffers returning to the queue are the sign
        // that it was handled. The ASSERT leaves only this lambda, not the test.
        ASSERT_TRUE(io->waitIdle(kPath, 5s));
    };
    pushOne(goodFrame(1000));
    ASSERT_TRUE(delivery.waitFrames(1));
    pushOne(truncatedFrame(2000));
    pushOne(FakeFrame{{0, 0, 0, 0}, 3000, false});
    pushOne(goodFrame(4000));
    ASSERT_TRUE(delivery.waitFrames(2));
    // Two bad frames are far below the threshold, so each gets its own line and no run is
    // reported. The good frame at 4000 ends this short run, so it does not count towards the next.
    EXPECT_EQ(log.count("Dropped a corrupt frame from /dev/video0"), 2);
    EXPECT_EQ(log.count("keeps sending corrupt frames"), 0);

    // A camera that keeps failing: a truncated frame, garbage, or a buffer the driver flagged.
    log.clear();
    // The threshold is 30, as the messages checked below show, so the run is 40 frames long and
    // goes on for 10 after being reported.
    const int run = V4l2CaptureDevice::kCorruptRunThreshold + 10;
    for (int i = 0; i < run; ++i) {
        // The three kinds of damage alternate and must add up to one run. The flagged frame holds
        // a valid JPEG, so only the driver's error flag can cause it to be dropped.
        if (i % 3 == 0)
            pushOne(truncatedFrame(10000 + i));
        else if (i % 3 == 1)
            pushOne(FakeFrame{std::vector<uint8_t>(500, 0xAB), 10000 + i, false});
        else
            pushOne(FakeFrame{mjpegFrame(1), 10000 + i, true});
    }
    // One good frame ends the run, and that is when the total of 40 is logged.
    pushOne(goodFrame(90000));
    ASSERT_TRUE(delivery.waitFrames(3));
    device->stopStreaming();

    EXPECT_EQ(log.count("Dropped a corrupt frame"), V4l2CaptureDevice::kCorruptRunThreshold)
        << "per-frame lines stop once the run is reported";
    EXPECT_EQ(log.count("Camera /dev/video0 keeps sending corrupt frames (30 in a row)"), 1);
    EXPECT_EQ(log.count("Camera /dev/video0 sends good frames again after 40 corrupt ones"), 1);
    std::lock_guard lock(delivery.mutex);
    EXPECT_EQ(delivery.timestamps, (std::vector<int64_t>{1000, 4000, 90000}));
}

// One bad frame must not freeze the picture: the next good frame is shown, for every kind of
// damage that leaves a JPEG decoder in its error state.
TEST_F(V4l2CaptureDeviceTest, TheGoodFrameAfterAnyCorruptOneIsShown)
{
    const auto kinds = corruptJpegKinds(mjpegFrame(100));
    ASSERT_EQ(kinds.size(), 5u);
    for (const CorruptJpeg &corrupt : kinds) {
        SCOPED_TRACE(corrupt.kind);
        // Each kind gets a new device and Delivery, so decoder state and frame counts do not carry
        // over from the kind before.
        Delivery delivery;
        auto device = openStreaming(delivery);
        ASSERT_TRUE(device);
        auto pushOne = [&](FakeFrame frame) {
            io->pushFrames(kPath, {std::move(frame)});
            ASSERT_TRUE(io->waitIdle(kPath, 5s));
        };
        int64_t t = 1000;
        for (int i = 0; i < 5; ++i)
            pushOne(goodFrame(t++));
        pushOne(FakeFrame{corrupt.bytes, t++, false});
        // The total must be exactly 5 + 60 = 65, so losing even one good frame after the damaged
        // one fails the test.
        for (int i = 0; i < 60; ++i)
            pushOne(goodFrame(t++));
        device->stopStreaming();
        EXPECT_EQ(delivery.frameCount(), 65u);
    }
}

TEST_F(V4l2CaptureDeviceTest, UnpluggedDeviceEndsTheStreamCleanly)
{
    struct Case {
        const char *name;
        Unplug how;
    } cases[] = {
        {"ENODEV from DQBUF", Unplug::DequeueENODEV},
        {"EIO from DQBUF", Unplug::DequeueEIO},
        {"POLLERR", Unplug::PollError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once per test, not per case, and the previous case left its node
        // unplugged. A new fake also starts the descriptor and mapping counts from zero.
        io = std::make_shared<FakeV4l2Io>();
        SetUp();
        Delivery delivery;
        auto device = openStreaming(delivery);
        ASSERT_TRUE(device);
        io->pushFrames(kPath, {goodFrame(1000)});
        ASSERT_TRUE(delivery.waitFrames(1));

        io->unplug(kPath, c.how);
        ASSERT_TRUE(delivery.waitEnd());
        {
            // The inner scope releases the mutex before stopStreaming joins the capture thread and
            // before frameCount locks it again.
            std::lock_guard lock(delivery.mutex);
            ASSERT_EQ(delivery.ends.size(), 1u);
            EXPECT_EQ(delivery.ends[0].first, StreamEnd::DeviceGone);
            EXPECT_NE(delivery.ends[0].second.find("/dev/video0 was disconnected"), std::string::npos);
        }
        device->stopStreaming(); // joins the finished thread; must not hang
        EXPECT_FALSE(device->isStreaming());
        // The device object still exists here, so buffers and descriptor must be released by the
        // end of the stream and the stop, not by the destructor.
        EXPECT_EQ(io->mappedCount(), 0u) << "buffers unmapped";
        EXPECT_EQ(io->openFdCount(), 0) << "fd closed";

        std::string error;
        Delivery again;
        // An unplugged device is not opened again: starting fails with a message, and the frame
        // count checked below stays at 1.
        EXPECT_FALSE(device->startStreaming(again.onFrame(), again.onEnd(), &error));
        EXPECT_NE(error.find("no longer available"), std::string::npos) << error;
        EXPECT_EQ(delivery.frameCount(), 1u);
        device.reset();
    }
}

TEST_F(V4l2CaptureDeviceTest, StopGuaranteesNoLaterCallbackAndCanRestart)
{
    Delivery delivery;
    auto device = openStreaming(delivery);
    ASSERT_TRUE(device);
    io->pushFrames(kPath, {goodFrame(1000)});
    ASSERT_TRUE(delivery.waitFrames(1));

    device->stopStreaming();
    EXPECT_FALSE(device->isStreaming());
    EXPECT_EQ(io->mappedCount(), 0u);
    EXPECT_FALSE(io->node(kPath).streaming);
    io->pushFrames(kPath, {goodFrame(2000)});
    // A callback that must not come cannot be waited for, so a short pause gives a late one time
    // to show up.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(delivery.frameCount(), 1u);
    device->stopStreaming(); // twice is harmless

    // The frame queued while stopped is still pending in the fake; it arrives after restart.
    std::string error;
    ASSERT_TRUE(device->startStreaming(delivery.onFrame(), delivery.onEnd(), &error)) << error;
    // The total of two is the frame at 1000 from before the stop and the pending one at 2000.
    ASSERT_TRUE(delivery.waitFrames(2));

    // A callback may stop the stream it runs in.
    CaptureDevice *raw = device.get();
    device->stopStreaming();
    std::atomic<int> calls{0};
    ASSERT_TRUE(device->startStreaming(
        [&](const VideoFramePtr &) {
            ++calls;
            // This runs on the capture thread, which cannot join itself. The test therefore polls
            // isStreaming below, for up to 200 * 5 ms = 1 second, instead of expecting the stop to
            // be complete at once.
            raw->stopStreaming();
        },
        nullptr, &error));
    io->pushFrames(kPath, {goodFrame(3000)});
    // The fake counts frames over its whole life, so the third is the one at 3000, after those at
    // 1000 and 2000.
    ASSERT_TRUE(io->waitDequeued(kPath, 3, 5s));
    for (int i = 0; i < 200 && device->isStreaming(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(device->isStreaming());
    io->pushFrames(kPath, {goodFrame(4000)});
    std::this_thread::sleep_for(30ms);
    // The frame at 4000 arrived after the callback had stopped its own stream, so the count stays
    // at one.
    EXPECT_EQ(calls.load(), 1);

    // Destroying a streaming device stops it and closes the node.
    ASSERT_TRUE(device->startStreaming(delivery.onFrame(), delivery.onEnd(), &error)) << error;
    device.reset();
    EXPECT_EQ(io->openFdCount(), 0);
    EXPECT_EQ(io->mappedCount(), 0u);
}

TEST_F(V4l2CaptureDeviceTest, FramesStillHeldByAConsumerAreNotOverwritten)
{
    std::string error;
    auto device = V4l2CaptureDevice::open(io, kPath, "id", &error);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, kWidth, kHeight, 0, 0}, &error));
    std::mutex mutex;
    std::vector<VideoFramePtr> held;
    ASSERT_TRUE(device->startStreaming(
        [&](const VideoFramePtr &frame) {
            std::lock_guard lock(mutex);
            // Keeping the pointer makes the test a slow consumer: the device must not write later
            // pictures into a frame that is still held.
            held.push_back(frame);
        },
        nullptr, &error));
    for (int i = 0; i < 8; ++i) {
        // Shades run from 0 to 140 in steps of 20, well outside the tolerance of 3, so a frame
        // overwritten by a later one shows the wrong shade.
        io->pushFrames(kPath, {goodFrame(1000 + i, uint8_t(20 * i))});
        ASSERT_TRUE(io->waitIdle(kPath, 5s));
    }
    // An idle fake shows that the buffers are back, not that the last callback has returned, so
    // the count is polled for up to one second.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (held.size() == 8)
                break;
        }
        std::this_thread::sleep_for(5ms);
    }
    device->stopStreaming();
    ASSERT_EQ(held.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(held[size_t(i)]->presentationTime.value, 1000 + i);
        EXPECT_NEAR(held[size_t(i)]->row(kHeight / 2)[(kWidth / 2) * 4], 20 * i, 3);
        // All eight frames are alive together, so equal addresses could only mean that one frame
        // object was delivered twice.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(held[size_t(i)].get(), held[size_t(j)].get());
    }
}

// A dead picture must be reported, not only logged: a run of corrupt frames, and a format the
// driver put in place of ours that we cannot decode.
TEST_F(V4l2CaptureDeviceTest, UnreadablePicturesAreReportedOncePerRun)
{
    // Collects problem reports under a mutex, since they may come from the capture thread; get
    // returns a copy so the caller compares without the lock.
    struct Problems {
        std::mutex mutex;
        std::vector<std::string> seen;
        CaptureDevice::ProblemCallback callback()
        {
            return [this](const std::string &what) {
                std::lock_guard lock(mutex);
                seen.push_back(what);
            };
        }
        std::vector<std::string> get()
        {
            std::lock_guard lock(mutex);
            return seen;
        }
    };
    auto pushOne = [&](FakeFrame frame) {
        io->pushFrames(kPath, {std::move(frame)});
        ASSERT_TRUE(io->waitIdle(kPath, 5s));
    };
    {
        Problems problems;
        Delivery delivery;
        std::string error;
        auto device = V4l2CaptureDevice::open(io, kPath, "id", &error);
        ASSERT_TRUE(device) << error;
        ASSERT_TRUE(device->setActiveFormat({kPixelFormatMJPEG, kWidth, kHeight, 0, 0}, &error)) << error;
        device->setProblemCallback(problems.callback());
        ASSERT_TRUE(device->startStreaming(delivery.onFrame(), delivery.onEnd(), &error)) << error;
        for (int run = 0; run < 2; ++run) {
            // 35 bad frames pass the threshold of 30, so the run is reported once. The good frame
            // after it ends the run, which lets the second round report again: two reports and two
            // delivered frames.
            for (int i = 0; i < V4l2CaptureDevice::kCorruptRunThreshold + 5; ++i)
                pushOne(truncatedFrame(1000 + i));
            pushOne(goodFrame(5000));
        }
        device->stopStreaming();
        EXPECT_EQ(problems.get(), (std::vector<std::string>{"damaged MJPEG frames", "damaged MJPEG frames"}));
        EXPECT_EQ(delivery.frameCount(), 2u);
    }

    const std::string h264Path = "/dev/video7";
    FakeNode &n = io->addNode(h264Path);
    FakeFormat h264;
    h264.v4l2Code = V4L2_PIX_FMT_H264;
    h264.sizes = {{V4L2_FRMSIZE_TYPE_DISCRETE, kWidth, kHeight, {}}};
    h264.intervals = {{1, 30}};
    // H264 is the only format on this node, so a request for anything else ends up there.
    n.formats = {h264};
    LogCapture log;
    Problems problems;
    Delivery delivery;
    std::string error;
    auto device = V4l2CaptureDevice::open(io, h264Path, "id", &error);
    ASSERT_TRUE(device) << error;
    EXPECT_FALSE(device->setActiveFormat({kPixelFormatMJPEG, kWidth, kHeight, 0, 0}, &error))
        << "the driver put H264 in place of MJPEG";
    device->setProblemCallback(problems.callback());
    // Starting succeeds although the format request failed: the device streams whatever the driver
    // now runs and reports that it cannot decode it.
    ASSERT_TRUE(device->startStreaming(delivery.onFrame(), delivery.onEnd(), &error)) << error;
    // 40 frames is above the corrupt-run threshold of 30, so if they were treated as damaged, a
    // second report would appear.
    for (int i = 0; i < 40; ++i) {
        io->pushFrames(h264Path, {FakeFrame{std::vector<uint8_t>(300, 0x42), 1000 + i, false}});
        ASSERT_TRUE(io->waitIdle(h264Path, 5s));
    }
    device->stopStreaming();
    EXPECT_EQ(problems.get(), std::vector<std::string>{"H264"});
    EXPECT_EQ(delivery.frameCount(), 0u);
    EXPECT_EQ(log.count("streams H264, which Lumavue cannot decode"), 1);
    EXPECT_EQ(log.count("Dropped a corrupt frame"), 0) << "one line, not one per frame";
}
