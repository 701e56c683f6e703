#pragma once

// Picks the decoder for each descriptor met inside a configuration, and the hex dump that every
// decoder falls back on for bytes it does not decode field by field.

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

class DescriptorDecoder
{
public:
    // Decodes the descriptor that starts `bytes` (its bLength bytes, no more). `lastEndpointType`
    // is the transfer type of the last endpoint seen, for a SuperSpeed companion (may be null).
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, UsbDeviceInterface *deviceInterface,
                            const uint8_t *lastEndpointType, bool isOtherSpeedDesc, bool isInCurrentConfig);

    // Dumps bLength bytes, or wTotalLength bytes for a configuration or BOS descriptor (never
    // more than `bytes` holds).
    static void dumpRawDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth);
    static void dumpRawConfigDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth);
    static void dumpRawBOSDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth);
    // Lines of 16 bytes, "0000: 12 01 ..." named "Raw Descriptor (hex)".
    static void dump(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth);
};

} // namespace lumavue
