// The class-specific decoders: HID (with the report parser), DFU, smart card, audio 1.0 and
// 2.0, hubs, communications, UAS and BOS, and the speed rules on a whole probe.

#include "ProbeTestSupport.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/BusProber.h"
#include "usbprobe/DecodeAudioInterfaceDescriptor.h"
#include "usbprobe/DecodeBOSDescriptor.h"
#include "usbprobe/DecodeHIDDescriptor.h"
#include "usbprobe/DecodeHubDescriptor.h"
#include "usbprobe/DescriptorDecoder.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// The pointer refers into the record, so the record has to outlive every node reached through it.
const OutlineViewNode *root(const BusProbeDevice &d) { return &d.rootNode(); }

// A record holding a configuration with one interface of the given class, so that the
// class-specific nodes land under it as they do in a probe.
BusProbeDevice deviceInInterface(uint8_t interfaceClass, uint8_t subclass, uint8_t protocol, uint16_t bcdUSB = 0x0200)
{
    // The last argument of addProperty is the depth: the interface at depth 1 goes under the
    // configuration at depth 0, and what a decoder adds at depth 2 goes under the interface. The
    // class triple stored in the record selects the decoder, and the interface number is used when
    // a decoder has to ask that interface for more data, so a test that needs another number sets
    // it before decoding.
    BusProbeDevice device;
    device.setUSBRelease(bcdUSB);
    device.setSpeed(usbspeed::High);
    device.addProperty("Configuration Descriptor", "", 0);
    device.addProperty("Interface #0", "", 1);
    device.setLastInterfaceClassInfo(BusProbeClass::withClass(interfaceClass, subclass, protocol));
    device.setCurrentInterfaceNumber(0);
    return device;
}

// Matches the exact names that deviceInInterface() gives its two nodes. A full probe names them
// differently, for example "Configuration Descriptor (current config)", so this is only for
// records built by that helper.
const OutlineViewNode *interfaceNode(const BusProbeDevice &device)
{
    return child(child(root(device), "Configuration Descriptor"), "Interface #0");
}

// Every node below `node` as "indent name = value" lines, depth first.
void flatten(const OutlineViewNode *node, int level, std::vector<std::string> &lines)
{
    // A parent is written before its children, and each level adds one '>'. The '=' is written
    // even for an empty value, so a line is never empty and its first character can always be
    // read.
    for (const auto &c : node->children()) {
        lines.push_back(std::string(size_t(level), '>') + c->name() + "=" + c->value());
        flatten(c.get(), level + 1, lines);
    }
}

// Lists what is below the node, not the node itself. A null node gives an empty list, so a missing
// section shows up as a failed comparison instead of a crash.
std::vector<std::string> flattened(const OutlineViewNode *node)
{
    std::vector<std::string> lines;
    if (node)
        flatten(node, 0, lines);
    return lines;
}

} // namespace

// Short items are read little-endian and by size: 15 81 is the signed byte -127, and 27 FF FF 00
// 00 is 65535. The long item FE 02 07 AA BB has two data bytes, 0xBBAA, which is 48042. In the
// four-byte usage 0B 65 00 85 00 the high half 0x0085 is the page and the low half 0x0065 the
// usage, so it is named from the battery page although the current page is still Button.
TEST(HidReport, ItemsSizesNestingAndNames)
{
    // A boot mouse, with a four-byte Logical Maximum (size code 3), a long item, a four-byte
    // usage naming its own page, a vendor page and a reserved page.
    const auto report = hexBytes("05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 81 27 FF FF 00 00 "
                                 "75 01 95 03 81 02 C0 FE 02 07 AA BB 0B 65 00 85 00 06 00 FF 05 06 09 30 "
                                 "81 03 91 A2 C0 C0");
    BusProbeDevice device;
    DecodeHIDDescriptor::decodeHIDReport(report, device, 0);
    // Nesting shows twice in each line: the '>' marks come from the depth in the tree, and the
    // spaces after them belong to the item's own name. An End Collection is back at the level of
    // the Collection it closes. The spaces after names and values are part of the expected text.
    // Output A2 sets bits 1, 5 and 7, giving Variable, No Preferred and Volatile.
    EXPECT_EQ(flattened(root(device)), (std::vector<std::string>{
        "Parsed Report Descriptor:=",
        ">  Usage Page =(Generic Desktop) ",
        ">  Usage =(Mouse) ",
        ">  Collection =(Application) ",
        ">>    Usage =(Pointer) ",
        ">>    Collection =(Physical) ",
        ">>>      Usage Page =(Button) ",
        ">>>      Usage Minimum........... =(1) ",
        ">>>      Usage Maximum........... =(3) ",
        ">>>      Logical Minimum......... =(-127) ",
        ">>>      Logical Maximum......... =(65535) ",
        ">>>      Report Size............. =(1) ",
        ">>>      Report Count............ =(3) ",
        ">>>      Input...................=(Data, Variable, Absolute, No Wrap, Linear, Preferred State, No Null Position, Bitfield) ",
        ">>    End Collection =",
        ">>    Long Item (tag 0x07) =(48042) ",
        ">>    Usage =(Aboslute State of Charge) ",
        ">>    Usage Page =(Vendor defined 65280) ",
        ">>    Usage Page =(6) ",
        ">>    Usage =(48 (0x30)) ",
        ">>    Input...................=(Constant, Variable, Absolute, No Wrap, Linear, Preferred State, No Null Position, Bitfield) ",
        ">>    Output..................=(Data, Variable, Absolute, No Wrap, Linear, No Preferred, No Null Position, Volatile, Bitfield) ",
        ">  End Collection =",
        ">  End Collection =",
    }));
}

