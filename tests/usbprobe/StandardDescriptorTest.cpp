/*
 * Feeds hand-written descriptor bytes to the decoders and checks the names, values and places of
 * the nodes they add to a device record. Decoding depends on state already in the record: the USB
 * release and speed choose the rules, the last interface's class chooses the meaning of
 * class-specific descriptors, and the nodes added so far decide where new ones land. Tests that
 * skip the configuration walk therefore prepare the record first. Multi-byte fields in the
 * fixtures are little-endian. Strings come from a scripted device; where null is passed instead,
 * no string can be read.
 */
#include "ProbeTestSupport.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DecodeConfigurationDescriptor.h"
#include "usbprobe/DecodeDeviceDescriptor.h"
#include "usbprobe/DecodeDeviceQualifierDescriptor.h"
#include "usbprobe/DecodeEndpointDescriptor.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/UsbRequests.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// Points into the record, so the record must outlive every node found through it.
const OutlineViewNode *root(const BusProbeDevice &d) { return &d.rootNode(); }

// A device record already holding a configuration node, so descriptors inside it land at their depths.
BusProbeDevice deviceInConfiguration(uint16_t bcdUSB, uint8_t speed)
{
    BusProbeDevice device;
    device.setUSBRelease(bcdUSB);
    device.setSpeed(speed);
    // Order matters, since nodes follow the last child: with the interface at depth 1 added last,
    // an endpoint decoded at depth 2 lands under it, while a new interface becomes its sibling.
    device.addProperty("Configuration Descriptor", "", 0);
    // This adds a node by name. Tests that depend on the interface's class set it separately with
    // setLastInterfaceClassInfo.
    device.addProperty("Interface #0 - Vendor-specific", "", 1);
    return device;
}

} // namespace

// Each line starts with its offset in hexadecimal, so the second line is 0010. An additional space
// follows the eighth and the sixteenth byte.
TEST(DescriptorDump, LinesOfSixteenBytes)
{
    struct Case {
        size_t length;
        std::vector<std::pair<std::string, std::string>> nodes;
    };
    // A line that ends up without bytes is still added, under the name "Unknown Descriptor": that
    // happens for empty input and after exactly 16 bytes. With 18 bytes the second line holds the
    // remaining two. In the cases of 16 bytes and more the name also ends in a space, which the
    // exact comparison below requires.
    const Case cases[] = {
        {0, {{"Unknown Descriptor", "0000: "}}},
        {7, {{"Raw Descriptor (hex)", "0000: 00 01 02 03 04 05 06 "}}},
        {16, {{"Raw Descriptor (hex) ", "0000: 00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  "},
              {"Unknown Descriptor", "0010: "}}},
        {18, {{"Raw Descriptor (hex) ", "0000: 00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  "},
              {"Raw Descriptor (hex) ", "0010: 10 11 "}}},
    };
    for (const Case &c : cases) {
        // Every byte equals its own index, so a skipped or repeated byte shows up directly in the
        // expected text.
        std::vector<uint8_t> bytes(c.length);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i);
        BusProbeDevice device;
        DescriptorDecoder::dump(bytes, device, 0);
        SCOPED_TRACE(c.length);
        ASSERT_EQ(size_t(device.rootNode().childrenCount()), c.nodes.size());
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            EXPECT_EQ(device.rootNode().childAtIndex(int(i))->name(), c.nodes[i].first);
            EXPECT_EQ(device.rootNode().childAtIndex(int(i))->value(), c.nodes[i].second);
        }
    }
    // The dump of a descriptor never goes past its bLength, nor past the bytes given.
    BusProbeDevice device;
    // bLength is 7, so AA and BB are left out.
    DescriptorDecoder::dumpRawDescriptor(hexBytes("07 05 81 03 08 00 04 AA BB"), device, 0);
    EXPECT_EQ(device.rootNode().childAtIndex(0)->value(), "0000: 07 05 81 03 08 00 04 ");
    BusProbeDevice cut;
    // bLength claims 0x40 = 64 bytes, but three are present and three are shown.
    DescriptorDecoder::dumpRawDescriptor(hexBytes("40 24 01"), cut, 0);
    EXPECT_EQ(cut.rootNode().childAtIndex(0)->value(), "0000: 40 24 01 ");
}

