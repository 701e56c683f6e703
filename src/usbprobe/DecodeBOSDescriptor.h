#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

// The binary device object store of a SuperSpeed device. Given the 5-byte header, it reads the
// whole store and shows its length, raw bytes and each device capability.
class DecodeBOSDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> header, BusProbeDevice &device, UsbDeviceInterface *deviceInterface);
    // The capabilities of a whole store already read (header first).
    static void decodeCapabilities(std::span<const uint8_t> bos, BusProbeDevice &device);
};

} // namespace lumavue
