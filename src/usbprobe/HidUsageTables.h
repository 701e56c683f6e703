#pragma once

// Names from the HID Usage Tables: usage pages, and the usages of the Generic Desktop,
// Physical Interface Device and Battery System pages.

#include <cstdint>
#include <string>

namespace lumavue {

namespace hidpage {
constexpr uint16_t GenericDesktop = 0x01;
constexpr uint16_t PhysicalInterfaceDevice = 0x0F;
constexpr uint16_t BatterySystem = 0x85;
} // namespace hidpage

// The page's name; "Power Class reserved" for 0x86 and 0x87, "Vendor defined %d" from 0xFF00
// on, else the number.
std::string hidUsagePageName(uint16_t page);
// The usage's name on a page that has a name list, else "%d (0x%x)" of the usage.
std::string hidUsageName(uint16_t page, uint16_t usage);

} // namespace lumavue
