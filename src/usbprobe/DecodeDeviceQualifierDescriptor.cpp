/*
 * Lists the fields of a device qualifier under a depth-0 heading, using the same class lookup as
 * the device descriptor but calling none of the setters that give the device record its identity.
 * Short input ends in a raw dump instead of fields.
 */
#include "usbprobe/DecodeDeviceQualifierDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"

namespace lumavue {

void DecodeDeviceQualifierDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device)
{
    const DescriptorBytes d(bytes);
    device.addProperty("Device Qualifier Descriptor", "", 0);
    // The heading is already in place here, so the dump of a short block lands beneath it at depth
    // 1. Ten bytes cover the last read, at offset 9.
    if (!d.has(0, 10)) {
        qCWarning(lcUsb, "Device qualifier of %zu bytes is too short to decode", bytes.size());
        DescriptorDecoder::dump(bytes, device, 1);
        return;
    }
    const BusProbeClass classInfo = BusProbeClass::deviceClassInfoFromBytes(d.u8(4), d.u8(5), d.u8(6));
    device.addNumberProperty("Descriptor Version Number:", d.u16(2), 2, 1, 1);
    device.addProperty("Device Class", classInfo.classDescription(), 1);
    device.addProperty("Device Subclass", classInfo.subclassDescription(), 1);
    device.addProperty("Device Protocol", classInfo.protocolDescription(), 1);
    device.addNumberProperty("Device MaxPacketSize:", d.u8(7), 1, 1, 0);
    device.addNumberProperty("Number of Configurations:", d.u8(8), 1, 1, 0);
    device.addNumberProperty("bReserved:", d.u8(9), 1, 1, 0);
}

} // namespace lumavue
