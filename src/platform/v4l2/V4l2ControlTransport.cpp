/*
 * Answers UVC control requests with V4L2 ioctls. controlRequest checks the address, finds the
 * selector's row in kMappings, translates the value and hands the ioctls as one job to
 * Worker::call, which waits for the worker thread up to a time limit. The file descriptor is
 * opened, used and closed on that thread alone. The first timeout ends the transport's use: later
 * calls are turned away and the destructor leaves the thread behind. Since a job can thus outlive
 * the request that queued it, jobs hold copies or shared pointers, never references to the
 * caller's data.
 */
#include "platform/v4l2/V4l2ControlTransport.h"

#include "core/Log.h"
#include "platform/v4l2/V4l2Io.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace lumavue {

namespace {

// Only ExposureMode changes a value on its way through toUvc and toV4l2; the other three forms
// pass it on as it is.
enum class Form {
    Integer,
    Boolean,
    Menu,         // the driver's menu index is the UVC value (power-line frequency)
    ExposureMode, // UVC bitmap 1 / 2 / 4 / 8 against the driver's menu 1 / 0 / 2 / 3
};

// The key is the pair of cameraTerminal and selector, because the two units number their selectors
// separately: 0x02 is the exposure mode in the camera terminal and brightness in the processing
// unit.
struct Mapping {
    bool cameraTerminal;
    uint8_t selector;
    uint32_t cid;
    uint8_t size; // the UVC field width, which the answers follow
    // Needed only to decode SET_CUR. Answers take the low bytes of the value, which are already
    // its two's complement form.
    bool isSigned;
    Form form;
};

// What uvcvideo exposes for the camera terminal and processing unit controls. Scanning mode,
// roll and the relative pan/tilt and roll controls have no V4L2 control; pan/tilt absolute is
// two controls in V4L2 and one 8-byte field in UVC, which camera control never reads.
constexpr Mapping kMappings[] = {
    {true, 0x02, V4L2_CID_EXPOSURE_AUTO, 1, false, Form::ExposureMode},
    {true, 0x03, V4L2_CID_EXPOSURE_AUTO_PRIORITY, 1, false, Form::Boolean},
    // Both count in 100 us units.
    {true, 0x04, V4L2_CID_EXPOSURE_ABSOLUTE, 4, false, Form::Integer},
    {true, 0x06, V4L2_CID_FOCUS_ABSOLUTE, 2, false, Form::Integer},
    {true, 0x08, V4L2_CID_FOCUS_AUTO, 1, false, Form::Boolean},
    {true, 0x09, V4L2_CID_IRIS_ABSOLUTE, 2, false, Form::Integer},
    {true, 0x0B, V4L2_CID_ZOOM_ABSOLUTE, 2, false, Form::Integer},
    {false, 0x01, V4L2_CID_BACKLIGHT_COMPENSATION, 2, false, Form::Integer},
    {false, 0x02, V4L2_CID_BRIGHTNESS, 2, true, Form::Integer},
    {false, 0x03, V4L2_CID_CONTRAST, 2, false, Form::Integer},
    {false, 0x04, V4L2_CID_GAIN, 2, false, Form::Integer},
    {false, 0x05, V4L2_CID_POWER_LINE_FREQUENCY, 1, false, Form::Menu},
    {false, 0x06, V4L2_CID_HUE, 2, true, Form::Integer},
    {false, 0x07, V4L2_CID_SATURATION, 2, false, Form::Integer},
    {false, 0x08, V4L2_CID_SHARPNESS, 2, false, Form::Integer},
    {false, 0x09, V4L2_CID_GAMMA, 2, false, Form::Integer},
    {false, 0x0A, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2, false, Form::Integer},
    {false, 0x0B, V4L2_CID_AUTO_WHITE_BALANCE, 1, false, Form::Boolean},
    {false, 0x10, V4L2_CID_HUE_AUTO, 1, false, Form::Boolean},
};

// Driver menu index -> UVC auto-exposure mode bit.
constexpr int64_t kExposureModeBits[] = {
    2, // V4L2_EXPOSURE_AUTO
    1, // V4L2_EXPOSURE_MANUAL
    4, // V4L2_EXPOSURE_SHUTTER_PRIORITY
    8, // V4L2_EXPOSURE_APERTURE_PRIORITY
};

// Empty when the driver's menu index has no UVC mode bit; the request then fails instead of
// sending a made-up mode.
std::optional<int64_t> toUvc(const Mapping &m, int64_t v4l2Value)
{
    if (m.form != Form::ExposureMode)
        return v4l2Value;
    // Also keeps the index within the four entries of kExposureModeBits.
    if (v4l2Value < 0 || v4l2Value > 3)
        return std::nullopt;
    return kExposureModeBits[v4l2Value];
}

// The reverse lookup of toUvc. UVC mode 8 becomes menu index 3 and mode 1 becomes index 1; a value
// with several bits, such as 3, matches no entry and gives an empty result.
std::optional<int64_t> toV4l2(const Mapping &m, int64_t uvcValue)
{
    if (m.form != Form::ExposureMode)
        return uvcValue;
    for (int64_t i = 0; i < 4; ++i) {
        if (kExposureModeBits[i] == uvcValue)
            return i;
    }
    return std::nullopt;
}

// Writes `size` bytes without checking, so the caller must have compared data.size() first. A
// brightness of -64 in two bytes becomes C0 FF. The returned size is the byte count that
// controlRequest reports as success.
int answer(std::span<uint8_t> data, int64_t value, uint8_t size)
{
    // Little-endian in the UVC field's width (two's complement for signed fields).
    for (uint8_t i = 0; i < size; ++i)
        data[i] = uint8_t(uint64_t(value) >> (8 * i));
    return size;
}

} // namespace

