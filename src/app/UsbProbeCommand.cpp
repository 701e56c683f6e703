#include "app/UsbProbeCommand.h"

#include "platform/usb/UsbProbeCommand.h"

#include <QCoreApplication>

namespace lumavue {

int runUsbProbeCommand(const AppOptions &options, std::ostream &out)
{
    UsbProbeOptions probe;
    probe.sysfsRoot = options.sysfsRoot.toStdString();
    probe.includeVirtualMicroscope = options.virtualMode == AppOptions::VirtualMode::On;
    return runUsbProbe(probe, out);
}

} // namespace lumavue
