/*
 * Turns one class-specific audio descriptor into nodes of the device's tree. decodeBytes() takes
 * subclass and version from the interface class last stored in the device, so an interface
 * descriptor has to be recorded before the ones that belong to it. It adds a heading, the length
 * and a byte dump, then hands over to the control, streaming or endpoint decoder. Their field
 * readers check each offset against the descriptor's length and leave out what is not there, so a
 * short descriptor gives a shorter list. Behind a variable run of bytes, later offsets are shifted
 * by the length of that run.
 */
#include "usbprobe/DecodeAudioInterfaceDescriptor.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"

#include <vector>

namespace lumavue {

namespace {

// Values of the second descriptor byte, bDescriptorType.
constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kCsEndpoint = 0x25;
constexpr uint8_t kSubclassControl = 1;
constexpr uint8_t kSubclassStreaming = 2;
constexpr uint8_t kProtocolVersion2 = 0x20;

// Levels in the property tree, where 0 is a child of the root: a descriptor's heading, its fields,
// and the details of a field.
constexpr int kNodeDepth = 2;
constexpr int kFieldDepth = 3;
constexpr int kEntryDepth = 4;

struct Named {
    uint16_t code;
    const char *name;
};

// The high byte is the family: 0x01 USB, 0x02 input, 0x03 output, 0x04 bi-directional, 0x05
// telephony, 0x06 external, 0x07 embedded. The table is searched by code, so its order carries no
// meaning.
const Named kTerminalTypes[] = {
    {0x0100, "USB Undefined"},
    {0x0101, "USB Streaming"},
    {0x01FF, "USB vendor specific"},
    {0x0200, "Input Undefined"},
    {0x0201, "Microphone"},
    {0x0202, "Desktop Microphone"},
    {0x0203, "Personal Microphone"},
    {0x0204, "Omni-directional Microphone"},
    {0x0205, "Microphone Array"},
    {0x0206, "Processing Microphone Array"},
    {0x0300, "Output Undefined"},
    {0x0301, "Speaker"},
    {0x0302, "Headphones"},
    {0x0303, "Head Mounted Display Audio"},
    {0x0304, "Desktop Speaker"},
    {0x0305, "Room Speaker"},
    {0x0306, "Communication Speaker"},
    {0x0307, "Low Frequency Effects Speaker"},
    {0x0400, "Bi-directional Undefined"},
    {0x0401, "Handset"},
    {0x0402, "Headset"},
    {0x0403, "Speakerphone"},
    {0x0404, "Echo-suppressing Speakerphone"},
    {0x0405, "Echo-canceling Speakerphone"},
    {0x0500, "Telephony Undefined"},
    {0x0501, "Phone line"},
    {0x0502, "Telephone"},
    {0x0503, "Down Line Phone"},
    {0x0600, "External Undefined"},
    {0x0601, "Analog connector"},
    {0x0602, "Digital audio interface"},
    {0x0603, "Line connector"},
    {0x0604, "Legacy audio connector"},
    {0x0605, "S/PDIF interface"},
    {0x0606, "1394 DA stream"},
    {0x0607, "1394 DV stream soundtrack"},
    {0x0608, "ADAT Lightpipe"},
    {0x0609, "TDIF"},
    {0x060A, "MADI"},
    {0x0700, "Embedded Undefined"},
    {0x0701, "Level Calibration Noise Source"},
    {0x0702, "Equalization Noise"},
    {0x0703, "CD player"},
    {0x0704, "DAT"},
    {0x0705, "DCC"},
    {0x0706, "MiniDisk"},
    {0x0707, "Analog Tape"},
    {0x0708, "Phonograph"},
    {0x0709, "VCR Audio"},
    {0x070A, "Video Disc Audio"},
    {0x070B, "DVD Audio"},
    {0x070C, "TV Tuner Audio"},
    {0x070D, "Satellite Receiver Audio"},
    {0x070E, "Cable Tuner Audio"},
    {0x070F, "DSS Audio"},
    {0x0710, "Radio Receiver"},
    {0x0711, "Radio Transmitter"},
    {0x0712, "Multi-track Recorder"},
    {0x0713, "Synthesizer"},
    {0x0714, "Piano"},
    {0x0715, "Guitar"},
    {0x0716, "Drums/Rhythm"},
    {0x0717, "Other Musical Instrument"},
};

// wChannelConfig (1.0) and bmChannelConfig (2.0): one spatial position per bit.
const char *const kSpatial1[] = {
    "Left Front (L)",          "Right Front (R)",          "Center Front (C)", "Low Frequency Enhancement (LFE)",
    "Left Surround (LS)",      "Right Surround (RS)",      "Left of Center (LC)", "Right of Center (RC)",
    "Surround (S)",            "Side Left (SL)",           "Side Right (SR)",  "Top (T)",
};
// The index is the bit number, so an entry must keep its place. The table ends at bit 26;
// channelConfig() names bit 31 itself and reports 27 to 30 as reserved.
const char *const kSpatial2[] = {
    "Front Left (FL)",
    "Front Right (FR)",
    "Front Center (FC)",
    "Low Frequency Effects (LFE)",
    "Back Left (BL)",
    "Back Right (BR)",
    "Front Left of Center (FLC)",
    "Front Right of Center (FRC)",
    "Back Center (BC)",
    "Side Left (SL)",
    "Side Right (SR)",
    "Top Center (TC)",
    "Top Front Left (TFL)",
    "Top Front Center (TFC)",
    "Top Front Right (TFR)",
    "Top Back Left (TBL)",
    "Top Back Center (TBC)",
    "Top Back Right (TBR)",
    "Top Front Left of Center (TFLC)",
    "Top Front Right of Center (TFRC)",
    "Left Low Frequency Effects (LLFE)",
    "Right Low Frequency Effects (RLFE)",
    "Top Side Left (TSL)",
    "Top Side Right (TSR)",
    "Bottom Center (BC)",
    "Back Left of Center (BLC)",
    "Back Right of Center (BRC)",
};

// Feature unit controls, one bit each in 1.0, two bits each (read-only / read-write) in 2.0.
const char *const kFeatureControls[] = {
    "Mute", "Volume", "Bass", "Mid", "Treble", "Graphic EQ", "AGC", "Delay", "Bass Boost", "Loudness",
    "Input Gain", "Input Gain Pad", "Phase Inverter", "Underflow", "Overflow",
};

// Indexed by descriptor subtype. Slot 0 is null, so a subtype of 0 has to be ruled out before a
// name is taken from here.
const char *const kControlNames1[] = {
    nullptr,
    "Audio Control Class Specific Header",
    "Audio Class Specific Input Terminal",
    "Audio Class Specific Output Terminal",
    "Audio Class Specific Mixer Unit",
    "Audio Class Specific Selector Unit",
    "Audio Class Specific Feature",
    "Audio Class Specific Processing Unit",
    "Audio Class Specific Extension",
};
// 2.0 numbers its units differently: the effect unit comes in at 7, clocks from 0x0A.
const char *const kControlNames2[] = {
    nullptr,
    "Audio Control Class Specific Header",
    "Audio Class Specific Input Terminal",
    "Audio Class Specific Output Terminal",
    "Audio Class Specific Mixer Unit",
    "Audio Class Specific Selector Unit",
    "Audio Class Specific Feature",
    "Audio Class Specific Effect Unit",
    "Audio Class Specific Processing Unit",
    "Audio Class Specific Extension",
    "Audio Class Specific Clock Source",
    "Audio Class Specific Clock Selector",
    "Audio Class Specific Clock Multiplier",
    "Audio Class Specific Sample Rate Converter",
};

const char *const kCategories[] = {
    "Undefined",  "Desktop speaker",    "Home theater",     "Microphone", "Headset",    "Telephone", "Converter",
    "Voice/Sound recorder", "I/O box", "Musical instrument", "Pro-audio", "Audio/video", "Control panel",
};

// Indexed by two bits of the clock source attributes, so four entries cover every value and the
// lookup needs no range check.
const char *const kClockTypes[] = {"External Clock", "Internal Fixed Clock", "Internal Variable Clock",
                                   "Internal Programmable Clock"};

// Adds the fields of one descriptor, skipping any that lie past its bLength.
class Fields
{
public:
    // Keeps references to the bytes and the device, so both must outlive this object.
    // decodeBytes() holds them for its whole run.
    Fields(const DescriptorBytes &d, BusProbeDevice &device, UsbDeviceInterface *deviceInterface)
        : m_d(d), m_device(device), m_interface(deviceInterface)
    {
    }

