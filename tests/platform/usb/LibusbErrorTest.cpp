#include "platform/usb/LibusbTransport.h"

#include <libusb.h>

#include <gtest/gtest.h>

namespace lumavue {
namespace {

// Every libusb error reaches the probe as the nearest status, so a failed live request reads
// as what went wrong ("no device", "exclusive access", "stalled") rather than a bare error.
TEST(LibusbErrorMapping, EachErrorHasItsNearestStatus)
{
    const struct {
        int error;
        UsbStatus status;
    } cases[] = {
        {LIBUSB_SUCCESS, usbstatus::Success},
        {LIBUSB_ERROR_IO, usbstatus::NotResponding},
        {LIBUSB_ERROR_INVALID_PARAM, usbstatus::BadArgument},
        {LIBUSB_ERROR_ACCESS, usbstatus::Error},
        {LIBUSB_ERROR_NO_DEVICE, usbstatus::NoDevice},
        {LIBUSB_ERROR_NOT_FOUND, usbstatus::NoDevice},
        {LIBUSB_ERROR_BUSY, usbstatus::ExclusiveAccess},
        {LIBUSB_ERROR_TIMEOUT, usbstatus::Timeout},
        {LIBUSB_ERROR_OVERFLOW, usbstatus::Overrun},
        {LIBUSB_ERROR_PIPE, usbstatus::PipeStalled},
        {LIBUSB_ERROR_INTERRUPTED, usbstatus::Aborted},
        {LIBUSB_ERROR_NO_MEM, usbstatus::NoMemory},
        {LIBUSB_ERROR_NOT_SUPPORTED, usbstatus::Unsupported},
        {LIBUSB_ERROR_OTHER, usbstatus::Error},
        {-1000, usbstatus::Error}, // a code a later libusb may add
        {7, usbstatus::Error},     // a positive byte count is not a status
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(LibusbTransport::statusFromLibusbError(c.error), c.status);
    }
}

} // namespace
} // namespace lumavue
