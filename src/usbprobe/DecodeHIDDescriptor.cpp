/*
 * Decodes the class-specific descriptor that follows an interface as HID, DFU or CCID, chosen by
 * the class of the interface last recorded on the device. The interface descriptor must therefore
 * have been handled first. For HID interfaces in the current configuration it also fetches each
 * listed report descriptor from the device, dumps it, and walks its items into an indented tree.
 * The walk carries a nesting level and the current usage page from one item to the next, so items
 * have to be taken in order.
 */
#include "usbprobe/DecodeHIDDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/HidUsageTables.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

#include <vector>

namespace lumavue {

namespace {

// Class and subclass numbers of the owning interface, used to pick a decoder.
constexpr uint8_t kClassHid = 0x03;
constexpr uint8_t kClassSmartCard = 0x0B;
constexpr uint8_t kClassApplicationSpecific = 0xFE;
constexpr uint8_t kSubclassFirmwareUpdate = 1;

// Descriptor types that may appear in the list inside a HID descriptor. The report type is also
// the one requested from the device.
constexpr uint8_t kHidDescriptor = 0x21;
constexpr uint8_t kReportDescriptor = 0x22;
constexpr uint8_t kPhysicalDescriptor = 0x23;

// Collections nest a few levels in real devices; a hostile descriptor could nest thousands,
// and every level costs a walk down the tree for each node added.
constexpr int kMaxNestingLevel = 32;

void decodeDfu(const DescriptorBytes &d, BusProbeDevice &device)
{
    device.addProperty("DFU Functional Descriptor", "", 2);
    // Each part is shown only as far as the bytes go: without attributes there is a raw dump, and
    // the two 16-bit fields are each tested on their own, so a descriptor cut off early still
    // gives what it has.
    if (!d.has(2)) {
        DescriptorDecoder::dump(d.span(), device, 3);
        return;
    }
    // Bits 0 to 2 are spelled out and the rest are printed as reserved. For 0x0B the text says
    // Download, Upload and Not Manifestation Tolerant, with reserved bits 0x08.
    const unsigned attributes = d.u8(2);
    device.addProperty("bmAttributes:",
                       formatText("0x%02x (%sDownload, %sUpload, %sManifestation Tolerant, Reserved bits: 0x%02x)",
                                  attributes, (attributes & 1) ? "" : "No ", (attributes & 2) ? "" : "No ",
                                  (attributes & 4) ? "" : "Not ", attributes & ~7u),
                       3);
    if (d.has(3, 2))
        device.addProperty("wDetachTimeout:", formatText("%d ms", int(d.u16(3))), 3);
    if (d.has(5, 2))
        device.addProperty("wTransferSize:", formatText("%d bytes", int(d.u16(5))), 3);
}

void decodeCcid(const DescriptorBytes &d, BusProbeDevice &device)
{
    device.addProperty("CCID Descriptor", "", 2);
    // The dump comes before the fields, so the bytes are visible even where the table below stops
    // early.
    DescriptorDecoder::dump(d.span(), device, 3);
    // Field layout of the CCID class descriptor: offset, size, name, format.
    struct Field {
        size_t offset;
        size_t size;
        const char *name;
        const char *format;
    };
    // Rows are in ascending offset order, which the early stop in the loop relies on. A size must
    // be 1, 2 or 4, because any size other than 1 or 2 is read as four bytes.
    static const Field fields[] = {
        {2, 2, "bcdCCID:", "%04x"},
        {4, 1, "bMaxSlotIndex:", "%d"},
        {5, 1, "bVoltageSupport:", "%d"},
        {6, 4, "dwProtocols:", "%08x"},
        {10, 4, "dwDefaultClock:", "%0d"},
        {14, 4, "dwMaximumClock:", "%0d"},
        {18, 1, "bNumClockSupported:", "%d"},
        {19, 4, "dwDataRate:", "%0d"},
        {23, 4, "dwMaxDataRate:", "%0d"},
        {27, 1, "bNumDataRatesSupported:", "%d"},
        {28, 4, "dwMaxIFSD:", "%0d"},
        {32, 4, "dwSyncProtocols:", "%08x"},
        {36, 4, "dwMechanical:", "%08x"},
        {40, 4, "dwFeatures:", "%08x"},
        {44, 4, "dwMaxCCIDMessageLength:", "%d"},
        {48, 1, "bClassGetResponse:", "%d"},
        {49, 1, "bClassEnvelope:", "%d"},
        {50, 2, "wLcdLayout:", "%04x"},
        {52, 1, "bPINSupport:", "%d"},
        {53, 1, "bMaxCCIDBusySlots:", "%d"},
    };
    for (const Field &f : fields) {
        // The first field that does not fit ends the list, since later ones lie further on. A
        // 52-byte descriptor thus shows everything up to wLcdLayout, at offset 50 with 2 bytes,
        // and leaves out the last two rows.
        if (!d.has(f.offset, f.size))
            break;
        const uint32_t value = f.size == 1 ? d.u8(f.offset) : f.size == 2 ? d.u16(f.offset) : d.u32(f.offset);
        // The formats are fixed texts of this table; each takes one 32-bit number.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        device.addProperty(f.name, formatText(f.format, value), 3);
#pragma GCC diagnostic pop
    }
}

// Lists the HID header and then the descriptors it announces. Only report descriptors are fetched,
// and a failed or partial fetch is noted in the output before the loop moves on to the next entry.
void decodeHid(const DescriptorBytes &d, BusProbeDevice &device, UsbDeviceInterface *deviceInterface,
               bool isInCurrentConfig)
{
    device.addProperty("HID Descriptor", "", 2);
    if (!d.has(0, 6)) {
        DescriptorDecoder::dump(d.span(), device, 3);
        return;
    }
    device.addNumberProperty("Descriptor Version Number:", d.u16(2), 2, 3, 1);
    device.addNumberProperty("Country Code:", d.u8(4), 1, 3, 0);
    const unsigned count = d.u8(5);
    device.addNumberProperty("Descriptor Count:", count, 1, 3, 0);
    for (unsigned k = 1; k <= count; ++k) {
        // Each entry is one type byte and a two-byte length, starting right after the 6-byte
        // header: entry 1 is at offset 6, entry 2 at offset 9.
        const size_t at = 6 + 3 * (k - 1);
        if (!d.has(at, 3))
            break; // bNumDescriptors promises more than bLength holds
        const uint8_t type = d.u8(at);
        const uint16_t length = d.u16(at + 1);
        device.addProperty(formatText("Descriptor %u", k), "", 3);
        std::string typeText = formatText("0x%02X", unsigned(type));
        if (type == kReportDescriptor)
            typeText += "  (Report Descriptor)";
        else if (type == kPhysicalDescriptor)
            typeText += "  (Physical Descriptor)";
        else if (type == kHidDescriptor)
            typeText += "  (HID Descriptor)";
        device.addProperty("Type:", typeText, 4);
        if (type != kReportDescriptor) {
            device.addProperty("Length:", formatText("%d", int(length)), 4);
            continue;
        }
        // The device answers for the interfaces of its active configuration, so for another
        // configuration only the announced length can be shown.
        if (!isInCurrentConfig) {
            device.addProperty("Length (interface does not currently exist):", formatText("%d", int(length)), 4);
            continue;
        }
        device.addProperty("Length (and contents):", formatText("%d", int(length)), 4);
        if (length == 0)
            continue;
        // The buffer has exactly the announced length, at most 65535 bytes, and that length is
        // what the received count is compared with.
        std::vector<uint8_t> report(length);
        const int interfaceNumber = device.currentInterfaceNumber();
        // The request is addressed by interface number. When none is known (a negative number) no
        // request is sent, and -1 takes the same path as a failed read.
        const int received = interfaceNumber < 0 ? -1
                                                 : getInterfaceDescriptor(deviceInterface, kReportDescriptor, 0,
                                                                          uint16_t(interfaceNumber), report, true);
        // Only a complete report is parsed. In a partial one the unread tail of the buffer would
        // still be zeros and would decode as items the device never sent.
        if (received != int(length)) {
            qCDebug(lcUsb, "Report descriptor of interface %d: %d of %u bytes", interfaceNumber, received, unsigned(length));
            device.addProperty("Report Descriptor:", received < 0 ? std::string("could not be read")
                                                                  : formatText("%d of %d bytes read", received, int(length)),
                               5);
            continue;
        }
        // The raw bytes at depth 5 fall under the length line at depth 4, and the parsed tree then
        // starts its own heading at depth 4.
        DescriptorDecoder::dump(report, device, 5);
        DecodeHIDDescriptor::decodeHIDReport(report, device, 4);
    }
}

// Spells out the flag bits of an Input, Output or Feature item. Input data 0x02 gives "Data,
// Variable, Absolute, No Wrap, Linear, Preferred State, No Null Position, Bitfield".
std::string mainItemFlags(uint32_t data, bool isInput)
{
    std::string text = (data & 0x01) ? "Constant, " : "Data, ";
    text += (data & 0x02) ? "Variable, " : "Array, ";
    text += (data & 0x04) ? "Relative" : "Absolute";
    // An Input item that is an array stops after the first three flags, so data 0x00 reads "Data,
    // Array, Absolute". Bit 7 is named only for Output and Feature items.
    if (!isInput || (data & 0x02)) {
        text += (data & 0x08) ? ", Wrap, " : ", No Wrap, ";
        text += (data & 0x10) ? "Nonlinear, " : "Linear, ";
        text += (data & 0x20) ? "No Preferred, " : "Preferred State, ";
        text += (data & 0x40) ? "Null State, " : "No Null Position, ";
        if (!isInput)
            text += (data & 0x80) ? "Volatile, " : "Nonvolatile, ";
        text += (data & 0x100) ? "Buffered bytes" : "Bitfield";
    }
    return text;
}

std::string collectionKind(uint32_t data)
{
    switch (data) {
    case 0x00:
        return "Physical";
    case 0x01:
        return "Application";
    case 0x02:
        return "Logical";
    case 0x03:
        return "Report";
    case 0x04:
        return "Named Array";
    case 0x05:
        return "Usage Switch";
    case 0x06:
        return "Usage Modifier";
    default:
        // The range 0x80 to 0xFF is left to vendors; other unlisted values, including those wider
        // than one byte, count as reserved.
        return data >= 0x80 && data <= 0xFF ? "Vendor Defined" : "Reserved";
    }
}

// Widens an item value by its stored size, because the sign bit sits at the top of the bytes
// actually sent. One byte 0xFF becomes -1, while the two bytes FF 00 become 255. A size of 0 gives
// 0.
int32_t signExtend(uint32_t value, size_t size)
{
    switch (size) {
    case 1:
        return int8_t(value);
    case 2:
        return int16_t(value);
    case 4:
        return int32_t(value);
    default:
        return 0;
    }
}

} // namespace

void DecodeHIDDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                      UsbDeviceInterface *deviceInterface, bool isInCurrentConfig)
{
    const DescriptorBytes d(bytes);
    // DFU, HID and CCID descriptors all use type 0x21, so the type byte cannot tell them apart and
    // the owning interface decides. Any other class is dumped raw.
    const BusProbeClass &owner = device.lastInterfaceClassInfo();
    if (owner.classNum() == kClassApplicationSpecific && owner.subclassNum() == kSubclassFirmwareUpdate)
        decodeDfu(d, device);
    else if (owner.classNum() == kClassHid)
        decodeHid(d, device, deviceInterface, isInCurrentConfig);
    else if (owner.classNum() == kClassSmartCard)
        decodeCcid(d, device);
    else
        DescriptorDecoder::dumpRawDescriptor(bytes, device, 2);
}

