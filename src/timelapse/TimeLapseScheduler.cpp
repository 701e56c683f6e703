/*
 * Decides when each photo of a time-lapse is due, using only the times its caller passes in. After
 * start, poll answers true when a photo should be taken and marks it pending; photoDidSave clears
 * the mark and moves to the next slot. Slots that pass too late are counted by skipMissedSlots,
 * and finishIfDone ends the run once the plan has none left. An unplugged microscope parks the run
 * until microscopeDidReturn.
 */
#include "timelapse/TimeLapseScheduler.h"

#include <algorithm>
#include <cstdio>

namespace lumavue {

std::string TimeLapsePlan::problem() const
{
    // Checked first, so the division further down cannot meet a zero interval.
    if (intervalMs < kMinIntervalMs || intervalMs > kMaxIntervalMs)
        return "The interval must be between 1 second and 24 hours.";
    if (count < 0 || count > kMaxCount)
        return "The number of photos must be between 1 and " + std::to_string(kMaxCount) + ".";
    if (count == 0) {
        if (durationMs <= 0)
            return "Give a number of photos or a total duration.";
        // The photo at the start adds one to the quotient, hence >=. With a 1000 ms interval,
        // 99999000 ms gives 99999 + 1 photos and passes, while 100000000 ms is refused.
        if (durationMs / intervalMs >= kMaxCount)
            return "That duration would take more than " + std::to_string(kMaxCount) + " photos.";
    }
    return {};
}

int32_t TimeLapsePlan::plannedCount() const
{
    if (count > 0)
        return count;
    // Covers plans that were not validated, such as the default one progress reads before any
    // start.
    if (intervalMs <= 0 || durationMs <= 0)
        return 0;
    return int32_t(std::min<int64_t>(durationMs / intervalMs + 1, kMaxCount));
}

bool TimeLapseScheduler::start(const TimeLapsePlan &plan, int64_t nowMs)
{
    if (!plan.problem().empty())
        return false;
    m_plan = plan;
    m_state = TimeLapseState::Running;
    m_startMs = nowMs;
    m_nextSlot = 0;
    m_photoPending = false;
    m_taken = 0;
    m_missed = 0;
    m_lastLatenessMs = 0;
    return true;
}

int64_t TimeLapseScheduler::lastSlot() const
{
    return m_plan.durationMs / m_plan.intervalMs;
}

// A count run looks only at photos taken, so later slots make up for missed ones; a duration run
// ends by time. Callers check the state first, because lastSlot would divide by zero on the
// default plan.
bool TimeLapseScheduler::slotBeyondPlan(int64_t slot) const
{
    return m_plan.count > 0 ? m_taken >= m_plan.count : slot > lastSlot();
}

void TimeLapseScheduler::skipMissedSlots(int64_t nowMs, int64_t graceMs)
{
    // A photo more than the grace late is missed: taking it would put it nearer the next one's
    // time than its own, and catching up would take a burst of photos at the wrong times.
    while (!slotBeyondPlan(m_nextSlot) && nowMs - dueTime(m_nextSlot) >= graceMs) {
        // With a 10 s interval, 5 s grace and slot 1 next, a call at 25 s skips slots 1 and 2 (15
        // s and exactly 5 s late), leaving slot 3.
        ++m_nextSlot;
        ++m_missed;
    }
}

int64_t TimeLapseScheduler::lateGraceMs() const
{
    return m_plan.intervalMs / 2;
}

void TimeLapseScheduler::finishIfDone()
{
    // A pending photo keeps the run open until its outcome is known.
    if (isActive() && !m_photoPending && slotBeyondPlan(m_nextSlot))
        m_state = TimeLapseState::Finished;
}

bool TimeLapseScheduler::poll(int64_t nowMs)
{
    if (m_state != TimeLapseState::Running || m_photoPending)
        return false;
    skipMissedSlots(nowMs, lateGraceMs());
    finishIfDone();
    if (m_state != TimeLapseState::Running || nowMs < dueTime(m_nextSlot))
        return false;
    m_photoPending = true;
    m_lastLatenessMs = nowMs - dueTime(m_nextSlot);
    return true;
}

void TimeLapseScheduler::photoDidSave(bool saved, int64_t nowMs)
{
    // stop clears the flag, so an outcome arriving after it is ignored and not counted.
    if (!m_photoPending)
        return;
    m_photoPending = false;
    if (!saved) {
        if (isActive())
            m_state = TimeLapseState::Failed;
        return;
    }
    ++m_taken;
    ++m_nextSlot;
    // While the microscope is away, skipping is left to microscopeDidReturn with its stricter
    // grace.
    if (m_state == TimeLapseState::Running)
        skipMissedSlots(nowMs, lateGraceMs());
    finishIfDone();
}

void TimeLapseScheduler::microscopeDidDisappear(int64_t)
{
    if (m_state == TimeLapseState::Running)
        m_state = TimeLapseState::WaitingForMicroscope;
}

void TimeLapseScheduler::microscopeDidReturn(int64_t nowMs)
{
    if (m_state != TimeLapseState::WaitingForMicroscope)
        return;
    m_state = TimeLapseState::Running;
    // Resume with the next photo still ahead: one due while the microscope was away is missed.
    skipMissedSlots(nowMs, 1);
    finishIfDone();
}

void TimeLapseScheduler::stop()
{
    if (isActive())
        m_state = TimeLapseState::Stopped;
    m_photoPending = false;
}

int64_t TimeLapseScheduler::nextDueMs() const
{
    if (m_state != TimeLapseState::Running || m_photoPending || slotBeyondPlan(m_nextSlot))
        return -1;
    return dueTime(m_nextSlot);
}

TimeLapseProgress TimeLapseScheduler::progress(int64_t nowMs) const
{
    TimeLapseProgress p;
    p.state = m_state;
    p.taken = m_taken;
    p.missed = m_missed;
    p.planned = m_plan.plannedCount();
    if (!isActive() || slotBeyondPlan(m_nextSlot))
        return p;
    const int64_t next = dueTime(m_nextSlot);
    p.nextInMs = std::max<int64_t>(0, next - nowMs);
    // Count runs end once enough photos are taken, so missed slots move their end out.
    const int64_t last = m_plan.count > 0 ? m_nextSlot + (m_plan.count - m_taken) - 1
                                          : lastSlot();
    // With 5 photos planned, 2 taken and slot 4 next, last is 4 + 3 - 1 = 6.
    p.timeLeftMs = std::max<int64_t>(0, dueTime(std::max(last, m_nextSlot)) - nowMs);
    return p;
}

std::string formatTimeLapseDuration(int64_t ms)
{
    // Rounds up, so 1 ms shows as 1 s; negative input gives 0 s. From an hour on, seconds are
    // dropped: 3725000 ms gives "1 h 02 min".
    const int64_t seconds = std::max<int64_t>(0, (ms + 999) / 1000);
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char buffer[48];
    if (h > 0)
        std::snprintf(buffer, sizeof buffer, "%lld h %02lld min", static_cast<long long>(h), static_cast<long long>(m));
    else if (m > 0)
        std::snprintf(buffer, sizeof buffer, "%lld min %02lld s", static_cast<long long>(m), static_cast<long long>(s));
    else
        std::snprintf(buffer, sizeof buffer, "%lld s", static_cast<long long>(s));
    return buffer;
}

} // namespace lumavue
