#pragma once

// Finds the V4L2 capture nodes of the system through sysfs and tells what each one is.

#include "devices/CaptureDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumavue {

class V4l2Io;

// The USB device a video node belongs to, read from its sysfs directory.
struct UsbDeviceInfo {
    std::string sysfsPath;
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    int busNumber = 0;
    std::string portPath; // sysfs "devpath", e.g. "2.3"
    std::string product;  // may be empty
};

// Walks up from a video node's device directory to the first directory that describes a USB
// device (it has idVendor). Nothing when the node is not on USB, or when that directory lacks
// idProduct, busnum or devpath (logged), since no identity can be formed then.
std::optional<UsbDeviceInfo> findUsbDevice(const std::string &sysRoot, const std::string &videoNodeName);

struct V4l2Node {
    std::string devicePath; // e.g. /dev/video0
    int number = -1;        // N of videoN
    CaptureDeviceDescription description;
};

// Capture nodes in node-number order. Nodes without a video capture queue (metadata nodes,
// output devices) are skipped, and of several capture nodes with one identity only the first
// is kept. Nodes that cannot be opened or queried are skipped with a log line.
std::vector<V4l2Node> scanV4l2Nodes(V4l2Io &io, const std::string &sysRoot, const std::string &devRoot);

} // namespace lumavue