    const DescriptorBytes &bytes() const { return m_d; }
    BusProbeDevice &device() { return m_device; }

    // The result tells whether the byte exists. Decoders test it before they read a count from the
    // same offset themselves, and nothing is added when it is false.
    bool u8(const char *name, size_t offset, int depth = kFieldDepth)
    {
        if (!m_d.has(offset))
            return false;
        m_device.addProperty(name, formatText("%u", unsigned(m_d.u8(offset))), depth);
        return true;
    }
    bool u16(const char *name, size_t offset, int depth = kFieldDepth)
    {
        if (!m_d.has(offset, 2))
            return false;
        m_device.addProperty(name, formatText("%u", unsigned(m_d.u16(offset))), depth);
        return true;
    }
    bool hex(const char *name, size_t offset, size_t size, int depth = kFieldDepth)
    {
        if (!m_d.has(offset, size))
            return false;
        const uint32_t value = size == 1 ? m_d.u8(offset) : size == 2 ? m_d.u16(offset) : m_d.u32(offset);
        // Two digits per byte, so a 2-byte field holding 5 prints as 0x0005.
        m_device.addProperty(name, formatText("0x%0*x", int(2 * size), value), depth);
        return true;
    }
    // The byte at `offset` is a string index, not text. The device interface is passed along so
    // that the text can be looked up.
    bool string(const char *name, size_t offset, int depth = kFieldDepth)
    {
        if (!m_d.has(offset))
            return false;
        m_device.addStringProperty(name, m_d.u8(offset), m_interface, depth);
        return true;
    }
    void text(const char *name, const std::string &value, int depth = kFieldDepth)
    {
        m_device.addProperty(name, value, depth);
    }
    bool terminalType(const char *name, size_t offset, const char *invalid)
    {
        if (!m_d.has(offset, 2))
            return false;
        // `invalid` is the wording for a code without a name, which lets input and output
        // terminals differ. Code 0x0201 prints as "0x201 (Microphone)".
        const uint16_t type = m_d.u16(offset);
        const char *typeName = DecodeAudioInterfaceDescriptor::terminalTypeName(type);
        m_device.addProperty(name, formatText("0x%x (%s)", unsigned(type), typeName ? typeName : invalid), kFieldDepth);
        return true;
    }
    // Source IDs of `count` pins from `offset`; returns how many were there.
    size_t pins(const char *format, size_t offset, size_t count)
    {
        // Stops at the end of the descriptor even if the count promises more. Callers shift later
        // offsets by the returned number: with 4 promised and 2 present it is 2, which puts the
        // next field just past the end, where it is left out.
        size_t i = 0;
        for (; i < count && m_d.has(offset + i); ++i)
            m_device.addProperty(formatText(format, unsigned(i)), formatText("%u", unsigned(m_d.u8(offset + i))),
                                 kFieldDepth);
        return i;
    }
    bool channelConfig(size_t offset, size_t size, bool version2)
    {
        if (!m_d.has(offset, size))
            return false;
        // The map is 2 bytes wide in 1.0 and 4 bytes in 2.0.
        const uint32_t config = size == 2 ? m_d.u16(offset) : m_d.u32(offset);
        m_device.addProperty("Channel Configuration:", formatText("0x%0*x", int(2 * size), config), kFieldDepth);
        const std::span<const char *const> names = version2 ? std::span<const char *const>(kSpatial2)
                                                            : std::span<const char *const>(kSpatial1);
        // Each set bit gets a line, also when the table has no name for it. In 1.0 a map of 0x0003
        // lists Left Front and Right Front.
        for (size_t bit = 0; bit < 8 * size; ++bit) {
            if (!(config & (1u << bit)))
                continue;
            if (bit < names.size())
                m_device.addProperty("", names[bit], kEntryDepth);
            else if (version2 && bit == 31)
                m_device.addProperty("", "Raw Data (RD)", kEntryDepth);
            else
                m_device.addProperty("", formatText("Reserved (bit %u)", unsigned(bit)), kEntryDepth);
        }
        return true;
    }

private:
    const DescriptorBytes &m_d;
    BusProbeDevice &m_device;
    UsbDeviceInterface *m_interface;
};

std::string versionText(uint16_t bcd)
{
    // The version is binary-coded decimal with one digit per nibble: 0x0110 prints as 01.10 and
    // 0x0200 as 02.00.
    return formatText("%1x%1x.%1x%1x", unsigned(bcd >> 12), unsigned((bcd >> 8) & 0xF), unsigned((bcd >> 4) & 0xF),
                      unsigned(bcd & 0xF));
}

// One line per feature-unit channel (0 is the master channel) listing its controls.
void featureControls(Fields &f, size_t offset, size_t controlSize, size_t channels, bool version2)
{
    const DescriptorBytes &d = f.bytes();
    for (size_t channel = 0; channel < channels; ++channel) {
        // The step is the full control size, even where only part of the bytes is shown below.
        const size_t at = offset + channel * controlSize;
        if (!d.has(at, controlSize))
            break;
        // The bytes are little-endian, and no more than four fit into the 32-bit value. The same
        // cap of 4 limits the bit loop and the number of hex digits.
        uint32_t controls = 0;
        for (size_t i = 0; i < controlSize && i < 4; ++i)
            controls |= uint32_t(d.u8(at + i)) << (8 * i);
        std::string list;
        const size_t width = version2 ? 2 : 1;
        // In 1.0 a value of 0x03 reads as "Mute, Volume". In 2.0 each control takes a bit pair, so
        // 0x0F reads as "RW Mute, RW Volume".
        for (size_t bit = 0; bit * width < 8 * std::min<size_t>(controlSize, 4); ++bit) {
            const unsigned state = (controls >> (bit * width)) & (version2 ? 3u : 1u);
            if (state == 0)
                continue;
            const char *name = bit < std::size(kFeatureControls) ? kFeatureControls[bit] : "Reserved";
            if (!list.empty())
                list += ", ";
            // In a bit pair, 1 is read-only and 3 is read-write. The value 2 is not a defined
            // state and is listed as invalid rather than dropped.
            if (version2)
                list += state == 1 ? "RO " : state == 3 ? "RW " : "Invalid ";
            list += name;
        }
        const std::string name = channel == 0 ? std::string("Master Channel:") : formatText("Channel %u:", unsigned(channel));
        f.text(name.c_str(), formatText("0x%0*x (%s)", int(2 * std::min<size_t>(controlSize, 4)), controls,
                                        list.empty() ? "none" : list.c_str()));
    }
}

// The versions number their process types differently beyond the first few: 4 is Reverberation in
// 1.0 but has no name in 2.0. A code past the end of its table reads as Unknown.
const char *processTypeName(uint16_t type, bool version2)
{
    static const char *const names1[] = {"Undefined", "Up/Down-mix", "Dolby Prologic", "3D-Stereo Extender",
                                         "Reverberation", "Chorus", "Dyn. Range Comp."};
    static const char *const names2[] = {"Undefined", "Up/Down-mix", "Dolby Prologic", "Stereo Extender"};
    if (version2)
        return type < std::size(names2) ? names2[type] : "Unknown";
    return type < std::size(names1) ? names1[type] : "Unknown";
}

// Decodes the body of a 1.0 control descriptor. Offsets count from the length byte at 0, with the
// type at 1 and the subtype at 2, so fields begin at 3. An unknown subtype adds nothing and leaves
// just the heading and dump from decodeBytes().
void decodeControl1(Fields &f, uint8_t subtype)
{
    const DescriptorBytes &d = f.bytes();
    switch (subtype) {
    case 1: // header
        if (d.has(3, 2))
            f.text("Descriptor Version Number:", versionText(d.u16(3)));
        f.u16("Class Specific Size:", 5);
        // The count byte is known to exist before the loop reads it, and has() ends the loop if
        // the count promises more interfaces than there are bytes.
        if (f.u8("Number of Audio Interfaces:", 7))
            for (size_t i = 0; i < d.u8(7) && d.has(8 + i); ++i)
                f.u8("Audio Interface Number:", 8 + i);
        break;
    case 2: // input terminal
        f.u8("Terminal ID:", 3);
        f.terminalType("Input Terminal Type:", 4, "Invalid Input Terminal Type");
        f.u8("OutTerminal ID:", 6);
        f.u8("Number of Channels:", 7);
        f.channelConfig(8, 2, false);
        f.string("Channel Names String:", 10);
        f.string("Input Terminal String:", 11);
        break;
    case 3: // output terminal
        f.u8("Terminal ID:", 3);
        f.terminalType("Output Terminal Type:", 4, "Invalid Output Terminal Type");
        f.u8("Input Terminal ID:", 6);
        f.u8("Source ID:", 7);
        f.string("Output Terminal String:", 8);
        break;
    case 4: { // mixer unit
        f.u8("Unit ID:", 3);
        if (!f.u8("Number of pins:", 4))
            break;
        // `p` is the number of source IDs found, and all later offsets move by it: with 2 pins the
        // channel count is at 7 and the channel configuration at 8.
        const size_t p = f.pins("Source ID Pin[%u]:", 5, d.u8(4));
        f.u8("Number of Channels:", 5 + p);
        f.channelConfig(6 + p, 2, false);
        f.string("Channel Names String:", 8 + p);
        // A control bitmap of varying size lies before the mixer's string index, so the index is
        // taken from the last byte. The test makes sure that this byte lies beyond the channel
        // names index at 8 + p.
        if (d.size() > 10 + p)
            f.string("Mixer Unit String:", d.size() - 1);
        break;
    }
    case 5: { // selector unit
        f.u8("Unit ID:", 3);
        if (!f.u8("Number of pins:", 4))
            break;
        const size_t p = f.pins("Source ID Pin[%u]:", 5, d.u8(4));
        f.string("Selector Unit String:", 5 + p);
        break;
    }
    case 6: { // feature unit
        f.u8("Unit ID:", 3);
        f.u8("Source ID:", 4);
        if (!f.u8("Control Size:", 5))
            break;
        const size_t n = d.u8(5);
        // What remains after 6 leading bytes and the final string index is divided among the
        // channels. Length 10 with control size 1 gives (10 - 7) / 1 = 3 channels, the master and
        // two more. The tests keep the division from meeting 0 and the unsigned subtraction from
        // wrapping.
        if (n > 0 && d.size() >= 7)
            featureControls(f, 6, n, (d.size() - 7) / n, false);
        if (n > 0 && d.size() >= 7)
            f.string("Feature Unit String:", d.size() - 1);
        break;
    }
    case 7:   // processing unit
    case 8: { // extension unit
        f.u8("Unit ID:", 3);
        if (d.has(4, 2)) {
            // Processing and extension units share one layout and differ only in what bytes 4 and
            // 5 mean.
            if (subtype == 7)
                f.text("Process Type:", formatText("%u (%s)", unsigned(d.u16(4)), processTypeName(d.u16(4), false)));
            else
                f.hex("Vendor Ext. Code:", 4, 2);
        }
        if (!f.u8("Number of Input Pins:", 6))
            break;
        const size_t p = f.pins("SourceID(%u):", 7, d.u8(6));
        f.u8("Number of Channels:", 7 + p);
        f.channelConfig(8 + p, 2, false);
        f.string("Channel Names String:", 10 + p);
        if (!f.u8("Control Size:", 11 + p))
            break;
        // At most 4 control bytes are shown, but the string index comes after all `n` of them:
        // with 1 pin and n = 2 it is at 12 + 1 + 2 = 15.
        const size_t n = d.u8(11 + p);
        if (n > 0)
            f.hex("Controls:", 12 + p, std::min<size_t>(n, 4));
        f.string(subtype == 7 ? "Processing Unit String:" : "Extension Unit String:", 12 + p + n);
        break;
    }
    default:
        break;
    }
}

void decodeControl2(Fields &f, uint8_t subtype)
{
    const DescriptorBytes &d = f.bytes();
    switch (subtype) {
    case 1: // header
        if (d.has(3, 2))
            f.text("Descriptor Version Number:", versionText(d.u16(3)));
        if (d.has(5)) {
            // The table covers 0x00 to 0x0C. 0xFF is a defined value far outside it and is handled
            // on its own, while those between are reserved.
            const unsigned category = d.u8(5);
            const char *name = category < std::size(kCategories) ? kCategories[category]
                             : category == 0xFF                  ? "Other"
                                                                 : "Reserved";
            f.text("Category:", formatText("0x%02x (%s)", category, name));
        }
        f.u16("Class Specific Size:", 6);
        f.hex("Controls:", 8, 1);
        break;
    case 2: // input terminal
        f.u8("Terminal ID:", 3);
        f.terminalType("Input Terminal Type:", 4, "Invalid Input Terminal Type");
        f.u8("OutTerminal ID:", 6);
        f.u8("Clock Source ID:", 7);
        f.u8("Number of Channels:", 8);
        f.channelConfig(9, 4, true);
        f.string("Channel Names String:", 13);
        f.hex("Controls:", 14, 2);
        f.string("Input Terminal String:", 16);
        break;
    case 3: // output terminal
        f.u8("Terminal ID:", 3);
        f.terminalType("Output Terminal Type:", 4, "Invalid Output Terminal Type");
        f.u8("Input Terminal ID:", 6);
        f.u8("Source ID:", 7);
        f.u8("Clock Source ID:", 8);
        f.hex("Controls:", 9, 2);
        f.string("Output Terminal String:", 11);
        break;
    case 4: { // mixer unit
        f.u8("Unit ID:", 3);
        if (!f.u8("Number of pins:", 4))
            break;
        const size_t p = f.pins("Source ID Pin[%u]:", 5, d.u8(4));
        f.u8("Number of Channels:", 5 + p);
        // The configuration takes 4 bytes here, which puts the channel names index at 10 + p, two
        // bytes further than in 1.0.
        f.channelConfig(6 + p, 4, true);
        f.string("Channel Names String:", 10 + p);
        if (d.size() > 12 + p)
            f.string("Mixer Unit String:", d.size() - 1);
        break;
    }
    case 5: { // selector unit
        f.u8("Unit ID:", 3);
        if (!f.u8("Number of pins:", 4))
            break;
        const size_t p = f.pins("Source ID Pin[%u]:", 5, d.u8(4));
        f.hex("Controls:", 5 + p, 1);
        f.string("Selector Unit String:", 6 + p);
        break;
    }
    case 6: // feature unit
        f.u8("Unit ID:", 3);
        f.u8("Source ID:", 4);
        // Each channel has a fixed 4 bytes of controls, starting at offset 5. Taking off 5 leading
        // bytes and the string index, length 18 gives (18 - 6) / 4 = 3 channels. The length test
        // keeps the subtraction from wrapping.
        if (d.size() >= 6) {
            featureControls(f, 5, 4, (d.size() - 6) / 4, true);
            f.string("Feature Unit String:", d.size() - 1);
        }
        break;
    case 7: // effect unit
        f.u8("Unit ID:", 3);
        f.hex("Effect Type:", 4, 2);
        f.u8("Source ID:", 6);
        // The channel controls start at 7 here, two bytes later than in the feature unit because
        // of the effect type, so 8 bytes are taken off: length 16 gives 2 channels.
        if (d.size() >= 8)
            featureControls(f, 7, 4, (d.size() - 8) / 4, true);
        break;
    case 8:   // processing unit
    case 9: { // extension unit
        f.u8("Unit ID:", 3);
        if (d.has(4, 2)) {
            if (subtype == 8)
                f.text("Process Type:", formatText("%u (%s)", unsigned(d.u16(4)), processTypeName(d.u16(4), true)));
            else
                f.hex("Vendor Ext. Code:", 4, 2);
        }
        if (!f.u8("Number of Input Pins:", 6))
            break;
        const size_t p = f.pins("SourceID(%u):", 7, d.u8(6));
        f.u8("Number of Channels:", 7 + p);
        f.channelConfig(8 + p, 4, true);
        f.string("Channel Names String:", 12 + p);
        // The control field is 2 bytes in a processing unit and 1 in an extension unit, and the
        // string index follows it: with 1 pin it is at 16 or 15.
        const size_t controls = subtype == 8 ? 2 : 1;
        f.hex("Controls:", 13 + p, controls);
        f.string(subtype == 8 ? "Processing Unit String:" : "Extension Unit String:", 13 + p + controls);
        break;
    }
    case 0x0A: // clock source
        f.u8("Clock ID:", 3);
        if (d.has(4)) {
            const unsigned attributes = d.u8(4);
            // The low two bits select the clock type and bit 2 adds the note on synchronization:
            // 0x07 reads as "Internal Programmable Clock, synchronized to SOF".
            f.text("Attributes:", formatText("0x%02x (%s%s)", attributes, kClockTypes[attributes & 3],
                                             (attributes & 4) ? ", synchronized to SOF" : ""));
        }
        f.hex("Controls:", 5, 1);
        f.u8("Terminal ID:", 6);
        f.string("Clock Source String:", 7);
        break;
    case 0x0B: { // clock selector
        f.u8("Clock ID:", 3);
        if (!f.u8("Number of Input Pins:", 4))
            break;
        // As with the other units, the number of IDs found moves the control byte and string index
        // behind them.
        const size_t p = f.pins("Clock Source ID(%u):", 5, d.u8(4));
        f.hex("Controls:", 5 + p, 1);
        f.string("Clock Selector String:", 6 + p);
        break;
    }
    case 0x0C: // clock multiplier
        f.u8("Clock ID:", 3);
        f.u8("Clock Source ID:", 4);
        f.hex("Controls:", 5, 1);
        f.string("Clock Multiplier String:", 6);
        break;
    case 0x0D: // sample rate converter
        f.u8("Unit ID:", 3);
        f.u8("Source ID:", 4);
        f.u8("Clock Source ID:", 5);
        f.u8("Clock Source ID (out):", 6);
        f.string("Sample Rate Converter String:", 7);
        break;
    default:
        break;
    }
}

const char *formatTagName1(uint16_t tag)
{
    switch (tag) {
    case 0x0000:
        return "TYPE_I_UNDEFINED";
    case 0x0001:
        return "PCM";
    case 0x0002:
        return "PCM8";
    case 0x0003:
        return "IEEE_FLOAT";
    case 0x0004:
        return "ALAW";
    case 0x0005:
        return "MULAW";
    default:
        return "Unknown";
    }
}

// In 2.0 the format is a bit map instead of a single tag, so one setting can list several.
// 0x00000005 gives "PCM Float ", with a space after every entry, and 0 gives empty text.
std::string formatsText2(uint32_t formats)
{
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(formats & (1u << bit)))
            continue;
        switch (bit) {
        case 0:
            text += "PCM ";
            break;
        case 1:
            text += "PCM8 ";
            break;
        case 2:
            text += "Float ";
            break;
        case 3:
            text += "ALAW ";
            break;
        case 4:
            text += "uLAW ";
            break;
        case 31:
            text += "RAW ";
            break;
        default:
            text += formatText("Reserved:%d ", int(bit));
            break;
        }
    }
    return text;
}

