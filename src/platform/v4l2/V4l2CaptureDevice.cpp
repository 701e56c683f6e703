/*
 * Captures video from a V4L2 node through memory-mapped buffers and hands decoded frames to a
 * callback. Opening checks the node and reads its format; the format can be changed only between
 * streams. Starting maps and queues the buffers, then runs a capture thread that polls the device
 * and an eventfd, converts the newest ready frame and returns its buffer to the driver. Stopping
 * sets a flag, signals the eventfd and joins the thread. A stream that ends by itself leaves a
 * finished thread, which the next format change, start, stop or destruction joins.
 */
#include "platform/v4l2/V4l2CaptureDevice.h"

#include "core/ErrorText.h"
#include "core/FourCC.h"
#include "core/Log.h"
#include "platform/v4l2/V4l2Formats.h"
#include "platform/v4l2/V4l2Io.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumavue {

namespace {

// This is a request; the driver may grant another number, and allocateBuffers works with the
// number granted.
constexpr uint32_t kBufferCount = 4;
// The poll wakes up this often even without frames, so a missed wake-up cannot hang a stop.
constexpr int kPollTimeoutMs = 500;

// V4l2Io calls report failure as a negated errno, so the sign is flipped back before the lookup:
// -ENODEV yields the text for ENODEV.
std::string errorText(int negativeErrno)
{
    return std::strerror(-negativeErrno);
}

// Decides whether a failed stream counts as a lost device, whose descriptor captureLoop then
// closes, or as an error that leaves the descriptor open for another start.
bool meansDeviceGone(int negativeErrno)
{
    return negativeErrno == -ENODEV || negativeErrno == -EIO || negativeErrno == -ENXIO;
}

} // namespace

std::unique_ptr<V4l2CaptureDevice> V4l2CaptureDevice::open(std::shared_ptr<V4l2Io> io, const std::string &devicePath,
                                                           const std::string &uniqueID, std::string *error)
{
    // Non-blocking mode is what lets drainAndDeliver dequeue until -EAGAIN; on a blocking
    // descriptor its last VIDIOC_DQBUF would wait for another frame.
    const int fd = io->open(devicePath, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        setError(error, "Could not open " + devicePath + ": " + errorText(fd));
        return nullptr;
    }
    v4l2_capability cap{};
    const int r = io->ioctl(fd, VIDIOC_QUERYCAP, &cap);
    // `capabilities` covers the whole physical device, `device_caps` just the opened node. A
    // camera's metadata node can thus show video capture in the first and lack it in the second,
    // so the node's own set wins when present.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (r < 0 || !(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        setError(error, devicePath + " is not a streaming video capture device"
                            + (r < 0 ? ": " + errorText(r) : std::string()));
        io->close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor, so the later error return closes it through the
    // destructor rather than by hand.
    std::unique_ptr<V4l2CaptureDevice> device(new V4l2CaptureDevice(std::move(io), devicePath, uniqueID, fd));
    if (device->m_wakeFd < 0) {
        setError(error, std::string("Could not create the capture wake-up event: ") + std::strerror(errno));
        return nullptr;
    }
    device->m_formats = enumerateFormats(*device->m_io, fd);
    device->readCurrentFormat();
    return device;
}

V4l2CaptureDevice::V4l2CaptureDevice(std::shared_ptr<V4l2Io> io, std::string devicePath, std::string uniqueID, int fd)
    : m_io(std::move(io)), m_devicePath(std::move(devicePath)), m_uniqueID(std::move(uniqueID)), m_fd(fd),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

