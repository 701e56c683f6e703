#include "preview/FrameRateMeter.h"

namespace lumavue {

void FrameRateMeter::calculateFramerateAtTimestamp(MediaTime t)
{
    // A stamp earlier than the newest one means the device restarted its clock (a new
    // session or a re-plugged camera): the stamps after it belong to the old clock and
    // would otherwise stay in the window until the new clock caught up with them.
    while (!m_previousSecondTimestamps.empty() && t < m_previousSecondTimestamps.back())
        m_previousSecondTimestamps.pop_back();

    m_previousSecondTimestamps.push_back(t);

    // An entry exactly one second older than t stays in the window.
    const MediaTime cutoff = subtract(t, MediaTime::make(1, 1));
    while (m_previousSecondTimestamps.front() < cutoff)
        m_previousSecondTimestamps.pop_front();

    const size_t n = m_previousSecondTimestamps.size();
    if (n < 2)
        return;
    const double span = subtract(m_previousSecondTimestamps.back(), m_previousSecondTimestamps.front()).seconds();
    if (!(span > 0.0))
        return; // identical stamps: no time elapsed, keep the previous rate
    setVideoFrameRate(float(double(float(n - 1)) / span));
}

} // namespace lumavue
