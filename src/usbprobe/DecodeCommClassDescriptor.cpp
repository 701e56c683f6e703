/*
 * Names a communications functional descriptor by its subtype byte and dumps its bytes beneath
 * that name. decodeBytes gets the heading from functionalDescriptorName, which looks it up in a
 * table and falls back to a reserved name. No field is decoded beyond the subtype.
 */
#include "usbprobe/DecodeCommClassDescriptor.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"

#include <iterator>

namespace lumavue {

std::string DecodeCommClassDescriptor::functionalDescriptorName(uint8_t subtype)
{
    // The subtype is the index, so the order of entries is fixed: 0x06 gives the Union name. The
    // 17 entries cover 0x00 to 0x10, and a new one can only go at the end.
    static const char *const names[] = {
        "Comm Class Header Functional Descriptor",
        "Comm Class Call Management Functional Descriptor",
        "Comm Class Abstract Control Management Functional Descriptor",
        "Comm Class Direct Line Management Functional Descriptor",
        "Comm Class Telephone Ringer Functional Descriptor",
        "Comm Class Call and LIne State Reporting Functional Descriptor",
        "Comm Class Union Functional Descriptor",
        "Comm Class Country Selection Functional Descriptor",
        "Comm Class Telephone Operational Modes Functional Descriptor",
        "Comm Class USB Terminal Functional Descriptor",
        "Comm Class Network Channel Terminal Functional Descriptor",
        "Comm Class Protocol Unit Functional Descriptor",
        "Comm Class Extension Unit Functional Descriptor",
        "Comm Class Multi-Channel Management Functional Descriptor",
        "Comm Class CAPI Control Management Functional Descriptor",
        "Comm Class Ethernet Networking Functional Descriptor",
        "Comm Class ATM Networking Functional Descriptor",
    };
    // Subtype 0x11 is the first past the table and becomes "Reserved Functional Descriptor (17)",
    // in decimal.
    if (subtype < std::size(names))
        return names[subtype];
    return formatText("Comm Class Reserved Functional Descriptor (%d)", int(subtype));
}

void DecodeCommClassDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device)
{
    // Done before anything is read, so the name and the dump both work on the same narrowed span.
    bytes = ownBytes(bytes);
    const DescriptorBytes d(bytes);
    device.addProperty(functionalDescriptorName(d.u8(2)), "", 2);
    DescriptorDecoder::dump(bytes, device, 3);
}

} // namespace lumavue
