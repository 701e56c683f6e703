/*
 * Feeds class-specific USB video descriptors, written as hex text, to the decoder and checks the
 * tree of labelled nodes it adds under an interface node. The fixture builds the parent nodes,
 * runs the decoder in its constructor and keeps pointers into the resulting tree; the tests then
 * look rows up by label text, punctuation included. In the inputs the first byte is the length,
 * the second the type and the third the subtype, and multi-byte numbers are stored low byte first.
 * Several inputs are deliberately unknown, cut short or overstated, to pin down what the tree
 * shows then.
 */
#include "ProbeTestSupport.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DecodeVideoInterfaceDescriptor.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// Decodes one class-specific descriptor under a video interface of the given subclass and
// returns the descriptor's node (the interface node's last child).
struct VideoFixture {
    // Holds the tree that both pointers below lead into, so they must not be used after the
    // fixture is gone.
    BusProbeDevice device;
    // Stays null when the decoder adds nothing under the interface, which is how a rejected
    // descriptor shows up in a test.
    const OutlineViewNode *node = nullptr;
    const OutlineViewNode *interface = nullptr;

    // The order matters: the depth 0 and depth 1 properties create the configuration and interface
    // nodes that the lookup after decoding walks through, and the class information has to be set
    // before decoding because the subclass decides how a subtype is read (1 control, 2 streaming).
    // Pass a scripted device when a string index should be resolved to text.
    VideoFixture(uint8_t subclass, const std::string &hex, UsbDeviceInterface *usb = nullptr)
    {
        device.addProperty("Configuration Descriptor", "", 0);
        device.addProperty("Interface #0 - Video", "", 1);
        device.setLastInterfaceClassInfo(BusProbeClass::withClass(0x0E, subclass, 0));
        DecodeVideoInterfaceDescriptor::decodeBytes(hexBytes(hex), device, usb);
        interface = device.rootNode().childAtIndex(0)->childAtIndex(0);
        if (interface->childrenCount() > 0)
            node = interface->childAtIndex(interface->childrenCount() - 1);
    }
};

} // namespace

TEST(VideoControl, InputTerminalWithCameraControls)
{
    // The terminal type 01 02 reads as 0x0201. Near the end, 03 is the size of the control bitmap
    // 0A 05 00: 0x0A sets bits 1 and 3, and 0x05 in the second byte sets bits 8 and 10, which
    // gives the four names expected below.
    const VideoFixture f(1, "12 24 02 01 01 02 00 00 00 00 00 00 00 00 03 0A 05 00");
    ASSERT_NE(f.node, nullptr);
    EXPECT_EQ(f.node->name(), "VDC (Control) Input Terminal");
    EXPECT_EQ(valueOf(f.node, "Length (and contents):"), "18");
    EXPECT_EQ(valueOf(f.node, "bDescriptorSubType:"), "0x2");
    EXPECT_EQ(valueOf(f.node, "Terminal ID"), "1");
    EXPECT_EQ(valueOf(f.node, "Input Terminal Type:"), "0x201 (Camera Sensor)");
    EXPECT_EQ(valueOf(f.node, "Input Terminal ID:"), "0 [NONE]");
    EXPECT_EQ(valueOf(f.node, "Input Terminal String Index:"), "0 [NONE]");
    EXPECT_EQ(entries(child(f.node, "Controls Supported")),
              (std::vector<std::string>{"Auto Exposure Mode", "Exposure Time (Absolute)", "Iris (Relative)", "Zoom (Relative)"}));

    // The dictionary form holds the terminal ID as a one-entry dictionary.
    const QVariantList children = f.interface->dictionaryVersionOfMe().value("children").toList()[0].toMap().value("children").toList();
    // Searches every field of the descriptor, so the check does not depend on where the terminal
    // ID stands among its siblings.
    bool found = false;
    for (const QVariant &c : children)
        found = found || c.toMap().value("Terminal ID").toString() == "1";
    EXPECT_TRUE(found);

    // A fourth control byte: one "Unknown" for the byte and one per set bit.
    const VideoFixture wide(1, "13 24 02 01 01 02 00 00 00 00 00 00 00 00 04 00 00 00 03");
    // The fourth byte is 0x03, so one entry for the byte and two for its set bits make three; the
    // zero bytes before it add none.
    EXPECT_EQ(entries(child(wide.node, "Controls Supported")), (std::vector<std::string>{"Unknown", "Unknown", "Unknown"}));

    // bControlSize claims more bytes than the descriptor has: only the bytes present are listed.
    const VideoFixture cut(1, "10 24 02 07 01 02 00 05 00 00 00 00 00 00 0A 02");
    // The size byte is 0x0A, ten control bytes, but a single byte, 0x02, follows it. Its bit 1
    // yields the one name, and fields ahead of the bitmap still decode.
    EXPECT_EQ(valueOf(cut.node, "Terminal ID"), "7");
    EXPECT_EQ(entries(child(cut.node, "Controls Supported")), (std::vector<std::string>{"Auto Exposure Mode"}));
}

