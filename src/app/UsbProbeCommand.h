#pragma once

#include "app/AppOptions.h"

#include <ostream>

namespace lumavue {

// `lumavue --usb-probe`: prints every USB device's decoded descriptors; returns the exit code.
int runUsbProbeCommand(const AppOptions &options, std::ostream &out);

} // namespace lumavue
