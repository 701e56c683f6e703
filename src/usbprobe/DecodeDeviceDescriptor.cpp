/*
 * Turns the device descriptor into report properties and into the identity that the device record
 * keeps. One length check guards the fixed offsets; after it the release, vendor, product and
 * class values are stored on the record, then listed under a heading at depth 0. The manufacturer,
 * product and serial strings are looked up through the device interface, and the product string
 * joins the class name in the description.
 */
#include "usbprobe/DecodeDeviceDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

namespace lumavue {

void DecodeDeviceDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                         UsbDeviceInterface *deviceInterface, bool wasSuspended)
{
    const DescriptorBytes d(bytes);
    // Eighteen bytes cover the highest offset read below, byte 17. A shorter block gets just the
    // heading and a raw dump, and the setters for release, IDs, class and description are not
    // reached.
    if (!d.has(0, 18)) {
        qCWarning(lcUsb, "Device descriptor of %zu bytes is too short to decode", bytes.size());
        device.addProperty("Device Descriptor", "", 0);
        DescriptorDecoder::dump(bytes, device, 1);
        return;
    }
    const uint16_t bcdUSB = d.u16(2);
    const uint16_t idVendor = d.u16(8);
    const uint16_t idProduct = d.u16(10);
    const BusProbeClass classInfo = BusProbeClass::deviceClassInfoFromBytes(d.u8(4), d.u8(5), d.u8(6));

    device.setUSBRelease(bcdUSB);
    device.setVendorID(idVendor);
    device.setProductID(idProduct);
    device.setDeviceClassInfo(classInfo);

    device.addProperty("Device Descriptor", "", 0);
    device.addNumberProperty("Descriptor Version Number:", bcdUSB, 2, 1, 1);
    device.addProperty("Device Class:", classInfo.classDescription(), 1);
    device.addProperty("Device Subclass:", classInfo.subclassDescription(), 1);
    device.addProperty("Device Protocol:", classInfo.protocolDescription(), 1);
    device.addNumberProperty("Device MaxPacketSize:", d.u8(7), 1, 1, 0);
    device.addProperty("Device VendorID/ProductID:", formatText("0x%04X/0x%04X", unsigned(idVendor), unsigned(idProduct)), 1);
    device.addNumberProperty("Device Version Number:", d.u16(12), 2, 1, 1);
    device.addNumberProperty("Number of Configurations:", d.u8(17), 1, 1, 0);
    device.addStringProperty("Manufacturer String:", d.u8(14), deviceInterface, 1);
    device.addStringProperty("Product String:", d.u8(15), deviceInterface, 1);
    device.addStringProperty("Serial Number String:", d.u8(16), deviceInterface, 1);

    const std::string kind = classInfo.kindName();
    const char *suffix = wasSuspended ? " (Suspended)" : "";
    // The text "0x00" is taken to mean that there is no product name, so it is kept out of the
    // description.
    const std::string product = stringForIndex(d.u8(15), deviceInterface);
    if (product != "0x00")
        device.setDeviceDescription(kind + " device: " + product + suffix);
    else
        device.setDeviceDescription(kind + " device from " + suffix);
}

} // namespace lumavue
