/*
 * Checks the simulated focus wheel from the blur arithmetic up to a running stream. Most tests
 * drive a frame source directly: they set the focus, produce a frame for a chosen time, and
 * compare either its encoded bytes or the sharpness of the decoded picture. The last one goes
 * through the microscope and its capture thread, where frames arrive in a callback and a mutex
 * guards the results.
 */
#include "platform/virtual/VirtualFocus.h"
#include "platform/virtual/VirtualFrameSource.h"
#include "platform/virtual/VirtualMicroscope.h"

#include "core/FourCC.h"
#include "platform/convert/FrameConverter.h"
#include "preview/FocusMeasure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace lumavue;

namespace {

// One decoded frame of the virtual microscope at that focus position, through its wire format.
VideoFrame frameAtFocus(VirtualFrameSource &source, int steps)
{
    // The source keeps this focus position after the call, so later frames from it are blurred
    // alike until it is set again.
    source.setFocusSteps(steps);
    VirtualFrameSource::WireFrame wire;
    std::string error;
    // The time is fixed at 0.0, so the moving particle sits in the same place in each picture and
    // only the focus can change the sharpness. The check is not fatal because gtest's ASSERT
    // macros need a function returning void.
    EXPECT_TRUE(source.produceFrame(0.0, false, &wire, &error)) << error;
    FrameConverter converter;
    VideoFrame frame;
    const DeviceFormat &f = source.format();
    EXPECT_TRUE(converter.convert(f.pixelFormat, f.width, f.height, wire.data, wire.size, wire.bytesPerLine, frame,
                                  &error))
        << error;
    return frame;
}

} // namespace

TEST(VirtualFocus, SharpnessRisesMonotonicallyAsTheBlurIsReduced)
{
    for (const DeviceFormat &format :
         {DeviceFormat{kPixelFormatMJPEG, 640, 480, 1, 30}, DeviceFormat{kPixelFormatYUYV, 1280, 720, 1, 30}}) {
        SCOPED_TRACE(describeFormat(format));
        VirtualFrameSource source;
        std::string error;
        ASSERT_TRUE(source.configure(format, &error)) << error;
        // From far out of focus towards the sharp position, from either side of it.
        for (int side : {+1, -1}) {
            // Starts below zero so that the first and blurriest frame passes even with a measure
            // of 0.
            double previous = -1.0;
            for (int steps = 8; steps >= 0; --steps) {
                const double value = focusMeasure(frameAtFocus(source, side * steps));
                // The comparison is strict, so each step from 8 down to 0 has to change the
                // picture. An end stop below 8 steps would give two equal values and fail here.
                EXPECT_GT(value, previous) << "at " << side * steps << " steps";
                previous = value;
            }
        }
    }
}

// A frame depends only on its time, the focus and the size, never on the frames before it: the
// particle is drawn into the specimen and taken out again after each frame, and the sharp
// specimen is drawn only once the focus first moves.
TEST(VirtualFocus, FramesDoNotDependOnTheStreamsHistory)
{
    // Returns a copy of the encoded bytes, so a frame can be compared after the source has
    // produced others. Calls without a time all use 1.0 s and must agree whenever focus and size
    // do.
    auto wireBytes = [](VirtualFrameSource &source, double seconds = 1.0) {
        VirtualFrameSource::WireFrame wire;
        std::string error;
        EXPECT_TRUE(source.produceFrame(seconds, false, &wire, &error)) << error;
        return std::vector<uint8_t>(wire.data, wire.data + wire.size);
    };
    for (uint32_t pixelFormat : {kPixelFormatMJPEG, kPixelFormatYUYV}) {
        SCOPED_TRACE(fourCCToString(pixelFormat));
        std::string error;
        VirtualFrameSource source;
        ASSERT_TRUE(source.configure({pixelFormat, 640, 480, 1, 30}, &error)) << error;
        const std::vector<uint8_t> sharp = wireBytes(source);
        // The particle elsewhere, then back where it was.
        EXPECT_NE(wireBytes(source, 4.0), sharp);
        EXPECT_EQ(wireBytes(source), sharp);
        source.setFocusSteps(3);
        const std::vector<uint8_t> blurred = wireBytes(source);
        EXPECT_NE(blurred, sharp);
        source.setFocusSteps(0);
        // Returning to focus 0 must give the very same bytes, so blurring may not alter the sharp
        // specimen that is kept.
        EXPECT_EQ(wireBytes(source), sharp);

        // The focus is set before the size changes and has to survive configure(). The used source
        // must then match a new one that was given the same focus and size.
        source.setFocusSteps(2);
        ASSERT_TRUE(source.configure({pixelFormat, 1280, 720, 1, 30}, &error)) << error;
        VirtualFrameSource fresh;
        fresh.setFocusSteps(2);
        ASSERT_TRUE(fresh.configure({pixelFormat, 1280, 720, 1, 30}, &error)) << error;
        EXPECT_EQ(wireBytes(source), wireBytes(fresh));
        // Neither source has yet shown this size in focus, so this checks the sharp picture made
        // after a blurred start.
        source.setFocusSteps(0);
        fresh.setFocusSteps(0);
        EXPECT_EQ(wireBytes(source), wireBytes(fresh));
    }
}