// Reads the frequency table of a 1.0 format descriptor. `typeOffset` is the position of its count
// byte, which differs between format types.
void sampleFrequencies(Fields &f, size_t typeOffset)
{
    const DescriptorBytes &d = f.bytes();
    if (!d.has(typeOffset))
        return;
    const unsigned count = d.u8(typeOffset);
    // A frequency is 3 bytes, lowest first: 44 AC 00 is 0xAC44, or 44100 Hz. The lambda checks no
    // bounds itself, so has(at, 3) must come before each call.
    auto frequency = [&](size_t at) { return unsigned(d.u8(at)) | unsigned(d.u8(at + 1)) << 8 | unsigned(d.u8(at + 2)) << 16; };
    // A count of 0 is not an empty list: it stands for a continuous range, given by a lower and an
    // upper limit.
    if (count == 0) {
        f.text("Sample Frequency Type:", "Continuous", kEntryDepth);
        if (d.has(typeOffset + 1, 3))
            f.text("Lower Sample Freq:", formatText("%5u Hz", frequency(typeOffset + 1)), kEntryDepth);
        if (d.has(typeOffset + 4, 3))
            f.text("Upper Sample Freq:", formatText("%5u Hz", frequency(typeOffset + 4)), kEntryDepth);
        return;
    }
    f.text("Sample Frequency Type:", formatText("%u Discrete", count), kEntryDepth);
    for (unsigned i = 0; i < count; ++i) {
        // One byte for the count, then 3 per entry: with the count at 7, the second frequency
        // starts at 11.
        const size_t at = typeOffset + 1 + 3 * i;
        if (!d.has(at, 3))
            break;
        f.text("Sample Frequency:", formatText("%5u Hz", frequency(at)), kEntryDepth);
    }
}

