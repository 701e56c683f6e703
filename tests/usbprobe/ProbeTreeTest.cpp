/*
 * Pins down the building blocks that the descriptor decoders write into: the node tree and its
 * text and dictionary forms, the class naming tables, the device record and the status names.
 * Nodes are placed by depth along the chain of last children, so the order of the add calls
 * decides the shape of the tree. The device record keeps its properties in such a tree and renders
 * itself through it. Expected texts are compared exactly, so spacing and letter case are part of
 * what is checked.
 */
#include "usbprobe/BusProbeClass.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/OutlineViewNode.h"
#include "usbprobe/UsbStatus.h"

#include <gtest/gtest.h>

#include <QVariantList>

using namespace lumavue;

namespace {

// The node is handed over by unique_ptr, so a node that addNode cannot place is destroyed and the
// caller keeps nothing.
std::unique_ptr<OutlineViewNode> node(const char *name, const char *value = "")
{
    return std::make_unique<OutlineViewNode>(name, value);
}

} // namespace

// Depth 0 adds to the root itself, and each further level steps into the last child at that point.
TEST(OutlineViewNode, AddAtDepthFollowsLastChildAndDiscardsWhenThePathEnds)
{
    OutlineViewNode root("root", "");
    root.addNode(node("a"), 0);
    root.addNode(node("a1"), 1);
    root.addNode(node("b"), 0); // last child, a leaf
    // Depth 1 goes under the last child "b", although "a" has children of its own.
    ASSERT_NE(root.addNode(node("b1"), 1), nullptr);
    EXPECT_EQ(root.childAtIndex(1)->childAtIndex(0)->name(), "b1");
    EXPECT_EQ(root.childAtIndex(0)->childrenCount(), 1);

    root.addNode(node("c"), 0);
    // Depth 2 needs root, then "c", then a last child of "c". The path ends at "c", so the result
    // is null and the counts below stay at 3 and 0.
    EXPECT_EQ(root.addNode(node("lost"), 2), nullptr); // "c" has no children
    EXPECT_EQ(root.childrenCount(), 3);
    EXPECT_EQ(root.childAtIndex(2)->childrenCount(), 0);
    // With three children the valid indexes are 0 to 2; one past the end and a negative index both
    // give null.
    EXPECT_EQ(root.childAtIndex(3), nullptr);
    EXPECT_EQ(root.childAtIndex(-1), nullptr);
}

// The deepest child is found by following last children, not by comparing depths: after "leaf" is
// added it is the result, although "a1" sits one level lower. A node without children returns
// itself.
TEST(OutlineViewNode, DeepestChildAndInvalidUtf8)
{
    OutlineViewNode root("root", "");
    EXPECT_EQ(root.deepestChild(), &root);
    root.addNodeWithName("a", "", 0);
    root.addNodeWithName("a1", "", 1);
    root.addNodeWithName("leaf", "v", 0);
    EXPECT_EQ(root.deepestChild()->name(), "leaf");

    // C3 announces a two-byte character but 28 cannot continue it, so the whole name becomes
    // empty. The value is checked separately and survives, since E2 82 AC is well formed.
    root.addNodeWithName("\xC3\x28", "ok \xE2\x82\xAC", 0); // broken name, valid euro sign
    EXPECT_EQ(root.deepestChild()->name(), "");
    EXPECT_EQ(root.deepestChild()->value(), "ok \xE2\x82\xAC");
}

TEST(OutlineViewNode, TextForms)
{
    OutlineViewNode root("root", "");
    root.addNodeWithName("Device Descriptor", "", 0);
    root.addNodeWithName("Product String:", "2 \"Cam\"", 1);
    root.addNodeWithName("Port Information:", "0x0018", 0);
    // The root is not printed. Each level indents by four spaces and three spaces separate name
    // and value, which is why a node with an empty value ends in three spaces.
    EXPECT_EQ(root.stringRepresentation(0),
              "    Device Descriptor   \n"
              "        Product String:   2 \"Cam\"\n"
              "    Port Information:   0x0018\n");
    // This form starts from a different base: level 1 here indents the direct children by four
    // spaces, as level 0 does above. A node with an empty value still gets its own line.
    EXPECT_EQ(root.stringRepresentationOfValues(1), "    \n        2 \"Cam\"\n    0x0018\n");
    // Lookup by name ignores case and reaches nested nodes; the single result has no newline at
    // its end.
    EXPECT_EQ(root.stringRepresentation("product string:", 0), "Product String:   2 \"Cam\"");
}

