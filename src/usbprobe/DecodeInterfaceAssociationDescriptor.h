#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

// An interface association: the interfaces that form one function (a camera's control and
// streaming interfaces, for example).
class DecodeInterfaceAssociationDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, UsbDeviceInterface *deviceInterface);
};

} // namespace lumavue
