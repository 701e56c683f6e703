/*
 * Lists USB devices as possible cameras and picks a control transport when one is opened.
 * cameraDevices() wraps each sysfs device unchecked; openControlInterface() then parses the
 * configuration descriptor to tell whether it is a video device, and goes through V4L2 if a driver
 * is bound or through raw USB requests if none is. ProbeBus offers the same devices separately for
 * reading descriptors. The sysfs cameras keep a reference to the bus and use its paths and
 * transports on opening, so the bus must outlive them.
 */
#include "platform/camera/LinuxUvcCameraBus.h"

#include "core/Log.h"
#include "core/UsbIdentity.h"
#include "platform/usb/LibusbTransport.h"
#include "platform/usb/LinuxUsbBus.h"
#include "platform/v4l2/V4l2Discovery.h"
#include "platform/v4l2/V4l2Io.h"
#include "platform/virtual/VirtualMicroscope.h"

#include <fstream>

namespace lumavue {

namespace fs = std::filesystem;

namespace {

// The first two are compared with a descriptor's type byte, the next two with the class and
// subclass of an interface, and the others with the subtype and terminal type of class-specific
// descriptors.
constexpr uint8_t kInterfaceDescriptor = 0x04;
constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 0x01;
constexpr uint8_t kInputTerminal = 0x02;
constexpr uint8_t kProcessingUnit = 0x05;
constexpr uint16_t kCameraTerminalType = 0x0201;

// Gives nullopt for a file that cannot be opened or has no content, but an empty string for one
// that holds just a line break. getline() drops the newline itself; the loop also strips trailing
// spaces and carriage returns.
std::optional<std::string> readLine(const fs::path &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Returns -1 when the file cannot be read; text that is not a number gives 0, as atoi() does.
int readNumber(const fs::path &path)
{
    const auto text = readLine(path);
    return text ? std::atoi(text->c_str()) : -1;
}

// A USB device's live handle as the pipe raw class requests go through.
class LivePipe final : public UsbControlPipe
{
public:
    explicit LivePipe(std::unique_ptr<UsbLiveHandle> handle) : m_handle(std::move(handle)) {}
    UsbStatus controlTransfer(UsbDeviceRequest &request) override { return m_handle->controlTransfer(request); }

private:
    // Owned, so the handle lives as long as the transport that holds this pipe.
    std::unique_ptr<UsbLiveHandle> m_handle;
};

} // namespace

std::optional<UvcUnitAddresses> findVideoControlInterface(std::span<const uint8_t> configuration)
{
    std::optional<UvcUnitAddresses> found;
    size_t offset = 0;
    while (offset + 2 <= configuration.size()) {
        const uint8_t length = configuration[offset];
        // A length below 2 cannot cover its own header, and 0 would keep the loop on the same spot
        // for ever. A malformed or cut-off descriptor ends the walk, and what was found before it
        // is still returned.
        if (length < 2 || offset + length > configuration.size())
            break;
        const std::span<const uint8_t> d = configuration.subspan(offset, length);
        offset += length;
        if (d[1] == kInterfaceDescriptor && length >= 9) {
            // Video streaming interfaces reuse descriptor type 0x24 with subtypes of their own:
            // 0x05 is an uncompressed frame there, so reading on could take a frame index for a
            // processing unit ID.
            if (found)
                break; // the video-control interface's own descriptors end here
            if (d[5] == kVideoClass && d[6] == kVideoControlSubclass) {
                found = UvcUnitAddresses{};
                found->interfaceNumber = d[2];
            }
            continue;
        }
        if (!found || d[1] != kCsInterface || length < 4)
            continue;
        // The terminal type is little-endian: bytes 01 02 give 0x01 | 0x02 << 8 = 0x0201. An ID is
        // taken only while its field is negative, so the first match wins.
        if (d[2] == kInputTerminal && length >= 6 && (d[4] | d[5] << 8) == kCameraTerminalType
            && found->cameraTerminalID < 0)
            found->cameraTerminalID = d[3];
        else if (d[2] == kProcessingUnit && found->processingUnitID < 0)
            found->processingUnitID = d[3];
    }
    return found;
}

// What the descriptor probe reads: the sysfs tree, then the virtual microscope while plugged in.
class LinuxUvcCameraBus::ProbeBus final : public UsbBus
{
public:
    ProbeBus(const fs::path &root, UsbLiveTransport *usb, const VirtualMicroscope *virtualMicroscope)
        : m_linux(root, usb), m_virtual(virtualMicroscope)
    {
    }

    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
    {
        // A failed sysfs listing stays nullopt unless the virtual microscope is plugged in; then
        // the list holds just that device.
        auto devices = m_linux.devices();
        if (m_virtual && m_virtual->isPluggedIn()) {
            if (!devices)
                devices.emplace();
            devices->push_back(m_virtual->usbDevice());
        }
        return devices;
    }

private:
    LinuxUsbBus m_linux;
    const VirtualMicroscope *m_virtual;
};

// One device of the sysfs tree, which may turn out not to be a camera once it is opened.
class LinuxUvcCameraBus::SysfsCamera final : public UVCCameraDevice
{
public:
    SysfsCamera(std::unique_ptr<UsbDeviceInterface> device, const LinuxUvcCameraBus &bus)
        : m_device(std::move(device)), m_bus(bus)
    {
    }

