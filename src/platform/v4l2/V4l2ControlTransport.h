#pragma once

// UVC control requests answered through the V4L2 control API of the capture node that uvcvideo
// made for the camera, so that camera control works under the normal driver, without root and
// without detaching it. Each camera-terminal and processing-unit selector maps to the control
// the driver exposes for it; values are translated where the driver's form differs (the
// auto-exposure mode bitmap against the driver's menu) and answered with the UVC field widths,
// so the controller sees what the wire would carry.

#include "camera/UVCControlTransport.h"

#include <chrono>
#include <memory>
#include <string>

namespace lumavue {

class V4l2Io;

struct UvcUnitAddresses {
    int cameraTerminalID = -1;   // -1 when the descriptors list none
    int processingUnitID = -1;
    uint8_t interfaceNumber = 0; // the video-control interface
};

class V4l2ControlTransport final : public UVCControlTransport
{
public:
    // About the time a USB control request may take before the window would seem to hang.
    static constexpr std::chrono::milliseconds kRequestTimeout{1000};

    // Opens `devicePath` (null, with a log line, when that fails or takes too long).
    static std::unique_ptr<V4l2ControlTransport> open(std::shared_ptr<V4l2Io> io, const std::string &devicePath,
                                                      UvcUnitAddresses units,
                                                      std::chrono::milliseconds timeout = kRequestTimeout);
    ~V4l2ControlTransport() override;

    uint8_t interfaceNumber() const override { return m_units.interfaceNumber; }
    int controlRequest(const UVCControlRequest &request, std::span<uint8_t> data) override;

private:
    struct Worker;
    V4l2ControlTransport(std::shared_ptr<Worker> worker, std::string devicePath, UvcUnitAddresses units,
                         std::chrono::milliseconds timeout);

    std::shared_ptr<Worker> m_worker;
    std::string m_devicePath;
    UvcUnitAddresses m_units;
    std::chrono::milliseconds m_timeout;
};

} // namespace lumavue