// The caller passes only subtypes 1 and 2, so whatever is not 1 is decoded as a format type. Each
// branch first adds a heading at field depth, and its values go one level below.
void decodeStreaming(Fields &f, uint8_t subtype, bool version2)
{
    const DescriptorBytes &d = f.bytes();
    if (subtype == 1) {
        f.text("Audio Stream General", "");
        f.u8("Endpoint Terminal ID:", 3, kEntryDepth);
        if (!version2) {
            if (d.has(4))
                f.text("Delay:", formatText("%u frames", unsigned(d.u8(4))), kEntryDepth);
            if (d.has(5, 2))
                f.text("Format Tag:", formatText("0x%04x (%s)", unsigned(d.u16(5)), formatTagName1(d.u16(5))), kEntryDepth);
            return;
        }
        f.hex("Controls:", 4, 1, kEntryDepth);
        f.u8("Format Type:", 5, kEntryDepth);
        if (d.has(6, 4))
            f.text("Formats", formatText("0x%08x %s", d.u32(6), formatsText2(d.u32(6)).c_str()), kEntryDepth);
        f.u8("Number of Channels:", 10, kEntryDepth);
        // Printed as a plain number: channelConfig() would add its line one level higher than the
        // other values here.
        if (d.has(11, 4))
            f.text("Channel Configuration:", formatText("0x%08x", d.u32(11)), kEntryDepth);
        f.string("Channel Names String:", 15, kEntryDepth);
        return;
    }
    // subtype 2: format type
    f.text("Audio Stream Format Type Desc.", "");
    // The format type decides the layout of everything after it, so without this byte there is
    // nothing more to decode.
    if (!d.has(3))
        return;
    const unsigned formatType = d.u8(3);
    static const char *const typeNames[] = {"FORMAT_TYPE_UNDEFINED", "FORMAT_TYPE_I", "FORMAT_TYPE_II", "FORMAT_TYPE_III",
                                            "FORMAT_TYPE_IV"};
    f.text("Format Type:", formatText("%u (%s)", formatType, formatType < std::size(typeNames) ? typeNames[formatType] : "Unknown"),
           kEntryDepth);
    // In 2.0 the sample rates belong to the clock entities and not to this descriptor, so no
    // frequency table is read.
    if (version2) {
        if (formatType == 1 || formatType == 3) {
            f.u8("Slot Size:", 4, kEntryDepth);
            f.u8("Bit Resolution:", 5, kEntryDepth);
        } else if (formatType == 2) {
            f.u16("Max Bit Rate:", 4, kEntryDepth);
            f.u16("Slots Per Frame:", 6, kEntryDepth);
        }
        return;
    }
    if (formatType == 1 || formatType == 3) {
        f.u8("Number Of Channels:", 4, kEntryDepth);
        f.u8("Sub Frame Size:", 5, kEntryDepth);
        f.u8("Bit Resolution:", 6, kEntryDepth);
        sampleFrequencies(f, 7);
    } else if (formatType == 2) {
        f.u16("Max Bit Rate:", 4, kEntryDepth);
        f.u16("Samples Per Frame:", 6, kEntryDepth);
        sampleFrequencies(f, 8);
    }
}

