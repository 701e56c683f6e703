#pragma once

// A few reusable BGRA frames for a capture thread. A frame is handed out again only when no
// consumer holds a reference to it any more, so a frame still being drawn or encoded is never
// overwritten. Used from one thread (the capture thread); consumers may release frames on any.

#include "core/VideoFrame.h"

#include <vector>

namespace lumavue {

class VideoFramePool {
public:
    explicit VideoFramePool(size_t capacity = 4) : m_capacity(capacity) {}

    // A frame that nobody else references: a pooled one when free, else a new one (kept in the
    // pool while there is room). Its pixels keep their old content and size.
    VideoFramePtr acquire();

    size_t pooledCount() const { return m_frames.size(); }

private:
    size_t m_capacity;
    std::vector<VideoFramePtr> m_frames;
};

} // namespace lumavue