TEST(VideoControl, UnitsTerminalsAndHeader)
{
    ScriptedUsbDevice usb;
    // The key is descriptor type 3 (string) and index 6, matching the last byte of the processing
    // unit below.
    usb.descriptors[{3, 6}] = stringDescriptor(u"PU");

    // The multiplier 00 40 is 0x4000, or 16384. The two control bytes 5B 17 form 0x175B, with bits
    // 0, 1, 3, 4, 6, 8, 9, 10 and 12 set: nine names, listed from the lowest bit up.
    const VideoFixture pu(1, "0B 24 05 02 01 00 40 02 5B 17 06", &usb);
    EXPECT_EQ(pu.node->name(), "VDC (Control) Processing Unit");
    // The unit ID is the first field after the common part.
    ASSERT_GE(pu.node->childrenCount(), 4);
    EXPECT_EQ(pu.node->childAtIndex(3)->name(), "Unit ID:");
    EXPECT_EQ(pu.node->childAtIndex(3)->value(), "2");
    EXPECT_EQ(valueOf(pu.node, "Source ID:"), "1");
    EXPECT_EQ(valueOf(pu.node, "Digital Multiplier (100X):"), "16384");
    EXPECT_EQ(entries(child(pu.node, "Controls Supported")),
              (std::vector<std::string>{"Brightness", "Contrast", "Saturation", "Sharpness", "White Balance Temperature",
                                        "Backlight Compensation", "Gain", "Power Line Frequency",
                                        "White Balance Temperature, Auto"}));
    EXPECT_EQ(valueOf(pu.node, "Selector Unit String:"), "6 \"PU\"");

    const VideoFixture ot(1, "09 24 03 05 01 01 00 04 00");
    EXPECT_EQ(ot.node->name(), "VDC (Control) Output Terminal");
    // This label ends in a colon, while the input terminal's does not. The null check after it
    // shows that the lookup tells the two apart.
    EXPECT_EQ(valueOf(ot.node, "Terminal ID:"), "5");
    EXPECT_EQ(child(ot.node, "Terminal ID"), nullptr);
    EXPECT_EQ(valueOf(ot.node, "Output Terminal Type:"), "0x101 (USB streaming)");
    EXPECT_EQ(valueOf(ot.node, "Output Terminal String Index:"), "0 [NONE]");

    const VideoFixture su(1, "08 24 04 09 02 03 04 00");
    // Pins are numbered from 0 here: the count 02 is followed by sources 03 and 04, so Pin[1] is
    // 4.
    EXPECT_EQ(valueOf(su.node, "Source ID Pin[1]:"), "4");
    EXPECT_EQ(valueOf(su.node, "Selector Unit String Index:"), "0 [NONE]");

    struct Header {
        const char *bytes;
        const char *version;
    };
    for (const Header &h : {Header{"0D 24 01 00 01 50 00 00 6C DC 02 01 01", "01.0"},
                            Header{"0D 24 01 10 01 50 00 00 6C DC 02 01 01", "01.1"},
                            Header{"0D 24 01 95 00 50 00 00 6C DC 02 01 01", "00.9e"}}) {
        const VideoFixture header(1, h.bytes);
        EXPECT_EQ(header.node->name(), "VDC (Control) Header");
        EXPECT_EQ(valueOf(header.node, "Specification Version Number:"), h.version);
        // The clock bytes 00 6C DC 02 read as 0x02DC6C00, which is 48000000. The two bytes after
        // them are the interface count and the first interface number.
        EXPECT_EQ(valueOf(header.node, "Device Clock Frequency (Hz):"), "48000000");
        EXPECT_EQ(valueOf(header.node, "Video Interface Number:"), "1");
    }

    const VideoFixture xu(1, "1B 24 06 03 E4 8E 67 69 0F 41 DB 40 A8 50 74 20 D7 D8 24 0E 08 01 02 02 3F 03 00");
    EXPECT_EQ(xu.node->name(), "VDC (Control) Extension Unit");
    // The first three groups of the UUID are stored low byte first and come out reversed (E4 8E 67
    // 69 becomes 69678ee4); the last eight bytes keep their order.
    EXPECT_EQ(valueOf(xu.node, "Vendor UUID:"), "69678ee4-410f-40db-a850-7420d7d8240e");
    EXPECT_EQ(valueOf(xu.node, "Number of Controls:"), "8");
    EXPECT_EQ(valueOf(xu.node, "Source ID Pin[0]:"), "2");
    // Vendor controls have no known names, so each non-zero bitmap byte is shown as a raw value,
    // and the "[i]" is literal label text. The bits set in 0x3F and 0x03, six and two, agree with
    // the control count of 8.
    EXPECT_EQ(entries(child(xu.node, "Controls Supported")),
              (std::vector<std::string>{"Vendor Specific Byte[i] = 0x3f", "Vendor Specific Byte[i] = 0x3"}));

    // Each temporary fixture lives until its comparison has finished, so reading through its node
    // pointer is valid here; do not store that pointer.
    EXPECT_EQ(VideoFixture(1, "05 24 09 00 00").node->name(), "Unknown SC_VIDEOCONTROL SubType Descriptor");
    EXPECT_EQ(valueOf(VideoFixture(1, "05 24 00 00 00").node, "Undefined Descriptor:"), "");
    EXPECT_EQ(VideoFixture(3, "05 24 01 00 00").node->name(), "Unknown VDC Interface Subclass Type");
    EXPECT_EQ(VideoFixture(1, "05 20 01 00 00").node, nullptr); // not a class-specific type
    EXPECT_EQ(VideoFixture(1, "02 24").node->value(), "0000: 02 24 ");  // too short for a subtype
}

