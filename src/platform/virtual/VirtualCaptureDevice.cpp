/*
 * Runs the capture thread of the virtual microscope and the calls that control it.
 * startStreaming() fills a Stream and hands it to run(), which waits for each frame's time slot,
 * takes the pending changes from the shared microscope state, produces and decodes a frame, and
 * calls back. A stream ends on request through stopStreaming(), or by itself when the microscope
 * is unplugged; the latter leaves a finished thread for reapFinishedThread(). Where both mutexes
 * are held, the device's m_mutex is taken before the state's, and callbacks run with neither held
 * by the loop.
 */
#include "platform/virtual/VirtualCaptureDevice.h"

#include "core/ErrorText.h"
#include "core/FourCC.h"
#include "core/Log.h"
#include "platform/convert/FrameConverter.h"
#include "platform/convert/VideoFramePool.h"
#include "platform/virtual/VirtualFrameSource.h"
#include "platform/virtual/VirtualMicroscopeState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace lumavue {

namespace {

constexpr size_t kFramePoolSize = 4;
// As with a real camera, this many undecodable frames in a row mean it is failing.
constexpr int kCorruptRunThreshold = 30;
const char kUnpluggedMessage[] = "The virtual microscope is not connected";

} // namespace

// Everything the capture thread touches lives here, so that the thread never reaches back into
// the device object (which may be destroyed on the capture thread itself, from a callback).
struct VirtualCaptureDevice::Stream {
    std::shared_ptr<VirtualMicroscopeState> state;
    uint64_t plugGeneration = 0;
    FrameCallback onFrame;
    EndCallback onEnd;
    // Copied when the stream starts, so a callback set later takes effect with the next stream.
    ProblemCallback onProblem;
    VirtualFrameSource source;
    FrameConverter converter;
    VideoFramePool pool{kFramePoolSize};
    bool stopRequested = false;      // guarded by state->mutex
    std::atomic<bool> running{true}; // false once the thread has left its loop
};

VirtualCaptureDevice::VirtualCaptureDevice(std::shared_ptr<VirtualMicroscopeState> state, uint64_t plugGeneration,
                                           std::string uniqueID, std::vector<DeviceFormat> formats)
    : m_state(std::move(state)),
      m_plugGeneration(plugGeneration),
      m_uniqueID(std::move(uniqueID)),
      m_formats(std::move(formats))
{
    if (!m_formats.empty())
        m_active = m_formats.front();
}

VirtualCaptureDevice::~VirtualCaptureDevice()
{
    stopStreaming();
    // Destroying a joinable std::thread would terminate the program. The detached loop can go on
    // because it holds its own reference to the Stream.
    if (m_thread.joinable()) // destroyed from one of its own callbacks: the thread ends by itself
        m_thread.detach();
}

bool VirtualCaptureDevice::setActiveFormat(const DeviceFormat &format, std::string *error)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->isConnected(m_plugGeneration)) {
            setError(error, kUnpluggedMessage);
            return false;
        }
    }
    const auto it = std::find(m_formats.begin(), m_formats.end(), format);
    if (it == m_formats.end()) {
        setError(error, "The virtual microscope does not offer " + describeFormat(format));
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_stream && m_stream->running) {
        setError(error, "The format cannot change while the virtual microscope is streaming");
        return false;
    }
    m_active = *it; // with the device's own frame interval
    return true;
}

DeviceFormat VirtualCaptureDevice::activeFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool VirtualCaptureDevice::isStreaming() const
{
    std::lock_guard lock(m_mutex);
    // A stream that ended by itself stays in m_stream until it is reaped, so the pointer alone
    // does not prove that one is running.
    return m_stream && m_stream->running;
}

void VirtualCaptureDevice::reapFinishedThread()
{
    // A stream that ended by itself (unplugged) leaves a finished thread behind.
    std::thread finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_stream && m_stream->running)
            return;
        finished = std::move(m_thread);
        m_stream.reset();
    }
    // Joined without m_mutex: the old thread may still be in its end callback, and a call from
    // there that needs the mutex would deadlock with the join. When that callback itself restarts
    // the device, this runs on the old thread, which cannot join itself and is detached.
    if (finished.joinable()) {
        if (finished.get_id() == std::this_thread::get_id())
            finished.detach();
        else
            finished.join();
    }
}