TEST(HidReport, OddItemsStayInsideTheBytes)
{
    // In 05 01 26 FF the last item announces two data bytes and has one, so only the usage page
    // before it is listed. FE 09 01 00 announces nine bytes and has one, so nothing is. After the
    // Pop, usage 0x30 is looked up on Generic Desktop again and reads as X. In the reserved row,
    // 2C has size 0 and so prints no value, while the others print their one data byte.
    struct Case {
        const char *bytes;
        std::vector<std::string> items; // names and values after the section node
    };
    const Case cases[] = {
        // Array inputs list only the first three flags; a long item with more than four bytes
        // shows them as hex.
        {"81 00 FE 05 01 01 02 03 04 05", {">  Input...................=(Data, Array, Absolute) ",
                                           ">  Long Item (tag 0x01) =(01 02 03 04 05 ) "}},
        // An item whose data runs past the end ends the parse; so does a cut long item.
        {"05 01 26 FF", {">  Usage Page =(Generic Desktop) "}},
        {"FE 09 01 00", {}},
        // Battery and PID pages are named; the battery page's own spelling is kept.
        {"05 85 09 65 05 0F 09 99", {">  Usage Page =(Battery System) ", ">  Usage =(Aboslute State of Charge) ",
                                     ">  Usage Page =(PID Page) ", ">  Usage =(DC Stoop All Effects) "}},
        // Push and Pop restore the usage page; an End Collection too many stays at the top.
        {"05 01 A4 05 09 B4 09 30 C0", {">  Usage Page =(Generic Desktop) ", ">  Push.................... =",
                                        ">  Usage Page =(Button) ", ">  Pop..................... =", ">  Usage =(X) ",
                                        ">  End Collection ="}},
        // Reserved tags of every type.
        {"D1 05 E5 05 69 07 2C", {">  Reserved =(5) ", ">  Reserved =(5) ", ">  Reserved =(7) ", ">  Reserved ="}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        BusProbeDevice device;
        DecodeHIDDescriptor::decodeHIDReport(hexBytes(c.bytes), device, 0);
        std::vector<std::string> items = flattened(root(device));
        // The section node is expected even when no item could be parsed, as in the cut long item.
        // It has to be there before the erase, which needs a non-empty vector; a failed ASSERT
        // leaves the whole test, so the remaining cases would not run.
        ASSERT_FALSE(items.empty());
        // Drops the "Parsed Report Descriptor:" line. The items keep their leading '>' because
        // they were flattened from the root.
        items.erase(items.begin());
        EXPECT_EQ(items, c.items);
    }
}

TEST(HidDescriptor, ReportIsReadOnlyInTheCurrentConfiguration)
{
    // Version 0x0111, country 0x21 (33), then two entries of a type byte and a two-byte length:
    // 0x22 with 8 bytes and 0x23 with 16.
    const auto hid = hexBytes("0C 21 11 01 21 02 22 08 00 23 10 00");
    ScriptedUsbDevice usb;
    usb.descriptors[{0x22, 0}] = hexBytes("05 01 09 06 A1 01 C0");

    BusProbeDevice current = deviceInInterface(3, 1, 1);
    // A number other than the helper's 0, so that the wIndex check below shows the request goes to
    // the record's current interface.
    current.setCurrentInterfaceNumber(2);
    // The last argument says whether the configuration being decoded is the device's current one.
    // It is true here, so the report may be fetched through usb.
    DescriptorDecoder::decodeBytes(hid, current, &usb, nullptr, false, true);
    const OutlineViewNode *section = child(interfaceNode(current), "HID Descriptor");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(valueOf(section, "Descriptor Version Number:"), "0x0111");
    EXPECT_EQ(valueOf(section, "Country Code:"), "33");
    EXPECT_EQ(valueOf(section, "Descriptor Count:"), "2");
    const OutlineViewNode *report = child(section, "Descriptor 1");
    EXPECT_EQ(valueOf(report, "Type:"), "0x22  (Report Descriptor)");
    // Eight bytes were promised but the interface gives seven: not parsed as a report.
    EXPECT_EQ(valueOf(report, "Length (and contents):"), "8");
    // The short read is noted below the length row, in place of a raw dump.
    EXPECT_EQ(valueOf(child(report, "Length (and contents):"), "Report Descriptor:"), "7 of 8 bytes read");
    // back() needs at least one recorded request, so this has to stop the test first.
    ASSERT_FALSE(usb.requests.empty());
    // 0x81 is a standard device-to-host request to an interface. wValue holds the descriptor type
    // 0x22 in its high byte and index 0 in its low byte.
    EXPECT_EQ(usb.requests.back().bmRequestType, 0x81);
    EXPECT_EQ(usb.requests.back().wValue, 0x2200);
    EXPECT_EQ(usb.requests.back().wIndex, 2);
    // A physical descriptor gets its type and length only. The last request recorded is still the
    // one for the report, so none followed for this entry.
    const OutlineViewNode *physical = child(section, "Descriptor 2");
    EXPECT_EQ(valueOf(physical, "Type:"), "0x23  (Physical Descriptor)");
    EXPECT_EQ(valueOf(physical, "Length:"), "16");

    // Four bytes now, the same as the length 04 00 in the HID descriptor decoded next, so the
    // report is both dumped and parsed.
    usb.descriptors[{0x22, 0}] = hexBytes("05 01 09 06");
    BusProbeDevice exact = deviceInInterface(3, 1, 1);
    DescriptorDecoder::decodeBytes(hexBytes("09 21 11 01 00 01 22 04 00"), exact, &usb, nullptr, false, true);
    report = child(child(interfaceNode(exact), "HID Descriptor"), "Descriptor 1");
    EXPECT_EQ(valueOf(child(report, "Length (and contents):"), "Raw Descriptor (hex)"), "0000: 05 01 09 06 ");
    // The two leading spaces are the indentation the parser writes into item names. A lookup
    // without them would not match.
    EXPECT_EQ(valueOf(child(report, "Parsed Report Descriptor:"), "  Usage "), "(Keyboard) ");

    // Another configuration's interfaces do not exist on the device: no request is made.
    usb.requests.clear();
    // Requests of the earlier decodes have to go first, or the check for an empty list at the end
    // would see them.
    BusProbeDevice other = deviceInInterface(3, 1, 1);
    // usb is still passed and could answer, so only the false flag keeps the decoder from asking.
    // The length row changes its label and holds just the promised length.
    DescriptorDecoder::decodeBytes(hexBytes("09 21 11 01 00 01 22 04 00"), other, &usb, nullptr, false, false);
    report = child(child(interfaceNode(other), "HID Descriptor"), "Descriptor 1");
    EXPECT_EQ(valueOf(report, "Length (interface does not currently exist):"), "4");
    EXPECT_TRUE(usb.requests.empty());
}

TEST(FunctionalDescriptors, DfuAndSmartCard)
{
    struct Case {
        const char *bytes;
        const char *attributes;
    };
    // 0x0B is binary 1011: bit 0 download, bit 1 upload, bit 2 (manifestation tolerant) clear, and
    // bit 3 reported as reserved 0x08. 0x04 sets bit 2 alone. The other fields are little-endian:
    // FF 00 is 255 ms and 00 04 is 1024 bytes.
    const Case cases[] = {
        {"09 21 0B FF 00 00 04 10 01", "0x0b (Download, Upload, Not Manifestation Tolerant, Reserved bits: 0x08)"},
        {"09 21 04 FF 00 00 04 10 01", "0x04 (No Download, No Upload, Manifestation Tolerant, Reserved bits: 0x00)"},
    };
    for (const Case &c : cases) {
        // HID, DFU and smart card descriptors share the type byte 0x21. The interface class stored
        // in the record tells them apart, here 0xFE with subclass 1.
        BusProbeDevice dfu = deviceInInterface(0xFE, 1, 2);
        DescriptorDecoder::decodeBytes(hexBytes(c.bytes), dfu, nullptr, nullptr, false, true);
        const OutlineViewNode *section = child(interfaceNode(dfu), "DFU Functional Descriptor");
        EXPECT_EQ(valueOf(section, "bmAttributes:"), c.attributes);
        EXPECT_EQ(valueOf(section, "wDetachTimeout:"), "255 ms");
        EXPECT_EQ(valueOf(section, "wTransferSize:"), "1024 bytes");
    }

    // A reader with one slot, T=0 and T=1, 4 MHz, 9600 baud.
    const auto ccid = hexBytes("36 21 10 01 00 07 03 00 00 00 A0 0F 00 00 A0 0F 00 00 00 80 25 00 00 80 25 00 00 00 "
                               "FE 00 00 00 00 00 00 00 00 00 00 00 BA 04 01 00 0F 01 00 00 FF FF 00 00 00 01");
    BusProbeDevice reader = deviceInInterface(0x0B, 0, 0);
    // The smart card fields are all in the descriptor itself, so no device is passed. Multi-byte
    // values are little-endian: A0 0F 00 00 is 4000, 80 25 00 00 is 9600, FE is 254 and 0F 01 00
    // 00 is 271. Version and feature values are printed as hex digits without a 0x prefix.
    DescriptorDecoder::decodeBytes(ccid, reader, nullptr, nullptr, false, true);
    const OutlineViewNode *section = child(interfaceNode(reader), "CCID Descriptor");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(valueOf(section, "bcdCCID:"), "0110");
    EXPECT_EQ(valueOf(section, "bVoltageSupport:"), "7");
    EXPECT_EQ(valueOf(section, "dwProtocols:"), "00000003");
    EXPECT_EQ(valueOf(section, "dwDefaultClock:"), "4000");
    EXPECT_EQ(valueOf(section, "dwDataRate:"), "9600");
    EXPECT_EQ(valueOf(section, "dwMaxIFSD:"), "254");
    EXPECT_EQ(valueOf(section, "dwFeatures:"), "000104ba");
    EXPECT_EQ(valueOf(section, "dwMaxCCIDMessageLength:"), "271");
    EXPECT_EQ(valueOf(section, "bClassGetResponse:"), "255");
    EXPECT_EQ(valueOf(section, "wLcdLayout:"), "0000");
    EXPECT_EQ(valueOf(section, "bMaxCCIDBusySlots:"), "1");
    // The first row of the dump holds 16 of the 54 bytes, with an extra space after the eighth and
    // after the sixteenth. This label ends in a space, unlike the "Raw Descriptor (hex)" used for
    // other dumps.
    EXPECT_EQ(valueOf(section, "Raw Descriptor (hex) "), "0000: 36 21 10 01 00 07 03 00  00 00 A0 0F 00 00 A0 0F  ");

    // A CCID descriptor cut short lists the fields it holds and no more.
    BusProbeDevice cut = deviceInInterface(0x0B, 0, 0);
    // Voltage support is byte 5 and fits. The protocols start at byte 6 and need four bytes, but
    // only two are left, so that row is missing instead of showing a partial value.
    DescriptorDecoder::decodeBytes(hexBytes("08 21 10 01 00 07 03 00"), cut, nullptr, nullptr, false, true);
    section = child(interfaceNode(cut), "CCID Descriptor");
    EXPECT_EQ(valueOf(section, "bVoltageSupport:"), "7");
    EXPECT_EQ(child(section, "dwProtocols:"), nullptr);
}

TEST(HubDescriptor, CharacteristicsAndPortLimits)
{
    // Power-on time is stored in units of 2 ms, so 0x32 gives 100 ms and 0x64 gives 200 ms.
    // Characteristics 0x0009 has 01 in bits 0-1 (individual power switching), bit 2 clear
    // (standalone) and 01 in bits 3-4 (individual overcurrent). With 4 ports each bitmap is one
    // byte; with 10 ports it no longer fits and the rows become words. The SuperSpeed form adds
    // the latency, where 4 is 0.4 microseconds, and the delay.
    struct Case {
        uint16_t bcdUSB;
        const char *bytes;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {0x0200, "09 29 04 09 00 32 64 00 FF",
         {{"Number of Ports:", "0x04"},
          {"Hub Characteristics:", "0x9 (Individually switched standalone hub with individual port overcurrent protection "
                                   "requiring 8 FS bit times and  no port indicators)"},
          {"PowerOnToGood time:", "100 ms"},
          {"Controller current:", "100 mA"},
          {"Device Removable (byte):", "0x0"},
          {"Port Power Control Mask (byte):", "0xff"}}},
        {0x0210, "0B 29 0A F6 00 32 00 08 00 FF FF",
         {{"Number of Ports:", "0x0A"},
          {"Hub Characteristics:", "0xf6 (Non-switched compound hub with no overcurrent protection)"},
          {"PowerOnToGood time:", "100 ms"},
          {"Controller current:", "0 mA"},
          {"Device Removable (word):", "0x8"},
          {"Port Power Control Mask (word):", "0xffff"}}},
        {0x0300, "0C 2A 04 08 00 64 00 04 0A 00 00 00",
         {{"Number of Ports:", "0x04"},
          {"Hub Characteristics:", "0x8 (Gang switched standalone hub with individual port overcurrent protection)"},
          {"PowerOnToGood time:", "200 ms"},
          {"Controller current:", "0 mA"},
          {"Header decode latency:", "0.4 microsecs"},
          {"Hub delay time:", "10 ns"},
          {"Device Removable (byte):", "0x0"}}},
        // Past 15 ports there is no room for the bitmaps in what the probe reads.
        {0x0200, "0B 29 10 00 00 32 00 00 00 00 00",
         {{"Number of Ports:", "0x10"},
          {"Hub Characteristics:", "0x0 (Gang switched standalone hub with global overcurrent protection requiring 8 FS "
                                   "bit times and  no port indicators)"},
          {"PowerOnToGood time:", "100 ms"},
          {"Controller current:", "0 mA"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        BusProbeDevice device;
        // The release has to be in the record before decoding because it affects the wording: the
        // 0x0200 rows mention bit times and port indicators, the 0x0210 and 0x0300 rows do not.
        device.setUSBRelease(c.bcdUSB);
        DecodeHubDescriptor::decodeBytes(hexBytes(c.bytes), device);
        const OutlineViewNode *hub = child(root(device), "Hub Descriptor");
        ASSERT_NE(hub, nullptr);
        std::vector<std::pair<std::string, std::string>> fields;
        // Names and values are compared as an ordered list, so an extra, missing or moved row
        // fails as well. That is how the 16-port case shows that no bitmap rows are added. The
        // length row is left out because it is not part of the table.
        for (const auto &f : hub->children())
            if (f->name() != "Length (and contents):")
                fields.emplace_back(f->name(), f->value());
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(BosDescriptor, Capabilities)
{
    // USB 2.0 extension with LPM, SuperSpeed (U1 exit latency 20 is out of range), container
    // ID, and a SuperSpeedPlus capability that is shown raw.
    const auto bos = hexBytes("05 0F 36 00 04  07 10 02 06 00 00 00  0A 10 03 02 0E 00 01 14 FF 07  "
                              "14 10 04 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10  "
                              "0C 10 0A 00 01 00 00 00 00 11 00 00");
    ScriptedUsbDevice usb;
    usb.descriptors[{0x0F, 0}] = bos;
    BusProbeDevice device;
    // Only the five-byte header is passed in. It gives the total length 0x36, which is 54, and the
    // count of 4; the capabilities themselves have to be read from the device.
    DecodeBOSDescriptor::decodeBytes(std::span(bos).first(5), device, &usb);
    const OutlineViewNode *section = child(root(device), "BOS Descriptor");
    EXPECT_EQ(valueOf(section, "Length (and contents):"), "54");
    const OutlineViewNode *caps = child(section, "Number of Capability Descriptors:");
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->value(), "4");
    const OutlineViewNode *usb2 = child(caps, "USB 2.0 Extension:");
    // 0x06 sets bits 1 and 2, but only bit 1 is expected to have an entry below.
    EXPECT_EQ(valueOf(usb2, "bmAttributes:"), "0x00000006");
    EXPECT_EQ(entries(child(usb2, "bmAttributes:")), std::vector<std::string>{"Bit 1:  Link Power Management supported"});
    const OutlineViewNode *ss = child(caps, "SuperSpeed USB Device:");
    // The value is the capability type, 3. The null check makes a missing node a failed comparison
    // instead of a crash.
    EXPECT_EQ(ss ? ss->value() : "", "3");
    EXPECT_EQ(valueOf(ss, "bmAttributes:"), "0x00000002");
    // 0E 00 is 0x000e, with bits 1, 2 and 3 set, so three speeds are listed and low speed, bit 0,
    // is not.
    EXPECT_EQ(valueOf(ss, "wSpeedsSupported:"), "0x000e");
    EXPECT_EQ(entries(child(ss, "wSpeedsSupported:")),
              (std::vector<std::string>{"Bit 1:  Full Speed supported", "Bit 2:  High Speed supported",
                                        "Bit 3:  Super Speed (5Gbps) supported"}));
    EXPECT_EQ(valueOf(ss, "bFunctionalitySupport:"), "0x0001:  Low Speed and above");
    EXPECT_EQ(valueOf(ss, "bU1ExitLat:"), "Illegal value of 20");
    // FF 07 is 0x07FF, which is 2047.
    EXPECT_EQ(valueOf(ss, "wU2ExitLat:"), "Less than 2047 microseconds");
    // The first three groups are stored little-endian and so print reversed: 01 02 03 04 becomes
    // 04030201. The last eight bytes print in stored order.
    EXPECT_EQ(valueOf(caps, "ContainerID:"), "04030201-0605-0807-090a-0b0c0d0e0f10");
    EXPECT_EQ(valueOf(child(caps, "Device Capability:"), "Raw Descriptor (hex)"),
              "0000: 0C 10 0A 00 01 00 00 00  00 11 00 00 ");

    // A store that cannot be read adds only the section node.
    ScriptedUsbDevice silent;
    BusProbeDevice unread;
    DecodeBOSDescriptor::decodeBytes(std::span(bos).first(5), unread, &silent);
    EXPECT_EQ(flattened(root(unread)), std::vector<std::string>{"BOS Descriptor="});
}

TEST(CommunicationsAndMassStorage, NamedBySubtype)
{
    // The third byte is the subtype that picks the name. 0x1A falls in the reserved range and is
    // shown in decimal, 26. The expected names are compared letter by letter, so their spelling
    // and capitals have to match the decoder's output.
    struct Case {
        uint8_t interfaceClass;
        const char *bytes;
        std::vector<std::string> lines; // below the interface
    };
    const Case cases[] = {
        {2, "05 24 00 10 01", {"Comm Class Header Functional Descriptor=", ">Raw Descriptor (hex)=0000: 05 24 00 10 01 "}},
        {2, "05 24 05 00 01", {"Comm Class Call and LIne State Reporting Functional Descriptor=",
                               ">Raw Descriptor (hex)=0000: 05 24 05 00 01 "}},
        {2, "05 24 10 00 01", {"Comm Class ATM Networking Functional Descriptor=",
                               ">Raw Descriptor (hex)=0000: 05 24 10 00 01 "}},
        {2, "06 24 1A 00 01 00", {"Comm Class Reserved Functional Descriptor (26)=",
                                  ">Raw Descriptor (hex)=0000: 06 24 1A 00 01 00 "}},
        // UAS pipe usage goes under the endpoint it follows.
        {8, "04 24 01 00", {"Endpoint 0x01 - Bulk Output=", ">Class-Specific UAS Pipe Usage=Command"}},
        {8, "04 24 04 00", {"Endpoint 0x01 - Bulk Output=", ">Class-Specific UAS Pipe Usage=Data-out"}},
        {8, "04 24 07 00", {"Endpoint 0x01 - Bulk Output=", ">Class-Specific UAS Pipe Usage=Undefined"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // Type 0x24 occurs in both groups, so the class triple decides how the bytes are read:
        // 8/6/0x62 is mass storage with UAS, and 2/2/1 is communications.
        BusProbeDevice device = deviceInInterface(c.interfaceClass, c.interfaceClass == 8 ? 6 : 2, c.interfaceClass == 8 ? 0x62 : 1);
        // The endpoint node has to exist before decoding, since the pipe usage is placed one level
        // below it. Without it there would be no endpoint for the usage to belong to.
        if (c.interfaceClass == 8)
            device.addProperty("Endpoint 0x01 - Bulk Output", "", 2);
        DescriptorDecoder::decodeBytes(hexBytes(c.bytes), device, nullptr, nullptr, false, true);
        EXPECT_EQ(flattened(interfaceNode(device)), c.lines);
    }
}

TEST(AudioDescriptors, Version1ControlAndStreaming)
{
    // In the feature unit the control size is 2, so the four control bytes are 0x0003 for the
    // master channel and 0x0200 for channel 1, where bit 9 is Loudness. The class-specific size 27
    // 00 is 39. Unknown subtypes still get a node, but it holds no fields after the length.
    struct Case {
        uint8_t subclass;
        const char *bytes;
        const char *node;
        std::vector<std::pair<std::string, std::string>> fields; // after the length and dump
    };
    // A USB microphone's descriptors.
    const Case cases[] = {
        {1, "09 24 01 00 01 27 00 01 03", "Audio Control Class Specific Header",
         {{"Descriptor Version Number:", "01.00"}, {"Class Specific Size:", "39"}, {"Number of Audio Interfaces:", "1"},
          {"Audio Interface Number:", "3"}}},
        {1, "0C 24 02 02 01 02 00 02 03 00 00 00", "Audio Class Specific Input Terminal",
         {{"Terminal ID:", "2"}, {"Input Terminal Type:", "0x201 (Microphone)"}, {"OutTerminal ID:", "0"},
          {"Number of Channels:", "2"}, {"Channel Configuration:", "0x0003"}, {"Channel Names String:", "0 (none)"},
          {"Input Terminal String:", "0 (none)"}}},
        {1, "09 24 03 04 01 01 00 06 00", "Audio Class Specific Output Terminal",
         {{"Terminal ID:", "4"}, {"Output Terminal Type:", "0x101 (USB Streaming)"}, {"Input Terminal ID:", "0"},
          {"Source ID:", "6"}, {"Output Terminal String:", "0 (none)"}}},
        {1, "09 24 03 04 99 09 00 06 00", "Audio Class Specific Output Terminal",
         {{"Terminal ID:", "4"}, {"Output Terminal Type:", "0x999 (Invalid Output Terminal Type)"},
          {"Input Terminal ID:", "0"}, {"Source ID:", "6"}, {"Output Terminal String:", "0 (none)"}}},
        {1, "0B 24 06 06 02 02 03 00 00 02 00", "Audio Class Specific Feature",
         {{"Unit ID:", "6"}, {"Source ID:", "2"}, {"Control Size:", "2"}, {"Master Channel:", "0x0003 (Mute, Volume)"},
          {"Channel 1:", "0x0200 (Loudness)"}, {"Feature Unit String:", "0 (none)"}}},
        {1, "07 24 05 07 02 01 05", "Audio Class Specific Selector Unit",
         {{"Unit ID:", "7"}, {"Number of pins:", "2"}, {"Source ID Pin[0]:", "1"}, {"Source ID Pin[1]:", "5"}}},
        {1, "05 24 09 01 02", "Uknown AC_CONTROL_SUBCLASS SubClass", {}},
        {2, "07 24 01 04 01 01 00", "Audio Control Class Specific Header",
         {{"Audio Stream General", ""}}},
        {2, "0B 24 02 01 02 02 10 01 80 BB 00", "Audio Class Specific Audio Data Format",
         {{"Audio Stream Format Type Desc.", ""}}},
        {2, "07 25 01 01 01 01 00", "Class-Specific AS Audio EndPoint",
         {{"Attributes:", "0x01"}, {"bLockDelayUnits:", "1 (Milliseconds)"}, {"wLockDelay:", "1 ms"}}},
        {2, "05 24 03 00 00", "Uknown AC_STREAM_SUBCLASS Type", {}},
        {3, "06 24 02 01 01 00", "Uknown Interface SubClass Type", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // Protocol 0 selects the 1.0 layouts. The subclass matters as much as the subtype: subtype
        // 2 is an input terminal under subclass 1 and a format description under subclass 2.
        BusProbeDevice device = deviceInInterface(1, c.subclass, 0);
        DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes(c.bytes), device);
        const OutlineViewNode *node = child(interfaceNode(device), c.node);
        ASSERT_NE(node, nullptr);
        // The length row is always expected first, so the first child has to exist before it is
        // read. The loop below then starts at 1.
        ASSERT_GE(node->childrenCount(), 1);
        EXPECT_EQ(node->childAtIndex(0)->name(), "Length (and contents):");
        std::vector<std::pair<std::string, std::string>> fields;
        // Only direct children are collected. A group node such as "Audio Stream General"
        // therefore appears with an empty value, and its rows are checked separately below.
        for (int i = 1; i < node->childrenCount(); ++i)
            fields.emplace_back(node->childAtIndex(i)->name(), node->childAtIndex(i)->value());
        EXPECT_EQ(fields, c.fields);
    }

    // The spatial positions, the stream's format and its sample rates sit one level down.
    BusProbeDevice terminal = deviceInInterface(1, 1, 0);
    // The channel configuration 03 08 is 0x0803, with bits 0, 1 and 11 set. The positions follow
    // the bitmap and not the channel count, which is 2 here although three positions are listed.
    DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes("0C 24 02 02 01 02 00 02 03 08 00 00"), terminal);
    const OutlineViewNode *input = child(interfaceNode(terminal), "Audio Class Specific Input Terminal");
    EXPECT_EQ(entries(child(input, "Channel Configuration:")),
              (std::vector<std::string>{"Left Front (L)", "Right Front (R)", "Top (T)"}));
    BusProbeDevice general = deviceInInterface(1, 2, 0);
    DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes("07 24 01 04 01 01 00"), general);
    EXPECT_EQ(flattened(child(child(interfaceNode(general), "Audio Control Class Specific Header"), "Audio Stream General")),
              (std::vector<std::string>{"Endpoint Terminal ID:=4", "Delay:=1 frames", "Format Tag:=0x0001 (PCM)"}));
    BusProbeDevice format = deviceInInterface(1, 2, 0);
    // Each rate takes three bytes, little-endian: 44 AC 00 is 44100 and 80 BB 00 is 48000. The
    // frequency type 2 is the number of rates, so the FF FF after them adds no row.
    DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes("11 24 02 01 01 02 10 02 44 AC 00 80 BB 00 FF FF"), format);
    EXPECT_EQ(flattened(child(child(interfaceNode(format), "Audio Class Specific Audio Data Format"),
                              "Audio Stream Format Type Desc.")),
              (std::vector<std::string>{"Format Type:=1 (FORMAT_TYPE_I)", "Number Of Channels:=1", "Sub Frame Size:=2",
                                        "Bit Resolution:=16", "Sample Frequency Type:=2 Discrete",
                                        "Sample Frequency:=44100 Hz", "Sample Frequency:=48000 Hz"}));
    BusProbeDevice continuous = deviceInInterface(1, 2, 0);
    // Frequency type 0 means a continuous range, so the two three-byte values are its limits: 40
    // 1F 00 is 8000 and 80 BB 00 is 48000.
    DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes("0E 24 02 01 02 02 10 00 40 1F 00 80 BB 00"), continuous);
    const auto lines = flattened(child(child(interfaceNode(continuous), "Audio Class Specific Audio Data Format"),
                                       "Audio Stream Format Type Desc."));
    // Compares the last three lines only, which needs at least three to be there. The lower rate
    // is padded to five characters, hence the space before 8000.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Sample Frequency Type:=Continuous", "Lower Sample Freq:= 8000 Hz",
                                        "Upper Sample Freq:=48000 Hz"}));
}

