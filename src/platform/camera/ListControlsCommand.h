#pragma once

// `lumavue --list-controls`: for every UVC camera on the bus, its location ID, the camera
// terminal and processing unit IDs that discovery finds in its descriptors and, where the
// device can be reached, each of the 24 controls with its range, default and current value.

#include <filesystem>
#include <ostream>

namespace lumavue {

class VirtualMicroscope;

struct ListControlsOptions {
    // A saved copy of a sysfs USB device tree: IDs only, no device is opened. Empty: the live tree.
    std::filesystem::path sysfsRoot;
    // Listed after the real cameras when given (and plugged in).
    const VirtualMicroscope *virtualMicroscope = nullptr;
};

// 0, or 1 when the bus could not be enumerated (with a line saying so).
int runListControls(const ListControlsOptions &options, std::ostream &out);

} // namespace lumavue
