/*
 * Reads a whole configuration, or its other-speed counterpart, and shows it with each descriptor
 * it contains. decodeBytes sizes the request from the header, explains a failed read as a
 * property, and otherwise hands the bytes to decodeFullDescriptor. That method shows the
 * configuration's own fields, then walks the descriptors behind them and passes each to
 * DescriptorDecoder. Context travels along the walk in the device's last interface class and
 * current interface number and in the last endpoint type, so descriptors must be visited in order.
 */
#include "usbprobe/DecodeConfigurationDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/SpeedRules.h"
#include "usbprobe/UsbRequests.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lumavue {

void DecodeConfigurationDescriptor::decodeBytes(std::span<const uint8_t> header, BusProbeDevice &device,
                                                UsbDeviceInterface *deviceInterface, uint8_t configNumber,
                                                int currentConfig, bool isOtherSpeedDesc)
{
    const DescriptorBytes h(header);
    const uint8_t type = isOtherSpeedDesc ? usbdesc::OtherSpeedConfiguration : usbdesc::Configuration;
    // wTotalLength sizes the full read. Zero means there is nothing to ask for, so that branch
    // only works out which message explains it.
    const uint16_t totalLength = h.u16(2);
    if (totalLength == 0) {
        std::string text;
        if (h.u8(0) != 0) {
            // The device's own header, claiming an empty configuration.
            text = formatText("Device gave a wTotalLength of 0 when asked for first %zu bytes of descriptor", header.size());
        } else {
            // The probe could not read the header; its second byte says how much it asked for.
            std::array<uint8_t, 8> probe{};
            // Asks again, for 8 bytes, just to tell the cases apart: a repeated error is reported
            // with its status, a zero length as such. Eight bytes are enough to include
            // wTotalLength at offset 2.
            const UsbStatus status = getDescriptor(deviceInterface, type, configNumber, probe);
            if (status != usbstatus::Success)
                text = formatText("Device gave an error %s (0x%x) when asked for first %u bytes of descriptor",
                                  ioReturnName(status), status, unsigned(h.u8(1)));
            else if (DescriptorBytes(probe).u16(2) == 0)
                text = formatText("Device gave a wTotalLength of 0 when asked for first %u bytes of descriptor",
                                  unsigned(h.u8(1)));
            else
                // The device answers now; the earlier, shorter request was the one that failed.
                text = formatText("Device gave an error when asked for first %u bytes of descriptor", unsigned(h.u8(1)));
        }
        device.addProperty("Configuration Descriptor", text, 0);
        return;
    }
    std::vector<uint8_t> bytes(totalLength);
    size_t bytesRead = 0;
    const UsbStatus status = getDescriptor(deviceInterface, type, configNumber, bytes, nullptr, &bytesRead);
    // Gives up only if the read failed and less than the 9-byte configuration descriptor arrived.
    // A failed read that delivered 40 of 64 bytes goes on and is shown as "truncated: 40 of 64
    // bytes".
    if (status != usbstatus::Success && bytesRead < 9) {
        qCDebug(lcUsb, "Configuration %u could not be read: %s (0x%x)", unsigned(configNumber), ioReturnName(status), status);
        device.addProperty(isOtherSpeedDesc ? "Other Speed Configuration Descriptor" : "Configuration Descriptor",
                           formatText("Device gave an error %s (0x%x) when asked for all %u bytes of descriptor",
                                      ioReturnName(status), status, unsigned(totalLength)),
                           0);
        return;
    }
    // What did arrive of a failed read is still shown, marked as cut short.
    bytes.resize(bytesRead);
    decodeFullDescriptor(bytes, device, deviceInterface, currentConfig, isOtherSpeedDesc);
}

