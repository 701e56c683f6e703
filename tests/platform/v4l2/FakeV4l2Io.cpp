/*
 * Simulates V4L2 capture devices in memory, so that capture and control code can run without a
 * kernel driver. Tests set up nodes by path and push frames; the code under test opens a node,
 * sets a format, requests, maps and queues buffers, starts streaming, then polls and dequeues. A
 * dequeue needs streaming on, a pending frame and a queued buffer. The state sits behind one
 * mutex, and finished ioctls signal the condition variable on which the wait helpers sleep.
 * Failures come back as negative errno values, not through errno.
 */
#include "FakeV4l2Io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lumavue::test {

namespace {

// Spacing of the offsets that QUERYBUF hands out and mmap turns back into an index: buffer 2 gets
// 0x200000. The offset is only a token, so a buffer longer than the step does not run into the
// next one.
constexpr off_t kBufferOffsetStep = 0x100000;

// For NV12 this is the stride of the luma plane, one byte per pixel: 640 wide gives 640, against
// 1280 for YUYV. Other formats report 0, as compressed data has no fixed line length.
uint32_t bytesPerLine(uint32_t code, uint32_t width)
{
    if (code == V4L2_PIX_FMT_YUYV)
        return width * 2;
    if (code == V4L2_PIX_FMT_NV12)
        return width;
    return 0;
}

// At 640x480, NV12 takes 460800 bytes (full-size luma plus half as much chroma), the others
// 614400.
uint32_t imageSize(uint32_t code, uint32_t width, uint32_t height)
{
    if (code == V4L2_PIX_FMT_NV12)
        return width * height * 3 / 2;
    return width * height * 2; // YUYV, and the MJPEG buffer size uvcvideo uses
}

} // namespace

// Returns the existing node if the path is already known. The lock covers only the lookup, so
// changes made through the returned reference are not guarded by it.
FakeNode &FakeV4l2Io::addNode(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    return m_nodes[path];
}

FakeNode &FakeV4l2Io::node(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    return m_nodes.at(path);
}

// Frames wait here until DQBUF takes them. No signal is needed: poll looks at the state again by
// itself, and a new frame cannot make either wait helper's condition true.
void FakeV4l2Io::pushFrames(const std::string &path, std::vector<FakeFrame> frames)
{
    std::lock_guard lock(m_mutex);
    FakeNode &n = m_nodes.at(path);
    for (FakeFrame &f : frames)
        n.pending.push_back(std::move(f));
}

// The node and its open descriptors stay, so the capture side finds out through its next calls.
// The chosen kind decides what poll and DQBUF report.
void FakeV4l2Io::unplug(const std::string &path, Unplug how)
{
    std::lock_guard lock(m_mutex);
    FakeNode &n = m_nodes.at(path);
    n.unplugged = true;
    n.unplugHow = how;
}

// Compares against a running total for the node, not frames since this call, so a second wait
// needs a higher count.
bool FakeV4l2Io::waitDequeued(const std::string &path, int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_nodes.at(path).dequeuedFrames >= count; });
}

// Idle means that the pushed frames are used up and each buffer has been queued again, so the
// consumer has also handed back the last one. A node without buffers and frames is idle at once.
// After STREAMOFF the queue is empty, so a node that still has buffers does not count as idle.
bool FakeV4l2Io::waitIdle(const std::string &path, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        const FakeNode &n = m_nodes.at(path);
        return n.pending.empty() && n.queued.size() == n.buffers.size();
    });
}

int FakeV4l2Io::openFdCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_fds.size());
}

size_t FakeV4l2Io::mappedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_mapped.size();
}

// An unplugged node answers -ENODEV even if openError is set. openError is returned as it stands,
// so it must already be a negative errno.
int FakeV4l2Io::open(const std::string &path, int)
{
    std::lock_guard lock(m_mutex);
    auto it = m_nodes.find(path);
    if (it == m_nodes.end())
        return -ENOENT;
    if (it->second.unplugged)
        return -ENODEV;
    if (it->second.openError)
        return it->second.openError;
    const int fd = m_nextFd++;
    m_fds[fd] = path;
    return fd;
}

