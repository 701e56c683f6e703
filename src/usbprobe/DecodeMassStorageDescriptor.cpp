/*
 * Names the pipe that a pipe usage descriptor assigns to an endpoint, and dumps any other or too
 * short descriptor as raw bytes.
 */
#include "usbprobe/DecodeMassStorageDescriptor.h"

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/DescriptorBytes.h"
#include "usbprobe/DescriptorDecoder.h"

namespace lumavue {

void DecodeMassStorageDescriptor::decodeBytes(std::span<const uint8_t> bytes, BusProbeDevice &device)
{
    bytes = ownBytes(bytes);
    const DescriptorBytes d(bytes);
    constexpr uint8_t kPipeUsage = 0x24;
    if (d.u8(1) != kPipeUsage || !d.has(2)) {
        DescriptorDecoder::dump(bytes, device, 2);
        return;
    }
    static const char *const pipes[] = {"Undefined", "Command", "Status", "Data-in", "Data-out"};
    // IDs 1 to 4 index the table directly; 0 and values above 4 read as "Undefined".
    const uint8_t pipe = d.u8(2);
    // Under the endpoint it describes.
    device.addProperty("Class-Specific UAS Pipe Usage", pipe >= 1 && pipe <= 4 ? pipes[pipe] : pipes[0], 3);
}

} // namespace lumavue