// The thread has to be gone before the descriptors are closed, because captureLoop polls both of
// them and uses the mapped buffers.
V4l2CaptureDevice::~V4l2CaptureDevice()
{
    stopStreaming();
    if (m_thread.joinable())
        m_thread.join(); // a stream that ended by itself
    if (m_fd >= 0)
        m_io->close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Asks the driver what is set now, at opening and after a rejected format change. If VIDIOC_G_FMT
// fails, the stored format stays as it was; if just VIDIOC_G_PARM fails, the size and pixel format
// are still taken and the interval keeps its defaults.
void V4l2CaptureDevice::readCurrentFormat()
{
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io->ioctl(m_fd, VIDIOC_G_FMT, &fmt) < 0)
        return;
    DeviceFormat active;
    active.pixelFormat = systemPixelFormat(fmt.fmt.pix.pixelformat);
    active.width = int32_t(fmt.fmt.pix.width);
    active.height = int32_t(fmt.fmt.pix.height);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io->ioctl(m_fd, VIDIOC_G_PARM, &parm) >= 0) {
        active.frameIntervalNumerator = parm.parm.capture.timeperframe.numerator;
        active.frameIntervalDenominator = parm.parm.capture.timeperframe.denominator;
    }
    // The format and its line stride are published under one lock, so the capture thread cannot
    // pair a new size with an old stride. The ioctls stay outside the lock.
    std::lock_guard lock(m_formatMutex);
    m_active = active;
    m_bytesPerLine = fmt.fmt.pix.bytesperline;
}

DeviceFormat V4l2CaptureDevice::activeFormat() const
{
    std::lock_guard lock(m_formatMutex);
    return m_active;
}

// Reaps the thread of a stream that ended by itself. The id check matters inside the end callback:
// m_streaming is already false there, but the caller is the capture thread, which cannot join
// itself.
void V4l2CaptureDevice::joinFinishedThread()
{
    if (m_thread.joinable() && !m_streaming.load() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// Negotiates in two steps, format first and frame interval second. A different size is accepted
// with a warning, a different pixel format is refused, and a refused interval is just logged. What
// gets stored is the driver's answer, not the request.
bool V4l2CaptureDevice::setActiveFormat(const DeviceFormat &format, std::string *error)
{
    if (m_streaming.load()) {
        setError(error, "Cannot change the format of " + m_devicePath + " while it streams");
        return false;
    }
    // captureLoop may have closed the descriptor and set m_fd to -1 before it cleared m_streaming,
    // so m_fd is examined after the join.
    joinFinishedThread();
    if (m_fd < 0) {
        setError(error, m_devicePath + " is no longer available");
        return false;
    }

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(format.width);
    fmt.fmt.pix.height = uint32_t(format.height);
    fmt.fmt.pix.pixelformat = v4l2PixelFormat(format.pixelFormat);
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // VIDIOC_S_FMT does not fail merely because a value is unsupported: the driver writes the
    // nearest format it can do back into `fmt`, which is why the result is compared with the
    // request below.
    const int r = m_io->ioctl(m_fd, VIDIOC_S_FMT, &fmt);
    if (r < 0) {
        setError(error, "VIDIOC_S_FMT " + describeFormat(format) + " failed on " + m_devicePath + ": " + errorText(r));
        return false;
    }
    DeviceFormat result;
    result.pixelFormat = systemPixelFormat(fmt.fmt.pix.pixelformat);
    result.width = int32_t(fmt.fmt.pix.width);
    result.height = int32_t(fmt.fmt.pix.height);
    if (result.pixelFormat != format.pixelFormat) {
        setError(error, m_devicePath + " does not take " + describeFormat(format) + "; the driver offered "
                            + describeFormat(result));
        // The driver has already switched to its own choice, so the stored format is read again to
        // match the device.
        readCurrentFormat();
        return false;
    }
    if (result.width != format.width || result.height != format.height)
        qCWarning(lcCapture, "Driver adjusted %s to %dx%d on %s", describeFormat(format).c_str(), result.width,
                  result.height, m_devicePath.c_str());

    // The frame rate this device prefers for the size it actually runs at.
    uint32_t num = format.frameIntervalNumerator, den = format.frameIntervalDenominator;
    for (const DeviceFormat &f : m_formats) {
        if (f == result) {
            num = f.frameIntervalNumerator;
            den = f.frameIntervalDenominator;
            break;
        }
    }
    if (num > 0 && den > 0) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = num;
        parm.parm.capture.timeperframe.denominator = den;
        const int p = m_io->ioctl(m_fd, VIDIOC_S_PARM, &parm);
        if (p < 0) {
            qCWarning(lcCapture, "VIDIOC_S_PARM %u/%u failed on %s: %s", num, den, m_devicePath.c_str(),
                      errorText(p).c_str());
        } else {
            const auto &tpf = parm.parm.capture.timeperframe;
            // Cross-multiplying compares the fractions by value. For a request of 1/30, an answer
            // of 2/60 gives 2*30 = 1*60 and no warning, while 1/15 gives 30 against 15 and warns.
            // The 64-bit products cannot overflow.
            if (tpf.numerator > 0 && tpf.denominator > 0
                && uint64_t(tpf.numerator) * den != uint64_t(num) * tpf.denominator)
                qCWarning(lcCapture, "Driver adjusted the frame interval %u/%u to %u/%u on %s", num, den,
                          tpf.numerator, tpf.denominator, m_devicePath.c_str());
            // A zero term is no usable interval, so the requested values are kept in that case.
            if (tpf.numerator > 0 && tpf.denominator > 0) {
                num = tpf.numerator;
                den = tpf.denominator;
            }
        }
        result.frameIntervalNumerator = num;
        result.frameIntervalDenominator = den;
    }

    std::lock_guard lock(m_formatMutex);
    m_active = result;
    m_bytesPerLine = fmt.fmt.pix.bytesperline;
    return true;
}

// Requests, maps and queues the buffers; on success all of them belong to the driver, as streaming
// needs. Each failure after the request goes through releaseBuffers, so the caller has nothing to
// undo.
bool V4l2CaptureDevice::allocateBuffers(std::string *error)
{
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    int r = m_io->ioctl(m_fd, VIDIOC_REQBUFS, &req);
    if (r < 0) {
        setError(error, "VIDIOC_REQBUFS failed on " + m_devicePath + ": " + errorText(r));
        return false;
    }
    // With a single buffer the driver would have nowhere to write while a frame is being
    // converted.
    if (req.count < 2) {
        setError(error, m_devicePath + " granted only " + std::to_string(req.count) + " capture buffer(s)");
        releaseBuffers();
        return false;
    }
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        r = m_io->ioctl(m_fd, VIDIOC_QUERYBUF, &buf);
        void *address = nullptr;
        if (r >= 0)
            r = m_io->mmap(m_fd, buf.length, off_t(buf.m.offset), &address);
        if (r < 0) {
            setError(error, "Could not map capture buffer " + std::to_string(i) + " of " + m_devicePath + ": "
                                + errorText(r));
            releaseBuffers();
            return false;
        }
        // Added only once mapped, so releaseBuffers never unmaps a failed entry. The position in
        // m_buffers equals the driver's buffer index, which drainAndDeliver relies on.
        m_buffers.push_back(MappedBuffer{address, buf.length});
    }
    for (uint32_t i = 0; i < m_buffers.size(); ++i) {
        r = queueBuffer(i);
        if (r < 0) {
            setError(error, "VIDIOC_QBUF failed on " + m_devicePath + ": " + errorText(r));
            releaseBuffers();
            return false;
        }
    }
    return true;
}

