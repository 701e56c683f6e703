#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;

// Standard endpoint descriptors, checked against the full-, high- and SuperSpeed
// rules of USB 2.0 and USB 3.x, and the SuperSpeed endpoint companion.
class DecodeEndpointDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, bool isOtherSpeedDesc);
    // `endpointType` is bmAttributes & 3 of the endpoint the companion belongs to.
    static void decodeBytesCompanion(std::span<const uint8_t> bytes, BusProbeDevice &device, uint8_t endpointType);
};

} // namespace lumavue
