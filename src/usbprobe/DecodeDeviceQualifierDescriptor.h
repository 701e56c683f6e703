#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;

// The 10-byte device qualifier: how a high-speed capable device would look at its other speed.
class DecodeDeviceQualifierDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device);
};

} // namespace lumavue