    UsbStatus getLocationID(uint32_t &locationID) override { return m_device->getLocationID(locationID); }

    std::string serialNumber() const override
    {
        // The serial number is read from the device's sysfs directory, which only a LinuxUsbDevice
        // has. A device without a readable serial file gives an empty string.
        const auto *linux = dynamic_cast<const LinuxUsbDevice *>(m_device.get());
        return linux ? readLine(linux->directory() / "serial").value_or(std::string()) : std::string();
    }

    // A null result has two meanings, told apart by `status`: Success means there is no
    // video-control interface to open or the descriptor could not be read, while another value
    // means that opening a video device failed.
    std::unique_ptr<UVCControlTransport> openControlInterface(UsbStatus &status) override
    {
        status = usbstatus::Success;
        const auto *linux = dynamic_cast<const LinuxUsbDevice *>(m_device.get());
        std::span<const uint8_t> configuration;
        if (!linux || m_device->getConfigurationDescriptor(0, configuration) != usbstatus::Success)
            return nullptr;
        const std::optional<UvcUnitAddresses> units = findVideoControlInterface(configuration);
        if (!units)
            return nullptr; // not a video device: no message
        const fs::path dir = linux->directory();
        const std::string name = dir.filename().string();
        uint32_t location = 0;
        m_device->getLocationID(location);

        // The kernel names an interface directory device:configuration.interface, so device 1-2
        // with configuration 1 and interface 0 gives 1-2:1.0. An unreadable value (-1) or 0 falls
        // back to configuration 1.
        const int configurationValue = std::max(1, readNumber(dir / "bConfigurationValue"));
        const fs::path interfaceDir =
            dir / (name + ":" + std::to_string(configurationValue) + "." + std::to_string(units->interfaceNumber));
        std::error_code error;
        // The driver link exists only while a driver is bound to the interface; an error in
        // reading it is taken as no driver.
        const fs::path driverLink = fs::read_symlink(interfaceDir / "driver", error);
        if (!error) {
            const std::string driver = driverLink.filename().string();
            // The capture node belonging to this device is recognised by the location ID within
            // its unique ID. The first match decides: if it cannot be opened, neither another node
            // nor raw requests are tried.
            for (const V4l2Node &node : scanV4l2Nodes(*m_bus.m_io, m_bus.m_paths.sysRoot, m_bus.m_paths.devRoot)) {
                if (locationIDFromUniqueID(node.description.uniqueID) == location) {
                    qCInfo(lcCamera, "Camera control of %s through %s (driver %s)", name.c_str(),
                           node.devicePath.c_str(), driver.c_str());
                    auto transport = V4l2ControlTransport::open(m_bus.m_io, node.devicePath, *units);
                    if (!transport)
                        status = usbstatus::NotResponding;
                    return transport;
                }
            }
            qCWarning(lcCamera, "Camera control: the video control interface of %s belongs to the driver %s, which "
                                "offers no video capture node for it",
                      name.c_str(), driver.c_str());
            // Raw requests are not attempted while a driver holds the interface.
            status = usbstatus::ExclusiveAccess;
            return nullptr;
        }

        // No driver: raw class requests on the default pipe.
        if (!m_bus.m_usb) {
            qCWarning(lcCamera, "Camera control: %s has no driver and live USB requests are not available",
                      name.c_str());
            status = usbstatus::Unsupported;
            return nullptr;
        }
        // These two numbers name the device node: bus 1 and device 5 stand for
        // /dev/bus/usb/001/005.
        const int busNumber = readNumber(dir / "busnum"), address = readNumber(dir / "devnum");
        auto handle = m_bus.m_usb->open(busNumber, address, status);
        if (!handle) {
            qCWarning(lcCamera, "Camera control: cannot open USB device %s for control requests (%s); the user may lack "
                                "write access to /dev/bus/usb/%03d/%03d",
                      name.c_str(), ioReturnName(status), busNumber, address);
            return nullptr;
        }
        qCInfo(lcCamera, "Camera control of %s through raw USB requests (no driver bound)", name.c_str());
        return std::make_unique<UVCUsbTransport>(std::make_unique<LivePipe>(std::move(handle)), units->interfaceNumber);
    }

private:
    std::unique_ptr<UsbDeviceInterface> m_device;
    const LinuxUvcCameraBus &m_bus;
};

// The simulated counterpart of SysfsCamera. It refers to the microscope without owning it and
// always speaks UVC over the simulated pipe.
class LinuxUvcCameraBus::VirtualCamera final : public UVCCameraDevice
{
public:
    explicit VirtualCamera(const VirtualMicroscope &microscope) : m_microscope(microscope) {}

