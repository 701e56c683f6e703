#pragma once

#include "app/AppOptions.h"

#include <ostream>

namespace lumavue {

// `lumavue --usb-probe`: prints every USB device's decoded descriptors; returns the exit code.
int runUsbProbeCommand(const AppOptions &options, std::ostream &out);
// `lumavue --list-controls`: every UVC camera's unit IDs and image controls.
int runListControlsCommand(const AppOptions &options, std::ostream &out);

} // namespace lumavue