TEST(VideoStreaming, NamesHeadersAndFormats)
{
    // Subtypes 0x12 and 0xFF have names while 0x13 falls through to the unknown text.
    EXPECT_EQ(VideoFixture(2, "04 24 FF 00").node->name(), "VDC (Streaming) MPEG4-SL Format Descriptor");
    EXPECT_EQ(VideoFixture(2, "04 24 13 00").node->name(), "Unknown SC_VIDEOSTREAMING SubType Descriptor");
    EXPECT_EQ(VideoFixture(2, "04 24 12 00").node->name(), "VDC (Streaming) Stream-Based Frame Descriptor");

    // After the control size 01 come three one-byte bitmaps, 00, 04 and C4, for formats counted
    // from 1. Format 2 has bit 2 set; format 3 has bits 2, 6 and 7, the latter two without names.
    const VideoFixture header(2, "10 24 01 03 36 07 81 00 05 01 01 01 01 00 04 C4");
    EXPECT_EQ(header.node->name(), "VDC (Streaming) Input Header");
    EXPECT_EQ(valueOf(header.node, "wTotalLength:"), "0x736 (1846)");
    EXPECT_EQ(valueOf(header.node, "bStillCaptureMethod:"), "1 (Method 1)");
    EXPECT_EQ(valueOf(header.node, "bTriggerSupport"), "1 (Supported)");
    EXPECT_EQ(valueOf(header.node, "bTriggerUsage"), "1 (General Purpose)");
    EXPECT_EQ(valueOf(header.node, "bmaControls( Format 2):"), "0x4");
    EXPECT_EQ(entries(child(header.node, "bmaControls( Format 2):")), (std::vector<std::string>{"Compression quality"}));
    EXPECT_EQ(entries(child(header.node, "bmaControls( Format 3):")),
              (std::vector<std::string>{"Compression quality", "Unknown", "Unknown"}));
    // In this row the number is part of the label and the field name is the value.
    EXPECT_EQ(valueOf(header.node, "Capabilities (0x0)"), "bmInfo");

    const VideoFixture mjpeg(2, "0B 24 06 02 13 01 01 00 00 02 00");
    EXPECT_EQ(mjpeg.node->name(), "VDC (Streaming) MJPEG Format Descriptor");
    // Flags 0x02 have bit 1 set, meaning one field per frame; the zero pattern and display bits
    // select the first choice of each.
    const OutlineViewNode *interlace = child(mjpeg.node, "bmInterlaceFlags");
    EXPECT_EQ(interlace->value(), "(0x2)");
    EXPECT_EQ(valueOf(interlace, "Fields per frame"), "1");
    EXPECT_EQ(valueOf(interlace, "Field Pattern"), "Field 1 only");
    EXPECT_EQ(valueOf(interlace, "Display Mode"), "Bob only");
    EXPECT_EQ(entries(child(mjpeg.node, "bmFlags")), (std::vector<std::string>{"Fixed Sample Sizes Supported"}));
    EXPECT_EQ(valueOf(mjpeg.node, "bCopyProtect"), "No Restriction");

    const VideoFixture yuy2(2, "1B 24 04 01 13 59 55 59 32 00 00 10 00 80 00 00 AA 00 38 9B 71 10 01 00 00 39 01");
    EXPECT_EQ(valueOf(yuy2.node, "Format GUID:"), "32595559-0000-0010-8000-00aa00389b71");
    EXPECT_EQ(valueOf(yuy2.node, "bBitsPerPixel:"), "0x10 (16)");
    // Flags 0x39 set bits 0, 3, 4 and 5: interlaced, a reserved bit in use, and a pattern value
    // for which no row is expected. Bit 1 is clear, hence two fields.
    const OutlineViewNode *flags = child(yuy2.node, "bmInterlaceFlags");
    EXPECT_EQ(valueOf(flags, "Interlace Stream or variable"), "YES");
    EXPECT_EQ(valueOf(flags, "Fields per Frame"), "2");
    EXPECT_EQ(entries(flags), (std::vector<std::string>{"Reserved field used"}));
    EXPECT_EQ(child(flags, "Field Pattern"), nullptr);
    EXPECT_EQ(valueOf(flags, "Display Mode"), "Bob only");
    EXPECT_EQ(valueOf(yuy2.node, "Copy Protection:"), "Restrict Duplication");

    const VideoFixture color(2, "06 24 0D 01 01 04");
    EXPECT_EQ(valueOf(color.node, "Color Primaries:"), "1 ( BT.709, sRGB (default) )");
    EXPECT_EQ(valueOf(color.node, "Matrix Coefficients:"), "4 ( SMPTE 170M (BT.601, default) )");

    const VideoFixture still(2, "0F 24 03 00 02 80 02 E0 01 40 01 F0 00 01 05");
    // Patterns and the compression count sit one level below the pattern count.
    const OutlineViewNode *patterns = child(still.node, "bNumImageSizePatterns");
    const OutlineViewNode *compressions = child(patterns, "bCompressionPatterns");
    // Sizes are numbered from 1: the second pair, 40 01 F0 00, is 320 by 240. The compression
    // count follows the last pair, so its position depends on the number of patterns.
    EXPECT_EQ(valueOf(patterns, "wWidth[2], wHeight[2]"), "Width: 320, Height: 240");
    EXPECT_EQ(valueOf(compressions, "bCompression[1]"), "5");
}

