/*
 * Decodes the class-specific descriptors of USB video interfaces into nested properties of the
 * device. The entry point, decodeBytes, adds a titled node with the raw bytes, then picks a
 * decoder from the subclass of the interface seen last and the descriptor's subtype, so the
 * interface descriptor has to be processed before these. The decoders share a Context and read
 * fields in offset order, stopping at the first one that does not fit. A truncated descriptor
 * therefore shows its leading fields and its dump instead of failing.
 */
#include "usbprobe/DecodeVideoInterfaceDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"

namespace lumavue {

namespace {

// Values of the descriptor type byte at offset 1. They tell a class-specific interface descriptor
// from a class-specific endpoint descriptor, which decodeBytes handles separately.
constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kCsEndpoint = 0x25;
// The same subtype number means different things in the two subclasses: 2 is an input terminal
// under control and an output header under streaming.
constexpr uint8_t kSubclassControl = 1;
constexpr uint8_t kSubclassStreaming = 2;

// Outline levels: the descriptor's node, the fields below it and the details below a field.
// Properties are placed by depth alone, so the order of the calls decides which parent they end up
// under.
constexpr int kNodeDepth = 2;
constexpr int kFieldDepth = 3;
constexpr int kEntryDepth = 4;

// Indexed directly by subtype, 0 to 6; decodeBytes checks the range before using it.
const char *const kControlNames[] = {
    "Video Control Class Unknown Header", "VDC (Control) Header",          "VDC (Control) Input Terminal",
    "VDC (Control) Output Terminal",      "VDC (Control) Selector Unit",   "VDC (Control) Processing Unit",
    "VDC (Control) Extension Unit",
};

// Indexed by bDescriptorSubtype + 1 (mod 256), so 0xFF, the MPEG-4 SL format, comes first.
const char *const kStreamingNames[] = {
    "VDC (Streaming) MPEG4-SL Format Descriptor",
    "VDC (Streaming) Unknown Header",
    "VDC (Streaming) Input Header",
    "VDC (Streaming) Output Header",
    "VDC (Streaming) Still Image Frame Descriptor",
    "VDC (Streaming) Uncompressed Format Descriptor",
    "VDC (Streaming) Uncompressed Frame Descriptor",
    "VDC (Streaming) MJPEG Format Descriptor",
    "VDC (Streaming) MJPEG Frame Descriptor",
    "VDC (Streaming) MPEG1 Format Descriptor",
    "VDC (Streaming) MPEG2-PS Format Descriptor",
    "VDC (Streaming) MPEG2-TS Format Descriptor",
    "Unknown SC_VIDEOSTREAMING SubType Descriptor",
    "VDC (Streaming) DV Format Descriptor",
    "VDC (Streaming) Color Format Descriptor",
    "VDC (Streaming) Vendor-specific Format Descriptor",
    "VDC (Streaming) Vendor-specific Frame Descriptor",
    "VDC (Streaming) Frame-Based Format Descriptor",
    "VDC (Streaming) Frame-Based Frame Descriptor",
    "VDC (Streaming) Stream-Based Frame Descriptor",
};

// Indexed by byte and then bit of the camera's control bitmap, so the order of the names is the
// mapping. Bit 9 of the bitmap is byte 1, bit 1: "Zoom (Absolute)".
const char *const kCameraControls[3][8] = {
    {"Scanning Mode", "Auto Exposure Mode", "Auto Exposure Priority", "Exposure Time (Absolute)",
     "Exposure Time (Relative)", "Focus (Absolute)", "Focus (Relative)", "Iris (Absolute)"},
    {"Iris (Relative)", "Zoom (Absolute)", "Zoom (Relative)", "Pan (Absolute)", "Pan (Relative)", "Roll (Absolute)",
     "Roll (Relative)", "Tilt (Absolute)"},
    {"Reserved", "Focus, Auto", "Privacy", "Reserved", "Unknown", "Unknown", "Unknown", "Unknown"},
};

// Same byte and bit indexing for the processing unit. Bit 10 is byte 1, bit 2: "Power Line
// Frequency".
const char *const kProcessingControls[2][8] = {
    {"Brightness", "Contrast", "Hue", "Saturation", "Sharpness", "Gamma", "White Balance Temperature",
     "White Balance Component"},
    {"Backlight Compensation", "Gain", "Power Line Frequency", "Hue, Auto", "White Balance Temperature, Auto",
     "White Balance Component, Auto", "Digital Multiplier", "Digital Multiplier Limit"},
};

// Names the bits of the first control byte that an input header carries for each format; later
// bytes have no names here.
const char *const kFormatControls[8] = {"Key Frame Rate",       "P frame Rate",        "Compression quality",
                                        "Compression window size", "Generate Key Frame", "Update Frame Segment",
                                        "Unknown",              "Unknown"};

std::string u(unsigned v) { return formatText("%u", v); }
std::string hex(unsigned v) { return formatText("0x%x", v); }
// Gives both notations for values read either way: a width of 640 becomes "0x280 (640)".
std::string hexDec(unsigned v) { return formatText("0x%x (%u)", v, v); }
std::string flags(unsigned v) { return formatText("(0x%x)", v); }
// For IDs where 0 means that nothing is associated: 0 becomes "0 [NONE]", 3 stays "3".
std::string noneOr(unsigned v) { return v == 0 ? formatText("%u [NONE]", v) : formatText("%u", v); }

// One descriptor being decoded: its bytes, where its fields go, and the string source.
struct Context {
    // The device is held by reference and the interface by plain pointer, so a Context is only
    // good for the duration of the decodeBytes call that builds it.
    DescriptorBytes d;
    BusProbeDevice &device;
    UsbDeviceInterface *deviceInterface;