// Only the descriptor is dropped; the node keeps its format, buffers and streaming state.
int FakeV4l2Io::close(int fd)
{
    std::lock_guard lock(m_mutex);
    return m_fds.erase(fd) ? 0 : -EBADF;
}

// The mutex is held for the whole request. Waiters are woken after failed requests too, and simply
// test their condition again.
int FakeV4l2Io::ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard lock(m_mutex);
    auto it = m_fds.find(fd);
    if (it == m_fds.end())
        return -EBADF;
    const int r = ioctlLocked(m_nodes.at(it->second), request, arg);
    m_changed.notify_all();
    return r;
}

// The caller must hold m_mutex. An unplugged node is refused request by request, so format and
// control queries still answer.
int FakeV4l2Io::ioctlLocked(FakeNode &n, unsigned long request, void *arg)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *cap = static_cast<v4l2_capability *>(arg);
        std::memset(cap, 0, sizeof *cap);
        // Copying at most size - 1 bytes into zeroed fields keeps the final terminator, so long
        // names are cut but still end properly.
        std::strncpy(reinterpret_cast<char *>(cap->driver), "fake", sizeof cap->driver - 1);
        std::strncpy(reinterpret_cast<char *>(cap->card), n.card.c_str(), sizeof cap->card - 1);
        std::strncpy(reinterpret_cast<char *>(cap->bus_info), n.busInfo.c_str(), sizeof cap->bus_info - 1);
        cap->device_caps = n.deviceCaps;
        // The extra flag tells callers that device_caps is filled in.
        cap->capabilities = n.deviceCaps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *d = static_cast<v4l2_fmtdesc *>(arg);
        // An index past the end gives -EINVAL, which is how a V4L2 enumeration tells its caller to
        // stop.
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !(n.deviceCaps & V4L2_CAP_VIDEO_CAPTURE)
            || d->index >= n.formats.size())
            return -EINVAL;
        d->pixelformat = n.formats[d->index].v4l2Code;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *s = static_cast<v4l2_frmsizeenum *>(arg);
        for (const FakeFormat &f : n.formats) {
            if (f.v4l2Code != s->pixel_format)
                continue;
            if (s->index >= f.sizes.size())
                return -EINVAL;
            const FakeFrameSize &size = f.sizes[s->index];
            s->type = size.type;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                s->discrete.width = size.width;
                s->discrete.height = size.height;
            } else {
                s->stepwise = size.stepwise;
            }
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *iv = static_cast<v4l2_frmivalenum *>(arg);
        for (const FakeFormat &f : n.formats) {
            if (f.v4l2Code != iv->pixel_format)
                continue;
            // In stepwise mode the first two intervals are the minimum and maximum of one range,
            // so only index 0 exists and fewer than two entries are refused.
            if (f.stepwiseIntervals) {
                if (iv->index > 0 || f.intervals.size() < 2)
                    return -EINVAL;
                iv->type = V4L2_FRMIVAL_TYPE_STEPWISE;
                iv->stepwise.min = {f.intervals[0].first, f.intervals[0].second};
                iv->stepwise.max = {f.intervals[1].first, f.intervals[1].second};
                iv->stepwise.step = {1, 1};
                return 0;
            }
            if (iv->index >= f.intervals.size())
                return -EINVAL;
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            iv->discrete = {f.intervals[iv->index].first, f.intervals[iv->index].second};
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto *f = static_cast<v4l2_format *>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || n.formats.empty())
            return -EINVAL;
        if (request == VIDIOC_S_FMT) {
            // Buffers are sized from the format, so it cannot change until REQBUFS with count 0
            // has released them.
            if (n.streaming || !n.buffers.empty())
                return -EBUSY;
            // Like real drivers: an unknown pixel format becomes the first one, the size snaps
            // to the nearest offered one.
            const FakeFormat *format = &n.formats[0];
            for (const FakeFormat &candidate : n.formats)
                if (candidate.v4l2Code == f->fmt.pix.pixelformat)
                    format = &candidate;
            uint32_t bestW = 0, bestH = 0;
            // -1 means no candidate yet, so the first size is taken whatever its distance; on a
            // tie the earlier one stays. Asking for 1000x700 among 640x480 and 1280x720 gives
            // distances 580 and 300, so 1280x720 wins. A range contributes the request clamped to
            // its bounds.
            long bestDistance = -1;
            for (const FakeFrameSize &s : format->sizes) {
                uint32_t w = s.width, h = s.height;
                if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
                    w = std::clamp(f->fmt.pix.width, s.stepwise.min_width, s.stepwise.max_width);
                    h = std::clamp(f->fmt.pix.height, s.stepwise.min_height, s.stepwise.max_height);
                }
                const long distance = std::labs(long(w) - long(f->fmt.pix.width)) + std::labs(long(h) - long(f->fmt.pix.height));
                if (bestDistance < 0 || distance < bestDistance) {
                    bestDistance = distance;
                    bestW = w;
                    bestH = h;
                }
            }
            n.pixelFormat = format->v4l2Code;
            n.width = bestW;
            n.height = bestH;
        }
        if (n.pixelFormat == 0) { // power-on default
            n.pixelFormat = n.formats[0].v4l2Code;
            n.width = n.formats[0].sizes.empty() ? 0 : n.formats[0].sizes[0].width;
            n.height = n.formats[0].sizes.empty() ? 0 : n.formats[0].sizes[0].height;
        }
        f->fmt.pix.pixelformat = n.pixelFormat;
        f->fmt.pix.width = n.width;
        f->fmt.pix.height = n.height;
        f->fmt.pix.field = V4L2_FIELD_NONE;
        f->fmt.pix.bytesperline = bytesPerLine(n.pixelFormat, n.width);
        f->fmt.pix.sizeimage = imageSize(n.pixelFormat, n.width, n.height);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto *p = static_cast<v4l2_streamparm *>(arg);
        if (request == VIDIOC_S_PARM) {
            auto asked = std::make_pair(p->parm.capture.timeperframe.numerator, p->parm.capture.timeperframe.denominator);
            // Logged before the limit below applies, so tests see what the caller really asked
            // for.
            n.requestedIntervals.push_back(asked);
            // The fractions are compared by cross-multiplying in 64 bits, without rounding or
            // overflow. With a limit of 1/30, asking for 1/60 gives 30 < 60, so 1/30 is kept;
            // asking for 1/15 gives 30 < 15, which is false, so 1/15 stands. A zero numerator
            // turns the limit off.
            const auto slowest = n.slowestAllowedInterval;
            // A device that cannot run as fast as asked keeps its own fastest rate.
            if (slowest.first && uint64_t(asked.first) * slowest.second < uint64_t(slowest.first) * asked.second)
                asked = slowest;
            n.interval = asked;
        }
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe = {n.interval.first, n.interval.second};
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *r = static_cast<v4l2_requestbuffers *>(arg);
        if (r->memory != V4L2_MEMORY_MMAP)
            return -EINVAL;
        // Count 0 is let through after an unplug so that the consumer can still release its
        // buffers.
        if (n.unplugged && r->count > 0)
            return -ENODEV;
        if (n.streaming)
            return -EBUSY;
        n.queued.clear();
        n.buffers.clear();
        // The caller must read count back, since it may be granted fewer buffers than it asked
        // for.
        r->count = std::min(r->count, n.maxBuffers);
        const uint32_t length = imageSize(n.pixelFormat, n.width, n.height);
        for (uint32_t i = 0; i < r->count; ++i)
            n.buffers.emplace_back(length);
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= n.buffers.size())
            return -EINVAL;
        b->length = uint32_t(n.buffers[b->index].size());
        b->m.offset = uint32_t(off_t(b->index) * kBufferOffsetStep);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (n.unplugged)
            return -ENODEV;
        // A buffer can be queued only once at a time; waitIdle relies on this when it compares the
        // two sizes.
        if (b->index >= n.buffers.size()
            || std::find(n.queued.begin(), n.queued.end(), b->index) != n.queued.end())
            return -EINVAL;
        n.queued.push_back(b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (n.unplugged && n.unplugHow == Unplug::DequeueENODEV)
            return -ENODEV;
        if (n.unplugged && n.unplugHow == Unplug::DequeueEIO)
            return -EIO;
        // Acts like a non-blocking descriptor: with nothing to deliver it returns at once and
        // leaves the waiting to poll.
        if (!n.streaming || n.pending.empty() || n.queued.empty())
            return -EAGAIN;
        FakeFrame frame = std::move(n.pending.front());
        n.pending.pop_front();
        // Buffers are filled in the order they were queued. This one now belongs to the consumer
        // until QBUF returns it.
        const uint32_t index = n.queued.front();
        n.queued.pop_front();
        std::vector<uint8_t> &buffer = n.buffers[index];
        const size_t used = std::min(buffer.size(), frame.bytes.size()); // the driver truncates
        std::copy_n(frame.bytes.begin(), used, buffer.begin());
        b->index = index;
        b->bytesused = uint32_t(used);
        b->flags = frame.errorFlag ? V4L2_BUF_FLAG_ERROR : 0;
        // Splits microseconds into seconds and remainder: 1500000 becomes 1 s and 500000 µs.
        b->timestamp.tv_sec = frame.timestampUs / 1000000;
        b->timestamp.tv_usec = frame.timestampUs % 1000000;
        ++n.dequeuedFrames;
        return 0;
    }
    case VIDIOC_STREAMON:
        if (n.unplugged)
            return -ENODEV;
        if (n.buffers.empty())
            return -EINVAL;
        n.streaming = true;
        return 0;
    // Stopping takes the buffers off the queue, so they must be queued again before frames can
    // flow. Allocated buffers and pending frames stay, and the stop takes effect even when -ENODEV
    // is returned.
    case VIDIOC_STREAMOFF:
        n.streaming = false;
        n.queued.clear();
        return n.unplugged ? -ENODEV : 0;
    case VIDIOC_QUERY_EXT_CTRL: {
        auto *q = static_cast<v4l2_query_ext_ctrl *>(arg);
        // Simulates a slow control. The sleep happens with m_mutex held, so calls on other nodes
        // wait as well.
        if (n.controlDelay.count() > 0)
            std::this_thread::sleep_for(n.controlDelay);
        auto c = n.controls.find(q->id);
        if (c == n.controls.end())
            return -EINVAL;
        // Saved first because the memset clears the request's own id along with the rest.
        const uint32_t id = q->id;
        std::memset(q, 0, sizeof *q);
        q->id = id;
        q->type = c->second.type;
        q->minimum = c->second.minimum;
        q->maximum = c->second.maximum;
        q->step = uint64_t(c->second.step);
        q->default_value = c->second.defaultValue;
        q->flags = c->second.flags;
        q->elems = 1;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto *m = static_cast<v4l2_querymenu *>(arg);
        auto c = n.controls.find(m->id);
        // Menu items run from minimum to maximum, and the skipped ones answer -EINVAL like real
        // gaps, so callers must go on past a failing index.
        if (c == n.controls.end() || int64_t(m->index) < c->second.minimum || int64_t(m->index) > c->second.maximum)
            return -EINVAL;
        for (int64_t skipped : c->second.skippedMenuItems)
            if (skipped == int64_t(m->index))
                return -EINVAL;
        return 0;
    }
    case VIDIOC_G_EXT_CTRLS:
    case VIDIOC_S_EXT_CTRLS: {
        auto *list = static_cast<v4l2_ext_controls *>(arg);
        if (n.controlDelay.count() > 0)
            std::this_thread::sleep_for(n.controlDelay);
        // Controls are handled one by one and the first failure ends the loop. If the third of
        // three fails, the first two stay written.
        for (uint32_t i = 0; i < list->count; ++i) {
            v4l2_ext_control &ctrl = list->controls[i];
            auto c = n.controls.find(uint32_t(ctrl.id));
            if (c == n.controls.end()) {
                list->error_idx = i;
                return -EINVAL;
            }
            if (request == VIDIOC_G_EXT_CTRLS) {
                if (c->second.flags & V4L2_CTRL_FLAG_WRITE_ONLY)
                    return -EACCES;
                ctrl.value = int32_t(c->second.value);
                continue;
            }
            if (c->second.flags & V4L2_CTRL_FLAG_READ_ONLY)
                return -EACCES;
            // An injected error comes before the range check and leaves the value and the write
            // log untouched.
            if (c->second.setError != 0)
                return c->second.setError;
            if (ctrl.value < c->second.minimum || ctrl.value > c->second.maximum)
                return -ERANGE;
            c->second.value = ctrl.value;
            n.controlWrites.emplace_back(uint32_t(ctrl.id), int64_t(ctrl.value));
        }
        return 0;
    }
    default:
        return -ENOTTY;
    }
}

