#pragma once

// When the photos of a time-lapse are due. Photo k is due at start + k x interval, so a late
// photo never shifts the ones after it. The scheduler reads no clock itself: every call passes
// the caller's monotonic time in milliseconds, so tests drive it with a scripted clock and the
// app with a steady one.
//
// A run keeps going across a short unplug: while the microscope is away the photos that fall due
// are missed (counted, not taken later in a burst) and the run resumes with the next due photo
// once the same microscope delivers pictures again. A photo that cannot be saved ends the run,
// since the next one would most likely fail the same way (a full disk, a folder gone).

#include <cstdint>
#include <string>

namespace lumavue {

struct TimeLapsePlan {
    static constexpr int64_t kMinIntervalMs = 1000;
    static constexpr int64_t kMaxIntervalMs = 24LL * 3600 * 1000;
    static constexpr int32_t kMaxCount = 100000;

    int64_t intervalMs = 0;
    int32_t count = 0;      // > 0: take this many photos
    int64_t durationMs = 0; // used when count is 0: photos due within this time after the start

    // Empty when the plan can run, else what is wrong with it, in words for the user.
    std::string problem() const;
    // Photos the plan takes if nothing is missed: the count, or one at the start plus one per
    // whole interval of the duration.
    int32_t plannedCount() const;
};

enum class TimeLapseState {
    Idle,                 // not started
    Running,
    WaitingForMicroscope, // unplugged; resumes when the same microscope is back
    Finished,             // every photo taken
    Stopped,              // by the user
    Failed,               // a photo could not be saved
};

struct TimeLapseProgress {
    TimeLapseState state = TimeLapseState::Idle;
    int32_t taken = 0;
    int32_t missed = 0;   // due while the microscope was away or the program was held up
    int32_t planned = 0;  // plannedCount of the plan
    int64_t nextInMs = -1;   // until the next photo; -1 when none is scheduled
    int64_t timeLeftMs = -1; // until the last photo is due; -1 when not running
};

class TimeLapseScheduler {
public:
    // Starts a run whose first photo is due at once. False (and nothing changes) for a plan
    // with a problem.
    bool start(const TimeLapsePlan &plan, int64_t nowMs);
    // True when a photo should be taken now: call photoDidSave with the outcome before the next
    // poll takes effect. A photo half an interval or more overdue is skipped as missed.
    bool poll(int64_t nowMs);
    void photoDidSave(bool saved, int64_t nowMs);
    void microscopeDidDisappear(int64_t nowMs);
    // The same microscope delivers pictures again.
    void microscopeDidReturn(int64_t nowMs);
    void stop();

    TimeLapseState state() const { return m_state; }
    bool isActive() const { return m_state == TimeLapseState::Running || m_state == TimeLapseState::WaitingForMicroscope; }
    bool isPhotoPending() const { return m_photoPending; }
    // When the next photo is due (for a timer), or -1 when none is: not running, waiting for the
    // microscope, or a photo still being saved.
    int64_t nextDueMs() const;
    TimeLapseProgress progress(int64_t nowMs) const;
    // How late the latest photo was taken after it was due (ms).
    int64_t lastLatenessMs() const { return m_lastLatenessMs; }
    const TimeLapsePlan &plan() const { return m_plan; }

private:
    int64_t dueTime(int64_t slot) const { return m_startMs + slot * m_plan.intervalMs; }
    // The last slot of a duration run (count runs end by the number taken).
    int64_t lastSlot() const;
    bool slotBeyondPlan(int64_t slot) const;
    void skipMissedSlots(int64_t nowMs, int64_t graceMs);
    int64_t lateGraceMs() const;
    void finishIfDone();

    TimeLapsePlan m_plan;
    TimeLapseState m_state = TimeLapseState::Idle;
    int64_t m_startMs = 0;
    int64_t m_nextSlot = 0;
    bool m_photoPending = false;
    int32_t m_taken = 0;
    int32_t m_missed = 0;
    int64_t m_lastLatenessMs = 0;
};

// "1 h 05 min", "2 min 03 s", "45 s": a duration for the progress line.
std::string formatTimeLapseDuration(int64_t ms);

} // namespace lumavue
