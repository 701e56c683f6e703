#include "timelapse/TimeLapseScheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumavue;

namespace {

// Runs the scheduler against a scripted clock in 10 ms ticks, saving every photo at once, and
// returns the clock times the photos were taken at. `events` runs before each tick's poll.
template <typename Events>
std::vector<int64_t> run(TimeLapseScheduler &s, int64_t untilMs, Events &&events)
{
    std::vector<int64_t> taken;
    for (int64_t now = 0; now <= untilMs; now += 10) {
        events(now);
        if (s.poll(now)) {
            taken.push_back(now);
            s.photoDidSave(true, now);
        }
    }
    return taken;
}

} // namespace

TEST(TimeLapsePlan, ProblemsAndPlannedCounts)
{
    struct Case {
        TimeLapsePlan plan;
        bool ok;
        int32_t planned;
    } cases[] = {
        {{1000, 3, 0}, true, 3},
        {{999, 3, 0}, false, 3},                           // under 1 s
        {{24LL * 3600 * 1000, 2, 0}, true, 2},             // 24 h is allowed
        {{24LL * 3600 * 1000 + 1, 2, 0}, false, 2},
        {{10000, 0, 60000}, true, 7},                      // at 0, 10, ..., 60 s
        {{10000, 0, 59999}, true, 6},
        {{10000, 0, 0}, false, 0},                         // neither count nor duration
        {{1000, -1, 0}, false, 0},
        {{1000, 0, 1000LL * TimeLapsePlan::kMaxCount}, false, TimeLapsePlan::kMaxCount},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.plan.problem().empty(), c.ok) << c.plan.intervalMs << "/" << c.plan.count << "/" << c.plan.durationMs;
        EXPECT_EQ(c.plan.plannedCount(), c.planned) << c.plan.intervalMs << "/" << c.plan.count;
    }
    TimeLapseScheduler s;
    EXPECT_FALSE(s.start({500, 3, 0}, 0));
    EXPECT_EQ(s.state(), TimeLapseState::Idle);
}

TEST(TimeLapseScheduler, TakesEachPhotoOnItsOwnScheduleAndFinishes)
{
    TimeLapseScheduler s;
    ASSERT_TRUE(s.start({1000, 3, 0}, 0));
    EXPECT_EQ(s.nextDueMs(), 0) << "the first photo is due at once";
    const auto taken = run(s, 5000, [](int64_t) {});
    EXPECT_EQ(taken, (std::vector<int64_t>{0, 1000, 2000}));
    EXPECT_EQ(s.state(), TimeLapseState::Finished);
    EXPECT_EQ(s.nextDueMs(), -1);

    // A duration run: photos at 0, 2.5, 5 and 7.5 s within 8 s.
    ASSERT_TRUE(s.start({2500, 0, 8000}, 0));
    EXPECT_EQ(run(s, 20000, [](int64_t) {}), (std::vector<int64_t>{0, 2500, 5000, 7500}));
    EXPECT_EQ(s.state(), TimeLapseState::Finished);
}

TEST(TimeLapseScheduler, ASlowPhotoDelaysNoLaterOne)
{
    // Each save takes 700 ms of a 1 s interval; the next photo is still due on the grid.
    TimeLapseScheduler s;
    ASSERT_TRUE(s.start({1000, 4, 0}, 0));
    std::vector<int64_t> taken;
    int64_t savedAt = -1;
    for (int64_t now = 0; now <= 6000; now += 10) {
        if (s.isPhotoPending() && now >= savedAt)
            s.photoDidSave(true, now);
        if (s.poll(now)) {
            taken.push_back(now);
            savedAt = now + 700;
        }
    }
    EXPECT_EQ(taken, (std::vector<int64_t>{0, 1000, 2000, 3000}));
    EXPECT_EQ(s.progress(6000).missed, 0);

    // Held up for 2.5 intervals (a suspended laptop): the missed photos are skipped, not bunched.
    ASSERT_TRUE(s.start({1000, 5, 0}, 0));
    ASSERT_TRUE(s.poll(0));
    s.photoDidSave(true, 2500);
    EXPECT_FALSE(s.poll(2500)) << "photos at 1 s and 2 s are missed, being half an interval or more overdue";
    EXPECT_EQ(s.nextDueMs(), 3000);
    EXPECT_EQ(s.progress(2500).missed, 2);
}

