#pragma once

// Class-specific (functional) descriptors of communications interfaces: named by subtype,
// their bytes dumped.

#include <cstdint>
#include <span>
#include <string>

namespace lumavue {

class BusProbeDevice;

class DecodeCommClassDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device);
    static std::string functionalDescriptorName(uint8_t subtype);
};

} // namespace lumavue
