#pragma once

// `lumavue --usb-probe`: prints every USB device's decoded descriptors.

#include "platform/virtual/VirtualMicroscopeIdentity.h"

#include <filesystem>
#include <optional>
#include <ostream>

namespace lumavue {

struct UsbProbeOptions {
    // A copy of a sysfs USB device tree to read instead of /sys/bus/usb/devices. Empty: the live
    // tree, with live requests through libusb. A copy never gets live requests (its bus and
    // device numbers may name real devices that have nothing to do with it) and is never
    // written to.
    std::filesystem::path sysfsRoot;
    // List the virtual microscope's USB device after the real ones, as `virtualFamily` presents it.
    bool includeVirtualMicroscope = false;
    // Wake sleeping devices to read them; unset reads the user setting "BusProbeSuspended".
    std::optional<bool> wakeSuspendedDevices;
    VirtualMicroscopeFamily virtualFamily = VirtualMicroscopeFamily::Default;
};

// Writes each device record's description to `out`, one after another. Returns 0, or 1 when
// the bus could not be enumerated at all or holds no device (with a line saying so).
int runUsbProbe(const UsbProbeOptions &options, std::ostream &out);

} // namespace lumavue