TEST(OutlineViewNode, DictionaryFormKeepsLeavesAsOneEntryDictionariesOrBareTexts)
{
    OutlineViewNode root("root", "top");
    root.addNodeWithName("A", "", 0);
    root.addNodeWithName("x", "1", 1);
    root.addNodeWithName("", "Captive", 1);
    const QVariantMap dict = root.dictionaryVersionOfMe();
    EXPECT_EQ(dict.value("nodeName").toString(), "root");
    EXPECT_EQ(dict.value("nodeValue").toString(), "top");
    // "A" has children, so it takes the full form with nodeName and children. Its own leaves are
    // shortened: the named one to a map from name to value, the unnamed one to its value.
    const QVariantList top = dict.value("children").toList();
    ASSERT_EQ(top.size(), 1);
    const QVariantMap a = top[0].toMap();
    EXPECT_EQ(a.value("nodeName").toString(), "A");
    const QVariantList children = a.value("children").toList();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0].toMap(), (QVariantMap{{"x", "1"}}));
    // The type is checked too, because toString alone would not show that the entry is a bare
    // string.
    EXPECT_EQ(children[1].userType(), QMetaType::QString);
    EXPECT_EQ(children[1].toString(), "Captive");
}

// An unset class holds 0xFF, the same byte as a vendor-specific one, so the name "unknown" is what
// tells them apart.
TEST(BusProbeClass, DefaultsAndDescriptions)
{
    const BusProbeClass none;
    EXPECT_EQ(none.classNum(), 0xFF);
    EXPECT_EQ(none.subclassNum(), 0xFF);
    EXPECT_EQ(none.protocolNum(), 0);
    EXPECT_EQ(none.className(), "unknown");
    EXPECT_EQ(none.protocolName(), "");

    const BusProbeClass storage = BusProbeClass::interfaceClassInfoFromBytes(0x08, 0x06, 0x50);
    EXPECT_EQ(storage.className(), "Mass Storage");
    EXPECT_EQ(storage.subclassName(), "SCSI");
    // Descriptions print the number in decimal, so 0x50 becomes 80, with the name in brackets. The
    // protocol form puts three spaces before the bracket and the class form one; without a name
    // just the number is left, as in the "0" below.
    EXPECT_EQ(storage.protocolDescription(), "80   (Bulk Only)");
    EXPECT_EQ(BusProbeClass::interfaceClassInfoFromBytes(0x0E, 0x02, 0x00).classDescription(), "14 (Video)");
    EXPECT_EQ(BusProbeClass::deviceClassInfoFromBytes(0x00, 0x00, 0x00).subclassDescription(), "0");
    const QVariantMap dict = storage.dictionaryVersionOfMe();
    EXPECT_EQ(dict.value("protocolNum").toInt(), 0x50);
    EXPECT_EQ(dict.value("subclassName").toString(), "SCSI");
}