TEST(DeviceDescriptor, FieldsIdentityAndDescription)
{
    ScriptedUsbDevice usb;
    usb.descriptors[{3, 2}] = stringDescriptor(u"Caméra");
    // The fields read as release 0x0200, class EF/02/01, packet size 0x40, vendor 0x046D, product
    // 0x0825 and version 0x0012. Then come the string indexes: manufacturer 0, product 2, serial
    // number 0, and last the number of configurations.
    const auto bytes = hexBytes("12 01 00 02 EF 02 01 40 6D 04 25 08 12 00 00 02 00 01");
    BusProbeDevice device;
    DecodeDeviceDescriptor::decodeBytes(bytes, device, &usb, false);
    const OutlineViewNode *section = child(root(device), "Device Descriptor");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(valueOf(section, "Descriptor Version Number:"), "0x0200");
    EXPECT_EQ(valueOf(section, "Device Class:"), "239 (Miscellaneous)");
    EXPECT_EQ(valueOf(section, "Device Protocol:"), "1   (Interface Association)");
    EXPECT_EQ(valueOf(section, "Device VendorID/ProductID:"), "0x046D/0x0825");
    EXPECT_EQ(valueOf(section, "Device Version Number:"), "0x0012");
    EXPECT_EQ(valueOf(section, "Manufacturer String:"), "0 (none)");
    // The node keeps the string index in front of the text, and the character outside ASCII is
    // written as an escape.
    EXPECT_EQ(valueOf(section, "Product String:"), "2 \"Cam\\u00e9ra\"");
    EXPECT_EQ(device.vendorID(), 0x046Du);
    EXPECT_EQ(device.productID(), 0x0825u);
    EXPECT_EQ(device.usbRelease(), 0x0200);
    // Class and subclass names come first, then the product string in quotes.
    EXPECT_EQ(device.deviceDescription(), "Miscellaneous/Common Class device: \"Cam\\u00e9ra\"");

    // Class 0 is described as a composite device. With no device to ask and no string indexes,
    // nothing follows "from", which leaves two spaces before the suffix that the last argument
    // adds.
    BusProbeDevice woken;
    DecodeDeviceDescriptor::decodeBytes(hexBytes("12 01 10 02 00 00 00 40 6D 04 25 08 12 00 00 00 00 01"), woken,
                                        nullptr, true);
    EXPECT_EQ(woken.deviceDescription(), "Composite device from  (Suspended)");
}

TEST(UsbStrings, HostileLengthsAndCharacters)
{
    ScriptedUsbDevice usb;
    // Two bytes are a complete header with no text behind it, which reads like a missing string:
    // "0x00".
    usb.descriptors[{3, 1}] = hexBytes("02 03");                    // header only
    // The text is bounded by the bytes that arrived, not by the claimed length: after the header
    // 41 00 remains, which is "A".
    usb.descriptors[{3, 2}] = hexBytes("FF 03 41 00");              // claims 255, has 4
    usb.descriptors[{3, 3}] = stringDescriptor(u"a\x1b[2Jb");       // terminal escape
    // The length byte wraps to 146, which leaves (146 - 2) / 2 = 72 characters. At six characters
    // per escape that would be 432, well above the limit of 255 checked below.
    usb.descriptors[{3, 4}] = stringDescriptor(std::u16string(200, u'\u00e9'));
    EXPECT_EQ(stringForIndex(1, &usb), "0x00");
    EXPECT_EQ(stringForIndex(2, &usb), "\"A\"");
    EXPECT_EQ(stringForIndex(3, &usb), "\"a\\u001b[2Jb\"");
    const auto longText = stringText(&usb, 4);
    ASSERT_TRUE(longText);
    EXPECT_LE(longText->size(), 255u);
    // Each escape is six characters long, so a length divisible by 6 means whole escapes; 252 is
    // the largest that fits in 255.
    EXPECT_EQ(longText->size() % 6, 0u); // never cuts an escape in half
    // Index 0 means that there is no string, and index 9 is not in the table and stalls. Both give
    // the same text.
    EXPECT_EQ(stringForIndex(0, &usb), "0x00");
    EXPECT_EQ(stringForIndex(9, &usb), "0x00");
    // The first request asks for the 2-byte header, in US English.
    ASSERT_FALSE(usb.requests.empty());
    EXPECT_EQ(usb.requests.front().data.size(), 2u);
    EXPECT_EQ(usb.requests.front().wIndex, 0x0409);
}

