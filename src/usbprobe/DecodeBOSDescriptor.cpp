/*
 * Shows a device's BOS store as properties at increasing depth under one heading. decodeBytes
 * takes the total length from the header, reads that many bytes from the device and passes what
 * arrived to decodeCapabilities. That method walks the store descriptor by descriptor and sends
 * device capabilities to decodeCapability, which decodes the types it knows and dumps the rest. It
 * needs no device access, so it also works on a store that was read elsewhere.
 */
#include "usbprobe/DecodeBOSDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DecodeVideoInterfaceDescriptor.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

#include <algorithm>
#include <vector>

namespace lumavue {

namespace {

constexpr uint8_t kDeviceCapability = 0x10;

// Zero is tested first because it is legal under either limit. With the U1 limit of 10, a latency
// of 11 gives "Illegal value of 11"; the same 11 is within the U2 limit of 2047.
std::string exitLatencyText(unsigned latency, unsigned limit)
{
    if (latency == 0)
        return "Zero";
    if (latency <= limit)
        return formatText("Less than %u microseconds", latency);
    return formatText("Illegal value of %u", latency);
}

// Byte 2 selects the layout. Each case shows the type before checking that its fixed fields fit,
// so a short descriptor still appears by name.
void decodeCapability(const DescriptorBytes &d, BusProbeDevice &device)
{
    const unsigned type = d.u8(2);
    switch (type) {
    case 1:
        device.addProperty("Wireless USB:", formatText("%u", type), 2);
        break;
    case 2: {
        device.addProperty("USB 2.0 Extension:", formatText("%u", type), 2);
        if (!d.has(3, 4))
            break;
        const uint32_t attributes = d.u32(3);
        device.addProperty("bmAttributes:", formatText("0x%8.8x", attributes), 3);
        if (attributes & 0x2)
            device.addProperty("", "Bit 1:  Link Power Management supported", 4);
        break;
    }
    case 3: {
        device.addProperty("SuperSpeed USB Device:", formatText("%u", type), 2);
        if (!d.has(3, 7))
            break;
        const unsigned attributes = d.u8(3);
        device.addProperty("bmAttributes:", formatText("0x%8.8x", attributes), 3);
        if (attributes & 0x2)
            device.addProperty("", "Bit 1:  Latency Tolerance Messages supported", 4);
        const unsigned speeds = d.u16(4);
        const std::string speedsText = formatText("0x%4.4x", speeds);
        device.addProperty("wSpeedsSupported:", speedsText, 3);
        static const char *const speedNames[] = {"Bit 0:  Low Speed supported", "Bit 1:  Full Speed supported",
                                                 "Bit 2:  High Speed supported", "Bit 3:  Super Speed (5Gbps) supported"};
        // One line per set bit: 0x000E lists full, high and super speed. Bits above 3 show only in
        // the hex value.
        for (unsigned bit = 0; bit < 4; ++bit)
            if (speeds & (1u << bit))
                device.addProperty("", speedNames[bit], 4);
        const unsigned functionality = d.u8(6);
        static const char *const functionalityFormats[] = {"0x%4.4x:  Low Speed and above", "0x%4.4x:  Full Speed and above",
                                                           "0x%4.4x:  High Speed and above", "0x%4.4x:  Super Speed Only"};
        std::string functionalityText = speedsText;
        // Searches from the top and stops at the highest set bit, so 0x02 gives "0x0002:  Full
        // Speed and above".
        for (int bit = 3; bit >= 0; --bit) {
            if (functionality & (1u << bit)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                // The format comes from a table, hence the silenced warning. Each entry must keep
                // exactly one conversion that takes an unsigned value.
                functionalityText = formatText(functionalityFormats[bit], functionality);
#pragma GCC diagnostic pop
                break;
            }
        }
        device.addProperty("bFunctionalitySupport:", functionalityText, 3);
        device.addProperty("bU1ExitLat:", exitLatencyText(d.u8(7), 10), 3);
        device.addProperty("wU2ExitLat:", exitLatencyText(d.u16(8), 2047), 3);
        break;
    }
    case 4:
        // The 16 ID bytes start at offset 4, so the descriptor must be at least 20 bytes long.
        if (d.has(4, 16))
            device.addProperty("ContainerID:", DecodeVideoInterfaceDescriptor::guidText(d.span().subspan(4, 16)), 2);
        else
            device.addProperty("ContainerID:", "(descriptor too short)", 2);
        break;
    default:
        device.addProperty("Device Capability:", formatText("%u", type), 2);
        DescriptorDecoder::dump(d.span(), device, 3);
        break;
    }
}

} // namespace

void DecodeBOSDescriptor::decodeBytes(std::span<const uint8_t> header, BusProbeDevice &device,
                                      UsbDeviceInterface *deviceInterface)
{
    const DescriptorBytes h(header);
    device.addProperty("BOS Descriptor", "", 0);
    const uint16_t totalLength = h.u16(2);
    // With no length there is nothing to request, and only the heading remains.
    if (totalLength == 0)
        return;
    std::vector<uint8_t> bytes(totalLength);
    size_t bytesRead = 0;
    const UsbStatus status = getDescriptor(deviceInterface, usbdesc::Bos, 0, bytes, nullptr, &bytesRead);
    if (status != usbstatus::Success) {
        qCWarning(lcUsb, "Failed to get full BOS descriptor: 0x%x", status);
        return;
    }
    // Drops the unfilled tail after a short read. Left in, its zero bytes would be walked as a
    // descriptor of length 0.
    bytes.resize(bytesRead);
    decodeCapabilities(bytes, device);
}

void DecodeBOSDescriptor::decodeCapabilities(std::span<const uint8_t> bos, BusProbeDevice &device)
{
    const DescriptorBytes d(bos);
    const size_t totalLength = d.u16(2);
    device.addProperty("Length (and contents):", formatText("%u", unsigned(totalLength)), 1);
    DescriptorDecoder::dumpRawBOSDescriptor(bos, device, 2);
    if (!d.has(4))
        return;
    device.addProperty("Number of Capability Descriptors:", formatText("%u", unsigned(d.u8(4))), 1);
    // The walk trusts neither length alone: it stops at the claimed total or at the bytes held,
    // whichever comes first.
    const size_t end = std::min(totalLength, bos.size());
    // Capabilities start after the header, at offset 5 for a 5-byte one. The minimum of 2 keeps a
    // header length of 0 from starting the walk on the header's own first byte.
    size_t offset = std::max<size_t>(d.u8(0), 2);
    while (offset + 2 < end) {
        const size_t length = bos[offset];
        // A zero length would never advance the offset, so the loop would not end.
        if (length == 0) {
            device.addProperty("Illegal Descriptor:", "Length of 0", 1);
            break;
        }
        // With end 42, offset 22 and length 30, the property reads "20 of 30 bytes" and the walk
        // stops.
        if (offset + length > end) {
            device.addProperty("Capability cut short:", formatText("%zu of %zu bytes", end - offset, length), 1);
            break;
        }
        const std::span<const uint8_t> capability = bos.subspan(offset, length);
        if (capability[1] == kDeviceCapability && length >= 3)
            decodeCapability(DescriptorBytes(capability), device);
        else
            DescriptorDecoder::dump(capability, device, 1);
        offset += length;
    }
}

} // namespace lumavue
