#pragma once

// An open V4L2 capture node: format selection and mmap streaming on a capture thread of its own.

#include "devices/CaptureDevice.h"
#include "platform/convert/FrameConverter.h"
#include "platform/convert/VideoFramePool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumavue {

class V4l2Io;

class V4l2CaptureDevice final : public CaptureDevice {
public:
    // Opens the node and reads its current format. Null with *error set on failure.
    static std::unique_ptr<V4l2CaptureDevice> open(std::shared_ptr<V4l2Io> io, const std::string &devicePath,
                                                   const std::string &uniqueID, std::string *error);
    ~V4l2CaptureDevice() override;

    std::string uniqueID() const override { return m_uniqueID; }
    std::vector<DeviceFormat> formats() const override { return m_formats; }
    // Sets the size and pixel format, then the preferred frame interval. A driver that adjusts
    // the size or interval is followed (and logged); one that changes the pixel format fails.
    bool setActiveFormat(const DeviceFormat &format, std::string *error) override;
    DeviceFormat activeFormat() const override;

    // Must be called from a thread other than the capture thread. Callbacks must not block on
    // the thread that stops or destroys the device.
    bool startStreaming(FrameCallback onFrame, EndCallback onEnd, std::string *error) override;
    // From the capture thread itself (inside a callback) this only asks the thread to finish.
    void stopStreaming() override;
    void setProblemCallback(ProblemCallback callback) override;
    bool isStreaming() const override { return m_streaming.load(); }

    const std::string &devicePath() const { return m_devicePath; }

    // After this many corrupt frames in a row the camera is reported as failing, once.
    static constexpr int kCorruptRunThreshold = 30;

private:
    struct MappedBuffer {
        void *address = nullptr;
        size_t length = 0;
    };

    V4l2CaptureDevice(std::shared_ptr<V4l2Io> io, std::string devicePath, std::string uniqueID, int fd);

    void readCurrentFormat();
    bool allocateBuffers(std::string *error);
    void releaseBuffers();
    void joinFinishedThread();
    void captureLoop();
    int drainAndDeliver(); // 0 or -errno of a failing dequeue / queue
    int queueBuffer(uint32_t index);
    void noteCorruptFrame(const std::string &why);
    void noteGoodFrame();
    void reportProblem(const std::string &what);

    const std::shared_ptr<V4l2Io> m_io;
    const std::string m_devicePath;
    const std::string m_uniqueID;
    int m_fd = -1;
    int m_wakeFd = -1; // eventfd that interrupts the capture thread's poll
    std::vector<DeviceFormat> m_formats;

    mutable std::mutex m_formatMutex;
    DeviceFormat m_active;
    uint32_t m_bytesPerLine = 0;

    // Owned by the capture thread while streaming, by the controlling thread otherwise.
    std::vector<MappedBuffer> m_buffers;
    FrameConverter m_converter;
    VideoFramePool m_pool;
    FrameCallback m_onFrame;
    EndCallback m_onEnd;
    std::mutex m_problemMutex; // m_onProblem is set on the controlling thread
    ProblemCallback m_onProblem;
    int m_corruptRun = 0;
    bool m_corruptRunReported = false;

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_streaming{false};
};

} // namespace lumavue
