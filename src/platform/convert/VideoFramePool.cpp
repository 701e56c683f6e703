#include "platform/convert/VideoFramePool.h"

namespace lumavue {

VideoFramePtr VideoFramePool::acquire()
{
    // use_count() == 1 means only the pool holds it; only this thread can add references, so
    // the value cannot grow behind our back.
    for (const VideoFramePtr &frame : m_frames) {
        if (frame.use_count() == 1)
            return frame;
    }
    auto frame = std::make_shared<VideoFrame>();
    if (m_frames.size() < m_capacity)
        m_frames.push_back(frame);
    return frame;
}

} // namespace lumavue
