#pragma once

// What the probe learned about one USB device: its identity and the decoded descriptor tree.

#include "usbprobe/BusProbeClass.h"
#include "usbprobe/OutlineViewNode.h"

#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumavue {

class UsbDeviceInterface;

class BusProbeDevice
{
public:
    BusProbeDevice();

    OutlineViewNode &rootNode() { return *_rootNode; }
    const OutlineViewNode &rootNode() const { return *_rootNode; }
    const std::string &deviceName() const { return _rootNode->name(); }
    void setDeviceName(std::string name) { _rootNode->setName(std::move(name)); }
    const std::string &deviceDescription() const { return _rootNode->value(); }
    void setDeviceDescription(std::string description) { _rootNode->setValue(std::move(description)); }

    uint8_t speed() const { return _speed; }
    void setSpeed(uint8_t speed) { _speed = speed; }
    uint16_t address() const { return _address; }
    void setAddress(uint16_t address) { _address = address; }
    uint32_t locationID() const { return _locationID; }
    void setLocationID(uint32_t locationID) { _locationID = locationID; }
    uint32_t vendorID() const { return _vendorID; }
    void setVendorID(uint32_t vendorID) { _vendorID = vendorID; }
    uint32_t productID() const { return _productID; }
    void setProductID(uint32_t productID) { _productID = productID; }
    uint16_t usbRelease() const { return _usbRelease; }
    void setUSBRelease(uint16_t release) { _usbRelease = release; }
    const BusProbeClass &deviceClassInfo() const { return _deviceClassInfo; }
    void setDeviceClassInfo(BusProbeClass info) { _deviceClassInfo = std::move(info); }
    const BusProbeClass &lastInterfaceClassInfo() const { return _lastInterfaceClassInfo; }
    void setLastInterfaceClassInfo(BusProbeClass info) { _lastInterfaceClassInfo = std::move(info); }
    int32_t currentInterfaceNumber() const { return _currentInterfaceNumber; }
    void setCurrentInterfaceNumber(int32_t number) { _currentInterfaceNumber = number; }
    uint32_t portInfo() const { return _portInfo; }
    void setPortInfo(uint32_t bits) { _portInfo = bits; }

    // Adds name = value under the root at `depth` (0: a child of the root).
    OutlineViewNode *addProperty(std::string_view name, std::string_view value, int depth);
    // Style 0: "%d"; style 1: "0x" and upper-case hex with 2 x size digits.
    OutlineViewNode *addNumberProperty(std::string_view name, uint32_t value, int size, int depth, int style);
    // "%d \"text\"" for a readable string, else "%d (none)".
    OutlineViewNode *addStringProperty(std::string_view name, uint8_t stringIndex, UsbDeviceInterface *device,
                                       int depth);

    // "name   description\n" followed by the indented tree.
    std::string description() const;
    // The "name   value" pairs of every node called `name` (ignoring case), then a line break.
    std::string descriptionForName(std::string_view name) const;

    // "nodeData" (the tree's dictionary form), the identity numbers and "deviceClassInfo".
    QVariantMap dictionaryVersionOfMe() const;

private:
    std::unique_ptr<OutlineViewNode> _rootNode;
    uint8_t _speed = 0xFF;
    uint16_t _address = 0xFFFF;
    uint32_t _locationID = 0xFFFFFFFF;
    uint32_t _vendorID = 0xFFFFFFFF;
    uint32_t _productID = 0xFFFFFFFF;
    uint16_t _usbRelease = 0;
    BusProbeClass _deviceClassInfo;
    BusProbeClass _lastInterfaceClassInfo;
    int32_t _currentInterfaceNumber = -1;
    uint32_t _portInfo = 0xFFFFFFFF;
};

} // namespace lumavue
