#pragma once

// Class-specific descriptors of mass-storage interfaces: the pipe usage descriptor that a USB
// Attached SCSI interface puts after each of its endpoints.

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;

class DecodeMassStorageDescriptor
{
public:
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device);
};

} // namespace lumavue
