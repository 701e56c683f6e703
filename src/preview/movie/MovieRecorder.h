#pragma once

#include "core/SerialQueue.h"
#include "core/VideoFrame.h"
#include "preview/movie/MovieFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumavue {

class MovieWriter;

// Records camera frames into a movie on its own serial recording thread. Frames are handed
// over by reference into a short bounded queue, so the capture thread never waits: when the
// encoder falls behind, a frame is dropped ("Dropping buffer").
//
// Status codes: 0 idle, 1 the recording did not start, 2 stopping, 3 finished without error,
// 4 writing started and waiting for the first frame, 5 the first frame is written. Frames are
// taken while the status is 4 or 5.
class MovieRecorder {
public:
    enum class Outcome {
        Saved,  // the movie is complete
        Empty,  // stopped before the first frame: no file is left behind
        Failed, // finishing failed; what was written stays on disk, playable up to its last fragment
    };
    struct Callbacks {
        // Recording thread. Every status change, in order.
        std::function<void(int64_t status)> statusDidChange;
        // Recording thread, once per recording: after status 2 (and 3 when saved), or after 1
        // when it could not start.
        std::function<void(Outcome outcome, const std::string &message)> didFinish;
    };

    // `maxQueuedFrames`: frames that may wait for the encoder before new ones are dropped.
    explicit MovieRecorder(size_t maxQueuedFrames = 4);
    // Finishes a recording still running, then stops the thread.
    ~MovieRecorder();
    MovieRecorder(const MovieRecorder &) = delete;
    MovieRecorder &operator=(const MovieRecorder &) = delete;

    // Starts a movie of width x height at `path` (an existing file there is replaced).
    void startRecord(const std::string &path, int width, int height, Callbacks callbacks);
    // Any thread; ignored unless the status is 4 or 5.
    void appendMovieFrame(const VideoFramePtr &frame);
    // Frames handed over before this call are still written.
    void stopRecord();

    int64_t recordingStatus() const { return m_status.load(std::memory_order_acquire); }
    bool isTakingFrames() const
    {
        const int64_t s = recordingStatus();
        return s == 4 || s == 5;
    }
    // Counters of the current (or last) recording.
    uint64_t framesWritten() const { return m_framesWritten.load(); }
    uint64_t framesDropped() const { return m_framesDropped.load(); }
    // Blocks until every posted job has run (tests, shutdown).
    void waitUntilIdle() { m_queue.drain(); }

private:
    struct Session;
    void setStatus(Session &session, int64_t status);
    void writeFrame(const std::shared_ptr<Session> &session, const VideoFramePtr &frame);
    void finishSession(const std::shared_ptr<Session> &session);

    const size_t m_maxQueuedFrames;
    std::atomic<int64_t> m_status{0};
    std::atomic<size_t> m_queuedFrames{0};
    std::atomic<uint64_t> m_framesWritten{0};
    std::atomic<uint64_t> m_framesDropped{0};
    // The session frames are posted to; replaced by each start.
    std::mutex m_mutex;
    std::shared_ptr<Session> m_session;
    SerialQueue m_queue{"recording"};
};

} // namespace lumavue
