/*
 * Adds one node for an interface descriptor and puts its settings and class below it. The node
 * starts with an empty name and gets its title last, built from the interface number, class and
 * alternate setting.
 */
#include "usbprobe/DecodeInterfaceDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

namespace lumavue {

void DecodeInterfaceDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device,
                                            UsbDeviceInterface *deviceInterface)
{
    const DescriptorBytes d(bytes);
    if (!d.has(0, 9)) {
        qCWarning(lcUsb, "Interface descriptor of %zu bytes is too short to decode", bytes.size());
        DescriptorDecoder::dump(bytes, device, 1);
        return;
    }
    const std::string interfaceString = stringForIndex(d.u8(8), deviceInterface);
    // The text "0x00" counts as having no string: the node's value then stays empty and its title
    // gets no dotted tail.
    const bool hasString = interfaceString != "0x00";
    OutlineViewNode *node = device.addProperty("", hasString ? interfaceString : std::string(), 1);
    if (!node)
        return;

    const BusProbeClass classInfo = BusProbeClass::interfaceClassInfoFromBytes(d.u8(5), d.u8(6), d.u8(7));
    device.addNumberProperty("Alternate Setting", d.u8(3), 1, 2, 0);
    device.addNumberProperty("Number of Endpoints", d.u8(4), 1, 2, 0);
    device.addProperty("Interface Class:", classInfo.classDescription(), 2);
    device.addProperty("Interface Subclass;", classInfo.subclassDescription(), 2);
    device.addProperty("Interface Protocol:", classInfo.protocolDescription(), 2);

    const std::string kind = classInfo.kindName();
    // Alternate setting 0 is left out of the title. Interface 1 ends with its kind, while its
    // alternate setting 2 adds " (#2)".
    std::string name = d.u8(3) != 0 ? formatText("Interface #%d - %s (#%d)", int(d.u8(2)), kind.c_str(), int(d.u8(3)))
                                    : formatText("Interface #%d - %s", int(d.u8(2)), kind.c_str());
    if (hasString)
        name += " ..............................................";
    // The node is used again after its child properties were added, so adding them must not
    // invalidate the pointer.
    node->setName(std::move(name));
}

} // namespace lumavue
