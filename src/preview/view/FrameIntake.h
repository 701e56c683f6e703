#pragma once

#include "core/VideoFrame.h"
#include "preview/FocusMeasure.h"
#include "preview/FrameRateMeter.h"
#include "preview/Mirror.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lumavue {

class FilterChain;

// The capture-thread side of the preview: every delivered frame passes through
// `updateVideoFrame` (zoom-signal check, size change, filter chain, hand-over, movie hook,
// frame-rate meter). The GUI thread takes the latest processed frame out of a locked slot.
//
// Threads: `updateVideoFrame` runs on the capture thread, one frame at a time. Everything else
// may be called from the GUI thread; sizes and settings live under one mutex, so neither side
// ever reads a half-updated size. The callbacks run on the capture thread; the view posts them
// on to the GUI thread.
class FrameIntake {
public:
    struct Callbacks {
        // A zoom-signal frame stepped the digital zoom position.
        std::function<void()> zoomPosDidChange;
        // The frame size changed; `serial` identifies this change (see sizeChangeSerial()).
        std::function<void(uint64_t serial)> frameSizeDidChange;
        // A new processed frame (or the loss of the current one) is waiting in the slot.
        std::function<void()> frameDidArrive;
    };

    // What the GUI thread takes out of the slot for one refresh.
    struct Latest {
        // Processed frame to upload, or null when nothing new arrived (or it was dropped).
        VideoFramePtr frame;
        // How the camera pass draws `frame`: the flips are done in its texture coordinates.
        Mirror mirror = Mirror::None;
        // The camera texture must be dropped: the newest frame yielded no picture.
        bool dropTexture = false;
        // GPU resources: re-create them whenever this generation differs from the last one seen.
        uint64_t resourceGeneration = 0;
        // Whether size-dependent GPU resources should exist (frames of at least 640 x 480).
        bool resourcesWanted = false;
        int textureWidth = 0;
        int textureHeight = 0;
    };

    struct Sizes {
        int originWidth = 0;
        int originHeight = 0;
        int fakeWidth = 0;
        int fakeHeight = 0;
        int textureWidth = 0;
        int textureHeight = 0;
    };

    FrameIntake();
    ~FrameIntake();
    FrameIntake(const FrameIntake &) = delete;
    FrameIntake &operator=(const FrameIntake &) = delete;

    void setCallbacks(Callbacks callbacks);

    // CAPTURE THREAD. Frames that are null or whose pixel storage does not hold their size are
    // ignored with a log line.
    void updateVideoFrame(const VideoFramePtr &frame);

    // GUI thread: takes the slot's contents (the slot is empty afterwards).
    Latest takeLatest();
    // Peeks at the resource state without touching the slot.
    Latest resourceState() const;

    // Back to idle: sizes 0, filter 0, zoom position 0, GPU resources dropped, slot emptied.
    void stopPreview();

    Sizes sizes() const;
    void setOriginWidth(int w);
    void setOriginHeight(int h);
    void setFakeWidth(int w);
    void setFakeHeight(int h);

    void usingFilter(int code);
    int filterCode() const;
    int zoomPos() const;
    void setZoomPos(int pos);

    // Identifies the newest size change; stopPreview also moves it on, so a posted size change
    // older than the current serial is stale.
    uint64_t sizeChangeSerial() const;

    float videoFrameRate() const { return m_meter.videoFrameRate(); }

    // The focus aid: measures the processed pictures while it is switched on.
    FocusMeter &focusMeter() { return m_focusMeter; }

    // Movie recording: frames go to the sink while the status is 4 or 5 (the camera's own
    // frames, before filters or upscaling, handed on by reference: the pipeline never writes
    // into them).
    int recordingStatus() const { return m_recordingStatus.load(std::memory_order_relaxed); }
    void setRecordingStatus(int status) { m_recordingStatus.store(status, std::memory_order_relaxed); }
    void setMovieFrameSink(std::function<void(const VideoFramePtr &)> sink);

private:
    void clearBufferResourcesLocked();
    void initBufferResourcesLocked();

    mutable std::mutex m_mutex;
    Callbacks m_callbacks;
    Sizes m_sizes;
    int m_usingFilter = 0;
    int m_zoomPos = 0;
    bool m_resourcesWanted = false;
    uint64_t m_resourceGeneration = 0;
    uint64_t m_sizeChangeSerial = 0;
    // The latest-frame slot.
    VideoFramePtr m_slotFrame;
    Mirror m_slotMirror = Mirror::None;
    bool m_slotDropTexture = false;

    // Capture thread only.
    std::unique_ptr<FilterChain> m_filterChain;
    FrameRateMeter m_meter;
    FocusMeter m_focusMeter;

    std::atomic<int> m_recordingStatus{0};
    std::mutex m_sinkMutex;
    std::function<void(const VideoFramePtr &)> m_movieFrameSink;
};

} // namespace lumavue