// Runs the transport's system calls on a thread of its own, so that the caller can give up on
// a camera that does not answer. The thread keeps the device open until its last call returns.
struct V4l2ControlTransport::Worker {
    // Shared by the waiting caller and the worker thread, so a late result still has somewhere to
    // go after the caller gave up. `result` and `done` are accessed under Worker::mutex.
    struct Job {
        std::function<int(V4l2Io &, int &)> call;
        int result = 0;
        bool done = false;
    };

    std::shared_ptr<V4l2Io> io;
    // Touched only by the worker thread, hence not guarded by the mutex. A failed open leaves a
    // negative value here.
    int fd = -1;
    // Guards the queue, both flags and the outcome of every job.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    // Set by the first timeout and never cleared, even if the late call returns after all.
    bool stuck = false;
    std::thread thread;

    // The thread's body. It works with its own shared reference, which keeps the Worker alive
    // after a detach.
    static void run(const std::shared_ptr<Worker> &self)
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(self->mutex);
                self->wake.wait(lock, [&] { return self->stopping || !self->queue.empty(); });
                // Stopping ends the loop only once the queue is empty, so jobs already queued
                // still run.
                if (self->queue.empty())
                    break;
                job = self->queue.front();
                self->queue.pop_front();
            }
            // Runs without the lock. A call that hangs in the kernel would otherwise hold the
            // mutex, and the caller could neither time out nor destroy the transport.
            const int result = job->call(*self->io, self->fd);
            std::lock_guard lock(self->mutex);
            job->result = result;
            job->done = true;
            self->finished.notify_all();
        }
        if (self->fd >= 0)
            self->io->close(self->fd);
    }

    // The call's result, or -ETIMEDOUT when it did not return in time; every later call then
    // fails at once with -ECANCELED.
    int call(std::function<int(V4l2Io &, int &)> fn, std::chrono::milliseconds timeout)
    {
        // The timeout counts from queueing, so it includes the time spent behind an earlier job.
        auto job = std::make_shared<Job>();
        job->call = std::move(fn);
        std::unique_lock lock(mutex);
        if (stuck)
            return -ECANCELED;
        queue.push_back(job);
        wake.notify_one();
        // The predicate ties the wake-up to this very job, as notify_all wakes every waiting
        // caller. A job that finishes just as the time runs out still counts as done.
        if (!finished.wait_for(lock, timeout, [&] { return job->done; })) {
            stuck = true;
            return -ETIMEDOUT;
        }
        return job->result;
    }
};

