#pragma once

#include "platform/usb/UsbLiveTransport.h"

#include <memory>

struct libusb_context;

namespace lumavue {

// Live requests through libusb (usbfs). Opening needs write access to /dev/bus/usb/BBB/DDD,
// which an ordinary user usually lacks; such devices answer every live request with the
// mapped failure and the probe shows what the kernel's cache holds.
class LibusbTransport : public UsbLiveTransport
{
public:
    // Null when libusb cannot start (no usbfs, for example).
    static std::unique_ptr<LibusbTransport> create();
    ~LibusbTransport() override;

    std::unique_ptr<UsbLiveHandle> open(int busNumber, int address, UsbStatus &status) override;

    // The nearest probe status for a libusb error code.
    static UsbStatus statusFromLibusbError(int error);

private:
    explicit LibusbTransport(libusb_context *context) : m_context(context) {}
    libusb_context *m_context;
};

} // namespace lumavue
