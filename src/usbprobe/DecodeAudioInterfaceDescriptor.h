#pragma once

// Class-specific descriptors of audio interfaces: the control interface's header, terminals,
// units and clocks, the streaming interface's general and format descriptors, and the
// streaming endpoint. Interfaces of protocol 0x20 and above follow Audio Device Class 2.0,
// the others 1.0.

#include <cstdint>
#include <span>
#include <string>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

class DecodeAudioInterfaceDescriptor
{
public:
    // Reads only the descriptor's own bLength bytes. `deviceInterface` (may be null) reads the
    // string descriptors that terminals and units name.
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                            UsbDeviceInterface *deviceInterface = nullptr);

    // The USB Audio Terminal Types name of `type`, or nothing for a value they do not list.
    static const char *terminalTypeName(uint16_t type);
};

} // namespace lumavue
