#pragma once

// The capture devices of a Linux system: V4L2 video capture nodes found through sysfs.

#include "devices/CaptureDevice.h"

#include <memory>
#include <string>

namespace lumavue {

class V4l2Io;

class V4l2DeviceProvider final : public CaptureDeviceProvider {
public:
    explicit V4l2DeviceProvider(std::shared_ptr<V4l2Io> io = nullptr, std::string sysRoot = "/sys",
                                std::string devRoot = "/dev");

    // Capture nodes in node-number order; one entry per USB camera.
    std::vector<CaptureDeviceDescription> devices() override;
    std::unique_ptr<CaptureDevice> openDevice(const std::string &uniqueID, std::string *error) override;

private:
    std::shared_ptr<V4l2Io> m_io;
    std::string m_sysRoot;
    std::string m_devRoot;
};

} // namespace lumavue
