/*
 * Drives CaptureStatus through stalls, unreadable pictures, failed starts and a disconnect,
 * without a camera. The tests raise a frame counter that the object reads through a callback,
 * report events by calling its methods, and watch its message, state and request signals. Its
 * timers run in real time, so the waits must let the event loop run and the tests take several
 * seconds.
 */
#include "app/CaptureStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

// Qt allows one application object at a time and keeps using argc and argv, so all of them are
// static and both tests share the instance.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "capture_status_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

} // namespace

TEST(CaptureStatus, AQuietCameraIsReportedRestartedOnceAndClearedByTheNextFrame)
{
    app();
    uint64_t frames = 0;
    CaptureStatus status([&] { return frames; });
    QSignalSpy restarts(&status, &CaptureStatus::streamRestartRequested);
    status.captureDidStart();
    EXPECT_EQ(status.message(), "");

    // Frames keep the picture live.
    for (int i = 0; i < 10; ++i) {
        // Ten frames 400 ms apart span 4 s, with no gap long enough to count as a stall.
        ++frames;
        QTest::qWait(400);
    }
    EXPECT_EQ(status.state(), CaptureStatus::State::Live);
    EXPECT_EQ(restarts.count(), 0);

    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.state() == CaptureStatus::State::NoPicture; }, 5000));
    // The last frame came about 400 ms before this clock started, so the stall may be reported
    // earlier than kStallMs on it; the 1000 ms margin covers that.
    EXPECT_GE(quiet.elapsed(), CaptureStatus::kStallMs - 1000) << "not before the camera was quiet for long";
    EXPECT_EQ(status.message(), "No picture from the microscope");
    EXPECT_EQ(restarts.count(), 1);
    QTest::qWait(4000);
    EXPECT_EQ(restarts.count(), 1) << "one restart per stall";
    EXPECT_EQ(status.message(), "No picture from the microscope") << "stays until a frame arrives";

    ++frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.message().isEmpty(); }, 1000));

    status.picturesAreUnreadable("damaged MJPEG frames");
    EXPECT_EQ(status.message(), "The microscope sends pictures Lumavue cannot read (damaged MJPEG frames)");
    ++frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.message().isEmpty(); }, 1000));
}

TEST(CaptureStatus, AFailedStartIsRetriedOnceAfterTwoSeconds)
{
    app();
    uint64_t frames = 0;
    CaptureStatus status([&] { return frames; });
    QSignalSpy retries(&status, &CaptureStatus::captureRetryRequested);
    QElapsedTimer sinceFailure;
    sinceFailure.start();
    status.captureDidFail("Device or resource busy");
    EXPECT_EQ(status.message(), "Could not start the microscope: Device or resource busy");
    ASSERT_TRUE(retries.wait(4000));
    EXPECT_GE(sinceFailure.elapsed(), CaptureStatus::kRetryDelayMs - 50);

    // The retry fails too: the message stays and no further retry follows.
    status.captureDidFail("Device or resource busy");
    // Waiting past the full retry delay gives a wrongly scheduled second retry time to show up.
    QTest::qWait(CaptureStatus::kRetryDelayMs + 500);
    EXPECT_EQ(retries.count(), 1);
    EXPECT_EQ(status.state(), CaptureStatus::State::StartFailed);

    // A capture that delivers pictures earns the retry back.
    status.captureDidStart();
    ++frames;
    // Two poll periods let the new frame be noticed before the next failure; the retry is earned
    // by pictures, not by the start alone.
    QTest::qWait(2 * CaptureStatus::kPollMs);
    status.captureDidFail("Input/output error");
    EXPECT_TRUE(retries.wait(4000));

    status.microscopeDidDisconnect();
    EXPECT_EQ(status.message(), "Microscope disconnected");
    status.picturesAreUnreadable("H264");
    EXPECT_EQ(status.message(), "Microscope disconnected") << "a late report of a gone stream changes nothing";
}