// Works from any partly set up state and ignores ioctl errors, since the device may already be
// gone. The order matters: streaming stops first so the driver lets go of the buffers, then they
// are unmapped, and then a request for zero buffers frees them, which a driver may refuse while
// mappings exist.
void V4l2CaptureDevice::releaseBuffers()
{
    if (m_fd >= 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_io->ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }
    for (const MappedBuffer &b : m_buffers)
        m_io->munmap(b.address, b.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        m_io->ioctl(m_fd, VIDIOC_REQBUFS, &req);
    }
}

int V4l2CaptureDevice::queueBuffer(uint32_t index)
{
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = index;
    return m_io->ioctl(m_fd, VIDIOC_QBUF, &buf);
}

bool V4l2CaptureDevice::startStreaming(FrameCallback onFrame, EndCallback onEnd, std::string *error)
{
    if (m_streaming.load()) {
        setError(error, m_devicePath + " is already streaming");
        return false;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so the old one is
    // joined first. What remains joinable afterwards is a call made from the capture thread
    // itself, which is refused.
    joinFinishedThread();
    if (m_thread.joinable()) {
        setError(error, "Cannot restart " + m_devicePath + " from its own capture thread");
        return false;
    }
    if (m_fd < 0) {
        setError(error, m_devicePath + " is no longer available");
        return false;
    }
    if (!allocateBuffers(error))
        return false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int r = m_io->ioctl(m_fd, VIDIOC_STREAMON, &type);
    if (r < 0) {
        setError(error, "VIDIOC_STREAMON failed on " + m_devicePath + ": " + errorText(r));
        releaseBuffers();
        return false;
    }

    m_onFrame = std::move(onFrame);
    m_onEnd = std::move(onEnd);
    m_corruptRun = 0;
    m_corruptRunReported = false;
    uint64_t pending = 0;
    // captureLoop never reads the eventfd, so an earlier stop leaves it signalled and would end
    // the new stream at once. The first read resets the counter and the second fails because the
    // descriptor is non-blocking.
    while (::read(m_wakeFd, &pending, sizeof pending) > 0) {
    }
    m_stopRequested.store(false);
    // Set before the thread exists; set afterwards, it could overwrite the false stored by a loop
    // that had already ended.
    m_streaming.store(true);
    m_thread = std::thread([this] { captureLoop(); });
    return true;
}

// Also joins a thread whose stream has already ended. Called from a callback it returns before the
// stream is down; from other threads it returns after the loop has released the buffers.
void V4l2CaptureDevice::stopStreaming()
{
    if (!m_thread.joinable())
        return;
    m_stopRequested.store(true);
    if (m_thread.get_id() == std::this_thread::get_id())
        return; // inside a callback: the loop ends when it returns
    const uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        // The poll time-out still ends the loop.
    }
    m_thread.join();
}

