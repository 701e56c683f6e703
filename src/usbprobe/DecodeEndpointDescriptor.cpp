/*
 * Turns endpoint descriptors and their SuperSpeed companions into readable properties, with values
 * that break the USB limits spelled out as illegal instead of being dropped. The endpoint decoder
 * first settles which speed rules apply, because the same packet size or interval byte means
 * different things at full, high and SuperSpeed. Small text helpers then build the name,
 * attributes, packet size and interval from those flags. The companion decoder keeps no link to
 * the endpoint before it, so its caller has to pass that endpoint's transfer type.
 */
#include "usbprobe/DecodeEndpointDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/SpeedRules.h"
#include "usbprobe/UsbDeviceInterface.h"

namespace lumavue {

namespace {

// Transfer types as they stand in the low two bits of bmAttributes. Compare them only with a value
// masked by 3, since the upper bits carry other settings.
constexpr uint8_t kControl = 0;
constexpr uint8_t kIsochronous = 1;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;

std::string endpointName(uint8_t address, uint8_t type)
{
    // Bit 7 of the address is the direction, so 0x81 is endpoint 1 IN and 0x01 is endpoint 1 OUT.
    // Control endpoints work both ways and get a name without a direction.
    const bool in = address & 0x80;
    switch (type) {
    case kControl:
        return formatText("Endpoint 0x%02X - Control Endpoint", unsigned(address));
    case kIsochronous:
        return formatText(in ? "Endpoint 0x%02X - Isochronous Input" : "Endpoint 0x%02X - Isochronous Output", unsigned(address));
    case kBulk:
        return formatText(in ? "Endpoint 0x%02X - Bulk Input" : "Endpoint 0x%02X - Bulk Output", unsigned(address));
    // With a type masked to two bits, only interrupt is left for the default branch.
    default:
        return formatText(in ? "Endpoint 0x%02X - Interrupt Input" : "Endpoint 0x%02X - Interrupt Output", unsigned(address));
    }
}

// Opens a parenthesis in each case and closes it once at the end, so a new case must add its own
// opening one. The lookup tables have four entries to match the two-bit masks, which keeps each
// index in range.
std::string attributesText(uint8_t attributes, bool superSpeedRules)
{
    std::string text = formatText("0x%02X", unsigned(attributes));
    switch (attributes & 3) {
    case kControl:
        text += "  (Control";
        break;
    case kBulk:
        text += "  (Bulk";
        break;
    case kInterrupt:
        text += "  (Interrupt";
        // Bits 5..4 name a usage for interrupt endpoints only under SuperSpeed rules. Attributes
        // 0x13 then give (0x13 >> 4) & 3 = 1, " notification"; at lower speeds these bits show up
        // only in the hex value.
        if (superSpeedRules) {
            static const char *const usage[] = {" periodic", " notification", " reserved", " reserved"};
            text += usage[(attributes >> 4) & 3];
        }
        break;
    // Isochronous endpoints use bits 3..2 for synchronization and bits 5..4 for usage. Attributes
    // 0x05 select sync entry 1 and usage entry 0, which reads "Isochronous asynchronous data
    // endpoint".
    default: {
        static const char *const sync[] = {" no synchronization", " asynchronous", " adaptive", " synchronous"};
        static const char *const usage[] = {" data endpoint", " feedback endpoint", " implicit feedback data endpoint",
                                            " (error:  bit 5 is Reserved)"};
        text += "  (Isochronous";
        text += sync[(attributes >> 2) & 3];
        text += usage[(attributes >> 4) & 3];
        break;
    }
    }
    text += ")";
    return text;
}

// Returns either the size or a message naming the broken limit. The SuperSpeed test comes first
// and returns on every path, so the high-speed bit layout is never applied to a SuperSpeed value.
std::string maxPacketSizeText(uint16_t w, uint8_t type, bool highSpeedRules, bool superSpeedRules)
{
    if (superSpeedRules) {
        if (type == kControl && w != 512)
            return formatText("0x%x: Illegal value for wMaxPacketSize for a SuperSpeed Control endpoint (has to be 512)", unsigned(w));
        if (type == kIsochronous && w > 1024)
            return formatText("0x%x: Illegal value for wMaxPacketSize for a SuperSpeed Isochronous endpoint (has to be between 0 and 1024)", unsigned(w));
        if (type == kBulk && w != 1024)
            return formatText("0x%x: Illegal value for wMaxPacketSize for a SuperSpeed Bulk endpoint (has to be 1024)", unsigned(w));
        if (type == kInterrupt && (w == 0 || w > 1024))
            return formatText("0x%x: Illegal value for wMaxPacketSize for a SuperSpeed Interrupt endpoint (has to between 1 and 1024)", unsigned(w));
        return formatText("%d", int(w));
    }
    // High-speed periodic endpoints pack two numbers into the field: bits 10..0 hold the packet
    // size and bits 12..11 the extra transactions per microframe. For 0x1400, m is 2 and s is
    // 1024, shown as "1024 x 3". Bulk and control endpoints skip this and print the plain number.
    if (highSpeedRules && (type == kIsochronous || type == kInterrupt)) {
        if (w & 0xE000)
            return formatText("0x%04x: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (bits 15..13 are not 0)", unsigned(w));
        const unsigned m = (w >> 11) & 3;
        const unsigned s = w & 0x7FF;
        if (m == 3)
            return formatText("0x%04x: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (bits 12..10 are 0x11)", unsigned(w));
        if (m == 0 && s > 1024)
            return formatText("0x%04x: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (transfers per microframe == 1, but packetSize > 1024", unsigned(w));
        // The lower bounds follow from the 1024-byte packet limit: two packets of 512 bytes would
        // fit in one transaction, so two need at least 513 each. Likewise three packets of 682
        // make 2046 bytes, which fit in two, so three need at least 683.
        if (m == 1 && (s < 513 || s > 1024))
            return formatText("0x%04x: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (transfers per microframe == 2, but packetSize > 1024 or < 513", unsigned(w));
        if (m == 2 && (s < 683 || s > 1024))
            return formatText("0x%04x: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (transfers per microframe == 2, but packetSize > 1024 or < 683", unsigned(w));
        return formatText("0x%04x  (%d x %d  transactions opportunities per microframe)", unsigned(w), int(s), int(m + 1));
    }
    return formatText("%d", int(w));
}

// Interrupt and isochronous intervals at high speed and above: 2^(bInterval-1) microframes.
std::string microframeIntervalText(unsigned interval)
{
    // Callers must pass 1 to 16, since 0 would wrap the shift count. A microframe lasts 125
    // microseconds: interval 3 gives 4 microframes or 500 microsecs, while interval 4 gives 8, the
    // first value that makes a whole millisecond.
    const unsigned frames = 1u << (interval - 1);
    if (interval >= 4)
        return formatText("%d (%d %s (%d %s) )", int(interval), int(frames), interval == 1 ? "microframe" : "microframes",
                          int(frames / 8), "msecs");
    return formatText("%d (%d %s (%d %s) )", int(interval), int(frames), interval == 1 ? "microframe" : "microframes",
                      int(frames * 125), "microsecs");
}

} // namespace

void DecodeEndpointDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device, bool isOtherSpeedDesc)
{
    const DescriptorBytes d(bytes);
    // Seven bytes reach through bInterval at offset 6, the last field read here.
    if (!d.has(0, 7)) {
        qCWarning(lcUsb, "Endpoint descriptor of %zu bytes is too short to decode", bytes.size());
        DescriptorDecoder::dump(bytes, device, 2);
        return;
    }
    const uint8_t address = d.u8(2);
    const uint8_t attributes = d.u8(3);
    const uint16_t maxPacketSize = d.u16(4);
    const unsigned interval = d.u8(6);
    const uint8_t type = attributes & 3;
    const bool highSpeedRules = runsUnderHighSpeedRules(device, isOtherSpeedDesc);
    // An other-speed configuration describes the device at full or high speed, so SuperSpeed rules
    // are ruled out for it even while the device itself runs at SuperSpeed.
    const bool superSpeedRules = !isOtherSpeedDesc && runsUnderSuperSpeedRules(device);

    // The depth-3 fields belong under this heading, so none are added when the heading is not.
    if (!device.addProperty(endpointName(address, type), "", 2))
        return;
    if (type != kControl)
        device.addProperty("Address:", formatText((address & 0x80) ? "0x%02X  (IN)" : "0x%02X  (OUT)", unsigned(address)), 3);
    device.addProperty("Attributes:", attributesText(attributes, superSpeedRules), 3);
    device.addProperty("Max Packet Size:", maxPacketSizeText(maxPacketSize, type, highSpeedRules, superSpeedRules), 3);

    // At full speed and below the interval counts milliseconds. Isochronous endpoints store it as
    // an exponent, so 4 means 2^3 = 8 ms, while for the other types 4 means 4 ms. The range check
    // also keeps the shift count between 0 and 15.
    if (!highSpeedRules && !superSpeedRules) {
        if (type == kIsochronous) {
            const std::string text = (interval >= 1 && interval <= 16)
                                       ? formatText("%d ms", int(1u << (interval - 1)))
                                       : formatText("Illegal value for bInterval for a full speed isoch endpoint: %d", int(interval));
            device.addProperty("Polling Interval:", text, 3);
        } else {
            device.addProperty("Polling Interval:", formatText("%d ms", int(interval)), 3);
        }
        return;
    }
    if (type == kInterrupt) {
        const std::string text = (interval >= 1 && interval <= 16)
                                   ? microframeIntervalText(interval)
                                   : formatText("%d: Illegal value for bInterval for a hi-speed/SuperSpeed Interrupt endpoint", int(interval));
        device.addProperty("Polling Interval:", text, 3);
    } else if (type == kIsochronous) {
        const std::string text = (interval >= 1 && interval <= 16)
                                   ? microframeIntervalText(interval)
                                   : formatText("Illegal value for bInterval for a hi-speed/SuperSpeed isoch endpoint: %d", int(interval));
        device.addProperty("Polling Interval:", text, 3);
    } else if (highSpeedRules) {
        // For high-speed bulk and control endpoints the byte is a NAK rate and not a polling
        // period, with 0 meaning that the endpoint never NAKs.
        const std::string text = interval == 0 ? formatText("%d ( Endpoint never NAKs)", 0)
                                               : formatText("%d ( At most 1 NAK every %d microframe(s) )", int(interval), int(interval));
        device.addProperty("Polling Interval:", text, 3);
    }
    // Control and bulk endpoints under SuperSpeed rules alone have no polling interval.
}

