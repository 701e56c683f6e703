#pragma once

// A few reusable BGRA frames for a capture thread. A frame is handed out again only when no
// consumer holds a reference to it any more, so a frame still being drawn or encoded is never
// overwritten. Used from one thread (the capture thread); consumers may release frames on any.
//
// The pool grows to what the pipeline holds in flight (usually two frames: one shown, one being
// decoded; more while a recording's queue fills) and lets a frame go again once it has sat
// unused for kIdleAcquisitions frames, so a short burst does not keep 8 MB frames (1080p) for
// the rest of the stream.

#include "core/VideoFrame.h"

#include <cstdint>
#include <vector>

namespace lumavue {

class VideoFramePool {
public:
    // About two seconds at 30 frames per second: long enough that a recurring burst reuses its
    // frames instead of allocating them again.
    static constexpr uint64_t kIdleAcquisitions = 64;

    explicit VideoFramePool(size_t capacity = 4) : m_capacity(capacity) {}

    // A frame that nobody else references: a pooled one when free, else a new one (kept in the
    // pool while there is room). Its pixels keep their old content and size.
    VideoFramePtr acquire();

    size_t pooledCount() const { return m_entries.size(); }

private:
    struct Entry {
        VideoFramePtr frame;
        uint64_t lastUsed = 0; // acquisition count when last handed out
    };

    size_t m_capacity;
    uint64_t m_acquisitions = 0;
    std::vector<Entry> m_entries;
};

} // namespace lumavue
