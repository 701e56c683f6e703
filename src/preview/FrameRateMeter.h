#pragma once

#include "core/MediaTime.h"

#include <atomic>
#include <deque>

namespace lumavue {

// Measures the rate at which camera frames arrive from their own presentation time stamps,
// over a sliding window of one second. Fed on the capture thread; the rate may be read from
// any thread.
class FrameRateMeter {
public:
    // Adds one frame's time stamp and updates the rate: the number of frame intervals within
    // the last second divided by the time they span. With fewer than two stamps in the window,
    // or when they span no time, the previous rate is kept.
    void calculateFramerateAtTimestamp(MediaTime t);

    float videoFrameRate() const { return m_videoFrameRate.load(std::memory_order_relaxed); }
    void setVideoFrameRate(float rate) { m_videoFrameRate.store(rate, std::memory_order_relaxed); }

    // Number of stamps in the current window (oldest within one second of the newest);
    // capture thread only, like the feeding.
    int timestampCount() const { return int(m_previousSecondTimestamps.size()); }

private:
    std::deque<MediaTime> m_previousSecondTimestamps; // oldest first
    std::atomic<float> m_videoFrameRate{0.0f};
};

} // namespace lumavue
