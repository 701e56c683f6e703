/*
 * Turns one descriptor of a configuration into rows on the device, either through a specialised
 * decoder or as hex. The span is first cut to the descriptor's own length, then the type byte
 * picks a decoder, and only types left over are chosen by interface class. That class and the dump
 * depth come from state kept in the device, so descriptors must be passed in the order the
 * configuration holds them. The raw dump entry points differ only in how they find the length, and
 * share one row formatter.
 */
#include "usbprobe/DescriptorDecoder.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DecodeAudioInterfaceDescriptor.h"
#include "usbprobe/DecodeCommClassDescriptor.h"
#include "usbprobe/DecodeDeviceQualifierDescriptor.h"
#include "usbprobe/DecodeEndpointDescriptor.h"
#include "usbprobe/DecodeHIDDescriptor.h"
#include "usbprobe/DecodeHubDescriptor.h"
#include "usbprobe/DecodeInterfaceAssociationDescriptor.h"
#include "usbprobe/DecodeInterfaceDescriptor.h"
#include "usbprobe/DecodeMassStorageDescriptor.h"
#include "usbprobe/DecodeVideoInterfaceDescriptor.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

#include <algorithm>

namespace lumavue {

void DescriptorDecoder::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                    UsbDeviceInterface *deviceInterface, const uint8_t *lastEndpointType,
                                    bool isOtherSpeedDesc, bool isInCurrentConfig)
{
    // With bLength 9 in a 40-byte span, 9 bytes remain; a bLength beyond the span keeps the whole
    // span.
    bytes = ownBytes(bytes);
    // A bLength of 0 or 1, or an empty span, leaves no type byte, so bytes[1] below must not be
    // read.
    if (bytes.size() < 2) {
        dump(bytes, device, 1);
        return;
    }
    switch (bytes[1]) {
    case usbdesc::Interface:
        DecodeInterfaceDescriptor::decodeBytes(bytes, device, deviceInterface);
        return;
    case usbdesc::Endpoint:
        DecodeEndpointDescriptor::decodeBytes(bytes, device, isOtherSpeedDesc);
        return;
    case usbdesc::DeviceQualifier:
        DecodeDeviceQualifierDescriptor::decodeBytes(bytes, device);
        return;
    case usbdesc::InterfaceAssociation:
        DecodeInterfaceAssociationDescriptor::decodeBytes(bytes, device, deviceInterface);
        return;
    case usbdesc::SuperSpeedEndpointCompanion:
        // Without a preceding endpoint the type passed is 0, the USB code for a control endpoint.
        DecodeEndpointDescriptor::decodeBytesCompanion(bytes, device, lastEndpointType ? *lastEndpointType : 0);
        return;
    default:
        break;
    }
    // HID and hub types are matched before the class switch, so they are recognised whatever the
    // last interface's class is.
    if (bytes[1] == usbdesc::Hid) {
        DecodeHIDDescriptor::decodeBytes(bytes, device, deviceInterface, isInCurrentConfig);
        return;
    }
    if (bytes[1] == usbdesc::Hub || bytes[1] == usbdesc::SuperSpeedHub) {
        DecodeHubDescriptor::decodeBytes(bytes, device);
        return;
    }
    // Class-specific type codes are reused between classes (0x24 occurs in audio, communications
    // and video), so the type byte alone cannot choose here.
    switch (device.lastInterfaceClassInfo().classNum()) {
    case 1:
        DecodeAudioInterfaceDescriptor::decodeBytes(bytes, device, deviceInterface);
        return;
    case 2:
        DecodeCommClassDescriptor::decodeBytes(bytes, device);
        return;
    case 8:
        DecodeMassStorageDescriptor::decodeBytes(bytes, device);
        return;
    case 14:
        DecodeVideoInterfaceDescriptor::decodeBytes(bytes, device, deviceInterface);
        return;
    default:
        // Under the interface it belongs to, so that the endpoints after it stay there too;
        // before any interface, as a node of the configuration.
        dumpRawDescriptor(bytes, device, device.currentInterfaceNumber() >= 0 ? 2 : 1);
        return;
    }
}

void DescriptorDecoder::dumpRawDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth)
{
    dump(ownBytes(bytes), device, depth);
}

// Reads the little-endian total length at offset 2: 09 02 20 00 gives 32 bytes. With fewer than 4
// bytes there is no such field and the span is kept whole.
static std::span<const uint8_t> totalLengthBytes(std::span<const uint8_t> bytes)
{
    const DescriptorBytes d(bytes);
    if (!d.has(2, 2))
        return bytes;
    return bytes.first(std::min<size_t>(d.u16(2), bytes.size()));
}

// bLength covers only the configuration header, so the total length is used to include the
// interfaces and endpoints behind it.
void DescriptorDecoder::dumpRawConfigDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth)
{
    dump(totalLengthBytes(bytes), device, depth);
}

void DescriptorDecoder::dumpRawBOSDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth)
{
    dump(totalLengthBytes(bytes), device, depth);
}

void DescriptorDecoder::dump(std::span<const uint8_t> bytes, BusProbeDevice &device, int depth)
{
    std::string line = "0000: ";
    int bytesInLine = 0;
    int linesAdded = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        line += formatText("%02X ", unsigned(bytes[i]));
        // An extra space after the eighth byte splits a full row into two halves.
        if ((i + 1) % 8 == 0)
            line += ' ';
        if (++bytesInLine == 16) {
            device.addProperty("Raw Descriptor (hex) ", line, depth);
            ++linesAdded;
            // i + 1 is the offset of the next byte, so the row after the first starts with "0010:
            // ".
            line = formatText("%4.4x: ", unsigned(i + 1));
            bytesInLine = 0;
        }
    }
    // A single short row has the name without a trailing space; 20 bytes give two rows, both named
    // with it. Code that compares names must allow for both.
    if (bytesInLine > 0)
        device.addProperty(linesAdded == 0 ? "Raw Descriptor (hex)" : "Raw Descriptor (hex) ", line, depth);
    else
        device.addProperty("Unknown Descriptor", line, depth);
}

} // namespace lumavue
