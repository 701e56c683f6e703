#pragma once

// A capture device opened on the virtual microscope. It streams at 30 fps on its own capture
// thread, paced by the steady clock; each frame is produced in its wire format (MJPEG or YUYV)
// and decoded by the shared FrameConverter, exactly as frames of a real camera are.

#include "devices/CaptureDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumavue {

struct VirtualMicroscopeState;

class VirtualCaptureDevice final : public CaptureDevice {
public:
    static constexpr int kFramesPerSecond = 30;
    // Presentation times are in ticks of a 90 kHz clock (3000 ticks per frame), counted from the
    // steady clock's epoch, so they increase across streams too.
    static constexpr int32_t kTimescale = 90000;

    VirtualCaptureDevice(std::shared_ptr<VirtualMicroscopeState> state, uint64_t plugGeneration, std::string uniqueID,
                         std::vector<DeviceFormat> formats);
    ~VirtualCaptureDevice() override;

    std::string uniqueID() const override { return m_uniqueID; }
    std::vector<DeviceFormat> formats() const override { return m_formats; }
    bool setActiveFormat(const DeviceFormat &format, std::string *error) override;
    DeviceFormat activeFormat() const override;

    bool startStreaming(FrameCallback onFrame, EndCallback onEnd, std::string *error) override;
    void stopStreaming() override;
    void setProblemCallback(ProblemCallback callback) override;
    bool isStreaming() const override;

private:
    struct Stream;
    static void run(const std::shared_ptr<Stream> &stream);
    void reapFinishedThread();

    const std::shared_ptr<VirtualMicroscopeState> m_state;
    const uint64_t m_plugGeneration;
    const std::string m_uniqueID;
    const std::vector<DeviceFormat> m_formats;

    mutable std::mutex m_mutex; // guards m_active and m_stream
    DeviceFormat m_active;
    ProblemCallback m_onProblem;
    std::shared_ptr<Stream> m_stream;
    std::thread m_thread;
};

} // namespace lumavue
