#pragma once

// A scripted V4L2 device behind the system-call seam: formats, format negotiation, mmap buffers
// and a frame queue that the test fills. Device paths need not exist; the fake answers for every
// path it was given with addNode().

#include "platform/v4l2/V4l2Io.h"

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lumavue::test {

struct FakeFrameSize {
    uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
    uint32_t width = 0, height = 0;     // discrete
    v4l2_frmsize_stepwise stepwise{};   // stepwise / continuous
};

struct FakeFormat {
    uint32_t v4l2Code = 0;
    std::vector<FakeFrameSize> sizes;
    std::vector<std::pair<uint32_t, uint32_t>> intervals; // discrete, for every size
    bool stepwiseIntervals = false; // report intervals[0]..intervals[1] as one stepwise entry
};

struct FakeFrame {
    std::vector<uint8_t> bytes;
    int64_t timestampUs = 0;
    bool errorFlag = false; // V4L2_BUF_FLAG_ERROR
};

// One control the driver exposes (VIDIOC_QUERY_EXT_CTRL, G/S_EXT_CTRLS, QUERYMENU).
struct FakeControl {
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    int64_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    uint32_t flags = 0;
    int64_t value = 0;
    std::vector<int64_t> skippedMenuItems;
    int setError = 0; // -errno for every S_EXT_CTRLS (a driver rejecting the value)
};

enum class Unplug { DequeueENODEV, DequeueEIO, PollError };

struct FakeNode {
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::string card = "Fake Camera";
    std::string busInfo = "usb-0000:00:14.0-2";
    std::vector<FakeFormat> formats;
    int openError = 0;                   // -errno returned by open()
    std::map<uint32_t, FakeControl> controls;
    std::vector<std::pair<uint32_t, int64_t>> controlWrites; // every accepted S_EXT_CTRLS
    std::chrono::milliseconds controlDelay{0}; // a camera slow to answer control requests
    uint32_t maxBuffers = 8;
    std::pair<uint32_t, uint32_t> slowestAllowedInterval{0, 0}; // S_PARM clamps to at least this rate

    // Negotiated state.
    uint32_t pixelFormat = 0, width = 0, height = 0;
    std::pair<uint32_t, uint32_t> interval{1, 30};
    std::vector<std::pair<uint32_t, uint32_t>> requestedIntervals; // every S_PARM

    // Streaming state.
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    std::deque<FakeFrame> pending;
    bool streaming = false;
    bool unplugged = false;
    Unplug unplugHow = Unplug::DequeueENODEV;
    int dequeuedFrames = 0;
};

class FakeV4l2Io final : public V4l2Io {
public:
    FakeNode &addNode(const std::string &path);
    FakeNode &node(const std::string &path);

    // Changes node state under the fake's lock.
    template <typename F>
    void withNode(const std::string &path, F &&f)
    {
        std::lock_guard lock(m_mutex);
        f(m_nodes.at(path));
    }

    void pushFrames(const std::string &path, std::vector<FakeFrame> frames);
    void unplug(const std::string &path, Unplug how);
    // Waits until the node has handed out `count` frames in total.
    bool waitDequeued(const std::string &path, int count, std::chrono::milliseconds timeout);

    // Waits until every pushed frame was taken and every buffer is queued again, i.e. the
    // capture side has finished with all frames so far.
    bool waitIdle(const std::string &path, std::chrono::milliseconds timeout);

    int openFdCount() const;
    size_t mappedCount() const;

    int open(const std::string &path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    int mmap(int fd, size_t length, off_t offset, void **address) override;
    int munmap(void *address, size_t length) override;
    int poll(pollfd *fds, size_t count, int timeoutMs) override;

private:
    int ioctlLocked(FakeNode &node, unsigned long request, void *arg);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, FakeNode> m_nodes;
    std::map<int, std::string> m_fds;
    std::map<void *, size_t> m_mapped;
    int m_nextFd = 1000;
};

} // namespace lumavue::test