// The walk is run on one configuration with changing context: the current configuration, a string,
// the other-speed form and SuperSpeed.
TEST(ConfigurationDescriptor, NamesFieldsAndWalk)
{
    // Configuration 1 (current), self-powered with remote wakeup, 100 mA; one vendor interface
    // with a bulk endpoint.
    const auto bytes = hexBytes("09 02 19 00 01 01 00 E0 32"
                                " 09 04 00 00 01 FF 00 00 00"
                                " 07 05 81 02 00 02 00");
    BusProbeDevice device;
    device.setUSBRelease(0x0200);
    device.setSpeed(usbspeed::High);
    // The fourth argument is the value of the active configuration. It equals the fixture's own
    // value of 1, which is what adds "(current config)" to the name.
    DecodeConfigurationDescriptor::decodeFullDescriptor(bytes, device, nullptr, 1, false);
    const OutlineViewNode *config = child(root(device), "Configuration Descriptor (current config)");
    ASSERT_NE(config, nullptr);
    // wTotalLength is 0x19 = 25, the sum of the three descriptors: 9 + 9 + 7.
    EXPECT_EQ(valueOf(config, "Length (and contents):"), "25");
    EXPECT_EQ(child(config, "Length (and contents):")->childrenCount(), 2);
    // In 0xE0, bit 6 stands for self-powered and bit 5 for remote wakeup. The 0x80 used further
    // down has neither and reads as bus-powered.
    EXPECT_EQ(valueOf(config, "Attributes:"), "0xE0 (self-powered, remote wakeup)");
    // The raw value 0x32 = 50 counts units of 2 mA at this speed, so 100 mA.
    EXPECT_EQ(valueOf(config, "MaxPower:"), "100 mA");
    const OutlineViewNode *interface = child(config, "Interface #0 - Vendor-specific");
    ASSERT_NE(interface, nullptr);
    // Bit 7 of address 0x81 makes it an input, and the low two bits of the attributes byte, 2,
    // make it bulk.
    EXPECT_NE(child(interface, "Endpoint 0x81 - Bulk Input"), nullptr);
    // The walk leaves the interface number and class it met in the record, where later decoding
    // can use them.
    EXPECT_EQ(device.currentInterfaceNumber(), 0);
    EXPECT_EQ(device.lastInterfaceClassInfo().classNum(), 0xFF);

    ScriptedUsbDevice usb;
    usb.descriptors[{3, 4}] = stringDescriptor(u"Low power");
    auto named = bytes;
    // Byte 6 is the string index of the configuration and byte 7 its attributes. The lengths are
    // untouched, so the walk runs as before.
    named[6] = 4;
    named[7] = 0x80;
    struct Case {
        int current;
        bool otherSpeed;
        const char *name;
    };
    // With a string, the name is extended by a colon and dots and the string becomes the value.
    // The current mark needs a matching value, and the other-speed form does not carry it even
    // when the value matches, as the third case shows.
    for (const Case &c : {Case{2, false, "Configuration Descriptor: ......................................."},
                          Case{1, false, "Configuration Descriptor (current config): ......................"},
                          Case{1, true, "Other Speed Configuration Descriptor: ......................................."}}) {
        BusProbeDevice d;
        d.setUSBRelease(0x0200);
        DecodeConfigurationDescriptor::decodeFullDescriptor(named, d, &usb, c.current, c.otherSpeed);
        ASSERT_GE(d.rootNode().childrenCount(), 1);
        EXPECT_EQ(d.rootNode().childAtIndex(0)->name(), c.name);
        EXPECT_EQ(d.rootNode().childAtIndex(0)->value(), "\"Low power\"");
        EXPECT_EQ(valueOf(d.rootNode().childAtIndex(0), "Attributes:"), "0x80 (bus-powered)");
    }

    // The same byte 50 counts units of 8 mA at SuperSpeed, giving 400 mA. Passing 0 as the current
    // value matches no configuration here, so the name stays plain.
    BusProbeDevice superSpeed;
    superSpeed.setUSBRelease(0x0320);
    superSpeed.setSpeed(usbspeed::Super);
    DecodeConfigurationDescriptor::decodeFullDescriptor(bytes, superSpeed, nullptr, 0, false);
    EXPECT_EQ(valueOf(child(root(superSpeed), "Configuration Descriptor"), "MaxPower:"), "400 mA");
}

