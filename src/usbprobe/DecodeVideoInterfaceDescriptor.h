#pragma once

// Class-specific descriptors of USB Video Class interfaces (UVC 1.0 to 1.5): the video-control
// units and terminals, and the video-streaming headers, formats and frames.

#include <cstdint>
#include <span>
#include <string>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

class DecodeVideoInterfaceDescriptor
{
public:
    // Reads only the descriptor's own bLength bytes; a count that would lead past them ends
    // the listing at the last complete entry.
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, UsbDeviceInterface *deviceInterface);

    // "%8.8x-%4.4x-%4.4x-%4.4x-%12.12llx" of a 16-byte GUID as UVC stores it (the first three
    // groups little-endian, the last eight bytes in order). `bytes` must hold 16 bytes.
    static std::string guidText(std::span<const uint8_t> bytes);
    // An interval in 100 ns units: "0x51615 (  33.333 ms)".
    static std::string frameIntervalText(uint32_t interval);
};

} // namespace lumavue
