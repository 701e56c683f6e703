#pragma once

// Live control requests to real devices. The Linux bus answers what the kernel has cached from
// sysfs and sends everything else through this seam (libusb in the product, fakes in tests).

#include "usbprobe/UsbDeviceInterface.h"

#include <memory>

namespace lumavue {

class UsbLiveHandle
{
public:
    virtual ~UsbLiveHandle() = default;
    virtual UsbStatus controlTransfer(UsbDeviceRequest &request) = 0;
};

class UsbLiveTransport
{
public:
    virtual ~UsbLiveTransport() = default;
    // Opens the device at `address` on bus `busNumber`; on failure returns null and sets `status`.
    virtual std::unique_ptr<UsbLiveHandle> open(int busNumber, int address, UsbStatus &status) = 0;
};

} // namespace lumavue