// Malformed input must end the walk or be shown raw, and the tree must say what was wrong rather
// than quietly omit it.
TEST(ConfigurationDescriptor, BrokenLengthsEndTheWalk)
{
    // A zero-length descriptor after the interface.
    BusProbeDevice zero;
    // The length of 0x16 = 22 covers 9 + 9 + 4 bytes. Stepping forward by a length of 0 would stay
    // at the same place forever, so the walk reports it and stops.
    DecodeConfigurationDescriptor::decodeFullDescriptor(
        hexBytes("09 02 16 00 01 01 00 80 32  09 04 00 00 00 FF 00 00 00  00 05 81 02"), zero, nullptr, 1, false);
    // Matches part of the name because the active configuration's name has a suffix.
    const OutlineViewNode *config = childContaining(root(zero), "Configuration Descriptor");
    EXPECT_EQ(valueOf(config, "Illegal Descriptor:"), "Length of 0");

    // wTotalLength and an endpoint that claim more bytes than were read: the walk stops.
    BusProbeDevice cut;
    // Bytes 00 01 are a wTotalLength of 256, but only 9 + 9 + 3 = 21 are given. The endpoint
    // begins at offset 18 and claims 7 bytes with 3 left.
    DecodeConfigurationDescriptor::decodeFullDescriptor(
        hexBytes("09 02 00 01 01 01 00 80 32  09 04 00 00 01 FF 00 00 00  07 05 81"), cut, nullptr, 1, false);
    config = childContaining(root(cut), "Configuration Descriptor");
    ASSERT_NE(config, nullptr);
    // The tree says that the configuration and the endpoint were cut short.
    EXPECT_EQ(valueOf(config, "Length (and contents):"), "256 (truncated: 21 of 256 bytes)");
    EXPECT_EQ(valueOf(config, "Illegal Descriptor:"), "(truncated: 3 of 7 bytes at offset 18)");
    const OutlineViewNode *interface = childContaining(config, "Interface #0");
    ASSERT_NE(interface, nullptr);
    // An endpoint that was cut off gets no node of its own, so no fields are taken from missing
    // bytes.
    EXPECT_EQ(childContaining(interface, "Endpoint 0x"), nullptr);

    // A descriptor shorter than its layout is shown raw.
    BusProbeDevice shortInterface;
    // The length of 5 fits into the data, so the walk can step over it, but an interface
    // descriptor needs 9 bytes. The raw node lands directly under the configuration.
    DecodeConfigurationDescriptor::decodeFullDescriptor(hexBytes("09 02 0E 00 01 01 00 80 32  05 04 00 00 01"),
                                                        shortInterface, nullptr, 1, false);
    config = childContaining(root(shortInterface), "Configuration Descriptor");
    EXPECT_EQ(valueOf(config, "Raw Descriptor (hex)"), "0000: 05 04 00 00 01 ");

    // A configuration header that cannot be read reports the status of a fresh 8-byte read.
    ScriptedUsbDevice usb;
    BusProbeDevice unreadable;
    // decodeBytes starts from the first bytes of a configuration and fetches the rest from the
    // device. The table is still empty, so the request stalls and that status ends up in the
    // message.
    DecodeConfigurationDescriptor::decodeBytes(hexBytes("00 04 00 00"), unreadable, &usb, 0, 1, false);
    EXPECT_EQ(valueOf(root(unreadable), "Configuration Descriptor"),
              "Device gave an error kIOUSBPipeStalled (0xe000404f) when asked for first 4 bytes of descriptor");
    // A device that answers with a wTotalLength of 0 is not reported as a success.
    usb.descriptors[{2, 0}] = hexBytes("09 02 00 00 01 01 00 80 32");
    BusProbeDevice zeroLength;
    DecodeConfigurationDescriptor::decodeBytes(hexBytes("09 02 00 00"), zeroLength, &usb, 0, 1, false);
    EXPECT_EQ(valueOf(root(zeroLength), "Configuration Descriptor"),
              "Device gave a wTotalLength of 0 when asked for first 4 bytes of descriptor");
    // A configuration too short to decode still shows, with its bytes.
    usb.descriptors[{2, 0}] = hexBytes("06 02 06 00 01 01");
    BusProbeDevice tooShort;
    DecodeConfigurationDescriptor::decodeBytes(hexBytes("06 02 06 00"), tooShort, &usb, 0, 1, false);
    // The plain name is expected, without the mark for the current configuration.
    config = child(root(tooShort), "Configuration Descriptor");
    // The check for null keeps a missing node a test failure instead of a crash.
    EXPECT_EQ(config ? config->value() : "", "(too short to decode: 6 bytes)");
    EXPECT_EQ(valueOf(config, "Raw Descriptor (hex)"), "0000: 06 02 06 00 01 01 ");
}

TEST(InterfaceDescriptors, NamesAndFields)
{
    ScriptedUsbDevice usb;
    usb.descriptors[{3, 5}] = stringDescriptor(u"Cam Control");
    struct Case {
        const char *bytes;
        const char *name;
        const char *value;
    };
    // After length and type, the bytes are interface number, alternate setting, endpoint count,
    // class, subclass, protocol and string index. An alternate setting other than 0 is appended to
    // the name as "(#1)". A string index of 5 finds "Cam Control", which becomes the value, with
    // dots after the name.
    const Case cases[] = {
        {"09 04 01 01 01 0E 02 00 00", "Interface #1 - Video/Streaming (#1)", ""},
        {"09 04 00 00 01 0E 01 00 05", "Interface #0 - Video/Control ..............................................", "\"Cam Control\""},
        {"09 04 02 00 00 03 00 00 00", "Interface #2 - HID", ""},
    };
    for (const Case &c : cases) {
        BusProbeDevice device = deviceInConfiguration(0x0200, usbspeed::High);
        DescriptorDecoder::decodeBytes(hexBytes(c.bytes), device, &usb, nullptr, false, true);
        const OutlineViewNode *config = child(root(device), "Configuration Descriptor");
        // The prepared record already holds one interface, so the decoded one is the last child.
        const OutlineViewNode *node = config->childAtIndex(config->childrenCount() - 1);
        EXPECT_EQ(node->name(), c.name);
        EXPECT_EQ(node->value(), c.value);
    }
    BusProbeDevice device = deviceInConfiguration(0x0200, usbspeed::High);
    DescriptorDecoder::decodeBytes(hexBytes("09 04 01 01 01 0E 02 00 00"), device, &usb, nullptr, false, true);
    const OutlineViewNode *interface = childContaining(child(root(device), "Configuration Descriptor"), "Interface #1");
    EXPECT_EQ(valueOf(interface, "Alternate Setting"), "1");
    EXPECT_EQ(valueOf(interface, "Interface Class:"), "14 (Video)");
    EXPECT_EQ(valueOf(interface, "Interface Subclass;"), "2 (Streaming)");
    EXPECT_EQ(valueOf(interface, "Interface Protocol:"), "0");

    BusProbeDevice iad = deviceInConfiguration(0x0200, usbspeed::High);
    // The bytes after the type are first interface 0, count 2, class 0E, subclass 03, protocol 0
    // and string index 5.
    DescriptorDecoder::decodeBytes(hexBytes("08 0B 00 02 0E 03 00 05"), iad, &usb, nullptr, false, true);
    const OutlineViewNode *association = child(child(root(iad), "Configuration Descriptor"), "Interface Association");
    ASSERT_NE(association, nullptr);
    // The value is made like an interface's kind name: class and subclass joined by a slash.
    EXPECT_EQ(association->value(), "Video/Interface Collection");
    EXPECT_EQ(valueOf(association, "Interface Count"), "2");
    EXPECT_EQ(valueOf(association, "Function Subclass"), "3 (Interface Collection)");
    EXPECT_EQ(valueOf(association, "Function String"), "5 \"Cam Control\"");
}