void decodeEndpoint(Fields &f, bool version2)
{
    const DescriptorBytes &d = f.bytes();
    if (d.has(3)) {
        const unsigned attributes = d.u8(3);
        f.text("Attributes:", formatText("0x%02x", attributes));
        // The two low bits announce controls in 1.0 only, while bit 7 is read in both versions.
        if (!version2 && (attributes & 0x01))
            f.text("", "Sampling Frequency", kEntryDepth);
        if (!version2 && (attributes & 0x02))
            f.text("", "Pitch", kEntryDepth);
        if (attributes & 0x80)
            f.text("", "MaxPacketsOnly", kEntryDepth);
    }
    // Version 2.0 puts a control byte at 4, which moves the lock delay unit from 4 to 5 and the
    // delay itself from 5 to 6.
    size_t at = 4;
    if (version2) {
        f.hex("Controls:", 4, 1);
        at = 5;
    }
    if (d.has(at)) {
        const unsigned units = d.u8(at);
        static const char *const names[] = {"(UNDEFINED)", "(Milliseconds)", "(Decoded PCM Samples)"};
        f.text("bLockDelayUnits:", formatText("%u %s", units, units < std::size(names) ? names[units] : "(RESERVED)"));
        if (d.has(at + 1, 2))
            f.text("wLockDelay:", formatText("%d %s", int(d.u16(at + 1)), units == 2 ? "Decoded PCM Samples" : "ms"));
    }
}

} // namespace

