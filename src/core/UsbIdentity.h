#pragma once

// The one identity of a USB device used everywhere (capture, camera control, descriptor probe).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumavue {

// Location ID: bus number in bits 31..24, then one nibble per hub port of the device's path
// from bit 23 down. sysfs name "1-2.3" (bus 1, port 2, then port 3) gives 0x01230000; a root
// hub ("usb1") gives 0x01000000. Ports above 15 are clamped to 15 and tiers beyond the sixth
// are dropped, as the 32-bit form has no room for them.
uint32_t locationIDFromPorts(int busNumber, std::string_view portPath); // portPath "2.3", "" or "0" for the root hub
// Null for anything but a device name: interfaces ("1-2:1.0") and malformed names ("1-", "1-1a").
std::optional<uint32_t> locationIDFromSysfsName(std::string_view sysfsName); // "1-2.3", "usb1"

// A dotted path of ports 1..255 ("2", "2.3").
bool isValidPortPath(std::string_view portPath);
// Whether the location ID tells this port path apart from every other: at most six tiers, no
// port above 15.
bool portPathFitsLocationID(std::string_view portPath);

// The capture unique ID of a USB device. A device the location ID cannot tell apart from
// others (see portPathFitsLocationID) gets "@<bus>-<port path>" appended, so that no two
// devices share a key; locationIDFromUniqueID ignores that suffix.
std::string usbDeviceKey(int busNumber, std::string_view portPath, uint16_t vendorID, uint16_t productID);

// Capture unique ID: "0x%08x%04x%04x" of location ID, vendor ID and product ID (18 characters).
std::string captureUniqueID(uint32_t locationID, uint16_t vendorID, uint16_t productID);
// Model text: "UVC Camera VendorID_%d ProductID_%d" with decimal IDs.
std::string captureModelText(uint16_t vendorID, uint16_t productID);

// Reads the location ID back out of a capture unique ID: skip two characters, drop the last
// eight, parse the rest as hexadecimal up to the first non-hex character. Needs at least 17
// characters; a shorter ID yields nothing.
std::optional<uint32_t> locationIDFromUniqueID(std::string_view uniqueID);

} // namespace lumavue