    // Decoders call this before each read or group of reads. Once it fails they return, because
    // the fields after a missing one lie even further out.
    bool has(size_t offset, size_t count = 1) const { return d.has(offset, count); }
    void field(const char *name, const std::string &value, int depth = kFieldDepth) const
    {
        device.addProperty(name, value, depth);
    }
    void entry(const std::string &value, int depth = kEntryDepth) const { device.addProperty("", value, depth); }

    // A string property when the index is not 0, else "<indexName>" = "0 [NONE]".
    void stringOrIndex(size_t offset, const char *stringName, const char *indexName) const
    {
        if (!has(offset))
            return;
        const uint8_t index = d.u8(offset);
        if (index != 0)
            device.addStringProperty(stringName, index, deviceInterface, kFieldDepth);
        else
            field(indexName, formatText("%u [NONE]", 0u));
    }

    // "Controls Supported" with one entry per set bit, named by `nameOf(byte, bit)`.
    template <typename NameOf>
    void controlBits(size_t offset, size_t controlSize, NameOf nameOf) const
    {
        // A size of 0 means there is no bitmap, so the heading is left out as well.
        if (controlSize == 0)
            return;
        field("Controls Supported", "Description");
        // Ends at the announced size or at the end of the descriptor, whichever comes first.
        // Callers that read something behind the bitmap therefore have to check its full length
        // again.
        for (size_t byte = 0; byte < controlSize && has(offset + byte); ++byte) {
            const uint8_t bits = d.u8(offset + byte);
            // The callback gets the byte's index and its whole value, tests the bits itself and
            // writes the entries through the Context it is handed, which lets the lambdas below
            // work without captures.
            nameOf(byte, bits, *this);
        }
    }
};

// Control header: version at 3, clock at 7, interface count at 11 and one interface number per
// byte from 12. The total length at 5 is not shown.
void decodeHeader(const Context &c)
{
    if (!c.has(3, 2))
        return;
    const unsigned bcd = c.d.u16(3);
    // Zero-filled, and at most five characters are written, so the text is terminated in every
    // case.
    char text[8] = {};
    text[0] = "0123456789abcdef"[(bcd >> 12) & 0xF];
    text[1] = "0123456789abcdef"[(bcd >> 8) & 0xF];
    text[2] = '.';
    text[3] = "0123456789abcdef"[(bcd >> 4) & 0xF];
    // Versions below 0x0100 show the last digit as a letter: 2 to 9 become 'b' to 'i' and other
    // values 'a', so 0x0092 reads "00.9b".
    const unsigned low = bcd & 0xF;
    if (bcd >= 0x0100)
        text[4] = char(low); // 0 ends the text: 0x0110 reads "01.1"
    else
        text[4] = (low >= 2 && low <= 9) ? char('b' + (low - 2)) : 'a';
    c.field("Specification Version Number:", text);
    if (!c.has(7, 4))
        return;
    const std::string clock = u(c.d.u32(7));
    c.field("Device Clock Frequency (Hz):", clock);
    qCDebug(lcUsb, "Device Clock Frequency (Hz):%s", clock.c_str());
    if (!c.has(11))
        return;
    const unsigned count = c.d.u8(11);
    c.field("Number of Video Streaming Interfaces:", u(count));
    qCDebug(lcUsb, "Number of Video Streaming Interfaces:%s", u(count).c_str());
    // The count comes from the device, so the loop also stops at the end of the descriptor.
    for (unsigned i = 0; i < count && c.has(12 + i); ++i) {
        const std::string number = u(c.d.u8(12 + i));
        c.field("Video Interface Number:", number);
        qCDebug(lcUsb, "Video Interface Number:%s", number.c_str());
    }
}

// The first 8 bytes apply to any input terminal. Only a camera sensor continues with three focal
// lengths from 8, a bitmap size at 14 and the control bitmap from 15.
void decodeInputTerminal(const Context &c)
{
    if (!c.has(3))
        return;
    c.field("Terminal ID", u(c.d.u8(3)));
    if (!c.has(4, 2))
        return;
    const unsigned type = c.d.u16(4);
    const char *typeName = type == 0x0100 ? "USB vendor specific"
                         : type == 0x0101 ? "USB streaming"
                         : type == 0x0200 ? "Vendor Specific Input Terminal"
                         : type == 0x0201 ? "Camera Sensor"
                         : type == 0x0202 ? "Sequential Media"
                                          : "Invalid Input Terminal Type";
    const std::string typeText = formatText("0x%x (%s)", type, typeName);
    c.field("Input Terminal Type:", typeText);
    qCDebug(lcUsb, "Input Terminal Type:%s", typeText.c_str());
    if (!c.has(6))
        return;
    const std::string assoc = noneOr(c.d.u8(6));
    c.field("Input Terminal ID:", assoc);
    qCDebug(lcUsb, "Input Terminal ID:%s", assoc.c_str());
    c.stringOrIndex(7, "Input Terminal String:", "Input Terminal String Index:");
    // For the other terminal types the bytes from 8 on have no focal length meaning, so decoding
    // ends here. The 6 bytes checked are the three 16-bit lengths read next.
    if (type != 0x0201 || !c.has(8, 6))
        return;
    c.field("Minimum Focal Length", u(c.d.u16(8)));
    c.field("Maximum Focal Length", u(c.d.u16(10)));
    c.field("Ocular Focal Length", u(c.d.u16(12)));
    if (!c.has(14))
        return;
    // A byte of 0x0A has bits 1 and 3 set, so in the first byte it lists "Auto Exposure Mode" and
    // "Exposure Time (Absolute)". The table has rows for three bytes; further ones can only be
    // reported as unknown.
    c.controlBits(15, c.d.u8(14), [](size_t byte, uint8_t bits, const Context &ctx) {
        if (byte >= 3)
            ctx.entry("Unknown");
        for (int bit = 0; bit < 8; ++bit) {
            if (bits & (1u << bit))
                ctx.entry(byte < 3 ? kCameraControls[byte][bit] : "Unknown");
        }
    });
}

// Same start as an input terminal, but the string index is at 8 rather than 7, because an output
// terminal has its source ID in between. That byte is not shown.
void decodeOutputTerminal(const Context &c)
{
    if (!c.has(3))
        return;
    c.field("Terminal ID:", u(c.d.u8(3)));
    if (!c.has(4, 2))
        return;
    const unsigned type = c.d.u16(4);
    const char *typeName = (type == 0x0100 || type == 0x0300) ? "USB vendor specific"
                         : type == 0x0101                      ? "USB streaming"
                         : type == 0x0301                      ? "Generic Display"
                         : type == 0x0302                      ? "Sequential Media Output Terminal"
                                                               : "Invalid Output Terminal Type";
    const std::string typeText = formatText("0x%x (%s)", type, typeName);
    c.field("Output Terminal Type:", typeText);
    qCDebug(lcUsb, "Output Terminal Type:%s", typeText.c_str());
    if (!c.has(6))
        return;
    const std::string assoc = noneOr(c.d.u8(6));
    c.field("Output Terminal ID:", assoc);
    qCDebug(lcUsb, "Output Terminal ID:%s", assoc.c_str());
    c.stringOrIndex(8, "Output Terminal String:", "Output Terminal String Index:");
}

// The pin list has variable length, so the string index has no fixed offset: with 3 pins the
// sources are at 5 to 7 and the index at 8.
void decodeSelectorUnit(const Context &c)
{
    if (!c.has(3))
        return;
    c.field("Unit ID:", u(c.d.u8(3)));
    if (!c.has(4))
        return;
    const unsigned pins = c.d.u8(4);
    c.field("Number of pins:", u(pins));
    for (unsigned i = 0; i < pins; ++i) {
        if (!c.has(5 + i))
            return;
        // The label is a temporary string that lives until the end of this statement, long enough
        // for the call that receives its pointer.
        c.field(formatText("Source ID Pin[%d]:", int(i)).c_str(), u(c.d.u8(5 + i)));
    }
    c.stringOrIndex(5 + pins, "Selector Unit String:", "Selector Unit String Index:");
}

// Unit ID at 3, source at 4, multiplier at 5 and bitmap size at 7. The bitmap starts at 8 and the
// string index follows it, at 10 for a two-byte bitmap.
void decodeProcessingUnit(const Context &c)
{
    if (!c.has(3))
        return;
    c.field("Unit ID:", u(c.d.u8(3)));
    if (!c.has(4))
        return;
    c.field("Source ID:", u(c.d.u8(4)));
    if (!c.has(5, 2))
        return;
    c.field("Digital Multiplier (100X):", u(c.d.u16(5)));
    if (!c.has(7))
        return;
    const size_t controlSize = c.d.u8(7);
    // The table covers two bytes. The row is chosen only after the byte < 2 test, so a larger size
    // announced by the device cannot index past it.
    c.controlBits(8, controlSize, [](size_t byte, uint8_t bits, const Context &ctx) {
        for (int bit = 0; bit < 8; ++bit) {
            if (bits & (1u << bit))
                ctx.entry(byte < 2 ? kProcessingControls[byte][bit] : "Unknown");
        }
    });
    // controlBits stops quietly at the end of the data, so the complete bitmap is confirmed before
    // looking for the index behind it.
    if (!c.has(8, controlSize))
        return;
    c.stringOrIndex(8 + controlSize, "Selector Unit String:", "Processing Unit String Index:");
}

// Two variable parts follow the 16-byte UUID: the source pins from 22, then a size byte with its
// bitmap. With 1 pin and 2 control bytes the size is at 23, the bitmap at 24 and 25 and the string
// index at 26.
void decodeExtensionUnit(const Context &c)
{
    if (!c.has(0, 4))
        return;
    c.field("bLength:", u(c.d.u8(0)));
    c.field("bDescriptorType:", u(c.d.u8(1)));
    c.field("bDescriptorSubType:", u(c.d.u8(2)));
    c.field("Unit ID:", u(c.d.u8(3)));
    if (!c.has(4, 16))
        return;
    c.field("Vendor UUID:", DecodeVideoInterfaceDescriptor::guidText(c.d.span().subspan(4, 16)));
    if (!c.has(20, 2))
        return;
    c.field("Number of Controls:", u(c.d.u8(20)));
    const unsigned pins = c.d.u8(21);
    c.field("Number of In pins:", u(pins));
    for (unsigned i = 0; i < pins; ++i) {
        if (!c.has(22 + i))
            return;
        c.field(formatText("Source ID Pin[%d]:", int(i)).c_str(), u(c.d.u8(22 + i)));
    }
    // Correct only because the loop above returns when a pin is missing; all pins have been passed
    // at this point.
    const size_t sizeOffset = 22 + pins;
    if (!c.has(sizeOffset))
        return;
    const size_t controlSize = c.d.u8(sizeOffset);
    // The vendor defines what these bits mean, so whole bytes are printed rather than names for
    // single bits.
    c.controlBits(sizeOffset + 1, controlSize, [](size_t, uint8_t bits, const Context &ctx) {
        ctx.entry(formatText("Vendor Specific Byte[i] = 0x%x", unsigned(bits)));
    });
    if (!c.has(sizeOffset + 1, controlSize))
        return;
    c.stringOrIndex(sizeOffset + 1 + controlSize, "Selector Unit String:", "Processing Unit String Index:");
}

// Subtypes 1 to 6 match the entries of kControlNames after the first. Others, including 0, get a
// single field marking them as undefined.
void decodeVideoControl(const Context &c, uint8_t subtype)
{
    switch (subtype) {
    case 1:
        decodeHeader(c);
        break;
    case 2:
        decodeInputTerminal(c);
        break;
    case 3:
        decodeOutputTerminal(c);
        break;
    case 4:
        decodeSelectorUnit(c);
        break;
    case 5:
        decodeProcessingUnit(c);
        break;
    case 6:
        decodeExtensionUnit(c);
        break;
    default:
        c.field("Undefined Descriptor:", "");
        break;
    }
}

// Fixed fields up to the control size at 12, then one control bitmap of that size for each format,
// back to back from 13.
void decodeInputHeader(const Context &c)
{
    if (!c.has(3))
        return;
    const unsigned formats = c.d.u8(3);
    c.field("bNumFormats:", u(formats));
    if (!c.has(4, 2))
        return;
    c.field("wTotalLength:", hexDec(c.d.u16(4)));
    if (!c.has(6))
        return;
    c.field("bEndpointAddress:", hex(c.d.u8(6)));
    if (!c.has(7))
        return;
    const unsigned info = c.d.u8(7);
    c.field(formatText("Capabilities (0x%x)", info).c_str(), "bmInfo");
    if (info & 1)
        c.entry("Dynamic Format Change supported");
    // True when a bit other than bit 0 is set, so a value of 3 lists both entries.
    if (info > 1)
        c.entry("Unknown capabilities");
    if (!c.has(8))
        return;
    c.field("bTerminalLink:", u(c.d.u8(8)));
    if (!c.has(9))
        return;
    static const char *const methods[] = {"None", "Method 1", "Method 2", "Method 3"};
    const unsigned method = c.d.u8(9);
    // The method number indexes the table only up to 3; larger values keep their number and read
    // "Unknown Method".
    c.field("bStillCaptureMethod:", formatText("%u (%s)", method, method <= 3 ? methods[method] : "Unknown Method"));
    if (!c.has(10, 2))
        return;
    const bool triggers = c.d.u8(10) != 0;
    c.field("bTriggerSupport", triggers ? "1 (Supported)" : "0 (Not Supported)");
    // The usage byte has a meaning only when hardware triggers are supported, so it is not
    // interpreted otherwise.
    c.field("bTriggerUsage", !triggers       ? "Ignored because bTriggerSupport is 0"
                             : c.d.u8(11) ? "1 (General Purpose)"
                                          : "(0) Initiate Still Image Capture");
    if (!c.has(12))
        return;
    const size_t controlSize = c.d.u8(12);
    c.field("bControlSize:", hex(unsigned(controlSize)));
    for (unsigned k = 1; k <= formats; ++k) {
        // Formats are numbered from 1 while the bitmaps start at 13: with 2 control bytes, format
        // 2 is at 15.
        const size_t offset = 13 + (k - 1) * controlSize;
        if (!c.has(offset, controlSize))
            return;
        std::string value;
        for (size_t i = 0; i < controlSize; ++i)
            value += hex(c.d.u8(offset + i));
        c.field(formatText("bmaControls( Format %d):", int(k)).c_str(), value);
        for (size_t i = 0; i < controlSize; ++i) {
            const uint8_t bits = c.d.u8(offset + i);
            for (int bit = 0; bit < 8; ++bit) {
                // Names exist for the first byte only, so set bits in later bytes are listed as
                // unknown.
                if (bits & (1u << bit))
                    c.entry(i == 0 ? kFormatControls[bit] : "Unknown");
            }
        }
    }
}

// A prefix of fixed fields; each check covers just the next one, so a short header still shows
// those before it.
void decodeOutputHeader(const Context &c)
{
    if (!c.has(3))
        return;
    const std::string formats = u(c.d.u8(3));
    c.field("Number of Formats:", formats);
    qCDebug(lcUsb, "VS_OUTPUT_HEADER:Number of Formats:%s", formats.c_str());
    if (!c.has(4, 2))
        return;
    c.field("Total Length of Descriptor:", u(c.d.u16(4)));
    if (!c.has(6))
        return;
    c.field("Endpoint Address:", hex(c.d.u8(6)));
    if (!c.has(7))
        return;
    c.field("Terminal ID of Output Terminal:", u(c.d.u8(7)));
}

// Two lists follow each other: 4-byte width and height pairs from 5, then a count and one byte per
// compression pattern. Both are numbered from 1 in the labels.
void decodeStillImageFrame(const Context &c)
{
    if (!c.has(3))
        return;
    c.field("bEndpointAddress:", hex(c.d.u8(3)));
    if (!c.has(4))
        return;
    const unsigned patterns = c.d.u8(4);
    c.field("bNumImageSizePatterns", formatText("%d", int(patterns)));
    for (unsigned j = 1; j <= patterns; ++j) {
        const size_t offset = 5 + (j - 1) * 4;
        if (!c.has(offset, 4))
            return;
        c.field(formatText("wWidth[%d], wHeight[%d]", int(j), int(j)).c_str(),
                formatText("Width: %d, Height: %d", int(c.d.u16(offset)), int(c.d.u16(offset + 2))), kEntryDepth);
    }
    // Lies directly behind the size patterns: 2 patterns fill 5 to 12, so the compression count is
    // at 13 and its first value at 14.
    const size_t countOffset = 5 + size_t(patterns) * 4;
    if (!c.has(countOffset))
        return;
    const unsigned compressions = c.d.u8(countOffset);
    c.field("bCompressionPatterns", formatText("%d", int(compressions)), kEntryDepth);
    for (unsigned i = 1; i <= compressions; ++i) {
        if (!c.has(countOffset + i))
            return;
        c.field(formatText("bCompression[%d]", int(i)).c_str(), formatText("%d", int(c.d.u8(countOffset + i))), kEntryDepth + 1);
    }
}

// Uncompressed (UVC payload format 4) and frame-based (0x10) formats share their first 27 bytes.
void decodeGuidFormat(const Context &c, bool frameBased)
{
    if (!c.has(3, 2))
        return;
    c.field("bFormatIndex:", hex(c.d.u8(3)));
    c.field("bNumFrameDescriptors:", hex(c.d.u8(4)));
    if (!c.has(5, 16))
        return;
    c.field("Format GUID:", DecodeVideoInterfaceDescriptor::guidText(c.d.span().subspan(5, 16)));
    // One check covers the five single-byte fields at 21 to 25, which are therefore shown together
    // or not at all.
    if (!c.has(21, 5))
        return;
    c.field("bBitsPerPixel:", hexDec(c.d.u8(21)));
    c.field("bDefaultFrameIndex:", hex(c.d.u8(22)));
    c.field("bAspectRatioX:", hex(c.d.u8(23)));
    c.field("bAspectRatioY:", hex(c.d.u8(24)));
    const unsigned interlace = c.d.u8(25);
    c.field("bmInterlaceFlags", flags(interlace));
    // The flag byte is split into bits: 0 interlaced, 1 fields per frame, 2 field order, 3
    // reserved, 4-5 field pattern and 6-7 display mode. Bit 1 is inverted in a sense: set means 1
    // field per frame, clear means 2.
    c.field("Interlace Stream or variable", (interlace & 1) ? "YES" : "NO", kEntryDepth);
    c.field("Fields per Frame", (interlace & 2) ? "1" : "2", kEntryDepth);
    c.field("Field 1 First", (interlace & 4) ? "Yes" : "No", kEntryDepth);
    if (interlace & 8)
        c.entry("Reserved field used");
    // An entry is added for pattern 0 only; other patterns can be read from the flag value above.
    if (((interlace >> 4) & 3) == 0)
        c.field("Field Pattern", "Field 1 only", kEntryDepth);
    if (!frameBased && ((interlace >> 6) & 3) == 0)
        c.field("Display Mode", "Bob only", kEntryDepth);
    if (!c.has(26))
        return;
    c.field("Copy Protection:", c.d.u8(26) ? "Restrict Duplication" : "No Restrictions");
    // Byte 27 exists in the frame-based format alone, so the other format ends with copy
    // protection.
    if (frameBased && c.has(27))
        c.field("bVariableSize:", hex(c.d.u8(27)));
}

// This format carries no GUID, so flags come at 5 and the default frame, aspect ratio, interlace
// and copy protection fields at 6 to 10.
void decodeMjpegFormat(const Context &c)
{
    if (!c.has(3, 3))
        return;
    c.field("bFormatIndex:", hex(c.d.u8(3)));
    c.field("bNumFrameDescriptors:", hex(c.d.u8(4)));
    const unsigned formatFlags = c.d.u8(5);
    c.field("bmFlags", flags(formatFlags));
    if (formatFlags & 1)
        c.entry("Fixed Sample Sizes Supported");
    if (formatFlags > 1)
        c.entry("Unknown characteristics");
    if (!c.has(6, 4))
        return;
    c.field("bDefaultFrameIndex:", hex(c.d.u8(6)));
    c.field("bAspectRatioX:", hex(c.d.u8(7)));
    c.field("bAspectRatioY:", hex(c.d.u8(8)));
    const unsigned interlace = c.d.u8(9);
    c.field("bmInterlaceFlags", flags(interlace));
    c.field("Interlaced Stream or Variable", (interlace & 1) ? "Yes" : "No", kEntryDepth);
    c.field("Fields per frame", (interlace & 2) ? "1" : "2", kEntryDepth);
    c.field("Field 1 first", (interlace & 4) ? "Yes" : "No", kEntryDepth);
    if (interlace & 8)
        c.entry("Reserved field used!");
    static const char *const patterns[] = {"Field 1 only", "Field 2 only", "Regular pattern of fields 1 and 2",
                                           "Random pattern of fields 1 and 2"};
    static const char *const modes[] = {"Bob only", "Weave only", "Bob or weave", "Unknown"};
    // Masking with 3 keeps both indexes inside their four-entry tables. Flags of 0x21 give pattern
    // 2, "Regular pattern of fields 1 and 2", and mode 0, "Bob only".
    c.field("Field Pattern", patterns[(interlace >> 4) & 3], kEntryDepth);
    c.field("Display Mode", modes[(interlace >> 6) & 3], kEntryDepth);
    if (!c.has(10))
        return;
    if (c.d.u8(10) == 1)
        c.field("bCopyProtect:", "Restricted");
    else
        c.field("bCopyProtect", "No Restriction");
}

// Uncompressed and MJPEG frames share one layout and differ in labels and number style;
// frame-based ones arrange the bytes from 17 to 25 differently.
enum class FrameKind { Uncompressed, Mjpeg, FrameBased };

// Bytes 3 to 16 are common to the three kinds. The middle part depends on the kind, and the
// interval list starts at 26 for all of them, so the last part is shared again.
void decodeFrame(const Context &c, FrameKind kind)
{
    const bool mjpeg = kind == FrameKind::Mjpeg;
    const bool frameBased = kind == FrameKind::FrameBased;
    if (!c.has(3, 2))
        return;
    c.field("bFrameIndex:", mjpeg ? u(c.d.u8(3)) : hex(c.d.u8(3)));
    const unsigned capabilities = c.d.u8(4);
    c.field("bmCapabilities ", flags(capabilities));
    if (capabilities & 1)
        c.entry("Still Image supported");
    if (frameBased && (capabilities & 2))
        c.entry("Fixed Frame Rate");
    if (capabilities > 1)
        c.entry("Unknown capabilities");
    if (!c.has(5, 4))
        return;
    c.field("wWidth:", hexDec(c.d.u16(5)));
    c.field("wHeight:", hexDec(c.d.u16(7)));
    if (!c.has(9, 8))
        return;
    c.field("dwMinBitRate (bps):", hexDec(c.d.u32(9)));
    c.field("dwMaxBitRate (bps):", hexDec(c.d.u32(13)));

    // Position of the interval type byte. Each branch below sets it or returns, so it is never
    // read unset.
    size_t typeOffset;
    // Frame-based order: default interval at 17, interval type at 21, bytes per line at 22. There
    // is no maximum buffer size, which the other kinds have at 17, moving their default interval
    // to 21 and the type to 25.
    if (frameBased) {
        if (!c.has(17, 4))
            return;
        c.field("dwDefaultFrameInterval (100 ns):", DecodeVideoInterfaceDescriptor::frameIntervalText(c.d.u32(17)));
        if (!c.has(22, 4))
            return;
        c.field("dwBytesPerLine:", hexDec(c.d.u32(22)));
        typeOffset = 21;
    } else {
        if (!c.has(17, 8))
            return;
        c.field("dwMaxVideoFrameBufferSize (bytes):", hexDec(c.d.u32(17)));
        c.field(mjpeg ? "dwDefaultFrameInterval:" : "dwDefaultFrameInterval (100 ns):",
                DecodeVideoInterfaceDescriptor::frameIntervalText(c.d.u32(21)));
        typeOffset = 25;
    }
    if (!c.has(typeOffset))
        return;
    const unsigned intervalType = c.d.u8(typeOffset);
    constexpr size_t kIntervals = 26;
    // A non-zero type is the number of discrete intervals, each 4 bytes long: with 3 of them they
    // are at 26, 30 and 34. Zero means a continuous range.
    if (intervalType != 0) {
        c.field("Discrete Frame Intervals supported", mjpeg ? u(intervalType) : hex(intervalType));
        for (unsigned i = 0; i < intervalType; ++i) {
            const size_t offset = kIntervals + 4 * size_t(i);
            if (!c.has(offset, 4))
                return;
            c.field(formatText("dwFrameInterval[%u] (100 ns)", i + 1).c_str(),
                    DecodeVideoInterfaceDescriptor::frameIntervalText(c.d.u32(offset)), kEntryDepth);
        }
        return;
    }
    c.field("bFrameIntervalType:", "Continuous");
    static const char *const longNames[] = {"dwMinFrameInterval (100 ns):", "dwMaxFrameInterval (100 ns):",
                                            "dwFrameIntervalStep (100 ns):"};
    static const char *const mjpegNames[] = {"dwMinFrameInterval:", "dwMaxFrameInterval:", "dwFrameIntervalStep:"};
    // A continuous range takes exactly three values in the order of the names: minimum, maximum
    // and step at 26, 30 and 34.
    for (size_t i = 0; i < 3; ++i) {
        const size_t offset = kIntervals + 4 * i;
        if (!c.has(offset, 4))
            return;
        c.field(mjpeg ? mjpegNames[i] : longNames[i], DecodeVideoInterfaceDescriptor::frameIntervalText(c.d.u32(offset)),
                kEntryDepth);
    }
}

void decodeDvFormat(const Context &c)
{
    if (!c.has(3))
        return;
    c.field("bFormatIndex:", hex(c.d.u8(3)));
    if (!c.has(4, 4))
        return;
    c.field("dwMaxVideoFrameBufferSize (bytes):", hexDec(c.d.u32(4)));
    if (!c.has(8))
        return;
    // The low two bits choose the kind and bit 7 the rate, so 0x81 reads "60 Hz SDL-DV". The bits
    // between are ignored.
    const unsigned type = c.d.u8(8);
    static const char *const kinds[] = {"SD-DV", "SDL-DV", "HD-DV", "reserved"};
    c.field("DV Format:", formatText((type & 0x80) ? "60 Hz %s" : "5b0 Hz %s", kinds[type & 3]));
}

// Three independent code bytes at 3, 4 and 5, each an index into its own table. The tables differ
// in length, so each lookup has its own limit and codes beyond it read "reserved"; a table that
// grows needs its limit raised too.
void decodeColorMatching(const Context &c)
{
    static const char *const primaries[] = {"Unspecified (Image characteristic unknown)", "BT.709, sRGB (default)",
                                            "BT.470-2(M)", "BT.470-2(B,G)", "SMPTE 170M", "SMPTE 240M"};
    static const char *const transfer[] = {"Unspecified (Image characteristic unknown)", "BT.709 (default)",
                                           "BT.470-2(M)", "BT.470-2(B,G)", "SMPTE 170M", "SMPTE 240M",
                                           "Linear ( V = Lc)", "sRGB (very similar to BT.709)"};
    static const char *const matrix[] = {"Unspecified (Image characteristic unknown)", "BT.709", "FCC", "BT.470-2(B,G)",
                                         "SMPTE 170M (BT.601, default)", "SMPTE 240M"};
    if (!c.has(3))
        return;
    const unsigned p = c.d.u8(3);
    const std::string primariesText = formatText("%u ( %s )", p, p < 6 ? primaries[p] : "reserved");
    c.field("Color Primaries:", primariesText);
    qCDebug(lcUsb, "Color Primaries::%s", primariesText.c_str());
    if (!c.has(4))
        return;
    const unsigned t = c.d.u8(4);
    const std::string transferText = formatText("%u ( %s )", t, t < 8 ? transfer[t] : "reserved");
    c.field("Transfer Characteristics:", transferText);
    qCDebug(lcUsb, "Transfer Characteristics:%s", transferText.c_str());
    if (!c.has(5))
        return;
    const unsigned m = c.d.u8(5);
    const std::string matrixText = formatText("%u ( %s )", m, m < 6 ? matrix[m] : "reserved");
    c.field("Matrix Coefficients:", matrixText);
    qCDebug(lcUsb, "Matrix Coefficients:%s", matrixText.c_str());
}

// Selects the field decoder for a streaming subtype. Formats and frames of one family share a
// function where their layouts overlap, with a flag or FrameKind for the differences.
void decodeVideoStreaming(const Context &c, uint8_t subtype)
{
    switch (subtype) {
    case 0x01:
        decodeInputHeader(c);
        break;
    case 0x02:
        decodeOutputHeader(c);
        break;
    case 0x03:
        decodeStillImageFrame(c);
        break;
    case 0x04:
        decodeGuidFormat(c, false);
        break;
    case 0x05:
        decodeFrame(c, FrameKind::Uncompressed);
        break;
    case 0x06:
        decodeMjpegFormat(c);
        break;
    case 0x07:
        decodeFrame(c, FrameKind::Mjpeg);
        break;
    case 0x0C:
        decodeDvFormat(c);
        break;
    case 0x0D:
        decodeColorMatching(c);
        break;
    case 0x10:
        decodeGuidFormat(c, true);
        break;
    case 0x11:
        decodeFrame(c, FrameKind::FrameBased);
        break;
    // Subtypes without a field decoder, such as MPEG2-TS at 0x0A, keep the title, dump, type and
    // subtype that decodeBytes has already added.
    default:
        break;
    }
}

} // namespace

// Needs 16 bytes and returns an empty string for fewer. The first three groups are read as
// numbers, but the last 8 bytes are printed in the order they are stored.
std::string DecodeVideoInterfaceDescriptor::guidText(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 16)
        return std::string();
    const DescriptorBytes d(bytes);
    uint64_t tail = 0;
    // Shifting in one byte at a time puts the first on top: 80 00 00 AA 00 38 9B 71 ends up as
    // "8000-00aa00389b71", the upper 16 bits forming the fourth group.
    for (size_t i = 8; i < 16; ++i)
        tail = tail << 8 | bytes[i];
    return formatText("%8.8x-%4.4x-%4.4x-%4.4x-%12.12llx", d.u32(0), unsigned(d.u16(4)), unsigned(d.u16(6)),
                      unsigned(tail >> 48), static_cast<unsigned long long>(tail & 0xFFFFFFFFFFFFull));
}

