/*
 * Feeds timestamps to the frame rate meter and checks the rate and how many stamps it retains. The
 * rate is the number of intervals divided by the time they span, within a window of one second.
 * When a gap or a backward jump leaves a single stamp, the previous rate stands until another
 * stamp gives an interval.
 */
#include "preview/FrameRateMeter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumavue;

TEST(FrameRateMeter, SteadyStreamOverOneSecond)
{
    FrameRateMeter meter;
    meter.calculateFramerateAtTimestamp(MediaTime::make(0, 25));
    EXPECT_EQ(meter.videoFrameRate(), 0.0f);

    for (int k = 1; k <= 25; ++k) {
        meter.calculateFramerateAtTimestamp(MediaTime::make(k, 25));
        EXPECT_FLOAT_EQ(meter.videoFrameRate(), 25.0f) << k;
    }
    EXPECT_EQ(meter.timestampCount(), 26); // 0 .. 1 s inclusive

    // The window now runs from 1/25 s to 26/25 s: stamp 0 drops out as this one enters, so the
    // count holds.
    meter.calculateFramerateAtTimestamp(MediaTime::make(26, 25));
    EXPECT_EQ(meter.timestampCount(), 26);
    EXPECT_FLOAT_EQ(meter.videoFrameRate(), 25.0f);
}

TEST(FrameRateMeter, ThirtyOneFramesOnAMicrosecondClock)
{
    FrameRateMeter meter;
    // Integer division truncates some stamps, but k = 30 lands exactly 1 s after the first, giving
    // 30 intervals.
    for (int k = 0; k <= 30; ++k)
        meter.calculateFramerateAtTimestamp(MediaTime::fromMicroseconds(5000000 + k * 1000000 / 30));
    EXPECT_NEAR(meter.videoFrameRate(), 30.0f, 1e-3);
}

TEST(FrameRateMeter, PauseKeepsPreviousRateUntilASecondFrame)
{
    FrameRateMeter meter;
    for (int k = 0; k < 10; ++k)
        meter.calculateFramerateAtTimestamp(MediaTime::make(k, 25));
    meter.calculateFramerateAtTimestamp(MediaTime::make(10 * 25, 25)); // 10 s later
    EXPECT_EQ(meter.timestampCount(), 1);
    EXPECT_FLOAT_EQ(meter.videoFrameRate(), 25.0f);
    // Timescales may differ between stamps: 1001/100 s minus 250/25 s is 0.01 s, hence a rate of
    // 100.
    meter.calculateFramerateAtTimestamp(MediaTime::make(10 * 25 * 4 + 1, 100)); // +10 ms
    EXPECT_FLOAT_EQ(meter.videoFrameRate(), 100.0f);
}

TEST(FrameRateMeter, EqualStampsStayFinite)
{
    FrameRateMeter meter;
    meter.calculateFramerateAtTimestamp(MediaTime::make(7, 1));
    meter.calculateFramerateAtTimestamp(MediaTime::make(7, 1));
    EXPECT_EQ(meter.videoFrameRate(), 0.0f);
    // 7000/1000 is the same instant as 7/1, so the span stays zero despite the new timescale.
    meter.calculateFramerateAtTimestamp(MediaTime::make(7000, 1000));
    EXPECT_TRUE(std::isfinite(meter.videoFrameRate()));
    EXPECT_EQ(meter.videoFrameRate(), 0.0f);
}

TEST(FrameRateMeter, ClockRestartStartsAFreshWindow)
{
    FrameRateMeter meter;
    for (int k = 0; k < 30; ++k)
        meter.calculateFramerateAtTimestamp(MediaTime::make(3000 + k, 30));
    meter.calculateFramerateAtTimestamp(MediaTime::make(0, 30)); // a new session's clock
    EXPECT_EQ(meter.timestampCount(), 1);
    EXPECT_FLOAT_EQ(meter.videoFrameRate(), 30.0f);
    meter.calculateFramerateAtTimestamp(MediaTime::make(1, 20));
    EXPECT_FLOAT_EQ(meter.videoFrameRate(), 20.0f);
}
