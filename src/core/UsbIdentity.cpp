/*
 * Packs a USB device's bus number and hub-port path into a 32-bit location ID and builds the text
 * keys that contain it. Paths taken from sysfs names are checked strictly before packing, while
 * the packing step itself accepts other text and clamps or drops what does not fit. Where packing
 * would lose part of a path, the device key carries the whole path as a suffix. Reading a location
 * ID back from a key cuts that suffix off first.
 */
#include "core/UsbIdentity.h"

#include <cstdio>

namespace lumavue {

namespace {

// Calls f(port) for each port of a dotted path; false when the path is not one (an empty part,
// anything but digits, a port of 0 or above 255).
template <typename F> bool forEachPort(std::string_view portPath, F &&f)
{
    if (portPath.empty())
        return false;
    size_t pos = 0;
    for (;;) {
        size_t end = portPath.find('.', pos);
        if (end == std::string_view::npos)
            end = portPath.size();
        if (end == pos)
            return false;
        unsigned port = 0;
        for (size_t i = pos; i < end; ++i) {
            const char c = portPath[i];
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + unsigned(c - '0');
            // Checked after each digit, so port never exceeds 255 * 10 + 9 and cannot overflow.
            if (port > 255)
                return false;
        }
        if (port == 0)
            return false;
        // f runs while the path is still being read: "2.x" calls f(2) and then returns false, so
        // callers must discard what f gathered when the result is false.
        f(port);
        if (end == portPath.size())
            return true;
        // After a trailing dot pos equals the path's size, so the next round sees an empty part
        // and returns false.
        pos = end + 1;
    }
}

constexpr int kLocationTiers = 6;

} // namespace

bool isValidPortPath(std::string_view portPath)
{
    return forEachPort(portPath, [](unsigned) {});
}

bool portPathFitsLocationID(std::string_view portPath)
{
    // The callback cannot stop the walk, so both conditions are gathered over the whole path and
    // judged at the end.
    int tiers = 0;
    bool fits = true;
    if (!forEachPort(portPath, [&](unsigned port) {
            ++tiers;
            fits = fits && port <= 15;
        }))
        return false;
    return fits && tiers <= kLocationTiers;
}

uint32_t locationIDFromPorts(int busNumber, std::string_view portPath)
{
    // Just the low eight bits of the bus number are kept, so bus 257 would give the same ID as bus
    // 1.
    uint32_t id = uint32_t(busNumber & 0xFF) << 24;
    if (portPath.empty() || portPath == "0")
        return id;
    // shift runs 20, 16, 12, 8, 4, 0 and then goes negative, which ends the loop after six tiers.
    // On bus 1, "17.1" gives 0x01F10000: 17 is clamped to 15 (F), then port 1 fills the next
    // nibble.
    int shift = 20;
    size_t pos = 0;
    while (pos < portPath.size() && shift >= 0) {
        size_t end = portPath.find('.', pos);
        if (end == std::string_view::npos)
            end = portPath.size();
        unsigned port = 0;
        for (size_t i = pos; i < end; ++i) {
            const char c = portPath[i];
            if (c < '0' || c > '9')
                break;
            port = port * 10 + unsigned(c - '0');
            // Once clamped, the port stays at 15 whatever digits follow, because 15 * 10 is above
            // the limit again.
            if (port > 15)
                port = 15;
        }
        id |= uint32_t(port & 0xF) << shift;
        shift -= 4;
        pos = end + 1;
    }
    return id;
}

std::optional<uint32_t> locationIDFromSysfsName(std::string_view name)
{
    auto parseBus = [](std::string_view digits) -> std::optional<int> {
        if (digits.empty())
            return std::nullopt;
        int bus = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            bus = bus * 10 + (c - '0');
            if (bus > 255)
                return std::nullopt;
        }
        return bus;
    };
    // A root hub has no port path, so its ID is the bus number alone.
    if (name.substr(0, 3) == "usb") {
        auto bus = parseBus(name.substr(3));
        if (!bus)
            return std::nullopt;
        return locationIDFromPorts(*bus, "");
    }
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto bus = parseBus(name.substr(0, dash));
    // Interface directories ("1-2.3:1.0") and malformed names ("1-", "1-1a") are not devices.
    if (!bus || !isValidPortPath(name.substr(dash + 1)))
        return std::nullopt;
    return locationIDFromPorts(*bus, name.substr(dash + 1));
}

std::string usbDeviceKey(int busNumber, std::string_view portPath, uint16_t vendorID, uint16_t productID)
{
    // Ports 15 and 17 on bus 1 both pack to 0x01f00000; the suffix "@1-17" keeps the second key
    // distinct.
    std::string key = captureUniqueID(locationIDFromPorts(busNumber, portPath), vendorID, productID);
    if (!portPathFitsLocationID(portPath))
        key += "@" + std::to_string(busNumber) + "-" + std::string(portPath);
    return key;
}

std::string captureUniqueID(uint32_t locationID, uint16_t vendorID, uint16_t productID)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08x%04x%04x", locationID, unsigned(vendorID), unsigned(productID));
    return buf;
}

std::string captureModelText(uint16_t vendorID, uint16_t productID)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "UVC Camera VendorID_%d ProductID_%d", int(vendorID), int(productID));
    return buf;
}

std::optional<uint32_t> locationIDFromUniqueID(std::string_view uniqueID)
{
    // A device beyond the location layout carries its port path after an '@'.
    uniqueID = uniqueID.substr(0, uniqueID.find('@'));
    if (uniqueID.size() < 17)
        return std::nullopt;
    // The usual 18 characters leave exactly the eight location digits here. A longer text leaves
    // more digits, of which the shifts below keep the last eight. If the first character is not
    // hexadecimal the result is 0, not null.
    const std::string_view hex = uniqueID.substr(2, uniqueID.size() - 10);
    uint32_t value = 0;
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

} // namespace lumavue
