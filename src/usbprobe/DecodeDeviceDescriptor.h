#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

// The 18-byte device descriptor: a "Device Descriptor" section, the device's identity in the
// record, and the device description.
class DecodeDeviceDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, UsbDeviceInterface *deviceInterface,
                            bool wasSuspended);
};

} // namespace lumavue