TEST(AudioDescriptors, Version2ControlAndStreaming)
{
    // Feature controls are four bytes per channel here, with two bits for each control: 0x0F sets
    // both bits of Mute and of Volume, which reads as RW for each, and 0x0C sets Volume alone. The
    // twelve control bytes cover the master and two channels. Clock entities refer to each other
    // by ID, so 0x29 appears as 41 in several rows.
    struct Case {
        uint8_t subclass;
        const char *bytes;
        const char *node;
        std::vector<std::string> lines; // after the length and dump
    };
    // A USB headset in Audio Device Class 2.0 (interface protocol 0x20).
    const Case cases[] = {
        {1, "09 24 01 00 02 04 40 00 00", "Audio Control Class Specific Header",
         {"Descriptor Version Number:=02.00", "Category:=0x04 (Headset)", "Class Specific Size:=64", "Controls:=0x00"}},
        {1, "08 24 0A 29 03 07 00 00", "Audio Class Specific Clock Source",
         {"Clock ID:=41", "Attributes:=0x03 (Internal Programmable Clock)", "Controls:=0x07", "Terminal ID:=0",
          "Clock Source String:=0 (none)"}},
        {1, "11 24 02 01 01 01 00 29 02 03 00 00 00 00 00 00 00", "Audio Class Specific Input Terminal",
         {"Terminal ID:=1", "Input Terminal Type:=0x101 (USB Streaming)", "OutTerminal ID:=0", "Clock Source ID:=41",
          "Number of Channels:=2", "Channel Configuration:=0x00000003", ">=Front Left (FL)", ">=Front Right (FR)",
          "Channel Names String:=0 (none)", "Controls:=0x0000", "Input Terminal String:=0 (none)"}},
        {1, "12 24 06 0A 01 0F 00 00 00 0C 00 00 00 00 00 00 00 00", "Audio Class Specific Feature",
         {"Unit ID:=10", "Source ID:=1", "Master Channel:=0x0000000f (RW Mute, RW Volume)",
          "Channel 1:=0x0000000c (RW Volume)", "Channel 2:=0x00000000 (none)", "Feature Unit String:=0 (none)"}},
        {1, "09 24 0B 2A 02 29 2B 01 00", "Audio Class Specific Clock Selector",
         {"Clock ID:=42", "Number of Input Pins:=2", "Clock Source ID(0):=41", "Clock Source ID(1):=43",
          "Controls:=0x01", "Clock Selector String:=0 (none)"}},
        {1, "07 24 0C 2C 29 01 00", "Audio Class Specific Clock Multiplier",
         {"Clock ID:=44", "Clock Source ID:=41", "Controls:=0x01", "Clock Multiplier String:=0 (none)"}},
        {2, "10 24 01 01 00 01 01 00 00 00 02 03 00 00 00 00", "Audio Control Class Specific Header",
         {"Audio Stream General=", ">Endpoint Terminal ID:=1", ">Controls:=0x00", ">Format Type:=1",
          ">Formats=0x00000001 PCM ", ">Number of Channels:=2", ">Channel Configuration:=0x00000003",
          ">Channel Names String:=0 (none)"}},
        {2, "06 24 02 01 02 10", "Audio Class Specific Audio Data Format",
         {"Audio Stream Format Type Desc.=", ">Format Type:=1 (FORMAT_TYPE_I)", ">Slot Size:=2", ">Bit Resolution:=16"}},
        {2, "08 25 01 00 00 02 08 00", "Class-Specific AS Audio EndPoint",
         {"Attributes:=0x00", "Controls:=0x00", "bLockDelayUnits:=2 (Decoded PCM Samples)",
          "wLockDelay:=8 Decoded PCM Samples"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // Protocol 0x20 in the record switches the decoder to the 2.0 layouts. The same subtype
        // bytes then have other fields and widths, such as a four-byte channel configuration.
        BusProbeDevice device = deviceInInterface(1, c.subclass, 0x20);
        DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes(c.bytes), device);
        const OutlineViewNode *node = child(interfaceNode(device), c.node);
        ASSERT_NE(node, nullptr);
        // The first line is the length row, and its dump follows on lines starting with '>'. The
        // search starts at the second line and stops at the next one without a '>', which is the
        // first real field. This relies on the length row coming first and on the list not being
        // empty.
        std::vector<std::string> lines = flattened(node);
        // Drop the length and its raw dump.
        lines.erase(lines.begin(), std::find_if(lines.begin() + 1, lines.end(), [](const std::string &l) { return l[0] != '>'; }));
        EXPECT_EQ(lines, c.lines);
    }
    // A 2.0 format bitmap with several formats and a reserved bit.
    BusProbeDevice formats = deviceInInterface(1, 2, 0x20);
    // The bitmap 13 00 00 80 is 0x80000013, with bits 0, 1, 4 and 31 set. The names follow in bit
    // order, each with a space after it.
    DecodeAudioInterfaceDescriptor::decodeBytes(hexBytes("10 24 01 01 00 01 13 00 00 80 02 03 00 00 00 00"), formats);
    EXPECT_EQ(valueOf(child(child(interfaceNode(formats), "Audio Control Class Specific Header"), "Audio Stream General"),
                      "Formats"),
              "0x80000013 PCM PCM8 uLAW RAW ");
}

TEST(SpeedRules, UsbThreeDeviceAtHighAndAtSuperSpeed)
{
    // A USB 3 camera: one isochronous endpoint of 3 x 1024 bytes per microframe at high speed,
    // bMaxPower 0x70. Its high-speed descriptors are valid when it runs at high speed; at
    // SuperSpeed the same value is too large for a packet.
    ScriptedUsbDevice usb;
    // The release is 3.0 whatever speed the case sets, so any difference between the two results
    // comes from the speed alone.
    usb.descriptors[{1, 0}] = hexBytes("12 01 00 03 00 00 00 09 6D 04 93 08 00 01 00 00 00 01");
    usb.descriptors[{2, 0}] = hexBytes("09 02 20 00 01 01 00 80 70  09 04 00 00 01 0E 02 00 00  07 05 81 05 00 14 01  "
                                       "06 30 00 02 00 0C");
    // The power value 0x70 is 112, counted in 2 mA units at high speed (224 mA) and in 8 mA units
    // at SuperSpeed (896 mA). In the packet size 0x1400 the low eleven bits are 1024, and bits
    // 11-12 hold 2 additional transactions, making 3 per microframe. At SuperSpeed the value is
    // taken whole, and 0x1400 is above the limit of 1024.
    struct Case {
        uint8_t speed;
        const char *maxPower;
        const char *maxPacketSize;
        bool companion;
    };
    const Case cases[] = {
        {usbspeed::High, "224 mA", "0x1400  (1024 x 3  transactions opportunities per microframe)", false},
        {usbspeed::Super, "896 mA",
         "0x1400: Illegal value for wMaxPacketSize for a SuperSpeed Isochronous endpoint (has to be between 0 and 1024)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.speed));
        // Has to be set before findDevices(), because the bus copies the device during that call.
        usb.speed = c.speed;
        struct Bus : UsbBus {
            // Borrowed, not owned. It is assigned after the bus is created and has to be set
            // before the prober asks for devices.
            ScriptedUsbDevice *device;
            std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
            {
                std::vector<std::unique_ptr<UsbDeviceInterface>> list;
                // Hands out a copy, since the prober takes ownership of what it gets. The original
                // keeps its descriptors for the next speed.
                list.push_back(std::make_unique<ScriptedUsbDevice>(*device));
                return list;
            }
        } bus;
        bus.device = &usb;
        BusProber prober(bus);
        const auto *devices = prober.findDevices();
        // Covers both a null list and a wrong count before front() is used below.
        ASSERT_TRUE(devices && devices->size() == 1);
        const OutlineViewNode *config = child(root(*devices->front()), "Configuration Descriptor (current config)");
        EXPECT_EQ(valueOf(config, "MaxPower:"), c.maxPower);
        // The interface's full name carries more text after its number, so it is found by a part
        // of the name, while the endpoint is matched exactly.
        const OutlineViewNode *endpoint = child(childContaining(config, "Interface #0"), "Endpoint 0x81 - Isochronous Input");
        EXPECT_EQ(valueOf(endpoint, "Max Packet Size:"), c.maxPacketSize);
        // The companion bytes are in the configuration at both speeds, but the node is expected
        // only at SuperSpeed.
        EXPECT_EQ(child(endpoint, "SuperSpeed Endpoint Companion") != nullptr, c.companion);
    }
}