std::unique_ptr<V4l2ControlTransport> V4l2ControlTransport::open(std::shared_ptr<V4l2Io> io,
                                                                 const std::string &devicePath, UvcUnitAddresses units,
                                                                 std::chrono::milliseconds timeout)
{
    auto worker = std::make_shared<Worker>();
    worker->io = std::move(io);
    worker->thread = std::thread([worker] { Worker::run(worker); });
    // Built before the device is opened, so that on a failure below its destructor joins or
    // detaches the thread; destroying a std::thread that is still joinable would terminate the
    // program.
    std::unique_ptr<V4l2ControlTransport> transport(new V4l2ControlTransport(worker, devicePath, units, timeout));
    // Copied into the job, because after a timeout the open may still be running when the caller's
    // string is gone.
    const std::string path = devicePath;
    const int result = worker->call(
        [path](V4l2Io &io, int &fd) {
            // `fd` is the Worker's own field, so the descriptor stays for later jobs and for the
            // close at the thread's end, even if this open succeeds only after the timeout.
            fd = io.open(path, O_RDWR | O_NONBLOCK);
            return fd < 0 ? fd : 0;
        },
        timeout);
    if (result < 0) {
        qCWarning(lcCamera, "Camera control: cannot open %s: %s", devicePath.c_str(), std::strerror(-result));
        return nullptr;
    }
    return transport;
}

V4l2ControlTransport::V4l2ControlTransport(std::shared_ptr<Worker> worker, std::string devicePath,
                                           UvcUnitAddresses units, std::chrono::milliseconds timeout)
    : m_worker(std::move(worker)), m_devicePath(std::move(devicePath)), m_units(units), m_timeout(timeout)
{
}

V4l2ControlTransport::~V4l2ControlTransport()
{
    // Read together with setting `stopping`, under the lock that must be released before the join,
    // since the thread needs it to leave its loop.
    bool stuck = false;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
        stuck = m_worker->stuck;
    }
    m_worker->wake.notify_one();
    // A call that never returned keeps its thread; it closes the device when the kernel lets go.
    if (stuck)
        m_worker->thread.detach();
    else
        m_worker->thread.join();
}

