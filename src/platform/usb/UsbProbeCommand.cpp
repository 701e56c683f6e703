/*
 * Prints the description of every device a prober finds on the USB bus, read either from the live
 * sysfs tree or from a copy of one. The bus handed to the prober is the Linux one, or a wrapper
 * that appends one virtual device to its list. The exit code separates a printed list from an
 * unreadable or empty bus.
 */
#include "platform/usb/UsbProbeCommand.h"

#include "core/Log.h"
#include "platform/usb/LibusbTransport.h"
#include "platform/usb/LinuxUsbBus.h"
#include "platform/virtual/VirtualUsbDevice.h"
#include "usbprobe/BusProber.h"

namespace lumavue {

namespace {

// The real bus followed by the virtual microscope, which is listed even when the real bus
// cannot be read.
class BusWithVirtualMicroscope : public UsbBus
{
public:
    BusWithVirtualMicroscope(UsbBus &real, VirtualMicroscopeFamily family) : m_real(real), m_family(family) {}

    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
    {
        auto devices = m_real.devices();
        if (!devices) {
            qCWarning(lcUsb, "Listing only the virtual microscope: the USB bus could not be read");
            // Turns the failed result into an empty list, so the append below has a vector to work
            // on and the caller sees one device instead of a failure.
            devices.emplace();
        }
        devices->push_back(std::make_unique<VirtualUsbDevice>(m_family));
        return devices;
    }

private:
    UsbBus &m_real;
    VirtualMicroscopeFamily m_family;
};

} // namespace

int runUsbProbe(const UsbProbeOptions &options, std::ostream &out)
{
    const bool live = options.sysfsRoot.empty();
    // Declared before the bus and the prober so that it is destroyed after them, since devices
    // keep a raw pointer to it.
    std::unique_ptr<LibusbTransport> transport = live ? LibusbTransport::create() : nullptr;
    LinuxUsbBus linuxBus(live ? std::filesystem::path(LinuxUsbBus::kLiveSysfsRoot) : options.sysfsRoot, transport.get(),
                         live);
    BusWithVirtualMicroscope withVirtual(linuxBus, options.virtualFamily);
    UsbBus &bus = options.includeVirtualMicroscope ? static_cast<UsbBus &>(withVirtual) : linuxBus;

    BusProber prober(bus, options.wakeSuspendedDevices.value_or(readBusProbeSuspendedSetting()));
    const BusProber::DeviceList *devices = prober.findDevices();
    if (!devices) {
        out << "No USB devices could be listed: the USB bus could not be read.\n";
        return 1;
    }
    if (devices->empty()) {
        out << "No USB devices found"
            << (live ? std::string(".") : " in " + options.sysfsRoot.string() + ".") << "\n";
        return 1;
    }
    for (const auto &device : *devices)
        out << device->description() << '\n';
    out.flush();
    return 0;
}

} // namespace lumavue
