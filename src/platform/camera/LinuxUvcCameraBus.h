#pragma once

// Camera control on Linux: the USB devices of sysfs (and the virtual microscope while it is
// plugged in), each opened for control requests through the transport its state calls for:
//  - uvcvideo owns the video-control interface (the normal desktop case): the V4L2 control API
//    of the device's capture node, which needs no root and leaves the driver in place;
//  - no kernel driver is bound: raw class requests on the default pipe with libusb;
//  - the virtual microscope: its simulated UVC camera.

#include "camera/UVCControlTransport.h"
#include "platform/v4l2/V4l2ControlTransport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace lumavue {

class UsbLiveTransport;
class V4l2Io;
class VirtualMicroscope;

// The first video-control interface (class 14, subclass 1) of a configuration descriptor, with
// the IDs of the first camera terminal (type 0x0201) and processing unit described after it.
std::optional<UvcUnitAddresses> findVideoControlInterface(std::span<const uint8_t> configuration);

class LinuxUvcCameraBus final : public UVCCameraBus
{
public:
    struct Paths {
        std::filesystem::path usbDevices = "/sys/bus/usb/devices";
        std::string sysRoot = "/sys"; // for the video4linux class
        std::string devRoot = "/dev";
    };

    // `usb` (may be null: no raw requests) and `virtualMicroscope` (may be null) must outlive
    // the bus and every transport it hands out.
    LinuxUvcCameraBus(Paths paths, std::shared_ptr<V4l2Io> io, UsbLiveTransport *usb,
                      const VirtualMicroscope *virtualMicroscope);
    ~LinuxUvcCameraBus() override;

    UsbBus &probeBus() override;
    std::optional<std::vector<std::unique_ptr<UVCCameraDevice>>> cameraDevices() override;

private:
    class ProbeBus;
    class SysfsCamera;
    class VirtualCamera;

    Paths m_paths;
    std::shared_ptr<V4l2Io> m_io;
    UsbLiveTransport *m_usb;
    const VirtualMicroscope *m_virtualMicroscope;
    std::unique_ptr<ProbeBus> m_probeBus;
};

// The camera bus of this machine: the live sysfs tree, the kernel's V4L2 nodes and libusb.
class SystemUvcCameraBus
{
public:
    explicit SystemUvcCameraBus(const VirtualMicroscope *virtualMicroscope);
    ~SystemUvcCameraBus();
    UVCCameraBus &bus() { return *m_bus; }

private:
    std::unique_ptr<UsbLiveTransport> m_usb;
    std::unique_ptr<LinuxUvcCameraBus> m_bus;
};

} // namespace lumavue
