/*
 * Assembles the camera's USB descriptors as raw bytes with a small chaining builder. Nested parts
 * are built first, because the class-specific headers in front of them state the total length; the
 * configuration's own total is patched in last. The parts refer to each other by interface number,
 * terminal ID, endpoint address and string index, so changing one of these means changing its
 * counterparts. Length bytes are written by hand and must match the fields that follow.
 */
#include "platform/virtual/VirtualMicroscopeDescriptors.h"

#include <initializer_list>

namespace lumavue {

namespace {

class Bytes
{
public:
    Bytes &u8(unsigned v)
    {
        m_bytes.push_back(uint8_t(v));
        return *this;
    }
    // Low byte first, as USB requires: u16(0x0201) appends 01 02, and u32(333333), which is
    // 0x00051615, appends 15 16 05 00. Bits above the field's width are lost.
    Bytes &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes &raw(std::initializer_list<uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    Bytes &append(const Bytes &other)
    {
        m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
        return *this;
    }
    size_t size() const { return m_bytes.size(); }
    // Overwrites two bytes already appended, so offset + 1 must lie below size().
    void setU16(size_t offset, unsigned v)
    {
        m_bytes[offset] = uint8_t(v & 0xFF);
        m_bytes[offset + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kCsEndpoint = 0x25;
constexpr uint8_t kVideoClass = 0x0E;

// A discrete-interval frame descriptor with one interval (30 fps).
Bytes frameDescriptor(uint8_t subtype, uint8_t index, VirtualMicroscopeDescriptors::FrameSize size, unsigned bytesPerPixel)
{
    // The uncompressed size, used for MJPEG frames as well: 640 x 480 x 2 = 614400 bytes, or
    // 147456000 bits per second at 30 fps. 1920 x 1080 gives 995328000, which still fits 32 bits.
    const uint32_t frameBytes = uint32_t(size.width) * size.height * bytesPerPixel;
    const uint32_t bitRate = frameBytes * 8 * 30;
    Bytes b;
    // The length 30 is 26 bytes plus 4 for the single interval; a second interval would make it
    // 34. Minimum and maximum bit rate are equal because there is only one frame rate.
    b.u8(30).u8(kCsInterface).u8(subtype).u8(index).u8(0);
    b.u16(size.width).u16(size.height);
    b.u32(bitRate).u32(bitRate).u32(frameBytes);
    b.u32(VirtualMicroscopeDescriptors::kFrameInterval);
    b.u8(1).u32(VirtualMicroscopeDescriptors::kFrameInterval);
    return b;
}

Bytes colorMatching()
{
    // BT.709 primaries, BT.709 transfer, SMPTE 170M (BT.601) matrix: what a JPEG decoder assumes.
    return Bytes().u8(6).u8(kCsInterface).u8(0x0D).u8(1).u8(1).u8(4);
}

Bytes videoControl(bool withGain)
{
    Bytes units;
    // Camera terminal: auto-exposure mode, exposure time (absolute), focus (absolute).
    units.u8(18).u8(kCsInterface).u8(0x02).u8(VirtualMicroscopeDescriptors::kCameraTerminalID).u16(0x0201).u8(0).u8(0);
    // The focal lengths are 0, as there is no optical zoom. 0x2A sets bits 1, 3 and 5, one for
    // each control named above.
    units.u16(0).u16(0).u16(0).u8(3).raw({0x2A, 0x00, 0x00});
    // Processing unit: brightness, contrast, hue, saturation, sharpness, gamma, white balance
    // temperature; backlight compensation, gain, power line frequency, white balance auto.
    units.u8(11).u8(kCsInterface).u8(0x05).u8(VirtualMicroscopeDescriptors::kProcessingUnitID);
    // 0x7F covers the first seven controls. In the next byte 0x17 sets bits 0, 1, 2 and 4; 0x15
    // leaves out bit 1, which is gain.
    units.u8(VirtualMicroscopeDescriptors::kCameraTerminalID).u16(0).u8(2).u8(0x7F).u8(withGain ? 0x17 : 0x15).u8(0);
    // Output terminal: USB streaming, fed by the processing unit.
    units.u8(9).u8(kCsInterface).u8(0x03).u8(VirtualMicroscopeDescriptors::kOutputTerminalID).u16(0x0101).u8(0);
    units.u8(VirtualMicroscopeDescriptors::kProcessingUnitID).u8(0);

    Bytes header;
    // Header and units together: 13 + 18 + 11 + 9 = 51 bytes, without the interface and endpoint
    // descriptors around them.
    const unsigned total = 13 + unsigned(units.size());
    header.u8(13).u8(kCsInterface).u8(0x01).u16(0x0100).u16(total).u32(48000000).u8(1).u8(1);
    return header.append(units);
}

Bytes videoStreaming()
{
    const auto &mjpeg = VirtualMicroscopeDescriptors::mjpegFrameSizes();
    const auto &yuyv = VirtualMicroscopeDescriptors::yuyvFrameSizes();
    Bytes formats;
    formats.u8(11).u8(kCsInterface).u8(0x06).u8(1).u8(unsigned(mjpeg.size())).u8(0x01).u8(1).u8(0).u8(0).u8(0).u8(0);
    // Frame indexes start at 1, and the format descriptor names frame 1 as the default, so the
    // first size in the list is the one preferred.
    for (size_t i = 0; i < mjpeg.size(); ++i)
        formats.append(frameDescriptor(0x07, uint8_t(i + 1), mjpeg[i], 2));
    formats.append(colorMatching());
    // YUY2: GUID 32595559-0000-0010-8000-00aa00389b71, 16 bits per pixel.
    formats.u8(27).u8(kCsInterface).u8(0x04).u8(2).u8(unsigned(yuyv.size()));
    // The first three GUID fields are stored low byte first, the last eight bytes in their printed
    // order.
    formats.raw({0x59, 0x55, 0x59, 0x32, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    formats.u8(16).u8(1).u8(0).u8(0).u8(0).u8(0);
    for (size_t i = 0; i < yuyv.size(); ++i)
        formats.append(frameDescriptor(0x05, uint8_t(i + 1), yuyv[i], 2));
    formats.append(colorMatching());

    Bytes header;
    // With three MJPEG and two YUYV sizes this is 15 + 200 = 215. The header's own 15 bytes
    // include one control byte for each of the two formats, so a third format would change that
    // length too.
    const unsigned total = 15 + unsigned(formats.size());
    header.u8(15).u8(kCsInterface).u8(0x01).u8(2).u16(total).u8(VirtualMicroscopeDescriptors::kStreamingEndpoint);
    header.u8(0).u8(VirtualMicroscopeDescriptors::kOutputTerminalID).u8(0).u8(0).u8(0).u8(1).raw({0x00, 0x00});
    return header.append(formats);
}

} // namespace

const std::vector<VirtualMicroscopeDescriptors::FrameSize> &VirtualMicroscopeDescriptors::mjpegFrameSizes()
{
    static const std::vector<FrameSize> sizes{{640, 480}, {1280, 720}, {1920, 1080}};
    return sizes;
}

const std::vector<VirtualMicroscopeDescriptors::FrameSize> &VirtualMicroscopeDescriptors::yuyvFrameSizes()
{
    static const std::vector<FrameSize> sizes{{640, 480}, {1280, 720}};
    return sizes;
}

std::vector<uint8_t> VirtualMicroscopeDescriptors::deviceDescriptor(VirtualMicroscopeFamily family)
{
    Bytes b;
    // USB 2.00, miscellaneous / common class / interface association, 64-byte EP0.
    b.u8(18).u8(0x01).u16(0x0200).u8(0xEF).u8(0x02).u8(0x01).u8(64);
    // The values 1, 2 and 3 are the string indexes that stringText() answers; the final 1 is the
    // number of configurations.
    b.u16(virtualMicroscopeVendorID(family)).u16(virtualMicroscopeProductID(family)).u16(0x0100).u8(1).u8(2).u8(3).u8(1);
    return b.take();
}

std::vector<uint8_t> VirtualMicroscopeDescriptors::deviceQualifier()
{
    Bytes b;
    b.u8(10).u8(0x06).u16(0x0200).u8(0xEF).u8(0x02).u8(0x01).u8(64).u8(1).u8(0);
    return b.take();
}

std::vector<uint8_t> VirtualMicroscopeDescriptors::configurationDescriptor(bool otherSpeed, bool withGain)
{
    Bytes b;
    // The total length is 0 until the end of the function. 0x80 means bus powered, and 250 counts
    // units of 2 mA, so 500 mA.
    b.u8(9).u8(otherSpeed ? 0x07 : 0x02).u16(0).u8(2).u8(1).u8(0).u8(0x80).u8(250);
    // The video function: interfaces 0 (control) and 1 (streaming).
    b.u8(8).u8(0x0B).u8(0).u8(2).u8(kVideoClass).u8(0x03).u8(0).u8(2);
    b.u8(9).u8(0x04).u8(0).u8(0).u8(1).u8(kVideoClass).u8(0x01).u8(0).u8(0);
    b.append(videoControl(withGain));
    // Status interrupt endpoint: 16 bytes; every 16 ms at high speed (bInterval 8), 8 ms at full.
    b.u8(7).u8(0x05).u8(kInterruptEndpoint).u8(0x03).u16(16).u8(8);
    b.u8(5).u8(kCsEndpoint).u8(0x03).u16(16);
    // Streaming interface: alternate setting 0 has no bandwidth, 1 streams.
    b.u8(9).u8(0x04).u8(1).u8(0).u8(0).u8(kVideoClass).u8(0x02).u8(0).u8(0);
    b.append(videoStreaming());
    // Has to follow the class-specific block above, which belongs to alternate setting 0; this
    // setting adds only the streaming endpoint.
    b.u8(9).u8(0x04).u8(1).u8(1).u8(1).u8(kVideoClass).u8(0x02).u8(0).u8(0);
    // Isochronous, asynchronous: 3 x 1024 bytes per microframe at high speed, 1023 per frame at full.
    b.u8(7).u8(0x05).u8(kStreamingEndpoint).u8(0x05).u16(otherSpeed ? 1023 : 0x1400).u8(1);
    // Bytes 2 and 3 hold the total length, known only now: 329 is 0x0149, stored as 49 01.
    b.setU16(2, unsigned(b.size()));
    return b.take();
}

// Index 0, which USB reserves for the language list, gives no text here, like any other unlisted
// index. serialNumber() dereferences the result for index 3 unchecked, so that case must stay.
std::optional<std::string> VirtualMicroscopeDescriptors::stringText(uint8_t index)
{
    switch (index) {
    case 1:
        return "Lumavue";
    case 2:
        return "Virtual Microscope (demo)";
    case 3:
        return "LV-VM-0001";
    default:
        return std::nullopt;
    }
}

} // namespace lumavue
