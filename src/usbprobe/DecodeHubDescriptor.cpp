/*
 * Turns the raw bytes of a hub descriptor into a labelled section of the device's properties. Both
 * hub types share the offsets up to byte 6; after that the SuperSpeed layout differs, so its
 * branch prints its own fields and returns. The fields after the header and dump are
 * length-checked first, so a truncated descriptor still shows those two and whatever fields fit.
 */
#include "usbprobe/DecodeHubDescriptor.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

namespace lumavue {

void DecodeHubDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device)
{
    // The printed length and the dump both use the span returned here, not the one the caller
    // passed.
    bytes = ownBytes(bytes);
    const DescriptorBytes d(bytes);
    const bool superSpeed = d.u8(1) == usbdesc::SuperSpeedHub;
    device.addProperty("Hub Descriptor", "", 0);
    device.addProperty("Length (and contents):", formatText("%u", unsigned(bytes.size())), 1);
    DescriptorDecoder::dump(bytes, device, 2);
    if (!d.has(2))
        return;
    const unsigned ports = d.u8(2);
    device.addNumberProperty("Number of Ports:", ports, 1, 1, 1);
    if (d.has(3, 2)) {
        // Bits 0-1 select power switching, bit 2 compound, bits 3-4 overcurrent protection, bits
        // 5-6 think time and bit 7 port indicators. 0x00A9 reads as individually switched,
        // standalone, individual port protection, 16 FS bit times, having indicators.
        const unsigned characteristics = d.u16(3);
        static const char *const switching[] = {"Gang ", "Individually ", "Non-", "Non-"};
        const unsigned overcurrent = (characteristics >> 3) & 3;
        std::string text = formatText("0x%x (%sswitched %s hub with %s overcurrent protection", characteristics,
                                      switching[characteristics & 3], (characteristics & 4) ? "compound" : "standalone",
                                      overcurrent == 0   ? "global"
                                      : overcurrent == 1 ? "individual port"
                                                         : "no");
        // Think time and port indicators exist on USB 2.0 hubs only.
        if (device.usbRelease() == 0x0200)
            text += formatText(" requiring %d FS bit times and %s port indicators)", int(8 * ((characteristics >> 5) & 3) + 8),
                               (characteristics & 0x80) ? "having" : " no");
        else
            text += ")";
        device.addProperty("Hub Characteristics:", text, 1);
    }
    // The byte counts steps of 2 ms, so 50 is shown as 100 ms.
    if (d.has(5))
        device.addProperty("PowerOnToGood time:", formatText("%d ms", 2 * int(d.u8(5))), 1);
    if (d.has(6))
        device.addProperty("Controller current:", formatText("%d mA", int(d.u8(6))), 1);
    if (superSpeed) {
        if (d.has(7))
            device.addProperty("Header decode latency:", formatText("0.%d microsecs", int(d.u8(7))), 1);
        if (d.has(8, 2))
            device.addProperty("Hub delay time:", formatText("%d ns", int(d.u16(8))), 1);
        // Bit 0 plus ports 1 to 7 fill one byte and ports 8 to 15 need a second. With more than 15
        // ports no bitmap line is added and the bytes appear only in the dump.
        if (ports <= 7 && d.has(10))
            device.addProperty("Device Removable (byte):", formatText("0x%x", unsigned(d.u8(10))), 1);
        else if (ports <= 15 && d.has(10, 2))
            device.addProperty("Device Removable (word):", formatText("0x%x", unsigned(d.u16(10))), 1);
        return;
    }
    // A bitmap of one bit per port plus bit 0, in as many bytes as that takes, then the
    // port power control mask of the same size.
    if (ports <= 7) {
        if (d.has(7))
            device.addProperty("Device Removable (byte):", formatText("0x%x", unsigned(d.u8(7))), 1);
        if (d.has(8))
            device.addProperty("Port Power Control Mask (byte):", formatText("0x%x", unsigned(d.u8(8))), 1);
    } else if (ports <= 15) {
        if (d.has(7, 2))
            device.addProperty("Device Removable (word):", formatText("0x%x", unsigned(d.u16(7))), 1);
        // The mask follows the bitmap directly, so it moves from offset 8 to 9 when the bitmap
        // takes two bytes.
        if (d.has(9, 2))
            device.addProperty("Port Power Control Mask (word):", formatText("0x%x", unsigned(d.u16(9))), 1);
    }
}

} // namespace lumavue
