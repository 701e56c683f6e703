/*
 * Packs a UVC control request into a USB setup packet, sends it down the control pipe and returns
 * the number of bytes moved, or -1.
 */
#include "camera/UVCControlTransport.h"

namespace lumavue {

UVCUsbTransport::UVCUsbTransport(std::unique_ptr<UsbControlPipe> pipe, uint8_t interfaceNumber)
    : m_pipe(std::move(pipe)), m_interfaceNumber(interfaceNumber)
{
}

UsbDeviceRequest UVCUsbTransport::setupFor(const UVCControlRequest &request, std::span<uint8_t> data)
{
    UsbDeviceRequest setup;
    // Class request to an interface; bit 7 is the direction (device to host for every GET).
    setup.bmRequestType = request.request == uvcrequest::SetCur ? 0x21 : 0xA1;
    setup.bRequest = request.request;
    // The selector goes in the high byte: selector 4 gives 0x0400.
    setup.wValue = uint16_t(request.selector << 8);
    // Unit 2 on interface 1 gives 0x0201.
    setup.wIndex = uint16_t(request.unitID << 8 | request.interfaceNumber);
    setup.data = data;
    setup.bytesTransferred = 0;
    return setup;
}

int UVCUsbTransport::controlRequest(const UVCControlRequest &request, std::span<uint8_t> data)
{
    if (!m_pipe)
        return -1;
    UsbDeviceRequest setup = setupFor(request, data);
    if (m_pipe->controlTransfer(setup) != usbstatus::Success)
        return -1;
    // May be less than data.size(): a short answer still counts as success.
    return int(setup.bytesTransferred);
}

} // namespace lumavue