void V4l2CaptureDevice::setProblemCallback(ProblemCallback callback)
{
    std::lock_guard lock(m_problemMutex);
    m_onProblem = std::move(callback);
}

void V4l2CaptureDevice::reportProblem(const std::string &what)
{
    ProblemCallback callback;
    {
        // The callback is copied and then run without the lock, so it may itself call
        // setProblemCallback without deadlocking. A callback replaced at that moment can still run
        // once more.
        std::lock_guard lock(m_problemMutex);
        callback = m_onProblem;
    }
    if (callback)
        callback(what);
}

// Runs on the capture thread until a stop, a poll failure, a disconnect or a failed dequeue, then
// tears the stream down. The end callback is called when the stream ended by itself, not after a
// requested stop.
void V4l2CaptureDevice::captureLoop()
{
    StreamEnd end = StreamEnd::Stopped;
    std::string message;
    // A driver that replaced the asked format by one we cannot decode: no frame will ever show.
    const uint32_t pixelFormat = activeFormat().pixelFormat;
    if (!FrameConverter::canConvert(pixelFormat)) {
        qCWarning(lcCapture, "%s streams %s, which Lumavue cannot decode", m_devicePath.c_str(),
                  pixelFormatName(pixelFormat).c_str());
        m_corruptRunReported = true; // the per-frame lines would only repeat this
        reportProblem(pixelFormatName(pixelFormat));
    }
    while (!m_stopRequested.load()) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = m_io->poll(fds, 2, kPollTimeoutMs);
        // An interrupted or timed-out poll just goes back to the stop flag.
        if (r == -EINTR || r == 0)
            continue;
        if (r < 0) {
            end = meansDeviceGone(r) ? StreamEnd::DeviceGone : StreamEnd::Error;
            message = "Waiting for frames from " + m_devicePath + " failed: " + errorText(r);
            break;
        }
        // Checked before the device's events, so a requested stop is not reported as a disconnect
        // when both arrive together.
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            end = StreamEnd::DeviceGone;
            message = "Capture device " + m_devicePath + " was disconnected";
            break;
        }
        if (fds[0].revents & POLLIN) {
            const int e = drainAndDeliver();
            if (e < 0) {
                end = meansDeviceGone(e) ? StreamEnd::DeviceGone : StreamEnd::Error;
                message = meansDeviceGone(e) ? "Capture device " + m_devicePath + " was disconnected"
                                             : "Capture from " + m_devicePath + " failed: " + errorText(e);
                break;
            }
        }
    }

    // Comes before the close below because stopping the stream and freeing the buffers need the
    // descriptor.
    releaseBuffers();
    if (end == StreamEnd::DeviceGone && m_fd >= 0) {
        m_io->close(m_fd);
        m_fd = -1;
    }
    // Cleared before the end callback, so that setActiveFormat no longer refuses a call made from
    // inside it.
    m_streaming.store(false);
    if (end != StreamEnd::Stopped) {
        qCWarning(lcCapture, "%s", message.c_str());
        if (m_onEnd)
            m_onEnd(end, message);
    }
    // Releases whatever the callbacks captured. This cannot erase those of a later stream, because
    // startStreaming joins this thread before it stores new ones.
    m_onFrame = nullptr;
    m_onEnd = nullptr;
}

