/*
 * Drives a MovieRecorder with generated frames and judges it by the statuses and outcome it
 * reports, its counts of written and dropped frames, and the file that ffprobe reads back. The
 * usual path is startRecord, a wait for status 4, the frames, stopRecord, and a wait for the
 * finish callback before results are checked. Reports gathers the callbacks and lets the test
 * thread wait for them, while the fixture gives each recording test a folder of its own. Tests
 * that need ffprobe skip themselves where it is not installed.
 */
#include "preview/movie/MovieRecorder.h"
#include "preview/movie/MovieWriter.h"

#include "MovieProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumavue;
using lumavue::testing::haveFfprobe;
using lumavue::testing::probeMovie;
namespace fs = std::filesystem;

namespace {

// A moving gradient with grain, so the encoder has real work at the target bit rate.
VideoFramePtr syntheticFrame(int w, int h, int index, std::mt19937 &random)
{
    auto frame = std::make_shared<VideoFrame>();
    frame->allocate(w, h);
    // The time comes from the index and not from a running clock, so the movie's length does not
    // depend on the speed of the test: frame 30 starts at 1.001 s.
    frame->presentationTime = MediaTime::make(int64_t(index) * 1001, 30000); // 29.97 fps clock
    std::uniform_int_distribution<int> grain(0, 47);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = frame->row(y);
        for (int x = 0; x < w; ++x) {
            // XOR with a grain of at most 47 changes only the low six bits, for example 64 becomes
            // 111, so the gradient survives under the noise. The third channel stays free of
            // grain.
            const int g = grain(random);
            row[4 * x + 0] = uint8_t((x + index * 7) & 0xff) ^ uint8_t(g);
            row[4 * x + 1] = uint8_t((y + index * 3) & 0xff) ^ uint8_t(g);
            row[4 * x + 2] = uint8_t(((x ^ y) + index) & 0xff);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// Collects what the recorder reports, on whichever thread it reports it.
struct Reports {
    // Guards the fields below. Tests read them without the lock once waitFinished has returned
    // true, which relies on didFinish being the last callback.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> statuses;
    bool finished = false;
    MovieRecorder::Outcome outcome{};
    std::string message;

    MovieRecorder::Callbacks callbacks()
    {
        // The lambdas hold a pointer to this object, so it must outlive the recorder. The tests
        // declare Reports before the recorder, which means it is destroyed after it.
        MovieRecorder::Callbacks c;
        c.statusDidChange = [this](int64_t s) {
            std::lock_guard lock(mutex);
            statuses.push_back(s);
            changed.notify_all();
        };
        c.didFinish = [this](MovieRecorder::Outcome o, const std::string &m) {
            std::lock_guard lock(mutex);
            finished = true;
            outcome = o;
            message = m;
            changed.notify_all();
        };
        return c;
    }
    bool waitForStatus(int64_t status)
    {
        std::unique_lock lock(mutex);
        // Searches the whole history, so a status that arrived before this call, or was already
        // followed by another, still counts. False means that 20 seconds passed without it.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
        });
    }
    bool waitFinished()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished; });
    }
};

class MovieRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID and test name keep parallel runs out of each other's folders; clearing
        // the folder first covers a reused process ID.
        dir = fs::temp_directory_path() / ("lumavue-movie-" + std::to_string(getpid()) + "-"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

// The expected rates are 4.05 bits per pixel for 640 x 480 and 10.1 for the three larger sizes:
// 1280 x 720 is 921600 pixels, times 10.1 gives 9308160.
TEST(MovieFormat, BitRatesFollowThePictureSize)
{
    const struct {
        int w, h;
        int64_t bitRate;
    } cases[] = {
        {640, 480, 1244160}, {1280, 720, 9308160}, {1280, 960, 12410880}, {1920, 1080, 20943360},
    };
    for (const auto &c : cases) {
        const MovieFormat f = movieFormatFor(c.w, c.h);
        EXPECT_EQ(f.bitRate, c.bitRate) << c.w << "x" << c.h;
        EXPECT_EQ(f.expectedFrameRate, 30);
        EXPECT_EQ(f.maxKeyFrameInterval, 30);
    }
}

TEST_F(MovieRecorderTest, RecordsAStreamThatPlayersRead)
{
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    // Plain text is put at this path first, so the probe below succeeds only if the recording
    // replaces it.
    const std::string path = (dir / "clip.mp4").string();
    fs::path stale = path;
    { FILE *f = fopen(path.c_str(), "w"); fputs("an older movie", f); fclose(f); }

    Reports reports;
    MovieRecorder recorder(1000); // nothing may be dropped here
    recorder.startRecord(path, 1280, 720, reports.callbacks());
    ASSERT_TRUE(reports.waitForStatus(4));
    std::mt19937 random(7);
    const int frames = 90;
    for (int i = 0; i < frames; ++i)
        recorder.appendMovieFrame(syntheticFrame(1280, 720, i, random));
    recorder.stopRecord();
    ASSERT_TRUE(reports.waitFinished());
    EXPECT_EQ(reports.outcome, MovieRecorder::Outcome::Saved) << reports.message;
    // The order matters as much as the values. A recording without frames gets neither 5 nor 3.
    EXPECT_EQ(reports.statuses, (std::vector<int64_t>{4, 5, 2, 3}));
    EXPECT_EQ(recorder.framesWritten(), uint64_t(frames));
    EXPECT_EQ(recorder.recordingStatus(), 3);

    const auto probe = probeMovie(path);
    ASSERT_TRUE(probe.readable);
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
    EXPECT_EQ(probe.frames, frames);
    // 90 frames of a 29.97 fps clock.
    EXPECT_NEAR(probe.duration, frames * 1001.0 / 30000.0, 0.05);
    // At the target rate, 3.003 s take about 3.5 MB. The grain in the frames matters here, because
    // a picture that compresses too easily could fall below the 25 % margin.
    EXPECT_NEAR(probe.bitRate, 9308160.0, 9308160.0 * 0.25);
}

TEST_F(MovieRecorderTest, SmallCameraFramesAreScaledToTheMovieSize)
{
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    const std::string path = (dir / "upscaled.mp4").string();
    Reports reports;
    MovieRecorder recorder(1000);
    recorder.startRecord(path, 1280, 960, reports.callbacks());
    ASSERT_TRUE(reports.waitForStatus(4));
    std::mt19937 random(3);
    // Both sizes are 4:3, so each side is exactly doubled and the shape is kept.
    for (int i = 0; i < 10; ++i)
        recorder.appendMovieFrame(syntheticFrame(640, 480, i, random));
    recorder.stopRecord();
    ASSERT_TRUE(reports.waitFinished());
    const auto probe = probeMovie(path);
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 960);
    EXPECT_EQ(probe.frames, 10);
}

TEST_F(MovieRecorderTest, OutcomesOfUnusualRecordings)
{
    // Stopped before the first frame: statuses 4 then 2, and no file is left behind.
    {
        const std::string path = (dir / "empty.mp4").string();
        Reports reports;
        MovieRecorder recorder;
        // There is no wait for status 4 here, so the stop may overtake the start; 4 must still be
        // reported before 2.
        recorder.startRecord(path, 640, 480, reports.callbacks());
        recorder.stopRecord();
        ASSERT_TRUE(reports.waitFinished());
        EXPECT_EQ(reports.outcome, MovieRecorder::Outcome::Empty);
        EXPECT_EQ(reports.statuses, (std::vector<int64_t>{4, 2}));
        EXPECT_FALSE(fs::exists(path));
        // Frames after the stop are not taken.
        recorder.appendMovieFrame(std::make_shared<VideoFrame>());
        // Without this wait, a frame taken by mistake could still be queued when the count is
        // read.
        recorder.waitUntilIdle();
        EXPECT_EQ(recorder.framesWritten(), 0u);
    }
    // A folder that does not exist: status 1 and a message.
    {
        Reports reports;
        MovieRecorder recorder;
        // Here didFinish has to arrive without any call to stopRecord, and status 4 must not
        // appear.
        recorder.startRecord((dir / "missing" / "x.mp4").string(), 640, 480, reports.callbacks());
        ASSERT_TRUE(reports.waitFinished());
        EXPECT_EQ(reports.outcome, MovieRecorder::Outcome::Failed);
        EXPECT_EQ(reports.statuses, (std::vector<int64_t>{1}));
        EXPECT_FALSE(reports.message.empty());
        EXPECT_FALSE(recorder.isTakingFrames());
    }
    // The folder removed while recording: not reported as saved.
    {
        const fs::path folder = dir / "removed";
        fs::create_directories(folder);
        Reports reports;
        MovieRecorder recorder(1000);
        recorder.startRecord((folder / "gone.mp4").string(), 640, 480, reports.callbacks());
        ASSERT_TRUE(reports.waitForStatus(4));
        std::mt19937 random(5);
        for (int i = 0; i < 5; ++i)
            recorder.appendMovieFrame(syntheticFrame(640, 480, i, random));
        // The five frames are dealt with while the folder still exists. On POSIX systems a removed
        // file that is still open accepts writes, so write errors alone would not reveal the loss.
        recorder.waitUntilIdle();
        fs::remove_all(folder);
        recorder.stopRecord();
        ASSERT_TRUE(reports.waitFinished());
        EXPECT_EQ(reports.outcome, MovieRecorder::Outcome::Failed);
        EXPECT_EQ(reports.statuses.back(), 2);
    }
}

