#include "app/UsbProbeCommand.h"

#include "platform/usb/UsbProbeCommand.h"

namespace lumavue {

int runUsbProbeCommand(const AppOptions &options, std::ostream &out)
{
    UsbProbeOptions probe;
    probe.sysfsRoot = options.sysfsRoot.toStdString();
    // The virtual microscope is probed only when asked for, and only while it is plugged in.
    probe.includeVirtualMicroscope =
        options.virtualMode == AppOptions::VirtualMode::On && options.virtualOptions.pluggedIn;
    probe.virtualFamily = options.virtualOptions.family;
    return runUsbProbe(probe, out);
}

} // namespace lumavue