void DecodeEndpointDescriptor::decodeBytesCompanion(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                                    uint8_t endpointType)
{
    // Companions belong to SuperSpeed configurations (USB 3.0 on; 3.1 and 3.2 carry them
    // unchanged). A device running slower gives none; one that does anyway is shown raw.
    if (!runsUnderSuperSpeedRules(device)) {
        DescriptorDecoder::dump(bytes, device, 3);
        return;
    }
    const DescriptorBytes d(bytes);
    if (!d.has(0, 6)) {
        qCWarning(lcUsb, "SuperSpeed endpoint companion of %zu bytes is too short to decode", bytes.size());
        DescriptorDecoder::dump(bytes, device, 3);
        return;
    }
    const unsigned maxBurst = d.u8(2);
    const unsigned attributes = d.u8(3);
    if (!device.addProperty("SuperSpeed Endpoint Companion", "", 3))
        return;
    // The field holds the burst size minus one, so 15 stands for 16 packets, the largest burst.
    device.addProperty("bMaxBurst:", maxBurst > 15 ? formatText("Illegal value of %u", maxBurst) : formatText("%u", maxBurst), 4);
    switch (endpointType & 3) {
    case kControl:
        device.addProperty("bmAttributes:", attributes == 0 ? std::string("0") : formatText("Illegal value of %u control endpoint", attributes), 4);
        break;
    case kBulk:
        // The value is an exponent: 4 gives 1 << 4 = 16 streams. Limiting it to 16 keeps the count
        // at 65536 or less.
        device.addProperty("bmAttributes:",
                           attributes <= 16 ? formatText("%u (%u MaxStreams)", attributes, 1u << attributes)
                                            : formatText("Illegal value of %u for bulk endpoint", attributes),
                           4);
        break;
    // Isochronous and interrupt endpoints share this branch. Both factors are stored minus one, so
    // a burst of 15 with a Mult of 2 gives 16 * 3 = 48 packets. Only these periodic types show
    // wBytesPerInterval.
    default:
        device.addProperty("bmAttributes:",
                           attributes < 3 ? formatText("%u (Mult: %u,  max number of packets: %u)", attributes, attributes,
                                                       (maxBurst + 1) * (attributes + 1))
                                          : formatText("Illegal value of %u for isoch/interrupt endpoint", attributes),
                           4);
        device.addProperty("wBytesPerInterval:", formatText("%u", unsigned(d.u16(4))), 4);
        break;
    }
}

} // namespace lumavue
