/*
 * Stands in for a USB device and navigates the tree that decoding produces. A test fills the
 * public tables of the scripted device and hands it to a decoder, which pulls bytes out through
 * deviceRequest or getConfigurationDescriptor; the test then reads the resulting nodes with the
 * lookup functions. The single-node lookups return null when nothing matches and accept null as
 * their input, so they can be nested and a wrong tree fails an expectation instead of crashing.
 * The node pointers are not owned and last only as long as the tree.
 */
#pragma once

// Helpers for probe tests: a scripted device at the lowest seam (control requests), hex
// fixtures, and lookups in the decoded tree.

#include "usbprobe/OutlineViewNode.h"
#include "usbprobe/UsbDeviceInterface.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lumavue::test {

// Tokens are split on runs of whitespace, so a fixture can set its descriptors apart with extra
// spaces. A token that does not start with a number makes std::stoul throw, and a value above FF
// keeps its low byte.
inline std::vector<uint8_t> hexBytes(const std::string &text)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        bytes.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    return bytes;
}

// Builds bLength, type 3, then UTF-16LE text: "Cam" gives 08 03 43 00 61 00 6D 00. The length byte
// is taken modulo 256, so 200 characters store 402 - 256 = 146 while the vector still holds 402
// bytes.
inline std::vector<uint8_t> stringDescriptor(const std::u16string &text)
{
    std::vector<uint8_t> d{uint8_t(2 + 2 * text.size()), 3};
    for (char16_t c : text) {
        d.push_back(uint8_t(c & 0xFF));
        d.push_back(uint8_t(c >> 8));
    }
    return d;
}

// Answers GET_DESCRIPTOR from a table keyed by (type, index) and GET_CONFIGURATION from a value;
// anything not in the table stalls. Records every request.
class ScriptedUsbDevice : public UsbDeviceInterface
{
public:
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> descriptors;
    // A negative value makes the GET_CONFIGURATION request stall.
    int configurationValue = 1;
    uint8_t speed = usbspeed::High;
    uint32_t portBits = portbits::Connected | portbits::Enabled;
    std::vector<UsbDeviceRequest> requests;
    // Outlives the device, which the prober drops at the end of a probe.
    std::shared_ptr<int> requestCount = std::make_shared<int>(0);

    std::string registryName() const override { return "Scripted"; }
    UsbStatus getLocationID(uint32_t &id) override
    {
        id = 0x01200000;
        return usbstatus::Success;
    }
    UsbStatus getDeviceSpeed(uint8_t &s) override
    {
        s = speed;
        return usbstatus::Success;
    }
    UsbStatus getDeviceAddress(uint16_t &a) override
    {
        a = 4;
        return usbstatus::Success;
    }
    UsbStatus getPortInformation(uint32_t &bits) override
    {
        bits = portBits;
        return usbstatus::Success;
    }
    UsbStatus getNumberOfConfigurations(uint8_t &count) override
    {
        // Each entry of type 2 counts as one configuration, so the number follows the table.
        count = uint8_t(std::count_if(descriptors.begin(), descriptors.end(), [](auto &e) { return e.first.first == 2; }));
        return usbstatus::Success;
    }
    UsbStatus getConfiguration(uint8_t &value) override
    {
        value = uint8_t(configurationValue);
        return usbstatus::Success;
    }
    UsbStatus getConfigurationDescriptor(uint8_t index, std::span<const uint8_t> &d) override
    {
        auto it = descriptors.find({2, index});
        if (it == descriptors.end())
            return usbstatus::ConfigNotFound;
        // The span points into the table entry, so that entry must not be changed while the caller
        // still uses it.
        d = it->second;
        return usbstatus::Success;
    }
    UsbStatus deviceRequest(UsbDeviceRequest &r) override
    {
        // Recorded before the answer is filled in, so a request that stalls is kept as well.
        requests.push_back(r);
        ++*requestCount;
        r.bytesTransferred = 0;
        if (r.bRequest == 0x08) {
            if (configurationValue < 0)
                return usbstatus::PipeStalled;
            r.data[0] = uint8_t(configurationValue);
            r.bytesTransferred = 1;
            return usbstatus::Success;
        }
        // wValue 0x0302 looks up type 3, index 2. wIndex is not compared, so a string is served
        // whatever language is asked for.
        auto it = descriptors.find({uint8_t(r.wValue >> 8), uint8_t(r.wValue & 0xFF)});
        if (it == descriptors.end())
            return usbstatus::PipeStalled;
        // Like a real device, answers with the shorter of descriptor and buffer; a 2-byte buffer
        // gets just the header, and bytesTransferred tells the caller how much arrived.
        const size_t n = std::min(it->second.size(), r.data.size());
        std::copy_n(it->second.begin(), n, r.data.begin());
        r.bytesTransferred = uint32_t(n);
        return usbstatus::Success;
    }
    UsbStatus open() override { return usbstatus::Success; }
    UsbStatus suspend(bool) override { return usbstatus::Success; }
    UsbStatus close() override { return usbstatus::Success; }
};

// Compares the whole name, including punctuation, and looks at direct children only; the first of
// several equal names wins.
inline const OutlineViewNode *child(const OutlineViewNode *node, const std::string &name)
{
    if (!node)
        return nullptr;
    for (const auto &c : node->children())
        if (c->name() == name)
            return c.get();
    return nullptr;
}

inline const OutlineViewNode *childContaining(const OutlineViewNode *node, const std::string &part)
{
    if (!node)
        return nullptr;
    for (const auto &c : node->children())
        if (c->name().find(part) != std::string::npos)
            return c.get();
    return nullptr;
}

inline std::vector<const OutlineViewNode *> childrenContaining(const OutlineViewNode *node, const std::string &part)
{
    std::vector<const OutlineViewNode *> found;
    if (node)
        for (const auto &c : node->children())
            if (c->name().find(part) != std::string::npos)
                found.push_back(c.get());
    return found;
}

// Value of the first direct child called `name`, or "<missing>".
inline std::string valueOf(const OutlineViewNode *node, const std::string &name)
{
    const OutlineViewNode *c = child(node, name);
    return c ? c->value() : std::string("<missing>");
}

// Values of the empty-named children, in order.
inline std::vector<std::string> entries(const OutlineViewNode *node)
{
    std::vector<std::string> values;
    if (node)
        for (const auto &c : node->children())
            if (c->name().empty())
                values.push_back(c->value());
    return values;
}

} // namespace lumavue::test
