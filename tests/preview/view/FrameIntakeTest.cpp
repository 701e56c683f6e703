/*
 * Feeds synthetic frames into a FrameIntake and checks what comes out of its one-frame slot:
 * updateVideoFrame puts a picture in, takeLatest empties the slot and also reports the resource
 * and texture state. Callbacks, size-change serials and resource generations are checked along the
 * same path, as are filters, zoom-signal frames and the movie sink. No window or GL context is
 * needed. Only the first test uses a second thread; the others push and take in turn, so their
 * results do not depend on timing.
 */
#include "preview/view/FrameIntake.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace lumavue;
using namespace lumavue::testframes;

namespace {

// Builds the first pixel from its bytes, lowest first, so the value compares with bgra() whatever
// the host's byte order. The frame must hold at least four bytes.
uint32_t firstWord(const VideoFrame &f)
{
    const uint8_t *p = f.pixels.data();
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

TEST(FrameIntake, FramesFromTheCaptureThreadReachTheSlotInOrder)
{
    FrameIntake intake;
    std::atomic<int> arrivals{0};
    std::atomic<int> sizeChanges{0};
    // The callbacks go in the order zoom position, size change, frame arrival. The counters are
    // atomic because updateVideoFrame runs on the capture thread here.
    intake.setCallbacks({{}, [&](uint64_t) { ++sizeChanges; }, [&] { ++arrivals; }});

    constexpr int kFrames = 60;
    std::vector<VideoFramePtr> frames;
    // The first colour argument carries the frame's index, read back later as bits 16 to 23 of the
    // first word. It has one byte, so kFrames can't exceed 256 without markers repeating.
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(solidFrame(640, 480, bgra(i, 0, 0), i * 33));

    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (const auto &f : frames)
            intake.updateVideoFrame(f);
        done = true;
    });
    // The GUI side keeps taking while frames arrive: what it sees only moves forward.
    int lastSeen = -1;
    while (!done.load()) {
        FrameIntake::Latest latest = intake.takeLatest();
        if (latest.frame) {
            const int marker = int(firstWord(*latest.frame) >> 16 & 0xff);
            // Strictly greater, not equal: a take empties the slot, so no frame is seen twice.
            // Gaps are fine, since a newer frame may replace one that was never taken.
            EXPECT_GT(marker, lastSeen);
            lastSeen = marker;
        }
    }
    capture.join();
    // The last frame may land after the loop's final take but before done is read, so one more
    // take is needed. If the loop already got it, the slot is empty and lastSeen is 59 already.
    FrameIntake::Latest last = intake.takeLatest();
    if (last.frame)
        lastSeen = int(firstWord(*last.frame) >> 16 & 0xff);
    EXPECT_EQ(lastSeen, kFrames - 1);
    // Arrivals are counted per pushed frame, including those replaced before anyone took them.
    EXPECT_EQ(arrivals.load(), kFrames);
    EXPECT_EQ(sizeChanges.load(), 1);
    EXPECT_TRUE(last.resourcesWanted);
    EXPECT_EQ(last.textureWidth, 640);
    // The slot is empty once taken.
    EXPECT_FALSE(intake.takeLatest().frame);
    // 60 frames 33 ms apart: the last second holds 31 stamps spanning 990 ms.
    EXPECT_NEAR(intake.videoFrameRate(), 30.0f / 0.99f, 1e-3);
}

