#pragma once

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

// A configuration (or other-speed configuration) descriptor with everything inside it.
class DecodeConfigurationDescriptor
{
public:
    // `header` holds the first 4 bytes as the probe read them; a wTotalLength of 0 there means
    // the probe could not read them (its second byte then says how many bytes were asked for).
    // The whole descriptor is read from the device.
    static void decodeBytes(std::span<const uint8_t> header, BusProbeDevice &device, UsbDeviceInterface *deviceInterface,
                            uint8_t configNumber, int currentConfig, bool isOtherSpeedDesc);

    // Decodes a whole configuration already read: the configuration node, its fields and raw
    // dump, and every descriptor inside it up to wTotalLength or the end of `bytes`.
    static void decodeFullDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                     UsbDeviceInterface *deviceInterface, int currentConfig, bool isOtherSpeedDesc);
};

} // namespace lumavue
