#pragma once

// The USB descriptor set of the virtual microscope: a high-speed UVC 1.00 camera with one
// video function (interface association, video control with camera terminal, processing unit
// and output terminal, video streaming with MJPEG and YUYV formats at 30 fps).

#include "platform/virtual/VirtualMicroscopeIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumavue {

class VirtualMicroscopeDescriptors
{
public:
    static constexpr int kBusNumber = 255;
    static constexpr const char *kPortPath = "1";
    static constexpr uint8_t kDeviceAddress = 1;

    static constexpr uint8_t kCameraTerminalID = 1;
    static constexpr uint8_t kProcessingUnitID = 5;
    static constexpr uint8_t kOutputTerminalID = 3;
    static constexpr uint8_t kInterruptEndpoint = 0x83;
    static constexpr uint8_t kStreamingEndpoint = 0x81;
    // 30 fps in 100 ns units.
    static constexpr uint32_t kFrameInterval = 333333;

    struct FrameSize {
        uint16_t width;
        uint16_t height;
    };
    static const std::vector<FrameSize> &mjpegFrameSizes();
    static const std::vector<FrameSize> &yuyvFrameSizes();

    // With the vendor and product IDs of `family`.
    static std::vector<uint8_t> deviceDescriptor(VirtualMicroscopeFamily family = VirtualMicroscopeFamily::Default);
    static std::vector<uint8_t> deviceQualifier();
    // The configuration at high speed, or as it would be at full speed (other-speed
    // configuration, descriptor type 7).
    // Without gain the processing unit does not list it among its controls.
    static std::vector<uint8_t> configurationDescriptor(bool otherSpeed = false, bool withGain = true);
    // Text of string descriptor `index` (1 manufacturer, 2 product, 3 serial number).
    static std::optional<std::string> stringText(uint8_t index);
};

} // namespace lumavue