// Returns 0 when the stream can go on, even if no frame was delivered, and a negative errno when
// it must end. With buffers 0, 1 and 2 ready, 0 is requeued when 1 arrives, 1 when 2 arrives, and
// just 2 is converted.
int V4l2CaptureDevice::drainAndDeliver()
{
    // Take every frame that is ready; all but the newest are late and go straight back.
    bool haveNewest = false;
    v4l2_buffer newest{};
    for (;;) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        const int r = m_io->ioctl(m_fd, VIDIOC_DQBUF, &buf);
        if (r == -EAGAIN)
            break;
        if (r < 0)
            return r;
        if (buf.index >= m_buffers.size()) {
            qCWarning(lcCapture, "%s returned unknown buffer %u", m_devicePath.c_str(), buf.index);
            continue;
        }
        if (buf.flags & V4L2_BUF_FLAG_ERROR) {
            noteCorruptFrame("the driver flagged the frame as damaged");
            // A damaged frame's buffer must go back too, or the driver would run out of buffers to
            // fill.
            if (const int q = queueBuffer(buf.index); q < 0)
                return q;
            continue;
        }
        if (haveNewest) {
            if (const int q = queueBuffer(newest.index); q < 0)
                return q;
        }
        newest = buf;
        haveNewest = true;
    }
    if (!haveNewest)
        return 0;

    DeviceFormat format;
    uint32_t bytesPerLine = 0;
    {
        std::lock_guard lock(m_formatMutex);
        format = m_active;
        bytesPerLine = m_bytesPerLine;
    }
    const MappedBuffer &mapped = m_buffers[newest.index];
    // Caps the driver's byte count at the mapped length, so the converter is not told to read past
    // the mapping.
    const size_t used = std::min<size_t>(newest.bytesused, mapped.length);
    VideoFramePtr frame = m_pool.acquire();
    std::string error;
    const bool ok = m_converter.convert(format.pixelFormat, format.width, format.height,
                                        static_cast<const uint8_t *>(mapped.address), used,
                                        format.pixelFormat == kPixelFormatMJPEG ? 0 : bytesPerLine, *frame, &error);
    // The pixels are copied out: the buffer can go back to the driver before the callback runs.
    if (const int q = queueBuffer(newest.index); q < 0)
        return q;
    // One undecodable frame is counted and dropped; it does not end the stream.
    if (!ok) {
        noteCorruptFrame(error);
        return 0;
    }
    noteGoodFrame();
    // Widened to 64 bits before multiplying: 12 s and 345678 µs become 12345678 µs.
    frame->presentationTime =
        MediaTime::fromMicroseconds(int64_t(newest.timestamp.tv_sec) * 1000000 + int64_t(newest.timestamp.tv_usec));
    if (m_onFrame)
        m_onFrame(frame);
    return 0;
}

// Logs each bad frame until the run reaches kCorruptRunThreshold, then reports the problem once
// and goes quiet. Counting continues during the silence, so the recovery message can give the full
// length of the run.
void V4l2CaptureDevice::noteCorruptFrame(const std::string &why)
{
    ++m_corruptRun;
    if (m_corruptRunReported)
        return; // already reported as failing; stay quiet until it recovers
    qCWarning(lcCapture, "Dropped a corrupt frame from %s: %s", m_devicePath.c_str(), why.c_str());
    if (m_corruptRun >= kCorruptRunThreshold) {
        qCWarning(lcCapture, "Camera %s keeps sending corrupt frames (%d in a row)", m_devicePath.c_str(),
                  m_corruptRun);
        m_corruptRunReported = true;
        reportProblem("damaged " + pixelFormatName(activeFormat().pixelFormat) + " frames");
    }
}

// A single good frame ends the run and re-arms the report, so the threshold counts consecutive bad
// frames, not a total.
void V4l2CaptureDevice::noteGoodFrame()
{
    if (m_corruptRunReported)
        qCInfo(lcCapture, "Camera %s sends good frames again after %d corrupt ones", m_devicePath.c_str(),
               m_corruptRun);
    m_corruptRun = 0;
    m_corruptRunReported = false;
}

} // namespace lumavue