bool VirtualCaptureDevice::startStreaming(FrameCallback onFrame, EndCallback onEnd, std::string *error)
{
    if (!onFrame) {
        setError(error, "No frame callback given");
        return false;
    }
    if (isStreaming()) {
        setError(error, "The virtual microscope is already streaming");
        return false;
    }
    reapFinishedThread();
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->isConnected(m_plugGeneration)) {
            setError(error, kUnpluggedMessage);
            return false;
        }
    }

    // Filled in completely before the thread starts, so the loop can read these members without a
    // lock. Afterwards the controlling side touches only stopRequested and running.
    auto stream = std::make_shared<Stream>();
    stream->state = m_state;
    stream->plugGeneration = m_plugGeneration;
    stream->onFrame = std::move(onFrame);
    stream->onEnd = std::move(onEnd);
    {
        std::lock_guard lock(m_mutex);
        stream->onProblem = m_onProblem;
    }
    {
        std::lock_guard stateLock(m_state->mutex);
        // Set before configure(), where it is merely stored, so that the specimen is prepared once
        // with the right blur.
        stream->source.setFocusSteps(m_state->focusSteps);
    }
    std::string configureError;
    if (!stream->source.configure(activeFormat(), &configureError)) {
        setError(error, "Cannot stream " + describeFormat(activeFormat()) + ": " + configureError);
        return false;
    }

    std::lock_guard lock(m_mutex);
    m_stream = stream;
    m_thread = std::thread([stream] { run(stream); });
    qCInfo(lcCapture, "Virtual microscope streaming %s", describeFormat(m_active).c_str());
    return true;
}

void VirtualCaptureDevice::setProblemCallback(ProblemCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_onProblem = std::move(callback);
}

// When called from another thread, it returns only after the capture thread has ended, so no
// callback of that stream runs afterwards. Without a stream it does nothing.
void VirtualCaptureDevice::stopStreaming()
{
    std::shared_ptr<Stream> stream;
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        if (!m_stream)
            return;
        stream = m_stream;
        {
            // The loop checks the flag under this mutex before it sleeps. Setting it without the
            // lock could let the notification fall between check and sleep, and the request would
            // wait for the slot's time-out.
            std::lock_guard stateLock(m_state->mutex);
            stream->stopRequested = true;
        }
        m_state->changed.notify_all();
        // Called from one of the stream's own callbacks: the loop sees the request when the
        // callback returns, and the thread is joined by the next start or the destructor.
        if (m_thread.get_id() == std::this_thread::get_id())
            return;
        // Moved out so that the join happens after m_mutex is released; a callback in progress may
        // be waiting for it.
        thread = std::move(m_thread);
        m_stream.reset();
    }
    if (thread.joinable())
        thread.join();
}