// Offset 0x200000 selects buffer 2. The offset must be an exact multiple of the step and the
// length must equal what QUERYBUF reported. The address points straight into the node's buffer, so
// it holds only until REQBUFS replaces the buffers.
int FakeV4l2Io::mmap(int fd, size_t length, off_t offset, void **address)
{
    std::lock_guard lock(m_mutex);
    auto it = m_fds.find(fd);
    if (it == m_fds.end())
        return -EBADF;
    FakeNode &n = m_nodes.at(it->second);
    const size_t index = size_t(offset / kBufferOffsetStep);
    if (offset % kBufferOffsetStep != 0 || index >= n.buffers.size() || length != n.buffers[index].size())
        return -EINVAL;
    *address = n.buffers[index].data();
    m_mapped[*address] = length;
    return 0;
}

// The length must match the mapping exactly; partial unmapping is refused.
int FakeV4l2Io::munmap(void *address, size_t length)
{
    std::lock_guard lock(m_mutex);
    auto it = m_mapped.find(address);
    if (it == m_mapped.end() || it->second != length)
        return -EINVAL;
    m_mapped.erase(it);
    return 0;
}

// Scans the descriptors about once per millisecond until one is ready or the time is up. The lock
// is taken anew for each pass and released before the sleep, so other threads can push frames or
// unplug in between.
int FakeV4l2Io::poll(pollfd *fds, size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int ready = 0;
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < count; ++i) {
                fds[i].revents = 0;
                auto it = m_fds.find(fds[i].fd);
                if (it == m_fds.end()) {
                    // Not one of ours (the capture thread's wake-up event): ask the kernel.
                    pollfd real = fds[i];
                    // Asked with a zero timeout because m_mutex is held here and blocking would
                    // stall the other calls.
                    if (::poll(&real, 1, 0) > 0)
                        fds[i].revents = real.revents;
                } else {
                    const FakeNode &n = m_nodes.at(it->second);
                    // Unless the unplug is of the PollError kind, the node looks readable, which
                    // leads the consumer into DQBUF where it meets the error.
                    if (n.unplugged)
                        fds[i].revents = n.unplugHow == Unplug::PollError ? short(POLLERR) : short(POLLIN);
                    else if (n.streaming && !n.pending.empty() && !n.queued.empty())
                        fds[i].revents = POLLIN;
                }
                if (fds[i].revents)
                    ++ready;
            }
        }
        if (ready > 0)
            return ready;
        // Tested after the scan, so a timeout of 0 still gets one full look at the descriptors.
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace lumavue::test