void DecodeConfigurationDescriptor::decodeFullDescriptor(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                                         UsbDeviceInterface *deviceInterface, int currentConfig,
                                                         bool isOtherSpeedDesc)
{
    const DescriptorBytes d(bytes);
    // Fields up to offset 8 are read below, so 9 bytes must be present. bLength must also be at
    // least 9 because the walk starts there; a smaller value would begin it inside this
    // descriptor's own fields.
    if (!d.has(0, 9) || d.u8(0) < 9) {
        qCWarning(lcUsb, "Configuration descriptor of %zu bytes (bLength %u) is too short to decode", bytes.size(),
                  unsigned(d.u8(0)));
        device.addProperty(isOtherSpeedDesc ? "Other Speed Configuration Descriptor" : "Configuration Descriptor",
                           formatText("(too short to decode: %zu bytes)", bytes.size()), 0);
        DescriptorDecoder::dump(bytes, device, 1);
        return;
    }
    const uint16_t totalLength = d.u16(2);
    const uint8_t configurationValue = d.u8(5);
    const uint8_t attributes = d.u8(7);
    // Compares bConfigurationValue, not the index used to request the descriptor. As currentConfig
    // is an int, a negative value matches no configuration.
    const bool isCurrent = int(configurationValue) == currentConfig;

    const std::string configString = stringForIndex(d.u8(6), deviceInterface);
    std::string name;
    std::string value;
    // The text "0x00" stands for a configuration without a name string. Only a named one gets the
    // dotted title with the string as its value.
    if (configString != "0x00") {
        name = isOtherSpeedDesc ? "Other Speed Configuration Descriptor: ......................................."
             : isCurrent        ? "Configuration Descriptor (current config): ......................"
                                : "Configuration Descriptor: .......................................";
        value = configString;
    } else {
        name = isOtherSpeedDesc ? "Other Speed Configuration Descriptor"
             : isCurrent        ? "Configuration Descriptor (current config)"
                                : "Configuration Descriptor";
    }
    device.addProperty(name, value, 0);
    std::string lengthText = formatText("%u", unsigned(totalLength));
    if (bytes.size() < totalLength)
        lengthText += formatText(" (truncated: %zu of %u bytes)", bytes.size(), unsigned(totalLength));
    device.addProperty("Length (and contents):", lengthText, 1);
    DescriptorDecoder::dumpRawConfigDescriptor(bytes, device, 2);
    device.addNumberProperty("Number of Interfaces:", d.u8(4), 1, 1, 0);
    device.addNumberProperty("Configuration Value:", configurationValue, 1, 1, 0);
    std::string attributesText = formatText("0x%02X", unsigned(attributes));
    // For example, 0xA0 reads "0xA0 (bus-powered, remote wakeup)" and 0xC0 reads "0xC0
    // (self-powered)".
    attributesText += (attributes & 0x40) ? " (self-powered" : " (bus-powered";
    if (attributes & 0x20)
        attributesText += ", remote wakeup";
    attributesText += ")";
    device.addProperty("Attributes:", attributesText, 1);
    // A value of 50 is 400 mA under SuperSpeed rules and 100 mA otherwise.
    const unsigned maxPower = d.u8(8);
    // bMaxPower counts 8 mA at SuperSpeed and 2 mA below: what matters is the speed the device
    // runs at (a USB 3 device in a USB 2 port runs at high speed), not its bcdUSB.
    const unsigned milliamps = runsUnderSuperSpeedRules(device) ? maxPower * 8 : maxPower * 2;
    device.addProperty("MaxPower:", formatText("%u mA", milliamps), 1);

    // The walk stays inside wTotalLength and inside the bytes actually read.
    const size_t end = std::min<size_t>(totalLength, bytes.size());
    uint8_t lastEndpointType = 0;
    // Class-specific descriptors are read by the interface they follow, in this configuration.
    device.setLastInterfaceClassInfo(BusProbeClass());
    // Reset like the class info, so that descriptors ahead of the first interface do not inherit a
    // number from a configuration decoded earlier.
    device.setCurrentInterfaceNumber(-1);
    // Starts behind the configuration descriptor itself, using its bLength rather than a fixed 9
    // so that a longer one is skipped whole.
    size_t offset = d.u8(0);
    while (offset < end) {
        const uint8_t length = bytes[offset];
        // A zero length would leave the offset where it is and the loop would never end.
        if (length == 0) {
            device.addProperty("Illegal Descriptor:", "Length of 0", 1);
            break;
        }
        // At offset 34 with length 9 and end 40, the property reads "truncated: 6 of 9 bytes at
        // offset 34". Nothing after it can be located, so the walk stops.
        if (offset + length > end) {
            qCWarning(lcUsb, "Descriptor at offset %zu of configuration %u runs past its end (%u bytes, %zu left)", offset,
                      unsigned(configurationValue), unsigned(length), end - offset);
            device.addProperty("Illegal Descriptor:",
                               formatText("(truncated: %zu of %u bytes at offset %zu)", end - offset, unsigned(length), offset),
                               1);
            break;
        }
        const std::span<const uint8_t> descriptor = bytes.subspan(offset, length);
        // A one-byte descriptor has no type byte; 0 matches neither of the types tested here.
        const uint8_t descriptorType = length >= 2 ? descriptor[1] : 0;
        // Set before the decoder is called, so the interface descriptor and those following it are
        // decoded with this interface's class, subtype and protocol. The length check covers the
        // reads up to byte 7.
        if (descriptorType == usbdesc::Interface && length >= 9) {
            device.setLastInterfaceClassInfo(BusProbeClass::withClass(descriptor[5], descriptor[6], descriptor[7]));
            device.setCurrentInterfaceNumber(descriptor[2]);
        }
        DescriptorDecoder::decodeBytes(descriptor, device, deviceInterface, &lastEndpointType, isOtherSpeedDesc, isCurrent);
        // Updated after decoding, so while an endpoint is decoded the variable still holds the
        // type of the one before it. The low two bits of bmAttributes are the transfer type: 0x05
        // gives 1, isochronous.
        if (descriptorType == usbdesc::Endpoint && length >= 4)
            lastEndpointType = descriptor[3] & 3;
        offset += length;
    }
}

} // namespace lumavue
