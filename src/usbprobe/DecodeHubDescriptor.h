#pragma once

// The hub class descriptor of a USB 2.0 hub (type 0x29) or a SuperSpeed hub (type 0x2A), shown
// as a section of the device.

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;

class DecodeHubDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device);
};

} // namespace lumavue
