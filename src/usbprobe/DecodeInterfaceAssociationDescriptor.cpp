/*
 * Shows an interface association as a node at depth 1 with its interface range, class and function
 * string below it, or logs a warning and dumps the bytes when there are too few.
 */
#include "usbprobe/DecodeInterfaceAssociationDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"

namespace lumavue {

void DecodeInterfaceAssociationDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                                       UsbDeviceInterface *deviceInterface)
{
    const DescriptorBytes d(bytes);
    // The last field read is the string index at offset 7, so this one check of 8 bytes covers
    // every read below.
    if (!d.has(0, 8)) {
        qCWarning(lcUsb, "Interface association descriptor of %zu bytes is too short to decode", bytes.size());
        DescriptorDecoder::dump(bytes, device, 1);
        return;
    }
    const BusProbeClass classInfo = BusProbeClass::interfaceClassInfoFromBytes(d.u8(4), d.u8(5), d.u8(6));
    // The properties below sit at depth 2 and belong to this node, so they are skipped when it was
    // not added.
    if (!device.addProperty("Interface Association", classInfo.kindName(), 1))
        return;
    device.addNumberProperty("First Interface", d.u8(2), 1, 2, 0);
    device.addNumberProperty("Interface Count", d.u8(3), 1, 2, 0);
    device.addProperty("Function Class", classInfo.classDescription(), 2);
    device.addProperty("Function Subclass", classInfo.subclassDescription(), 2);
    device.addNumberProperty("Interface Protocol", d.u8(6), 1, 2, 0);
    device.addStringProperty("Function String", d.u8(7), deviceInterface, 2);
}

} // namespace lumavue