TEST(VideoStreaming, FrameIntervals)
{
    // Intervals count units of 100 ns: 333333 of them are 33.3333 ms. The milliseconds are padded
    // to eight characters, hence the two spaces.
    EXPECT_EQ(DecodeVideoInterfaceDescriptor::frameIntervalText(333333), "0x51615 (  33.333 ms)");

    // Uncompressed 640x480 with two discrete intervals.
    const VideoFixture frame(2, "22 24 05 01 00 80 02 E0 01 00 00 77 01 00 00 CA 08 00 60 09 00 15 16 05 00 02"
                                " 15 16 05 00 2A 2C 0A 00");
    EXPECT_EQ(frame.node->name(), "VDC (Streaming) Uncompressed Frame Descriptor");
    EXPECT_EQ(valueOf(frame.node, "bFrameIndex:"), "0x1");
    EXPECT_EQ(valueOf(frame.node, "wWidth:"), "0x280 (640)");
    EXPECT_EQ(valueOf(frame.node, "wHeight:"), "0x1e0 (480)");
    EXPECT_EQ(valueOf(frame.node, "dwDefaultFrameInterval (100 ns):"), "0x51615 (  33.333 ms)");
    const OutlineViewNode *discrete = child(frame.node, "Discrete Frame Intervals supported");
    // The node's own value is the count byte; its children are the intervals, numbered from 1.
    EXPECT_EQ(discrete->value(), "0x2");
    EXPECT_EQ(valueOf(discrete, "dwFrameInterval[1] (100 ns)"), "0x51615 (  33.333 ms)");
    EXPECT_EQ(valueOf(discrete, "dwFrameInterval[2] (100 ns)"), "0xa2c2a (  66.667 ms)");

    // MJPEG frame, continuous intervals, still image capable.
    const VideoFixture mjpeg(2, "26 24 07 0A 01 00 05 D0 02 00 00 77 01 00 00 CA 08 00 20 1C 00 15 16 05 00 00"
                                " 15 16 05 00 80 84 1E 00 15 16 05 00");
    // The MJPEG frame shows its index in decimal, unlike the uncompressed frame's 0x1, and the
    // capabilities label below ends in a space.
    EXPECT_EQ(valueOf(mjpeg.node, "bFrameIndex:"), "10");
    EXPECT_EQ(entries(child(mjpeg.node, "bmCapabilities ")), (std::vector<std::string>{"Still Image supported"}));
    EXPECT_EQ(valueOf(mjpeg.node, "dwDefaultFrameInterval:"), "0x51615 (  33.333 ms)");
    const OutlineViewNode *continuous = child(mjpeg.node, "bFrameIntervalType:");
    // An interval type of 0 means a range, so three values follow: minimum, maximum and step. The
    // maximum 80 84 1E 00 is 2000000 units, or 200 ms.
    EXPECT_EQ(continuous->value(), "Continuous");
    EXPECT_EQ(valueOf(continuous, "dwMaxFrameInterval:"), "0x1e8480 ( 200.000 ms)");
    EXPECT_EQ(valueOf(continuous, "dwFrameIntervalStep:"), "0x51615 (  33.333 ms)");

    // Frame-based (H.264): default interval at 17, bytes per line at 22, intervals from 26.
    const VideoFixture h264(2, "22 24 11 01 00 80 07 38 04 00 00 77 01 00 00 CA 08 15 16 05 00 02 00 00 00 00"
                               " 15 16 05 00 2A 2C 0A 00");
    EXPECT_EQ(h264.node->name(), "VDC (Streaming) Frame-Based Frame Descriptor");
    EXPECT_EQ(valueOf(h264.node, "wWidth:"), "0x780 (1920)");
    // Reading this frame with the uncompressed layout, where the default interval is at 21, would
    // give 2 instead of 333333.
    EXPECT_EQ(valueOf(h264.node, "dwDefaultFrameInterval (100 ns):"), "0x51615 (  33.333 ms)");
    EXPECT_EQ(valueOf(h264.node, "dwBytesPerLine:"), "0x0 (0)");
    const OutlineViewNode *intervals = child(h264.node, "Discrete Frame Intervals supported");
    EXPECT_EQ(valueOf(intervals, "dwFrameInterval[2] (100 ns)"), "0xa2c2a (  66.667 ms)");

    // A count of 200 intervals with room for one: the list stops at the last complete entry.
    const VideoFixture cut(2, "1E 24 05 01 00 80 02 E0 01 00 00 77 01 00 00 CA 08 00 60 09 00 15 16 05 00 C8"
                              " 15 16 05 00");
    const OutlineViewNode *one = child(cut.node, "Discrete Frame Intervals supported");
    // The value keeps the claimed count, 0xc8, even though one child could be built.
    EXPECT_EQ(one->value(), "0xc8");
    EXPECT_EQ(one->childrenCount(), 1);
}