// Endpoint fields mean different things at different speeds, so each row fixes the speed along
// with the bytes and expects either a value or the message for an illegal one.
TEST(EndpointDescriptor, SpeedRulesAndCheckMessages)
{
    struct Case {
        uint16_t bcdUSB;
        // Speed and otherSpeed together choose the rules: with otherSpeed set, a device of release
        // 0x0200 running at full speed is decoded by the high-speed rules.
        uint8_t speed;
        bool otherSpeed;
        // After length and type come the address, the attributes, two bytes of packet size and the
        // interval. In the attributes, bits 1..0 are the transfer type. For isochronous endpoints
        // bits 3..2 are the synchronization: 0x05 is asynchronous, 0x0D synchronous, and 0x39
        // adaptive with the reserved bit 5 set. For SuperSpeed interrupt endpoints bits 5..4 tell
        // periodic (0x03) from notification (0x13).
        const char *bytes;
        // High-speed and SuperSpeed periodic intervals are exponents: 4 means 2^(4-1) = 8
        // microframes of 125 microseconds, or 1 ms, and 17 lies outside 1 to 16. A high-speed bulk
        // endpoint uses the number directly as a NAK rate. In the full- and low-speed rows it is a
        // count of milliseconds, so 0x0A is 10 ms.
        const char *name, *attributes, *maxPacket, *interval; // null: no such node
    };
    // High-speed periodic packet sizes hold the size in bits 10..0 and the additional transactions
    // in bits 12..11. 0x1400 is 1024 bytes with 2 more, so x 3; 0x1800 has the unusable value 3
    // there; 0x0900 asks for two transactions of 256 bytes, below the minimum of 513. In the
    // full-speed rows 0x03FF is simply 1023. At SuperSpeed, bulk requires 1024, control 512, and
    // interrupt 1 to 1024.
    const Case cases[] = {
        {0x0200, usbspeed::High, false, "07 05 87 03 10 00 04", "Endpoint 0x87 - Interrupt Input", "0x03  (Interrupt)",
         "0x0010  (16 x 1  transactions opportunities per microframe)", "4 (8 microframes (1 msecs) )"},
        {0x0200, usbspeed::High, false, "07 05 87 03 10 00 03", "Endpoint 0x87 - Interrupt Input", "0x03  (Interrupt)",
         "0x0010  (16 x 1  transactions opportunities per microframe)", "3 (4 microframes (500 microsecs) )"},
        {0x0200, usbspeed::High, false, "07 05 87 03 10 00 11", "Endpoint 0x87 - Interrupt Input", "0x03  (Interrupt)",
         "0x0010  (16 x 1  transactions opportunities per microframe)",
         "17: Illegal value for bInterval for a hi-speed/SuperSpeed Interrupt endpoint"},
        {0x0200, usbspeed::High, false, "07 05 02 02 00 02 00", "Endpoint 0x02 - Bulk Output", "0x02  (Bulk)", "512",
         "0 ( Endpoint never NAKs)"},
        {0x0200, usbspeed::High, false, "07 05 02 02 00 02 05", "Endpoint 0x02 - Bulk Output", "0x02  (Bulk)", "512",
         "5 ( At most 1 NAK every 5 microframe(s) )"},
        {0x0200, usbspeed::High, false, "07 05 81 05 00 14 01", "Endpoint 0x81 - Isochronous Input",
         "0x05  (Isochronous asynchronous data endpoint)", "0x1400  (1024 x 3  transactions opportunities per microframe)",
         "1 (1 microframe (125 microsecs) )"},
        {0x0200, usbspeed::High, false, "07 05 81 0D 00 18 01", "Endpoint 0x81 - Isochronous Input",
         "0x0D  (Isochronous synchronous data endpoint)",
         "0x1800: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (bits 12..10 are 0x11)",
         "1 (1 microframe (125 microsecs) )"},
        {0x0200, usbspeed::High, false, "07 05 81 01 00 09 01", "Endpoint 0x81 - Isochronous Input",
         "0x01  (Isochronous no synchronization data endpoint)",
         "0x0900: Illegal value for wMaxPacketSize for a hi-speed periodic endpoint (transfers per microframe == 2, but packetSize > 1024 or < 513",
         "1 (1 microframe (125 microsecs) )"},
        {0x0200, usbspeed::High, false, "07 05 01 39 00 01 01", "Endpoint 0x01 - Isochronous Output",
         "0x39  (Isochronous adaptive (error:  bit 5 is Reserved))",
         "0x0100  (256 x 1  transactions opportunities per microframe)", "1 (1 microframe (125 microsecs) )"},
        // At full speed an other-speed descriptor of a high-speed device follows the high-speed rules.
        {0x0200, usbspeed::Full, true, "07 05 81 03 40 00 04", "Endpoint 0x81 - Interrupt Input", "0x03  (Interrupt)",
         "0x0040  (64 x 1  transactions opportunities per microframe)", "4 (8 microframes (1 msecs) )"},
        {0x0110, usbspeed::Full, false, "07 05 81 01 FF 03 01", "Endpoint 0x81 - Isochronous Input",
         "0x01  (Isochronous no synchronization data endpoint)", "1023", "1 ms"},
        {0x0110, usbspeed::Full, false, "07 05 81 01 FF 03 00", "Endpoint 0x81 - Isochronous Input",
         "0x01  (Isochronous no synchronization data endpoint)", "1023",
         "Illegal value for bInterval for a full speed isoch endpoint: 0"},
        {0x0110, usbspeed::Low, false, "07 05 81 03 08 00 0A", "Endpoint 0x81 - Interrupt Input", "0x03  (Interrupt)", "8",
         "10 ms"},
        {0x0300, usbspeed::Super, false, "07 05 81 02 00 02 00", "Endpoint 0x81 - Bulk Input", "0x02  (Bulk)",
         "0x200: Illegal value for wMaxPacketSize for a SuperSpeed Bulk endpoint (has to be 1024)", nullptr},
        {0x0300, usbspeed::Super, false, "07 05 83 13 00 04 04", "Endpoint 0x83 - Interrupt Input",
         "0x13  (Interrupt notification)", "1024", "4 (8 microframes (1 msecs) )"},
        {0x0300, usbspeed::Super, false, "07 05 83 03 00 00 04", "Endpoint 0x83 - Interrupt Input",
         "0x03  (Interrupt periodic)",
         "0x0: Illegal value for wMaxPacketSize for a SuperSpeed Interrupt endpoint (has to between 1 and 1024)",
         "4 (8 microframes (1 msecs) )"},
        {0x0300, usbspeed::Super, false, "07 05 00 00 40 00 00", "Endpoint 0x00 - Control Endpoint", "0x00  (Control",
         nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        BusProbeDevice device = deviceInConfiguration(c.bcdUSB, c.speed);
        DecodeEndpointDescriptor::decodeBytes(hexBytes(c.bytes), device, c.otherSpeed);
        const OutlineViewNode *interface = child(child(root(device), "Configuration Descriptor"), "Interface #0 - Vendor-specific");
        // Looking the endpoint up under the interface checks its depth as well as its name.
        const OutlineViewNode *endpoint = child(interface, c.name);
        ASSERT_NE(endpoint, nullptr);
        // Control endpoints have no address node. Their row leaves maxPacket null, which must not
        // be compared with a std::string, so the expected texts are written out here.
        if (std::string(c.name).find("Control") != std::string::npos) {
            EXPECT_EQ(child(endpoint, "Address:"), nullptr);
            EXPECT_EQ(valueOf(endpoint, "Attributes:"), "0x00  (Control)");
            EXPECT_EQ(valueOf(endpoint, "Max Packet Size:"),
                      "0x40: Illegal value for wMaxPacketSize for a SuperSpeed Control endpoint (has to be 512)");
        } else {
            // The first six characters, the address and its spacing, are skipped to reach the
            // direction, which is bit 7 of the address. If the node were absent, "<missing>" is
            // long enough for substr not to throw, and the comparison fails normally.
            EXPECT_EQ(valueOf(endpoint, "Address:").substr(6), (hexBytes(c.bytes)[2] & 0x80) ? "(IN)" : "(OUT)");
            EXPECT_EQ(valueOf(endpoint, "Attributes:"), c.attributes);
            EXPECT_EQ(valueOf(endpoint, "Max Packet Size:"), c.maxPacket);
        }
        // Neither the SuperSpeed bulk row nor the control row expects an interval node, so its
        // absence is checked.
        if (c.interval)
            EXPECT_EQ(valueOf(endpoint, "Polling Interval:"), c.interval);
        else
            EXPECT_EQ(child(endpoint, "Polling Interval:"), nullptr);
    }
}

TEST(EndpointDescriptor, SuperSpeedCompanion)
{
    struct Case {
        uint16_t bcdUSB;
        uint8_t speed;
        // 0 is control, 1 isochronous, 2 bulk and 3 interrupt. The companion does not carry the
        // type itself, so the caller must supply that of the endpoint before it.
        uint8_t endpointType;
        const char *bytes;
        std::vector<std::pair<std::string, std::string>> fields; // empty: nothing decoded
    };
    constexpr uint8_t S = usbspeed::Super;
    // After length and type come the burst, the attributes and two bytes per interval. For bulk,
    // the attributes are an exponent: 4 means 2^4 = 16 streams and 0 means one. For isochronous,
    // burst 2 and mult 1 allow (2 + 1) * (1 + 1) = 6 packets, and 00 0C reads as 3072 bytes. A
    // burst above 15 is illegal.
    const Case cases[] = {
        {0x0300, S, 2, "06 30 0F 04 00 00", {{"bMaxBurst:", "15"}, {"bmAttributes:", "4 (16 MaxStreams)"}}},
        {0x0300, S, 2, "06 30 10 11 00 00",
         {{"bMaxBurst:", "Illegal value of 16"}, {"bmAttributes:", "Illegal value of 17 for bulk endpoint"}}},
        {0x0300, S, 0, "06 30 00 00 00 00", {{"bMaxBurst:", "0"}, {"bmAttributes:", "0"}}},
        {0x0300, S, 0, "06 30 00 02 00 00", {{"bMaxBurst:", "0"}, {"bmAttributes:", "Illegal value of 2 control endpoint"}}},
        {0x0300, S, 1, "06 30 02 01 00 0C",
         {{"bMaxBurst:", "2"}, {"bmAttributes:", "1 (Mult: 1,  max number of packets: 6)"}, {"wBytesPerInterval:", "3072"}}},
        {0x0300, S, 3, "06 30 00 03 08 00",
         {{"bMaxBurst:", "0"}, {"bmAttributes:", "Illegal value of 3 for isoch/interrupt endpoint"}, {"wBytesPerInterval:", "8"}}},
        // USB 3.1 and 3.2 devices carry companions too.
        {0x0320, S, 2, "06 30 03 00 00 00", {{"bMaxBurst:", "3"}, {"bmAttributes:", "0 (1 MaxStreams)"}}},
        // A USB 3 device running at high speed has no companions: one that comes anyway is raw.
        {0x0300, usbspeed::High, 2, "06 30 03 00 00 00", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        BusProbeDevice device = deviceInConfiguration(c.bcdUSB, c.speed);
        // The companion goes one level below the endpoint, so an endpoint node must come last in
        // the record. Its name is the same for every row and plays no part in choosing the rules.
        device.addProperty("Endpoint 0x81 - Bulk Input", "", 2);
        DescriptorDecoder::decodeBytes(hexBytes(c.bytes), device, nullptr, &c.endpointType, false, true);
        const OutlineViewNode *endpoint = child(child(child(root(device), "Configuration Descriptor"),
                                                      "Interface #0 - Vendor-specific"),
                                                "Endpoint 0x81 - Bulk Input");
        const OutlineViewNode *companion = child(endpoint, "SuperSpeed Endpoint Companion");
        // The speed decides here, not the release: 0x0300 at high speed must not produce a
        // companion node.
        if (c.fields.empty()) {
            EXPECT_EQ(companion, nullptr);
            continue;
        }
        ASSERT_NE(companion, nullptr);
        // The count matters because wBytesPerInterval is shown for the isochronous and interrupt
        // rows but must be absent for bulk and control.
        ASSERT_EQ(size_t(companion->childrenCount()), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(companion->childAtIndex(int(i))->name(), c.fields[i].first);
            EXPECT_EQ(companion->childAtIndex(int(i))->value(), c.fields[i].second);
        }
    }
}

TEST(DeviceQualifierAndDispatch, QualifierFieldsAndRawFallbacks)
{
    BusProbeDevice device;
    // The fields are release 0x0200, class 9, subclass 0, protocol 2, packet size 0x40 = 64, one
    // configuration and a reserved byte.
    DecodeDeviceQualifierDescriptor::decodeBytes(hexBytes("0A 06 00 02 09 00 02 40 01 00"), device);
    const OutlineViewNode *qualifier = child(root(device), "Device Qualifier Descriptor");
    EXPECT_EQ(valueOf(qualifier, "Descriptor Version Number:"), "0x0200");
    EXPECT_EQ(valueOf(qualifier, "Device Class"), "9 (Hub)");
    // Protocol 2 of a hub is named from the device table here; the interface table calls it "Multi
    // TT Hub".
    EXPECT_EQ(valueOf(qualifier, "Device Protocol"), "2   (High Speed Multiple Transaction Translators)");
    EXPECT_EQ(valueOf(qualifier, "Device MaxPacketSize:"), "64");
    EXPECT_EQ(valueOf(qualifier, "Number of Configurations:"), "1");
    EXPECT_EQ(valueOf(qualifier, "bReserved:"), "0");

    // A descriptor of type 0x21 that no interface class gives a meaning to is dumped raw
    // under its interface; other classes' descriptors before any interface at the
    // configuration's level; video class descriptors are decoded.
    for (uint8_t interfaceClass : {1, 2, 8}) {
        BusProbeDevice hid = deviceInConfiguration(0x0200, usbspeed::Full);
        // Dispatch follows this stored class, not the node's name, which is why the node can still
        // say "Vendor-specific" in the lookup below.
        hid.setLastInterfaceClassInfo(BusProbeClass::withClass(interfaceClass, 0, 0));
        DescriptorDecoder::decodeBytes(hexBytes("09 21 11 01 00 01 22 3F 00"), hid, nullptr, nullptr, false, true);
        EXPECT_EQ(valueOf(child(child(root(hid), "Configuration Descriptor"), "Interface #0 - Vendor-specific"),
                          "Raw Descriptor (hex)"),
                  "0000: 09 21 11 01 00 01 22 3F  00 ");
    }

    BusProbeDevice vendor = deviceInConfiguration(0x0200, usbspeed::Full);
    vendor.setLastInterfaceClassInfo(BusProbeClass::withClass(0xFF, 0, 0));
    // Type 0x24 after a vendor interface lands one level higher than the dumps above: directly
    // under the configuration, beside the interface.
    DescriptorDecoder::decodeBytes(hexBytes("05 24 01 10 01"), vendor, nullptr, nullptr, false, true);
    EXPECT_EQ(valueOf(child(root(vendor), "Configuration Descriptor"), "Raw Descriptor (hex)"), "0000: 05 24 01 10 01 ");

    BusProbeDevice video = deviceInConfiguration(0x0200, usbspeed::High);
    // Class 0x0E makes the same family of types meaningful: 25 03 is decoded as the video
    // interrupt endpoint, and 10 00 is its transfer size of 16.
    video.setLastInterfaceClassInfo(BusProbeClass::withClass(0x0E, 1, 0));
    DescriptorDecoder::decodeBytes(hexBytes("05 25 03 10 00"), video, nullptr, nullptr, false, true);
    const OutlineViewNode *interface = child(child(root(video), "Configuration Descriptor"), "Interface #0 - Vendor-specific");
    EXPECT_EQ(valueOf(child(interface, "VDC Specific Interrupt Endpoint"), "Max Transfer Size:"), "16");
}

// The search takes the offset of the interface to continue after, or nullopt to begin at the
// configuration header, and reports the next interface's offset through its last argument.
TEST(UsbRequests, FindNextInterfaceDescriptor)
{
    // The length 0x1B = 27 is three descriptors of 9 bytes, so the interfaces sit at offsets 9 and
    // 18.
    const auto config = hexBytes("09 02 1B 00 02 01 00 80 32  09 04 00 00 00 FF 00 00 00  09 04 01 00 00 FF 00 00 00");
    size_t found = 0;
    ASSERT_EQ(findNextInterfaceDescriptor(config, std::nullopt, found), usbstatus::Success);
    EXPECT_EQ(found, 9u);
    // found can be both start and result, because the start is copied into an optional before the
    // call.
    ASSERT_EQ(findNextInterfaceDescriptor(config, found, found), usbstatus::Success);
    EXPECT_EQ(found, 18u);
    EXPECT_EQ(findNextInterfaceDescriptor(config, found, found), usbstatus::InterfaceNotFound);
    // Offset 0 is the configuration descriptor, and a given start must be an interface, so this is
    // a bad argument and not a way to restart.
    EXPECT_EQ(findNextInterfaceDescriptor(config, size_t(0), found), usbstatus::BadArgument);
    // Type 01 is a device descriptor, which is refused before any search.
    EXPECT_EQ(findNextInterfaceDescriptor(hexBytes("12 01 00 02"), std::nullopt, found), usbstatus::BadArgument);
    // The descriptor at offset 9 has the interface type but a length of 0, so it is not accepted,
    // and the search ends instead of looping on it.
    EXPECT_EQ(findNextInterfaceDescriptor(hexBytes("09 02 0C 00 00 01 00 80 32  00 04 00"), std::nullopt, found),
              usbstatus::InterfaceNotFound);
}