// Walks the report from front to back, one item per pass. Each pass moves on by at least one byte
// or leaves the loop, so the walk ends for any input. A cut-off item stops it, and the properties
// already added stay.
void DecodeHIDDescriptor::decodeHIDReport(std::span<const uint8_t> report, BusProbeDevice &device, int depth)
{
    device.addProperty("Parsed Report Descriptor:", "", depth);
    // Top-level items are at level 1, so they land one step below the heading. The level also sets
    // the leading spaces in each item's name.
    int level = 1;
    // Usage Page is global state that Push and Pop save and restore; usages are named by it.
    uint16_t usagePage = 0;
    std::vector<uint16_t> pushedPages;
    size_t at = 0;
    while (at < report.size()) {
        const uint8_t prefix = report[at];
        std::string itemText;
        std::string valueText;
        if (prefix >= 0xF0) {
            // A long item: bDataSize and bLongItemTag follow the prefix.
            if (at + 3 > report.size())
                break;
            // A long item has a 3-byte header followed by up to 255 data bytes, and both parts are
            // checked before they are read.
            const size_t size = report[at + 1];
            const unsigned tag = report[at + 2];
            if (at + 3 + size > report.size())
                break;
            const std::span<const uint8_t> data = report.subspan(at + 3, size);
            itemText = formatText("Long Item (tag 0x%02X) ", tag);
            // Up to four bytes are joined into one number, lowest byte first; longer data would
            // not fit in 32 bits and is listed byte by byte in hex.
            if (size > 4) {
                for (uint8_t b : data)
                    valueText += formatText("%02X ", unsigned(b));
                valueText = "(" + valueText + ") ";
            } else {
                uint32_t value = 0;
                for (size_t i = 0; i < size; ++i)
                    value |= uint32_t(data[i]) << (8 * i);
                valueText = formatText("(%u) ", value);
            }
            device.addProperty(std::string(size_t(2 * level), ' ') + itemText, valueText, depth + level);
            at += 3 + size;
            continue;
        }
        // A short item's prefix packs size, type and tag, and size code 3 stands for four bytes.
        // In 0x75 the size is 1, the type is 1 (global) and the tag is 7, so the next byte is a
        // Report Size.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const unsigned type = (prefix >> 2) & 3;
        const unsigned tag = prefix >> 4;
        if (at + 1 + size > report.size()) {
            qCDebug(lcUsb, "HID report item at offset %zu runs past the end of the report descriptor", at);
            break;
        }
        // Data bytes come lowest first, so FF 00 gives 255. An item without data leaves the value
        // at 0.
        uint32_t data = 0;
        for (size_t i = 0; i < size; ++i)
            data |= uint32_t(report[at + 1 + i]) << (8 * i);
        // The position moves on before the item is interpreted, so code below must use the
        // collected data and not index the report with it.
        at += 1 + size;
        // Both readings are prepared here because the tag decides which one fits: minimums,
        // maximums and the unit exponent of the global items are signed, while counts, sizes and
        // indexes are not. Items without data show an empty value.
        const std::string unsignedText = size ? formatText("(%u) ", data) : std::string();
        const std::string signedText = size ? formatText("(%d) ", int(signExtend(data, size))) : std::string();
        // Remembers the level before a Collection raises it, so that the Collection line stays
        // with its siblings and only the items after it move inward.
        int itemLevel = level;
        switch (type) {
        case 0: // main
            switch (tag) {
            case 0x8:
                itemText = "Input...................";
                valueText = "(" + mainItemFlags(data, true) + ") ";
                break;
            case 0x9:
                itemText = "Output..................";
                valueText = "(" + mainItemFlags(data, false) + ") ";
                break;
            case 0xB:
                itemText = "Feature.................";
                valueText = "(" + mainItemFlags(data, false) + ") ";
                break;
            case 0xA:
                itemText = "Collection ";
                valueText = "(" + collectionKind(data) + ") ";
                // At the limit the level stays put, so deeper collections are still listed but no
                // longer indented further.
                if (level < kMaxNestingLevel)
                    ++level;
                break;
            case 0xC:
                itemText = "End Collection ";
                // The level drops before it is used, which lines up End Collection with its
                // opening item. An unmatched End Collection cannot push the level below 1.
                if (level > 1)
                    --level;
                itemLevel = level;
                break;
            default:
                itemText = "Reserved ";
                valueText = unsignedText;
                break;
            }
            break;
        case 1: // global
            switch (tag) {
            case 0x0:
                // Stays in force for the usages that follow until another Usage Page or a Pop
                // replaces it. The sequence 05 01 09 06 therefore names usage 6 on page 1.
                usagePage = uint16_t(data);
                itemText = "Usage Page ";
                valueText = "(" + hidUsagePageName(usagePage) + ") ";
                break;
            case 0x1:
                itemText = "Logical Minimum......... ";
                valueText = signedText;
                break;
            case 0x2:
                itemText = "Logical Maximum......... ";
                valueText = signedText;
                break;
            case 0x3:
                itemText = "Physical Minimum........ ";
                valueText = signedText;
                break;
            case 0x4:
                itemText = "Physical Maximum........ ";
                valueText = signedText;
                break;
            case 0x5:
                itemText = "Unit Exponent........... ";
                valueText = signedText;
                break;
            case 0x6:
                itemText = "Unit.................... ";
                valueText = unsignedText;
                break;
            case 0x7:
                itemText = "Report Size............. ";
                valueText = unsignedText;
                break;
            case 0x8:
                itemText = "ReportID................ ";
                valueText = unsignedText;
                break;
            case 0x9:
                itemText = "Report Count............ ";
                valueText = unsignedText;
                break;
            case 0xA:
                itemText = "Push.................... ";
                valueText = unsignedText;
                // The limit bounds the memory that a report full of Push items can claim. Only the
                // usage page is saved, since no other global value affects how later items are
                // named.
                if (pushedPages.size() < 256)
                    pushedPages.push_back(usagePage);
                break;
            case 0xB:
                itemText = "Pop..................... ";
                valueText = unsignedText;
                // A Pop with nothing saved keeps the current usage page.
                if (!pushedPages.empty()) {
                    usagePage = pushedPages.back();
                    pushedPages.pop_back();
                }
                break;
            default:
                itemText = "Reserved ";
                valueText = unsignedText;
                break;
            }
            break;
        case 2: // local
            switch (tag) {
            case 0x0: {
                itemText = "Usage ";
                // A four-byte usage carries its own page in the upper half.
                const uint16_t page = size == 4 ? uint16_t(data >> 16) : usagePage;
                // The cast keeps the lower 16 bits as the usage. Four-byte data 0x00090001 looks
                // up usage 1 on page 9 and leaves the current page unchanged for the next item.
                valueText = "(" + hidUsageName(page, uint16_t(data)) + ") ";
                break;
            }
            case 0x1:
                itemText = "Usage Minimum........... ";
                valueText = unsignedText;
                break;
            case 0x2:
                itemText = "Usage Maximum........... ";
                valueText = unsignedText;
                break;
            case 0x3:
                itemText = "Designator Index........ ";
                valueText = unsignedText;
                break;
            case 0x4:
                itemText = "Designator Minumum...... ";
                valueText = unsignedText;
                break;
            case 0x5:
                itemText = "Designator Maximum...... ";
                valueText = unsignedText;
                break;
            case 0x7:
                itemText = "String Index............ ";
                valueText = unsignedText;
                break;
            case 0x8:
                itemText = "String Minimum.......... ";
                valueText = unsignedText;
                break;
            case 0x9:
                itemText = "String Maximum.......... ";
                valueText = unsignedText;
                break;
            case 0xA:
                itemText = "Set Delimiter........... ";
                valueText = unsignedText;
                break;
            default:
                itemText = "Reserved ";
                valueText = unsignedText;
                break;
            }
            break;
        default:
            itemText = "Reserved ";
            valueText = unsignedText;
            break;
        }
        // Name indentation and property depth both follow the item's level: at level 3 with a
        // depth of 4, the name gets 6 spaces and the property goes to depth 7.
        device.addProperty(std::string(size_t(2 * itemLevel), ' ') + itemText, valueText, depth + itemLevel);
    }
}

} // namespace lumavue