void VirtualCaptureDevice::run(const std::shared_ptr<Stream> &stream)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::nanoseconds;
    VirtualMicroscopeState &state = *stream->state;
    const DeviceFormat format = stream->source.format();
    const Clock::time_point start = Clock::now();
    // The clock is read only for this starting point. Later times add whole slots to it, so
    // wake-up jitter never reaches the presentation times.
    const int64_t epochTicks =
        std::chrono::duration_cast<nanoseconds>(start.time_since_epoch()).count() / (1000000000 / kTimescale);
    constexpr int64_t kTicksPerFrame = kTimescale / kFramesPerSecond;
    // Computed from the start rather than by adding a rounded period, so errors do not add up:
    // slot 1 is at 33333333 ns and slot 3 at exactly 100000000 ns.
    auto slotTime = [&](int64_t slot) { return start + nanoseconds(slot * 1000000000 / kFramesPerSecond); };

    int64_t slot = 0;
    int64_t skipped = 0;
    int failedRun = 0;
    bool gone = false;
    // All ones stands for no generation seen yet, which makes the first pass pick up the current
    // controls.
    uint64_t controlsGeneration = ~uint64_t(0);
    for (;;) {
        bool zoomSignal = false;
        bool stopped = false;
        bool corrupt = false;
        int focusSteps = 0;
        std::optional<VirtualCameraControls> controls;
        {
            std::unique_lock lock(state.mutex);
            // The condition holds only for a stop or an unplug, so other notifications do not
            // bring a frame forward. A slot already in the past returns at once.
            state.changed.wait_until(lock, slotTime(slot), [&] {
                return stream->stopRequested || !state.isConnected(stream->plugGeneration);
            });
            // Tested before the connection, so a requested stop does not report an unplugged
            // device even when both happen together.
            if (stream->stopRequested)
                break;
            if (!state.isConnected(stream->plugGeneration)) {
                gone = true;
                break;
            }
            stopped = state.picturesStopped;
            // While pictures are stopped, these requests stay pending and affect the first frames
            // after the stop. Each is used up by one frame: a count of 3 damages the next three
            // frames.
            if (!stopped) {
                zoomSignal = std::exchange(state.zoomSignalPending, false);
                corrupt = state.corruptFramesPending > 0;
                state.corruptFramesPending -= corrupt ? 1 : 0;
            }
            focusSteps = state.focusSteps;
            if (state.cameraControlsGeneration != controlsGeneration) {
                controlsGeneration = state.cameraControlsGeneration;
                // Copied here and applied after the lock is released, because reworking the
                // specimen's planes would hold up the threads that change the state.
                controls = state.cameraControls;
            }
        }
        if (focusSteps != stream->source.focusSteps())
            stream->source.setFocusSteps(focusSteps);
        // The camera's image controls apply from the next frame on.
        if (controls)
            stream->source.setCameraControls(*controls);
        // The slot must still advance, or the next wait would find its time already past and the
        // loop would spin.
        if (stopped) {
            ++slot;
            continue;
        }

        // Fallen behind (a slow consumer or a busy machine): skip the frames whose time has
        // passed rather than deliver a burst of stale ones.
        const int64_t due = (Clock::now() - start) / nanoseconds(1000000000 / kFramesPerSecond);
        // For example, 100 ms after the start with slot at 1, due is 3: slots 1 and 2 count as
        // skipped and slot 3 is produced now.
        if (due > slot) {
            skipped += due - slot;
            slot = due;
        }

        VirtualFrameSource::WireFrame wire;
        std::string error;
        VideoFramePtr frame = stream->pool.acquire();
        bool ok = stream->source.produceFrame(double(slot) / kFramesPerSecond, zoomSignal, &wire, &error);
        if (ok && corrupt) {
            // A scan before any frame header for MJPEG, half a frame for YUYV.
            static const uint8_t kDamagedJpeg[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01,
                                                   0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xD9};
            // Only this local view of the frame is altered, not the source's buffers, so a zoom
            // picture cached there stays intact.
            if (format.pixelFormat == kPixelFormatMJPEG) {
                wire.data = kDamagedJpeg;
                wire.size = sizeof kDamagedJpeg;
            } else {
                wire.size /= 2;
            }
        }
        ok = ok
            && stream->converter.convert(format.pixelFormat, format.width, format.height, wire.data, wire.size,
                                         wire.bytesPerLine, *frame, &error);
        if (!ok) {
            // A run of failures is logged once, at its first frame, and reported once, when it
            // reaches the threshold: 45 bad frames in a row give one warning and one call of
            // onProblem.
            if (failedRun++ == 0)
                qCWarning(lcCapture, "Virtual microscope dropped a frame: %s", error.c_str());
            if (failedRun == kCorruptRunThreshold && stream->onProblem)
                stream->onProblem("damaged " + pixelFormatName(format.pixelFormat) + " frames");
        } else {
            if (failedRun > 0) {
                qCInfo(lcCapture, "Virtual microscope frames decode again after %d dropped", failedRun);
                failedRun = 0;
            }
            // Dropped and skipped slots leave a gap: if slot 3 follows slot 0, the times are 9000
            // ticks apart.
            frame->presentationTime = MediaTime::make(epochTicks + slot * kTicksPerFrame, kTimescale);
            stream->onFrame(frame);
        }
        ++slot;
    }

    // Cleared before the end callback, so that isStreaming() is already false there and a restart
    // is not refused as already streaming.
    stream->running = false;
    if (skipped > 0)
        qCInfo(lcCapture, "Virtual microscope skipped %lld late frames", static_cast<long long>(skipped));
    if (gone) {
        qCInfo(lcCapture, "Virtual microscope stream ended: device unplugged");
        if (stream->onEnd)
            stream->onEnd(StreamEnd::DeviceGone, "The virtual microscope was unplugged");
    }
}

} // namespace lumavue
