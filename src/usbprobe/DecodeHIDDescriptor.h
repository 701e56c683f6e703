#pragma once

// Descriptor type 0x21 inside a configuration, whose meaning depends on the interface it
// belongs to: the HID descriptor (with the report descriptor it points to, read from the
// interface and parsed item by item), the DFU functional descriptor and the smart-card (CCID)
// class descriptor.

#include <cstdint>
#include <span>

namespace lumavue {

class BusProbeDevice;
class UsbDeviceInterface;

class DecodeHIDDescriptor
{
public:
    // `isInCurrentConfig`: only the current configuration's interfaces exist on the device, so
    // only their report descriptors can be asked for.
    static void decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, UsbDeviceInterface *deviceInterface,
                            bool isInCurrentConfig);

    // "Parsed Report Descriptor:" at `depth`, then one node per item of `report`, nested by
    // collection.
    static void decodeHIDReport(std::span<const uint8_t> report, BusProbeDevice &device, int depth);
};

} // namespace lumavue