// Returns the number of bytes written or accepted, or -1 for any failure. It blocks the caller for
// about m_timeout at most.
int V4l2ControlTransport::controlRequest(const UVCControlRequest &request, std::span<uint8_t> data)
{
    if (request.interfaceNumber != m_units.interfaceNumber)
        return -1;
    const bool cameraTerminal = request.unitID == m_units.cameraTerminalID;
    if (!cameraTerminal && request.unitID != m_units.processingUnitID)
        return -1;
    const Mapping *mapping = nullptr;
    for (const Mapping &m : kMappings) {
        if (m.cameraTerminal == cameraTerminal && m.selector == request.selector)
            mapping = &m;
    }
    if (!mapping)
        return -1;
    const Mapping m = *mapping;

    // A timeout is logged once as a warning. The -ECANCELED results that follow it stay silent,
    // and ordinary refusals by the driver go to the debug log.
    auto report = [this](const char *what, int result) {
        if (result == -ETIMEDOUT)
            qCWarning(lcCamera, "Camera control: %s did not answer within %lld ms; its controls are off until it is "
                                "opened again",
                      m_devicePath.c_str(), static_cast<long long>(m_timeout.count()));
        else if (result != -ECANCELED)
            qCDebug(lcCamera, "Camera control: %s on %s failed: %s", what, m_devicePath.c_str(), std::strerror(-result));
    };

    if (request.request == uvcrequest::SetCur) {
        // A write must match the field width exactly, while the reads below accept a larger buffer
        // and fill only its start.
        if (data.size() != m.size)
            return -1;
        uint64_t raw = 0;
        for (size_t i = 0; i < data.size(); ++i)
            raw |= uint64_t(data[i]) << (8 * i);
        int64_t value = int64_t(raw);
        // Sign extension from the field's width. Bytes F6 FF give raw 65526; bit 15 is set, so
        // 65536 is subtracted and the value is -10.
        if (m.isSigned && (raw & (uint64_t(1) << (m.size * 8 - 1))))
            value -= int64_t(1) << (m.size * 8);
        const std::optional<int64_t> v4l2Value = toV4l2(m, value);
        if (!v4l2Value)
            return -1;
        const int32_t v = int32_t(*v4l2Value);
        const int result = m_worker->call(
            [cid = m.cid, v](V4l2Io &io, int &fd) {
                v4l2_ext_control control{};
                control.id = cid;
                control.value = v;
                v4l2_ext_controls list{};
                list.which = V4L2_CTRL_WHICH_CUR_VAL;
                list.count = 1;
                list.controls = &control;
                return io.ioctl(fd, VIDIOC_S_EXT_CTRLS, &list);
            },
            m_timeout);
        if (result < 0) {
            report("VIDIOC_S_EXT_CTRLS", result);
            return -1;
        }
        return int(m.size);
    }

    // GET_INFO answers one byte whatever the control's width. This check is what allows answer()
    // to write without its own.
    const size_t wanted = request.request == uvcrequest::GetInfo ? 1 : m.size;
    if (data.size() < wanted)
        return -1;

    if (request.request == uvcrequest::GetCur) {
        // On the heap and shared with the job: a call that returns after the timeout writes here,
        // where a local variable would no longer exist.
        auto value = std::make_shared<int32_t>(0);
        const int result = m_worker->call(
            [cid = m.cid, value](V4l2Io &io, int &fd) {
                v4l2_ext_control control{};
                control.id = cid;
                v4l2_ext_controls list{};
                list.which = V4L2_CTRL_WHICH_CUR_VAL;
                list.count = 1;
                list.controls = &control;
                const int r = io.ioctl(fd, VIDIOC_G_EXT_CTRLS, &list);
                *value = control.value;
                return r;
            },
            m_timeout);
        if (result < 0) {
            report("VIDIOC_G_EXT_CTRLS", result);
            return -1;
        }
        const std::optional<int64_t> uvc = toUvc(m, *value);
        return uvc ? answer(data, *uvc, m.size) : -1;
    }

    // Everything else is read from the control's description.
    auto query = std::make_shared<v4l2_query_ext_ctrl>();
    auto menuBits = std::make_shared<int64_t>(0);
    // For the exposure mode, GET_RES is the bitmap of supported modes, which takes further ioctls
    // in the same job.
    const bool wantMenu = request.request == uvcrequest::GetRes && m.form == Form::ExposureMode;
    const int result = m_worker->call(
        [cid = m.cid, query, menuBits, wantMenu](V4l2Io &io, int &fd) {
            std::memset(query.get(), 0, sizeof *query);
            query->id = cid;
            const int r = io.ioctl(fd, VIDIOC_QUERY_EXT_CTRL, query.get());
            if (r < 0 || !wantMenu)
                return r;
            // The driver's range is clipped to the four known modes, and an index it skips fails
            // VIDIOC_QUERYMENU and leaves its bit clear. A range of 0 to 3 with only items 1 and 3
            // present gives 1 | 8 = 9.
            for (int64_t i = std::max<int64_t>(0, query->minimum); i <= std::min<int64_t>(3, query->maximum); ++i) {
                v4l2_querymenu item{};
                item.id = cid;
                item.index = uint32_t(i);
                if (io.ioctl(fd, VIDIOC_QUERYMENU, &item) >= 0)
                    *menuBits |= kExposureModeBits[i];
            }
            return r;
        },
        m_timeout);
    if (result < 0) {
        report("VIDIOC_QUERY_EXT_CTRL", result);
        return -1;
    }
    if (query->flags & V4L2_CTRL_FLAG_DISABLED)
        return -1;

    switch (request.request) {
    case uvcrequest::GetInfo: {
        uint8_t info = 0;
        if (!(query->flags & V4L2_CTRL_FLAG_WRITE_ONLY))
            info |= uvcinfo::SupportsGet;
        if (!(query->flags & V4L2_CTRL_FLAG_READ_ONLY))
            info |= uvcinfo::SupportsSet;
        // Inactive means that another control, such as an automatic mode, currently overrides this
        // one; it still exists and is still answered.
        if (query->flags & V4L2_CTRL_FLAG_INACTIVE)
            info |= uvcinfo::DisabledByAutoMode;
        if (query->flags & V4L2_CTRL_FLAG_VOLATILE)
            info |= uvcinfo::AutoUpdate;
        return answer(data, info, 1);
    }
    case uvcrequest::GetDef: {
        const std::optional<int64_t> uvc = toUvc(m, query->default_value);
        return uvc ? answer(data, *uvc, m.size) : -1;
    }
    case uvcrequest::GetMin:
    case uvcrequest::GetMax:
        // The auto-exposure mode has no range in UVC, only its bitmap of modes (GET_RES).
        if (m.form == Form::ExposureMode)
            return -1;
        // The 64-bit limits are cut to the field's width, which keeps negative minimums intact for
        // signed controls.
        return answer(data, request.request == uvcrequest::GetMin ? query->minimum : query->maximum, m.size);
    case uvcrequest::GetRes:
        return answer(data, wantMenu ? *menuBits : int64_t(query->step), m.size);
    default:
        return -1;
    }
}

} // namespace lumavue
