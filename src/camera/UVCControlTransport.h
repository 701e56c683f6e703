#pragma once

// The seams under camera control. A transport carries UVC class control requests to one
// camera's video-control interface; a camera bus lists the USB devices that could be cameras
// and opens that interface. The platform provides them: V4L2 controls while uvcvideo owns the
// interface, raw requests on the default pipe without a driver, and the virtual microscope's
// simulated camera.

#include "usbprobe/UsbDeviceInterface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumavue {

// UVC class request codes.
namespace uvcrequest {
constexpr uint8_t SetCur = 0x01;
constexpr uint8_t GetCur = 0x81;
constexpr uint8_t GetMin = 0x82;
constexpr uint8_t GetMax = 0x83;
constexpr uint8_t GetRes = 0x84;
constexpr uint8_t GetLen = 0x85;
constexpr uint8_t GetInfo = 0x86;
constexpr uint8_t GetDef = 0x87;
} // namespace uvcrequest

// The GET_INFO capability bits.
namespace uvcinfo {
constexpr uint8_t SupportsGet = 0x01;
constexpr uint8_t SupportsSet = 0x02;
constexpr uint8_t DisabledByAutoMode = 0x04;
constexpr uint8_t AutoUpdate = 0x08;
} // namespace uvcinfo

struct UVCControlRequest {
    uint8_t request = 0;         // one of uvcrequest
    uint8_t unitID = 0;          // the camera terminal's or the processing unit's ID
    uint8_t selector = 0;        // the control selector within that unit
    uint8_t interfaceNumber = 0; // bInterfaceNumber of the video-control interface
};

class UVCControlTransport
{
public:
    virtual ~UVCControlTransport() = default;

    // bInterfaceNumber of the video-control interface the transport talks to.
    virtual uint8_t interfaceNumber() const = 0;

    // A GET request fills `data` (its size is wLength) and returns the number of bytes the
    // camera answered with; SET_CUR sends `data` and returns the number of bytes taken.
    // -1 when the request failed (stalled, timed out, unsupported, device gone).
    virtual int controlRequest(const UVCControlRequest &request, std::span<uint8_t> data) = 0;
};

// A USB device as camera control sees it while matching a location ID.
class UVCCameraDevice
{
public:
    virtual ~UVCCameraDevice() = default;

    virtual UsbStatus getLocationID(uint32_t &locationID) = 0;
    // The serial number string; empty when the device has none.
    virtual std::string serialNumber() const { return {}; }
    // The device's first video-control interface (class 14, subclass 1) opened for control
    // requests. Null with `status` Success when the device has no such interface; null with a
    // failure status (and a log line of the platform's saying why) when it cannot be reached.
    virtual std::unique_ptr<UVCControlTransport> openControlInterface(UsbStatus &status) = 0;
};

class UVCCameraBus
{
public:
    virtual ~UVCCameraBus() = default;

    // The bus the descriptor probe reads to find the camera terminal and processing unit IDs.
    virtual UsbBus &probeBus() = 0;
    // Every USB device in the platform's order; nothing when enumeration cannot start.
    virtual std::optional<std::vector<std::unique_ptr<UVCCameraDevice>>> cameraDevices() = 0;
};

// A default control pipe: where raw class requests go when no driver owns the interface.
class UsbControlPipe
{
public:
    virtual ~UsbControlPipe() = default;
    virtual UsbStatus controlTransfer(UsbDeviceRequest &request) = 0;
};

// Raw UVC class requests on the default pipe: bmRequestType 0xA1 (GET) or 0x21 (SET_CUR),
// wValue = selector << 8, wIndex = unit ID << 8 | interface number.
class UVCUsbTransport final : public UVCControlTransport
{
public:
    UVCUsbTransport(std::unique_ptr<UsbControlPipe> pipe, uint8_t interfaceNumber);

    uint8_t interfaceNumber() const override { return m_interfaceNumber; }
    int controlRequest(const UVCControlRequest &request, std::span<uint8_t> data) override;

    static UsbDeviceRequest setupFor(const UVCControlRequest &request, std::span<uint8_t> data);

private:
    std::unique_ptr<UsbControlPipe> m_pipe;
    uint8_t m_interfaceNumber;
};

} // namespace lumavue