    UsbStatus getLocationID(uint32_t &locationID) override
    {
        locationID = m_microscope.locationID();
        return usbstatus::Success;
    }
    std::string serialNumber() const override { return m_microscope.serialNumber(); }
    std::unique_ptr<UVCControlTransport> openControlInterface(UsbStatus &status) override
    {
        std::unique_ptr<UsbControlPipe> pipe = m_microscope.openControlPipe();
        status = pipe ? usbstatus::Success : usbstatus::NoDevice;
        if (!pipe)
            return nullptr;
        return std::make_unique<UVCUsbTransport>(std::move(pipe), VirtualMicroscope::kControlInterface);
    }

private:
    const VirtualMicroscope &m_microscope;
};

// The probe bus is built from m_paths because `paths` has already been moved from; this relies on
// m_paths being declared before m_probeBus.
LinuxUvcCameraBus::LinuxUvcCameraBus(Paths paths, std::shared_ptr<V4l2Io> io, UsbLiveTransport *usb,
                                     const VirtualMicroscope *virtualMicroscope)
    : m_paths(std::move(paths)),
      m_io(std::move(io)),
      m_usb(usb),
      m_virtualMicroscope(virtualMicroscope),
      m_probeBus(std::make_unique<ProbeBus>(m_paths.usbDevices, usb, virtualMicroscope))
{
}

// Defined here because destroying m_probeBus needs the complete ProbeBus, which the header only
// declares.
LinuxUvcCameraBus::~LinuxUvcCameraBus() = default;

UsbBus &LinuxUvcCameraBus::probeBus()
{
    return *m_probeBus;
}

// Returns nullopt only when sysfs cannot be listed and no virtual microscope is plugged in; an
// empty list means that the bus was read and held nothing. Sysfs is listed anew on each call.
std::optional<std::vector<std::unique_ptr<UVCCameraDevice>>> LinuxUvcCameraBus::cameraDevices()
{
    LinuxUsbBus sysfs(m_paths.usbDevices, m_usb);
    auto usbDevices = sysfs.devices();
    std::vector<std::unique_ptr<UVCCameraDevice>> cameras;
    if (usbDevices) {
        for (auto &device : *usbDevices)
            cameras.push_back(std::make_unique<SysfsCamera>(std::move(device), *this));
    }
    if (m_virtualMicroscope && m_virtualMicroscope->isPluggedIn())
        cameras.push_back(std::make_unique<VirtualCamera>(*m_virtualMicroscope));
    else if (!usbDevices)
        return std::nullopt;
    return cameras;
}

// The bus keeps a plain pointer to the USB transport. m_usb is declared before m_bus, so it is
// created first and destroyed last.
SystemUvcCameraBus::SystemUvcCameraBus(const VirtualMicroscope *virtualMicroscope)
    : m_usb(LibusbTransport::create()),
      m_bus(std::make_unique<LinuxUvcCameraBus>(LinuxUvcCameraBus::Paths(), systemV4l2Io(), m_usb.get(),
                                                virtualMicroscope))
{
}

SystemUvcCameraBus::~SystemUvcCameraBus() = default;

} // namespace lumavue
