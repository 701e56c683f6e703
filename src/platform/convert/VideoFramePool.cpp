#include "platform/convert/VideoFramePool.h"

#include <atomic>

namespace lumavue {

VideoFramePtr VideoFramePool::acquire()
{
    ++m_acquisitions;
    VideoFramePtr chosen;
    // use_count() == 1 means only the pool holds it; only this thread can add references, so
    // the value cannot grow behind our back.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->frame.use_count() == 1) {
            if (!chosen) {
                // The consumer's release happened on another thread; order its last reads of the
                // pixels before the writes of the frame's next use (the filter chain does the same).
                std::atomic_thread_fence(std::memory_order_acquire);
                it->lastUsed = m_acquisitions;
                chosen = it->frame;
            } else if (m_acquisitions - it->lastUsed > kIdleAcquisitions) {
                // Free and not needed for a while: back to the system.
                it = m_entries.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (chosen)
        return chosen;
    auto frame = std::make_shared<VideoFrame>();
    if (m_entries.size() < m_capacity)
        m_entries.push_back({frame, m_acquisitions});
    return frame;
}

} // namespace lumavue
