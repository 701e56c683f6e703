#include "app/UsbProbeCommand.h"

#include "platform/camera/ListControlsCommand.h"
#include "platform/usb/UsbProbeCommand.h"
#include "platform/virtual/VirtualMicroscope.h"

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

int runListControlsCommand(const AppOptions &options, std::ostream &out)
{
    ListControlsOptions list;
    list.sysfsRoot = options.sysfsRoot.toStdString();
    // The virtual microscope is listed only when asked for (a saved tree never holds it).
    std::unique_ptr<VirtualMicroscope> virtualMicroscope;
    if (options.virtualMode == AppOptions::VirtualMode::On && options.virtualOptions.pluggedIn
        && options.sysfsRoot.isEmpty()) {
        virtualMicroscope = std::make_unique<VirtualMicroscope>(options.virtualOptions);
        list.virtualMicroscope = virtualMicroscope.get();
    }
    return runListControls(list, out);
}

} // namespace lumavue
