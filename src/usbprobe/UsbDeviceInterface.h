#pragma once

// The bus the probe reads through. The platform implements it (sysfs and libusb on Linux, the
// virtual microscope, fakes in tests); the decoders only ever see bytes and these calls.

#include "usbprobe/UsbStatus.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumavue {

// A control request on the default pipe. `data` is the buffer (its size is wLength); on return
// `bytesTransferred` says how much of it the device filled (IN) or took (OUT).
struct UsbDeviceRequest {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    std::span<uint8_t> data;
    uint32_t bytesTransferred = 0;
};

// Port status bits of a device.
namespace portbits {
constexpr uint32_t Captive = 1u << 0;
constexpr uint32_t AttachedToRootHub = 1u << 1;
constexpr uint32_t Internal = 1u << 2;
constexpr uint32_t Connected = 1u << 3;
constexpr uint32_t Enabled = 1u << 4;
constexpr uint32_t Suspended = 1u << 5;
constexpr uint32_t InReset = 1u << 6;
constexpr uint32_t Overcurrent = 1u << 7;
constexpr uint32_t TestMode = 1u << 8;
constexpr uint32_t RootHub = 1u << 9;
constexpr uint32_t BuiltInRootHub = 1u << 10;
constexpr uint32_t Remote = 1u << 11;
constexpr uint32_t ExternalPort = 1u << 12;
constexpr uint32_t Thunderbolt = 1u << 13;
} // namespace portbits

// Device speeds as the probe records them.
namespace usbspeed {
constexpr uint8_t Low = 0;
constexpr uint8_t Full = 1;
constexpr uint8_t High = 2;
constexpr uint8_t Super = 3;
} // namespace usbspeed

class UsbDeviceInterface
{
public:
    virtual ~UsbDeviceInterface() = default;

    // The device's product name, or its name in the platform's device registry; empty when
    // neither is known.
    virtual std::string registryName() const = 0;

    virtual UsbStatus getLocationID(uint32_t &locationID) = 0;
    virtual UsbStatus getDeviceSpeed(uint8_t &speed) = 0;
    virtual UsbStatus getDeviceAddress(uint16_t &address) = 0;
    virtual UsbStatus getPortInformation(uint32_t &portBits) = 0;

    virtual UsbStatus getNumberOfConfigurations(uint8_t &count) = 0;
    // The current configuration value (0 when unconfigured).
    virtual UsbStatus getConfiguration(uint8_t &configurationValue) = 0;
    // The whole configuration descriptor at `index` as the platform holds it; the span stays
    // valid while the device interface lives.
    virtual UsbStatus getConfigurationDescriptor(uint8_t index, std::span<const uint8_t> &descriptor) = 0;

    virtual UsbStatus deviceRequest(UsbDeviceRequest &request) = 0;

    // Access for power management: open, suspend (true) or resume (false), close.
    virtual UsbStatus open() = 0;
    virtual UsbStatus suspend(bool suspend) = 0;
    virtual UsbStatus close() = 0;
};

class UsbBus
{
public:
    virtual ~UsbBus() = default;
    // Every USB device on the bus in the platform's order; nothing when enumeration cannot start.
    virtual std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() = 0;
};

} // namespace lumavue
