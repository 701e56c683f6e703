/*
 * Keeps the record of one probed device as a tree of name/value nodes whose root carries the
 * device's own name and description. The number and string helpers turn their input into text and
 * end in addProperty(), so a decoder adds text whatever it started from.
 */
#include "usbprobe/BusProbeDevice.h"

#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"

namespace lumavue {

BusProbeDevice::BusProbeDevice()
    : _rootNode(std::make_unique<OutlineViewNode>("A USB Device", "<Description not set>"))
{
}

OutlineViewNode *BusProbeDevice::addProperty(std::string_view name, std::string_view value, int depth)
{
    return _rootNode->addNodeWithName(name, value, depth);
}

OutlineViewNode *BusProbeDevice::addNumberProperty(std::string_view name, uint32_t value, int size, int depth,
                                                   int style)
{
    // `size` counts bytes: size 2 in style 1 prints 0x5AC as 0x05AC. Decimal goes through int, so
    // a value above 0x7FFFFFFF comes out negative.
    const std::string text = style == 1 ? formatText("0x%0*X", 2 * size, value) : formatText("%d", int(value));
    return addProperty(name, text, depth);
}

OutlineViewNode *BusProbeDevice::addStringProperty(std::string_view name, uint8_t stringIndex,
                                                   UsbDeviceInterface *device, int depth)
{
    // The index is printed in both cases, so an unreadable string still shows which one was named.
    const auto text = stringText(device, stringIndex);
    const std::string value =
        text ? formatText("%d \"%s\"", int(stringIndex), text->c_str()) : formatText("%d (none)", int(stringIndex));
    return addProperty(name, value, depth);
}

std::string BusProbeDevice::description() const
{
    return deviceName() + "   " + deviceDescription() + "\n" + _rootNode->stringRepresentation(0);
}

std::string BusProbeDevice::descriptionForName(std::string_view name) const
{
    return _rootNode->stringRepresentation(name, 0) + "\n";
}

QVariantMap BusProbeDevice::dictionaryVersionOfMe() const
{
    // The class of the last interface is working state for the decoders and is not exported.
    // Fields that were not set export their initial values, such as 0xFFFF for the address.
    return QVariantMap{
        {QStringLiteral("nodeData"), _rootNode->dictionaryVersionOfMe()},
        {QStringLiteral("speed"), uint(_speed)},
        {QStringLiteral("address"), uint(_address)},
        {QStringLiteral("locationID"), uint(_locationID)},
        {QStringLiteral("vendorID"), uint(_vendorID)},
        {QStringLiteral("productID"), uint(_productID)},
        {QStringLiteral("usbRelease"), uint(_usbRelease)},
        {QStringLiteral("currentInterfaceNumber"), int(_currentInterfaceNumber)},
        {QStringLiteral("portInfo"), uint(_portInfo)},
        {QStringLiteral("deviceClassInfo"), _deviceClassInfo.dictionaryVersionOfMe()},
    };
}

} // namespace lumavue
