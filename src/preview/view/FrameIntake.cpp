/*
 * Turns each camera frame into a processed picture on the capture thread and leaves the newest one
 * in a single slot for the GUI thread. Settings are copied under m_mutex, filtering runs without
 * the lock, and the result is stored only if m_resourceGeneration has not moved meanwhile. Size
 * changes and stopPreview() raise that generation, which also tells the renderer to rebuild or
 * drop its objects. While recording, the untouched camera frame goes to a sink guarded by a mutex
 * of its own.
 */
#include "preview/view/FrameIntake.h"

#include "core/Log.h"
#include "preview/FilterChain.h"
#include "preview/ZoomSignal.h"

#include <utility>

namespace lumavue {

namespace {

// Requires four bytes per pixel and full rows, padding included: 640 x 480 with 2560 bytes per row
// needs 1,228,800 bytes. The product is taken in size_t so that large frames do not overflow int.
bool hasValidStorage(const VideoFrame &f)
{
    if (f.width <= 0 || f.height <= 0 || f.bytesPerRow < f.width * 4)
        return false;
    return f.pixels.size() >= size_t(f.bytesPerRow) * size_t(f.height);
}

} // namespace

FrameIntake::FrameIntake() : m_filterChain(std::make_unique<FilterChain>()) {}

FrameIntake::~FrameIntake() = default;

void FrameIntake::setCallbacks(Callbacks callbacks)
{
    std::lock_guard lock(m_mutex);
    m_callbacks = std::move(callbacks);
}

void FrameIntake::updateVideoFrame(const VideoFramePtr &frame)
{
    if (!frame || !hasValidStorage(*frame)) {
        qCWarning(lcPreview, "Dropped a frame whose pixel storage does not match its size");
        return;
    }
    const int w = frame->width;
    const int h = frame->height;

    if (w == 640 && h == 480 && isZoomSignalFrame(*frame)) {
        std::function<void()> notify;
        {
            std::lock_guard lock(m_mutex);
            // Steps through 0 to 5 and then wraps: 4 becomes 5, and 5 becomes 0.
            m_zoomPos = m_zoomPos < 5 ? m_zoomPos + 1 : 0;
            // The signal frame itself is never shown: the current camera texture goes away.
            m_slotFrame.reset();
            m_slotDropTexture = true;
            // Callbacks are copied under the lock and called after its release. The mutex is not
            // recursive, so a callback that asks for zoomPos() or sizes() must not run while it is
            // held.
            notify = m_callbacks.zoomPosDidChange;
        }
        if (notify)
            notify();
        // Leaving before the size check keeps a 640 x 480 signal within a larger stream from
        // counting as a size change. It also skips the filter chain, the movie sink and the
        // frame-rate meter.
        return;
    }

    FilterState state;
    uint64_t generation = 0;
    uint64_t sizeSerial = 0;
    std::function<void(uint64_t)> notifySize;
    std::function<void()> notifyFrame;
    {
        std::lock_guard lock(m_mutex);
        if (w != m_sizes.originWidth || h != m_sizes.originHeight) {
            // Must come before the new sizes are stored, because it zeroes them. It also empties
            // the slot, whose picture belongs to the old size.
            clearBufferResourcesLocked();
            m_sizes.originWidth = w;
            m_sizes.originHeight = h;
            // Only the widths decide whether the interpolated size is in force.
            if (m_sizes.fakeWidth > m_sizes.originWidth) {
                // A 1280 x 720 camera with a fake size of 1920 x 1080 gets a 1920 x 1080 texture;
                // a fake width of 1280 is not larger and leaves 1280 x 720.
                m_sizes.textureWidth = m_sizes.fakeWidth;
                m_sizes.textureHeight = m_sizes.fakeHeight;
            } else {
                m_sizes.textureWidth = m_sizes.originWidth;
                m_sizes.textureHeight = m_sizes.originHeight;
            }
            initBufferResourcesLocked();
            sizeSerial = ++m_sizeChangeSerial;
            notifySize = m_callbacks.frameSizeDidChange;
        }
        state.usingFilter = m_usingFilter;
        state.zoomPos = m_zoomPos;
        state.originWidth = m_sizes.originWidth;
        state.fakeWidth = m_sizes.fakeWidth;
        state.fakeHeight = m_sizes.fakeHeight;
        // Taken after a possible size change above, so this frame counts as current unless
        // something changes during filtering.
        generation = m_resourceGeneration;
        notifyFrame = m_callbacks.frameDidArrive;
    }
    if (notifySize)
        notifySize(sizeSerial);

    // Read once, before filtering: a status change while the chain works takes effect with the
    // next frame.
    const int status = recordingStatus();
    const bool recording = status == 4 || status == 5;

    FilteredFrame processed = m_filterChain->processFilter(frame, state);
    // The camera frame passed through (no colour filter, zoom or upscaling): the chain's
    // frame-sized work buffers are not needed until one is chosen again. A consumer still holding
    // one keeps it by its own reference.
    if (processed.frame == frame)
        m_filterChain->releaseWorkBuffers();
    if (processed.frame && m_focusMeter.wantsFrame())
        m_focusMeter.measureFrame(processed.frame, processed.mirror);

    bool arrived = false;
    {
        std::lock_guard lock(m_mutex);
        // A stopPreview or size change while this frame was being filtered makes it stale.
        if (generation == m_resourceGeneration) {
            const VideoFramePtr &picture = processed.frame;
            if (picture && picture->width == m_sizes.textureWidth
                && picture->height == m_sizes.textureHeight && hasValidStorage(*picture)) {
                // Replaces a picture the GUI thread has not taken yet, so a slow reader skips
                // frames instead of queueing them. `picture` refers to processed.frame and is null
                // after this move.
                m_slotFrame = std::move(processed.frame);
                m_slotMirror = processed.mirror;
                m_slotDropTexture = false;
                arrived = true;
            } else {
                m_slotFrame.reset();
                m_slotDropTexture = true;
            }
        }
    }
    if (arrived && notifyFrame)
        notifyFrame();

    if (recording) {
        std::function<void(const VideoFramePtr &)> sink;
        {
            std::lock_guard lock(m_sinkMutex);
            // Calling a copy lets setMovieFrameSink() swap the sink without waiting for a call in
            // progress; the old callable may therefore still be running when it returns.
            sink = m_movieFrameSink;
        }
        // The movie gets the camera's own frame: no filter, zoom or upscaling.
        if (sink)
            sink(frame);
    }

    m_meter.calculateFramerateAtTimestamp(frame->presentationTime);
}

// Picture, generation and texture size are read under one lock and so belong together. A null
// frame with dropTexture false means nothing new came, and the current texture can stay.
FrameIntake::Latest FrameIntake::takeLatest()
{
    std::lock_guard lock(m_mutex);
    Latest latest;
    latest.frame = std::move(m_slotFrame);
    latest.mirror = m_slotMirror;
    latest.dropTexture = m_slotDropTexture;
    latest.resourceGeneration = m_resourceGeneration;
    latest.resourcesWanted = m_resourcesWanted;
    latest.textureWidth = m_sizes.textureWidth;
    latest.textureHeight = m_sizes.textureHeight;
    m_slotFrame.reset();
    m_slotDropTexture = false;
    return latest;
}

FrameIntake::Latest FrameIntake::resourceState() const
{
    std::lock_guard lock(m_mutex);
    Latest latest;
    latest.resourceGeneration = m_resourceGeneration;
    latest.resourcesWanted = m_resourcesWanted;
    latest.textureWidth = m_sizes.textureWidth;
    latest.textureHeight = m_sizes.textureHeight;
    return latest;
}

// The GPU objects themselves belong to the GUI thread; here only the request is recorded, and
// the renderer re-creates or drops its objects when it sees a new generation.
void FrameIntake::clearBufferResourcesLocked()
{
    // With the origin size at 0, the next valid frame differs from it and goes through the
    // size-change path, which sets the resources up again.
    m_sizes.originWidth = 0;
    m_sizes.originHeight = 0;
    m_sizes.textureWidth = 0;
    m_sizes.textureHeight = 0;
    m_resourcesWanted = false;
    ++m_resourceGeneration;
    m_slotFrame.reset();
    m_slotDropTexture = true;
}

void FrameIntake::initBufferResourcesLocked()
{
    // Frames below 640 x 480 get no GPU resources and are never drawn.
    m_resourcesWanted = m_sizes.originWidth >= 640 && m_sizes.originHeight >= 480;
    // Together with the clear, a size change raises the generation by two; only whether it differs
    // matters, not by how much.
    ++m_resourceGeneration;
}

// Raising the generation makes a frame still being filtered stale, so it cannot refill the emptied
// slot. The fake size is kept for the next start.
void FrameIntake::stopPreview()
{
    std::lock_guard lock(m_mutex);
    m_usingFilter = 0;
    m_zoomPos = 0;
    clearBufferResourcesLocked();
    ++m_sizeChangeSerial;
}

FrameIntake::Sizes FrameIntake::sizes() const
{
    std::lock_guard lock(m_mutex);
    return m_sizes;
}

// Changes the stored value only. If it differs from the camera's width, the next frame is handled
// as a size change.
void FrameIntake::setOriginWidth(int w)
{
    std::lock_guard lock(m_mutex);
    m_sizes.originWidth = w;
}

void FrameIntake::setOriginHeight(int h)
{
    std::lock_guard lock(m_mutex);
    m_sizes.originHeight = h;
}

// The texture size is not recomputed here; that happens when updateVideoFrame() next sees a size
// change.
void FrameIntake::setFakeWidth(int w)
{
    std::lock_guard lock(m_mutex);
    m_sizes.fakeWidth = w;
}

void FrameIntake::setFakeHeight(int h)
{
    std::lock_guard lock(m_mutex);
    m_sizes.fakeHeight = h;
}

void FrameIntake::usingFilter(int code)
{
    std::lock_guard lock(m_mutex);
    m_usingFilter = code;
}

int FrameIntake::filterCode() const
{
    std::lock_guard lock(m_mutex);
    return m_usingFilter;
}

int FrameIntake::zoomPos() const
{
    std::lock_guard lock(m_mutex);
    return m_zoomPos;
}

void FrameIntake::setZoomPos(int pos)
{
    std::lock_guard lock(m_mutex);
    m_zoomPos = pos;
}

uint64_t FrameIntake::sizeChangeSerial() const
{
    std::lock_guard lock(m_mutex);
    return m_sizeChangeSerial;
}

void FrameIntake::setMovieFrameSink(std::function<void(const VideoFramePtr &)> sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_movieFrameSink = std::move(sink);
}

} // namespace lumavue