TEST_F(MovieRecorderTest, AFullHandOverDropsFramesInsteadOfWaiting)
{
    const std::string path = (dir / "drops.mp4").string();
    Reports reports;
    MovieRecorder recorder(2);
    recorder.startRecord(path, 1280, 720, reports.callbacks());
    ASSERT_TRUE(reports.waitForStatus(4));
    std::mt19937 random(9);
    // All frames are made before the clock starts, so the measured time holds only the hand-over.
    // The burst of 40 far exceeds the capacity of 2.
    std::vector<VideoFramePtr> frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(syntheticFrame(1280, 720, i, random));
    const auto begin = std::chrono::steady_clock::now();
    for (const auto &f : frames)
        recorder.appendMovieFrame(f);
    const auto handOver = std::chrono::steady_clock::now() - begin;
    recorder.stopRecord();
    ASSERT_TRUE(reports.waitFinished());
    EXPECT_GT(recorder.framesDropped(), 0u);
    // Every frame handed over must end up in exactly one of the two counts, so none vanishes
    // unreported.
    EXPECT_EQ(recorder.framesDropped() + recorder.framesWritten(), 40u);
    // Handing 40 frames over costs no encoding time on the caller's side.
    EXPECT_LT(std::chrono::duration<double>(handOver).count(), 1.0);
}

// A recording process killed without warning leaves a movie that plays up to about the last
// second before the kill.
TEST_F(MovieRecorderTest, AKilledRecordingStillPlays)
{
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    const std::string path = (dir / "killed.mp4").string();
    // The child tells how many frames its recorder had written when it was killed.
    auto *written = static_cast<std::atomic<uint64_t> *>(
        mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(written, MAP_FAILED);
    // Constructed before the fork so that both processes use the same counter. Ordinary memory
    // would become a private copy in the child, and its stores would never reach the parent.
    new (written) std::atomic<uint64_t>(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A forked child keeps only the thread that called fork, so the recorder is created on
        // this side. The loop has no exit, which keeps the child from running on into the parent's
        // checks.
        MovieRecorder recorder;
        recorder.startRecord(path, 640, 480, {});
        std::mt19937 random(11);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0;; ++i) {
            recorder.appendMovieFrame(syntheticFrame(640, 480, i, random));
            written->store(recorder.framesWritten());
            // Deadlines advance by a fixed step of 1001/30000 s, so the time spent making a frame
            // does not add up as drift.
            next += std::chrono::microseconds(33367);
            std::this_thread::sleep_until(next);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Read after waitpid, when the child can no longer store. Frames written after its last store
    // are not counted.
    const uint64_t encoded = written->load();
    munmap(written, sizeof(std::atomic<uint64_t>));

    // SIGKILL runs no destructor or handler, so the file is probed without ever being finished. If
    // 90 frames were counted, at least 74 must decode.
    const auto probe = probeMovie(path);
    ASSERT_TRUE(probe.readable);
    EXPECT_EQ(probe.codec, "h264");
    // Fragments close at least every half second: at most that much (15 frames) and the frame
    // being written are lost.
    EXPECT_GE(probe.frames + 16, int(encoded)) << encoded << " frames were written before the kill";
    // A machine that keeps up (not a sanitizer build) recorded 3 s, of which at least 2 s play.
    if (encoded >= 85) {
        EXPECT_GE(probe.frames, 60);
    }
}