// The same byte can be named differently for a device and an interface: 0x0E is "Video" for an
// interface and "Unknown" for a device.
TEST(BusProbeClass, NamingTables)
{
    struct Case {
        bool device;
        uint8_t c, s, p;
        // kind joins class and subclass names with a slash. It is the class name alone when the
        // subclass name is empty or equal to it, so 0xFF/0x01 gives "Vendor-specific" once.
        const char *className, *subclassName, *protocolName, *kind;
    };
    const Case cases[] = {
        {false, 0x0E, 0x02, 0x00, "Video", "Streaming", "", "Video/Streaming"},
        {false, 0x0E, 0x01, 0x00, "Video", "Control", "", "Video/Control"},
        {false, 0x0E, 0x07, 0x00, "Video", "Unknown", "", "Video/Unknown"},
        {false, 0x01, 0x03, 0x00, "Audio", "Streaming", "", "Audio/Streaming"},
        {false, 0x03, 0x00, 0x01, "HID", "", "", "HID"},
        {false, 0x09, 0x00, 0x02, "Hub", "", "Multi TT Hub", "Hub"},
        {false, 0x0A, 0x09, 0x00, "Communications-Data", "Unknown Comm Class Model", "", "Communications-Data/Unknown Comm Class Model"},
        {false, 0x0C, 0x00, 0x00, "Unknown", "", "", "Unknown"},
        {false, 0xFF, 0x01, 0x00, "Vendor-specific", "Vendor-specific", "", "Vendor-specific"},
        {false, 0x42, 0x00, 0x00, "Unknown", "", "", "Unknown"},
        {true, 0x09, 0x00, 0x00, "Hub", "", "Full/Low Speed", "Hub"},
        {true, 0x09, 0x00, 0x03, "Hub", "", "SuperSpeed", "Hub"},
        {true, 0xEF, 0x02, 0x01, "Miscellaneous", "Common Class", "Interface Association", "Miscellaneous/Common Class"},
        {true, 0xE0, 0x05, 0x05, "Wireless Controller", "Unknown", "Unknown", "Wireless Controller/Unknown"},
        {true, 0x0E, 0x00, 0x00, "Unknown", "", "", "Unknown"},
    };
    for (const Case &c : cases) {
        const BusProbeClass info = c.device ? BusProbeClass::deviceClassInfoFromBytes(c.c, c.s, c.p)
                                            : BusProbeClass::interfaceClassInfoFromBytes(c.c, c.s, c.p);
        // The casts to int matter: a uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(testing::Message() << (c.device ? "device " : "interface ") << int(c.c) << "/" << int(c.s));
        EXPECT_EQ(info.className(), c.className);
        EXPECT_EQ(info.subclassName(), c.subclassName);
        EXPECT_EQ(info.protocolName(), c.protocolName);
        EXPECT_EQ(info.kindName(), c.kind);
        EXPECT_EQ(info.protocolNum(), c.p);
    }
}

TEST(BusProbeDevice, RecordDefaultsNumberStylesAndDescription)
{
    BusProbeDevice device;
    EXPECT_EQ(device.deviceName(), "A USB Device");
    EXPECT_EQ(device.deviceDescription(), "<Description not set>");
    EXPECT_EQ(device.locationID(), 0xFFFFFFFFu);
    EXPECT_EQ(device.currentInterfaceNumber(), -1);

    // The third argument sets the width, so 2 bytes give the four digits of 0x046D. The last one
    // selects hexadecimal (1) or decimal (0).
    device.addNumberProperty("hex", 0x46d, 2, 0, 1);
    device.addNumberProperty("dec", 64, 1, 0, 0);
    // Null text prints as "(none)", but the index stays visible, so a string that could not be
    // read (3) differs from one that does not exist (0).
    device.addStringProperty("none", 0, nullptr, 0);
    device.addStringProperty("unreadable", 3, nullptr, 0);
    // The name and description become those of the root node, which heads the text form and
    // appears as nodeData in the dictionary.
    device.setDeviceName("High Speed device @ 4");
    device.setDeviceDescription("Camera");
    EXPECT_EQ(device.description(), "High Speed device @ 4   Camera\n"
                                    "    hex   0x046D\n"
                                    "    dec   64\n"
                                    "    none   0 (none)\n"
                                    "    unreadable   3 (none)\n");
    EXPECT_EQ(device.descriptionForName("DEC"), "dec   64\n");
    const QVariantMap dict = device.dictionaryVersionOfMe();
    EXPECT_EQ(dict.value("locationID").toUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(dict.value("nodeData").toMap().value("nodeName").toString(), "High Speed device @ 4");
    EXPECT_EQ(dict.value("deviceClassInfo").toMap().value("className").toString(), "unknown");
}

TEST(UsbStatus, Names)
{
    EXPECT_STREQ(ioReturnName(0), "kIOReturnSuccess");
    EXPECT_STREQ(ioReturnName(0xE00002ED), "kIOReturnNotResponding");
    EXPECT_STREQ(ioReturnName(0xE000404F), "kIOUSBPipeStalled");
    EXPECT_STREQ(ioReturnName(0xE0004061), "kIOUSBUnknownPipeErr");
    // Codes are matched exactly: this one lies close to 0xE00002ED above but has no entry, so it
    // is "Unknown".
    EXPECT_STREQ(ioReturnName(0xE00002C1), "Unknown");
    EXPECT_STREQ(ioReturnName(0x12345), "Unknown");
}