// Intervals count units of 100 ns, so dividing by 10000 gives milliseconds: 333333 becomes
// "0x51615 (  33.333 ms)", about 30 frames per second.
std::string DecodeVideoInterfaceDescriptor::frameIntervalText(uint32_t interval)
{
    return formatText("0x%x (%8.3f ms)", interval, double(interval) / 10000.0);
}

void DecodeVideoInterfaceDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                                 UsbDeviceInterface *deviceInterface)
{
    bytes = ownBytes(bytes);
    const DescriptorBytes d(bytes);
    // Type and subtype at 1 and 2 are needed to choose a title and decoder, hence the minimum of 3
    // bytes.
    if (!d.has(0, 3)) {
        // Too short to carry a subtype: keep the bytes visible.
        DescriptorDecoder::dump(bytes, device, kNodeDepth);
        return;
    }
    const uint8_t type = d.u8(1);
    const uint8_t subtype = d.u8(2);

    // Endpoint descriptors are finished here without looking at the interface subclass; the
    // transfer size at 3 is added when both of its bytes are present.
    if (type == kCsEndpoint) {
        device.addProperty(subtype == 3 ? "VDC Specific Interrupt Endpoint" : "Unknown Endpoint SubType Descriptor", "",
                           kNodeDepth);
        device.addProperty("Length (and contents):", u(d.u8(0)), kFieldDepth);
        DescriptorDecoder::dumpRawDescriptor(bytes, device, kEntryDepth);
        if (d.has(3, 2))
            device.addProperty("Max Transfer Size:", u(d.u16(3)), kFieldDepth);
        return;
    }
    if (type != kCsInterface)
        return;

    // The descriptor itself does not say which subclass it belongs to. The device remembers the
    // class of the interface decoded last, so this is right only while descriptors are processed
    // in their original order.
    const uint8_t interfaceSubclass = device.lastInterfaceClassInfo().subclassNum();
    const char *name;
    if (interfaceSubclass == kSubclassControl) {
        name = subtype <= 6 ? kControlNames[subtype] : "Unknown SC_VIDEOCONTROL SubType Descriptor";
    } else if (interfaceSubclass == kSubclassStreaming) {
        // The table is shifted by one: subtype 0x04 uses entry 5, and 0xFF wraps around to entry
        // 0. An index past the end gets the unknown title.
        const unsigned index = (unsigned(subtype) + 1) & 0xFF;
        name = index < std::size(kStreamingNames) ? kStreamingNames[index] : "Unknown SC_VIDEOSTREAMING SubType Descriptor";
    } else {
        name = "Unknown VDC Interface Subclass Type";
    }
    // Without its node the fields would land under whatever came before, so nothing more is added.
    if (!device.addProperty(name, "", kNodeDepth))
        return;
    qCDebug(lcUsb, "%s", name);
    device.addProperty("Length (and contents):", u(d.u8(0)), kFieldDepth);
    // The raw bytes are written before the fields are decoded, so they stay visible however early
    // a decoder stops.
    DescriptorDecoder::dumpRawDescriptor(bytes, device, kEntryDepth);
    device.addProperty("bDescriptorType:", hex(type), kFieldDepth);
    device.addProperty("bDescriptorSubType:", hex(subtype), kFieldDepth);

    const Context context{d, device, deviceInterface};
    if (interfaceSubclass == kSubclassControl)
        decodeVideoControl(context, subtype);
    else if (interfaceSubclass == kSubclassStreaming)
        decodeVideoStreaming(context, subtype);
}

} // namespace lumavue
