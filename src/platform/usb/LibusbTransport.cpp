/*
 * Sends control requests to USB devices through libusb and translates its error codes into the
 * probe's status values. create() starts a libusb context, open() finds a device by bus number and
 * address and returns a handle object, and that object performs the transfers. Handles belong to
 * the context, so they have to be destroyed before the transport is.
 */
#include "platform/usb/LibusbTransport.h"

#include "core/Log.h"

#include <libusb.h>

namespace lumavue {

namespace {

// Bounds how long a device that does not answer can hold up the caller; to libusb, 0 would mean no
// limit.
constexpr unsigned kControlTimeoutMs = 1000;

// Owns the libusb handle it is given, which must not be null, and closes it on destruction.
class LibusbHandle : public UsbLiveHandle
{
public:
    explicit LibusbHandle(libusb_device_handle *handle) : m_handle(handle) {}
    ~LibusbHandle() override { libusb_close(m_handle); }

    UsbStatus controlTransfer(UsbDeviceRequest &request) override
    {
        request.bytesTransferred = 0;
        const int result =
            libusb_control_transfer(m_handle, request.bmRequestType, request.bRequest, request.wValue, request.wIndex,
                                    request.data.data(), uint16_t(request.data.size()), kControlTimeoutMs);
        if (result < 0)
            return LibusbTransport::statusFromLibusbError(result);
        // A non-negative result is the number of bytes moved, which may be less than the buffer
        // holds; a short answer is still a success.
        request.bytesTransferred = uint32_t(result);
        return usbstatus::Success;
    }

private:
    libusb_device_handle *m_handle;
};

} // namespace

std::unique_ptr<LibusbTransport> LibusbTransport::create()
{
    libusb_context *context = nullptr;
    const int result = libusb_init(&context);
    if (result != 0) {
        qCInfo(lcUsb, "Live USB requests are not available: %s", libusb_strerror(result));
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<LibusbTransport>(new LibusbTransport(context));
}

LibusbTransport::~LibusbTransport()
{
    libusb_exit(m_context);
}

std::unique_ptr<UsbLiveHandle> LibusbTransport::open(int busNumber, int address, UsbStatus &status)
{
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) {
        status = statusFromLibusbError(int(count));
        return nullptr;
    }
    libusb_device_handle *handle = nullptr;
    // Remains the answer when no listed device matches. A match replaces it with the outcome of
    // libusb_open.
    status = usbstatus::NoDevice;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list[i]) != busNumber || libusb_get_device_address(list[i]) != address)
            continue;
        const int result = libusb_open(list[i], &handle);
        status = result == 0 ? usbstatus::Success : statusFromLibusbError(result);
        break;
    }
    // Also drops the list's references to the devices. An opened device stays valid because
    // libusb_open took a reference of its own, so this has to follow the open.
    libusb_free_device_list(list, 1);
    if (status != usbstatus::Success)
        return nullptr;
    return std::make_unique<LibusbHandle>(handle);
}

UsbStatus LibusbTransport::statusFromLibusbError(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS:
        return usbstatus::Success;
    case LIBUSB_ERROR_IO:
        return usbstatus::NotResponding;
    case LIBUSB_ERROR_INVALID_PARAM:
        return usbstatus::BadArgument;
    // Both codes mean that the device is gone or was not found, so they share one status.
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return usbstatus::NoDevice;
    case LIBUSB_ERROR_BUSY:
        return usbstatus::ExclusiveAccess;
    case LIBUSB_ERROR_TIMEOUT:
        return usbstatus::Timeout;
    case LIBUSB_ERROR_OVERFLOW:
        return usbstatus::Overrun;
    case LIBUSB_ERROR_PIPE:
        return usbstatus::PipeStalled;
    case LIBUSB_ERROR_INTERRUPTED:
        return usbstatus::Aborted;
    case LIBUSB_ERROR_NO_MEM:
        return usbstatus::NoMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return usbstatus::Unsupported;
    case LIBUSB_ERROR_ACCESS: // no entry of its own in the status table: the generic error
    default:
        return usbstatus::Error;
    }
}

} // namespace lumavue