TEST(VirtualFocus, BlurRadiusFollowsTheWheelAndThePictureWidth)
{
    // The radius is steps times width over 640 with the sign dropped, so 3 steps at 1280 give 6.
    // One step at 100 pixels would come to 0.16 and is raised to 1, and a width of 0 gives 0.
    struct Case {
        int steps, width, radius;
    } cases[] = {
        {0, 640, 0}, {1, 640, 1}, {-1, 640, 1}, {3, 640, 3}, {3, 1280, 6}, {3, 1920, 9},
        {1, 100, 1},                                   // never rounds a step away
        {kVirtualFocusMaxSteps + 50, 640, kVirtualFocusMaxSteps}, // the wheel has an end stop
        {5, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(virtualFocusBlurRadius(c.steps, c.width), c.radius) << c.steps << " steps at " << c.width;

    VideoFrame flat;
    flat.allocate(40, 30);
    // Fills the alpha bytes with 77 too. If the blur counted pixels outside the picture as black,
    // the edges would get darker and the comparison would fail.
    std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t(77));
    const std::vector<uint8_t> before = flat.pixels;
    defocusPicture(flat, 4);
    EXPECT_EQ(flat.pixels, before) << "a flat picture stays flat, alpha included";
}

TEST(VirtualFocus, TheMicroscopeWheelReachesARunningStream)
{
    VirtualMicroscope microscope;
    EXPECT_EQ(microscope.focusSteps(), 0) << "starts in focus";
    // turnFocus() moves relative to the current position and stops at the end stop, whereas
    // setFocusSteps() sets an absolute position.
    microscope.turnFocus(-100);
    EXPECT_EQ(microscope.focusSteps(), -kVirtualFocusMaxSteps);
    microscope.setFocusSteps(6);

    std::string error;
    auto device = microscope.openDevice(microscope.uniqueID(), &error);
    ASSERT_TRUE(device) << error;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> values;
    ASSERT_TRUE(device->startStreaming(
        [&](const VideoFramePtr &f) {
            // The frame is measured before the lock is taken, so the test thread is not held up by
            // the calculation.
            const double v = focusMeasure(*f);
            std::lock_guard lock(mutex);
            values.push_back(v);
            changed.notify_all();
        },
        nullptr, &error))
        << error;
    auto waitFor = [&](size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return values.size() >= n; });
    };
    // The ten seconds are only an upper limit for a slow machine, as the wait ends with the second
    // frame.
    ASSERT_TRUE(waitFor(2));
    double blurredValue = 0;
    {
        std::lock_guard lock(mutex);
        blurredValue = values.back();
    }
    microscope.setFocusSteps(0);
    size_t seen = 0;
    {
        std::lock_guard lock(mutex);
        seen = values.size();
    }
    // A frame already in the works when the wheel moved may still be blurred, so the last of three
    // further frames is judged.
    ASSERT_TRUE(waitFor(seen + 3));
    device->stopStreaming();
    std::lock_guard lock(mutex);
    EXPECT_GT(values.back(), blurredValue * 2) << "the picture sharpened once the wheel was back at 0";
}