// Returns null for an unknown type, which a caller has to replace before formatting. Named codes
// are tried first, so 0x0101 is USB Streaming while an unlisted 0x0150 falls through to the vendor
// specific rule.
const char *DecodeAudioInterfaceDescriptor::terminalTypeName(uint16_t type)
{
    for (const Named &entry : kTerminalTypes)
        if (entry.code == type)
            return entry.name;
    // Everything of the USB block other than the named ones is vendor specific.
    if ((type & 0xFF00) == 0x0100)
        return "USB vendor specific";
    return nullptr;
}

void DecodeAudioInterfaceDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                                 UsbDeviceInterface *deviceInterface)
{
    // The span is replaced before anything else uses it, so the field checks, the printed length
    // and the dump all work on the same bytes.
    bytes = ownBytes(bytes);
    const DescriptorBytes d(bytes);
    // A class-specific descriptor does not say which subclass or version it belongs to, so both
    // come from the interface recorded last.
    const BusProbeClass &owner = device.lastInterfaceClassInfo();
    // Protocol 0x20 marks version 2.0. Higher codes are decoded with the same layouts.
    const bool version2 = owner.protocolNum() >= kProtocolVersion2;
    const uint8_t type = d.u8(1);
    const uint8_t subtype = d.u8(2);
    Fields f(d, device, deviceInterface);

    std::string name;
    // The type byte alone does not settle the layout: 0x24 is a control descriptor under subclass
    // 1 and a streaming one under subclass 2. A pair that fits no branch stays Unknown and gets a
    // heading, length and dump but no fields.
    enum class Kind { Endpoint, Control, Streaming, Unknown } kind = Kind::Unknown;
    if (type == kCsEndpoint && owner.subclassNum() == kSubclassStreaming) {
        name = "Class-Specific AS Audio EndPoint";
        kind = Kind::Endpoint;
    } else if (type == kCsInterface && owner.subclassNum() == kSubclassControl) {
        const std::span<const char *const> names = version2 ? std::span<const char *const>(kControlNames2)
                                                            : std::span<const char *const>(kControlNames1);
        // A subtype outside the table gets the fallback name but keeps the Control kind; the
        // decoder's default case then adds no fields.
        name = subtype != 0 && subtype < names.size() ? names[subtype] : "Uknown AC_CONTROL_SUBCLASS SubClass";
        kind = Kind::Control;
    } else if (type == kCsInterface && owner.subclassNum() == kSubclassStreaming) {
        name = subtype == 1 ? "Audio Control Class Specific Header"
             : subtype == 2 ? "Audio Class Specific Audio Data Format"
                            : "Uknown AC_STREAM_SUBCLASS Type";
        // Other subtypes must stay Unknown, because decodeStreaming() would read them as a format
        // type.
        kind = subtype == 1 || subtype == 2 ? Kind::Streaming : Kind::Unknown;
    } else {
        name = "Uknown Interface SubClass Type";
    }
    device.addProperty(name, "", kNodeDepth);
    device.addProperty("Length (and contents):", formatText("%u", unsigned(bytes.size())), kFieldDepth);
    // The dump comes before the fields and for every kind, so the raw bytes are in the tree even
    // where nothing can be decoded.
    DescriptorDecoder::dump(bytes, device, kEntryDepth);
    switch (kind) {
    case Kind::Endpoint:
        decodeEndpoint(f, version2);
        break;
    case Kind::Control:
        if (version2)
            decodeControl2(f, subtype);
        else
            decodeControl1(f, subtype);
        break;
    case Kind::Streaming:
        decodeStreaming(f, subtype, version2);
        break;
    case Kind::Unknown:
        break;
    }
}

} // namespace lumavue
