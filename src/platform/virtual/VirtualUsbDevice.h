#pragma once

// The virtual microscope as a device on the USB bus, answering requests from its descriptor set.
// It sits on bus 255 so that its location ID never collides with a real device.

#include "platform/virtual/VirtualMicroscopeIdentity.h"
#include "usbprobe/UsbDeviceInterface.h"

#include <vector>

namespace lumavue {

class VirtualUsbDevice : public UsbDeviceInterface
{
public:
    // With the vendor and product IDs of `family`; without gain the processing unit's
    // descriptor does not offer it either.
    explicit VirtualUsbDevice(VirtualMicroscopeFamily family = VirtualMicroscopeFamily::Default, bool cameraHasGain = true);

    std::string registryName() const override;
    UsbStatus getLocationID(uint32_t &locationID) override;
    UsbStatus getDeviceSpeed(uint8_t &speed) override;
    UsbStatus getDeviceAddress(uint16_t &address) override;
    UsbStatus getPortInformation(uint32_t &portBits) override;
    UsbStatus getNumberOfConfigurations(uint8_t &count) override;
    UsbStatus getConfiguration(uint8_t &configurationValue) override;
    UsbStatus getConfigurationDescriptor(uint8_t index, std::span<const uint8_t> &descriptor) override;
    UsbStatus deviceRequest(UsbDeviceRequest &request) override;
    UsbStatus open() override;
    UsbStatus suspend(bool suspend) override;
    UsbStatus close() override;

private:
    std::vector<uint8_t> m_device;
    std::vector<uint8_t> m_qualifier;
    std::vector<uint8_t> m_configuration;
    std::vector<uint8_t> m_otherSpeedConfiguration;
};

} // namespace lumavue