TEST(TimeLapseScheduler, WaitsAcrossAnUnplugAndResumesWithTheNextDuePhoto)
{
    TimeLapseScheduler s;
    ASSERT_TRUE(s.start({1000, 5, 0}, 0));
    const auto taken = run(s, 12000, [&](int64_t now) {
        if (now == 1500)
            s.microscopeDidDisappear(now);
        if (now == 3200) // back, pictures flowing again
            s.microscopeDidReturn(now);
    });
    // 2 s and 3 s fall in the unplug; the count is made up at the end.
    EXPECT_EQ(taken, (std::vector<int64_t>{0, 1000, 4000, 5000, 6000}));
    EXPECT_EQ(s.state(), TimeLapseState::Finished);
    EXPECT_EQ(s.progress(12000).missed, 2);
    EXPECT_EQ(s.progress(12000).taken, 5);

    // A duration run ends on time: what fell in the unplug is lost.
    ASSERT_TRUE(s.start({1000, 0, 4000}, 0));
    const auto lost = run(s, 12000, [&](int64_t now) {
        if (now == 500)
            s.microscopeDidDisappear(now);
        if (now == 2500)
            s.microscopeDidReturn(now);
    });
    EXPECT_EQ(lost, (std::vector<int64_t>{0, 3000, 4000}));
    EXPECT_EQ(s.progress(12000).missed, 2);

    // Unplugged through the end of a duration run: it finishes without the microscope.
    ASSERT_TRUE(s.start({1000, 0, 2000}, 0));
    ASSERT_TRUE(s.poll(0));
    s.photoDidSave(true, 0);
    s.microscopeDidDisappear(100);
    EXPECT_EQ(s.state(), TimeLapseState::WaitingForMicroscope);
    EXPECT_EQ(s.nextDueMs(), -1) << "no timer while waiting";
    EXPECT_FALSE(s.poll(1000));
    s.microscopeDidReturn(9000);
    EXPECT_EQ(s.state(), TimeLapseState::Finished);
    EXPECT_EQ(s.progress(9000).missed, 2);
}

TEST(TimeLapseScheduler, ProgressStopAndAFailedPhoto)
{
    TimeLapseScheduler s;
    ASSERT_TRUE(s.start({60000, 10, 0}, 0));
    ASSERT_TRUE(s.poll(0));
    TimeLapseProgress p = s.progress(0);
    EXPECT_EQ(p.planned, 10);
    EXPECT_EQ(p.taken, 0);
    EXPECT_EQ(p.timeLeftMs, 9 * 60000);
    s.photoDidSave(true, 120);
    p = s.progress(20000);
    EXPECT_EQ(p.taken, 1);
    EXPECT_EQ(p.nextInMs, 40000);
    EXPECT_EQ(p.timeLeftMs, 9 * 60000 - 20000);

    s.stop();
    EXPECT_EQ(s.state(), TimeLapseState::Stopped);
    EXPECT_FALSE(s.poll(60000));
    EXPECT_EQ(s.progress(60000).nextInMs, -1);

    ASSERT_TRUE(s.start({1000, 3, 0}, 0));
    ASSERT_TRUE(s.poll(0));
    s.photoDidSave(false, 10);
    EXPECT_EQ(s.state(), TimeLapseState::Failed) << "a photo that cannot be saved ends the run";
    EXPECT_FALSE(s.poll(1000));

    struct Text {
        int64_t ms;
        const char *text;
    } texts[] = {{0, "0 s"}, {999, "1 s"}, {45000, "45 s"}, {123000, "2 min 03 s"}, {3900000, "1 h 05 min"}};
    for (const Text &t : texts)
        EXPECT_EQ(formatTimeLapseDuration(t.ms), t.text);
}