TEST(FrameIntake, SizeChangeRecordsNewResourcesAndTextureSize)
{
    // The fake size applies only when it is wider than the camera's: 1280 against 640 gives 1280 x
    // 960, while 1280 against 1280 keeps the camera's 1280 x 720.
    const struct {
        const char *name;
        int w, h, fakeW, fakeH;
        int texW, texH;
        bool wanted;
    } cases[] = {
        {"camera size", 1280, 720, 0, 0, 1280, 720, true},
        {"interpolated size in force", 640, 480, 1280, 960, 1280, 960, true},
        {"fake not wider: camera size", 1280, 720, 1280, 960, 1280, 720, true},
        {"below 640x480: no GPU resources", 320, 240, 0, 0, 320, 240, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameIntake intake;
        intake.setFakeWidth(c.fakeW);
        intake.setFakeHeight(c.fakeH);
        const uint64_t generation0 = intake.resourceState().resourceGeneration;
        const uint64_t serial0 = intake.sizeChangeSerial();

        intake.updateVideoFrame(solidFrame(c.w, c.h, bgra(10, 20, 30)));
        FrameIntake::Latest latest = intake.takeLatest();
        EXPECT_NE(latest.resourceGeneration, generation0);
        EXPECT_EQ(intake.sizeChangeSerial(), serial0 + 1);
        EXPECT_EQ(latest.resourcesWanted, c.wanted);
        EXPECT_EQ(latest.textureWidth, c.texW);
        EXPECT_EQ(latest.textureHeight, c.texH);
        // Holds for the 320 x 240 case too: the frame is still handed over, only resourcesWanted
        // is false.
        ASSERT_TRUE(latest.frame);
        EXPECT_EQ(latest.frame->width, c.texW);
        EXPECT_EQ(latest.frame->height, c.texH);
        // The origin size stays the camera's even when the frame was enlarged, as with 640 against
        // a texture width of 1280.
        EXPECT_EQ(intake.sizes().originWidth, c.w);

        // The same size again changes nothing.
        intake.updateVideoFrame(solidFrame(c.w, c.h, bgra(10, 20, 30)));
        EXPECT_EQ(intake.takeLatest().resourceGeneration, latest.resourceGeneration);
    }
}

TEST(FrameIntake, ZoomSignalFrameStepsZoomPosAndIsNeverShown)
{
    FrameIntake intake;
    int zoomPosChanges = 0;
    intake.setCallbacks({[&] { ++zoomPosChanges; }, {}, {}});

    intake.updateVideoFrame(solidFrame(640, 480, bgra(255, 0, 0), 0));
    ASSERT_TRUE(intake.takeLatest().frame);

    intake.setZoomPos(4);
    intake.updateVideoFrame(zoomSignalFrame());
    EXPECT_EQ(intake.zoomPos(), 5);
    // The slot is empty, yet the take still carries dropTexture.
    FrameIntake::Latest latest = intake.takeLatest();
    EXPECT_FALSE(latest.frame);
    EXPECT_TRUE(latest.dropTexture);

    intake.updateVideoFrame(zoomSignalFrame());
    EXPECT_EQ(intake.zoomPos(), 0); // 5 wraps to 0
    EXPECT_EQ(zoomPosChanges, 2);
    // Signal frames are not counted: one stamp so far, so no rate yet.
    EXPECT_EQ(intake.videoFrameRate(), 0.0f);
}

TEST(FrameIntake, StopPreviewReturnsToIdleAndMakesPendingWorkStale)
{
    FrameIntake intake;
    intake.usingFilter(2);
    intake.setZoomPos(3);
    intake.updateVideoFrame(solidFrame(640, 480, bgra(1, 2, 3)));
    const uint64_t serialBefore = intake.sizeChangeSerial();
    const uint64_t generationBefore = intake.resourceState().resourceGeneration;

    intake.stopPreview();
    const FrameIntake::Latest latest = intake.takeLatest();
    EXPECT_FALSE(latest.frame);
    EXPECT_TRUE(latest.dropTexture);
    EXPECT_FALSE(latest.resourcesWanted);
    // Stopping changes the generation as a new size does, so resources tagged with the old one no
    // longer match.
    EXPECT_NE(latest.resourceGeneration, generationBefore);
    EXPECT_GT(intake.sizeChangeSerial(), serialBefore);
    EXPECT_EQ(intake.sizes().originWidth, 0);
    EXPECT_EQ(intake.sizes().textureWidth, 0);
    EXPECT_EQ(intake.filterCode(), 0);
    EXPECT_EQ(intake.zoomPos(), 0);

    // The next frame takes the size-change path again.
    intake.updateVideoFrame(solidFrame(640, 480, bgra(1, 2, 3)));
    // This is the same size as before the stop; it counts as a change only because stopPreview set
    // the sizes back to 0.
    EXPECT_EQ(intake.sizes().textureWidth, 640);
    EXPECT_TRUE(intake.takeLatest().frame);
}

TEST(FrameIntake, MovieGetsTheCameraFrameWhileThePreviewIsFiltered)
{
    FrameIntake intake;
    std::vector<VideoFramePtr> recorded;
    intake.setMovieFrameSink([&](const VideoFramePtr &f) { recorded.push_back(f); });
    intake.usingFilter(2);

    intake.updateVideoFrame(solidFrame(640, 480, bgra(10, 20, 30), 0)); // not recording
    EXPECT_TRUE(recorded.empty());

    // Statuses 4 and 5 both record. One frame is pushed for each, so status - 3 is the expected
    // total: 1, then 2.
    for (int status : {4, 5}) {
        intake.setRecordingStatus(status);
        const VideoFramePtr camera = solidFrame(640, 480, bgra(10, 20, 30), 33 * status);
        intake.updateVideoFrame(camera);
        FrameIntake::Latest latest = intake.takeLatest();
        ASSERT_TRUE(latest.frame);
        // Filter 2 subtracts each colour from 255: 10, 20, 30 become 245, 235, 225.
        EXPECT_EQ(firstWord(*latest.frame), bgra(245, 235, 225)) << "preview is inverted";
        ASSERT_EQ(recorded.size(), size_t(status - 3));
        EXPECT_EQ(recorded.back(), camera) << "the movie gets the camera frame itself, not a copy";
        EXPECT_EQ(firstWord(*recorded.back()), bgra(10, 20, 30)) << "movie is not inverted";
    }

    intake.setRecordingStatus(3);
    intake.updateVideoFrame(solidFrame(640, 480, bgra(10, 20, 30), 500));
    EXPECT_EQ(recorded.size(), 2u);

    // A flip travels with its frame to the renderer; the slot holds the camera frame.
    intake.usingFilter(52);
    const VideoFramePtr camera = solidFrame(640, 480, bgra(1, 2, 3), 400);
    intake.updateVideoFrame(camera);
    FrameIntake::Latest flipped = intake.takeLatest();
    EXPECT_EQ(flipped.frame, camera);
    EXPECT_EQ(flipped.mirror, Mirror::TopBottom);
}

// A filter's work buffer is frame-sized; once the filter is off it must not stay allocated.
TEST(FrameIntake, WorkBuffersGoOnceThePictureNeedsNoFilter)
{
    FrameIntake intake;
    intake.usingFilter(2);
    intake.updateVideoFrame(solidFrame(640, 480, bgra(10, 20, 30), 0));
    FrameIntake::Latest inverted = intake.takeLatest();
    ASSERT_TRUE(inverted.frame);
    const std::weak_ptr<VideoFrame> workBuffer = inverted.frame;
    // Our own reference has to go, or the buffer would stay alive through this test and expired()
    // below could never be true.
    inverted.frame.reset();
    intake.updateVideoFrame(solidFrame(640, 480, bgra(10, 20, 30), 33));
    EXPECT_EQ(intake.takeLatest().frame.get(), workBuffer.lock().get()) << "reused while the filter is on";

    intake.usingFilter(52); // a flip alone is done by the renderer
    const VideoFramePtr camera = solidFrame(640, 480, bgra(10, 20, 30), 66);
    intake.updateVideoFrame(camera);
    EXPECT_EQ(intake.takeLatest().frame, camera);
    // Checked only after a frame has passed through under the new filter code, so the test does
    // not require usingFilter itself to free the buffer.
    EXPECT_TRUE(workBuffer.expired());

    intake.usingFilter(2); // and back on: a new buffer, same pixels
    intake.updateVideoFrame(solidFrame(640, 480, bgra(10, 20, 30), 99));
    FrameIntake::Latest again = intake.takeLatest();
    ASSERT_TRUE(again.frame);
    EXPECT_EQ(firstWord(*again.frame), bgra(245, 235, 225));
}

TEST(FrameIntake, FramesWithBrokenStorageAreIgnored)
{
    FrameIntake intake;
    auto shortFrame = solidFrame(640, 480, bgra(1, 1, 1));
    shortFrame->pixels.resize(100);
    auto badStride = solidFrame(640, 480, bgra(1, 1, 1));
    badStride->bytesPerRow = 100;
    // All three go through the same intake, so a bad frame that left a size or picture behind
    // would show up in the checks.
    for (const VideoFramePtr &f : {VideoFramePtr(), shortFrame, badStride}) {
        intake.updateVideoFrame(f);
        EXPECT_FALSE(intake.takeLatest().frame);
        // A width of 0 shows the frame was turned away before its size was recorded.
        EXPECT_EQ(intake.sizes().originWidth, 0);
    }
}
