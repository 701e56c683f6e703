#include "usbprobe/DecodeBOSDescriptor.h"

#include "core/Log.h"
#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

#include <vector>

namespace lumavue {

void DecodeBOSDescriptor::decodeBytes(std::span<const uint8_t> header, BusProbeDevice &device,
                                      UsbDeviceInterface *deviceInterface)
{
    const DescriptorBytes h(header);
    device.addProperty("BOS Descriptor", "", 0);
    const uint16_t totalLength = h.u16(2);
    if (totalLength == 0)
        return;
    std::vector<uint8_t> bytes(totalLength);
    size_t bytesRead = 0;
    const UsbStatus status = getDescriptor(deviceInterface, usbdesc::Bos, 0, bytes, nullptr, &bytesRead);
    if (status != usbstatus::Success) {
        qCWarning(lcUsb, "Failed to get full BOS descriptor: 0x%x", status);
        return;
    }
    bytes.resize(bytesRead);
    const DescriptorBytes d(bytes);
    device.addProperty("Length (and contents):", formatText("%u", unsigned(totalLength)), 1);
    DescriptorDecoder::dumpRawBOSDescriptor(bytes, device, 2);
    if (d.has(4))
        device.addProperty("Number of Capability Descriptors:", formatText("%u", unsigned(d.u8(4))), 1);
}

} // namespace lumavue
