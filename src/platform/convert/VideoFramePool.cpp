#include "platform/convert/VideoFramePool.h"

#include <atomic>

namespace lumavue {

VideoFramePtr VideoFramePool::acquire()
{
    // use_count() == 1 means only the pool holds it; only this thread can add references, so
    // the value cannot grow behind our back.
    for (const VideoFramePtr &frame : m_frames) {
        if (frame.use_count() == 1) {
            // The consumer's release happened on another thread; order its last reads of the
            // pixels before the writes of the frame's next use (the filter chain does the same).
            std::atomic_thread_fence(std::memory_order_acquire);
            return frame;
        }
    }
    auto frame = std::make_shared<VideoFrame>();
    if (m_frames.size() < m_capacity)
        m_frames.push_back(frame);
    return frame;
}

} // namespace lumavue
