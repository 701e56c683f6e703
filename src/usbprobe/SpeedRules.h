#pragma once

// Which speed's rules a device's descriptors follow. A USB 3 device plugged into a USB 2 port
// runs at high speed and gives its high-speed descriptors, whatever its bcdUSB says; so the
// speed the device runs at decides, and bcdUSB only when the speed could not be read.

#include "usbprobe/BusProbeDevice.h"
#include "usbprobe/UsbDeviceInterface.h"

namespace lumavue {

inline bool speedIsKnown(const BusProbeDevice &device)
{
    return device.speed() <= usbspeed::Super;
}

// SuperSpeed packet-size limits, interrupt usage bits, 8 mA power units and endpoint companions.
inline bool runsUnderSuperSpeedRules(const BusProbeDevice &device)
{
    return speedIsKnown(device) ? device.speed() == usbspeed::Super : device.usbRelease() >= 0x0300;
}

// High-speed packet sizes (with transactions per microframe) and microframe intervals: for the
// descriptors of the speed the device runs at when that is high speed, and for the other-speed
// descriptors of a high-speed capable device running at full speed.
inline bool runsUnderHighSpeedRules(const BusProbeDevice &device, bool isOtherSpeedDesc)
{
    if (device.usbRelease() < 0x0200)
        return false;
    if (speedIsKnown(device) && device.speed() == usbspeed::Super)
        return false;
    return (device.speed() == usbspeed::High) != isOtherSpeedDesc;
}

} // namespace lumavue
