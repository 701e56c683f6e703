#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

// A standard interface descriptor: an "Interface #n - Class/Subclass" node inside a configuration.
class DecodeInterfaceDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, UsbDeviceInterface *deviceInterface);
};

} // namespace lumavue
