/*
 * Probes a USB bus and picks the two unit numbers that address a camera's controls out of the
 * prober's decoded descriptor tree. The prober runs over the whole bus or over a wrapper that
 * passes on one location only; the device at that location then hands over its dictionary, which
 * is walked down by node name through nested "children" lists. The texts found are turned into
 * integers. The IDs start at their defaults and are overwritten only by what is found, so an
 * incomplete tree still gives a usable pair.
 */
#include "camera/UVCDiscovery.h"

#include "core/Log.h"
#include "usbprobe/BusProber.h"
#include "usbprobe/UsbDeviceInterface.h"

#include <QVariantList>

#include <cctype>

namespace lumavue {

namespace {

// Only the devices with the wanted location ID, from the same enumeration.
class LocationFilteredBus : public UsbBus
{
public:
    // Keeps a reference, so the wrapped bus must outlive this object.
    LocationFilteredBus(UsbBus &bus, uint32_t locationID) : m_bus(bus), m_locationID(locationID) {}

    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
    {
        auto all = m_bus.devices();
        // A failed enumeration stays distinct from an empty list, which means that the bus was
        // read but nothing sits at the location.
        if (!all)
            return std::nullopt;
        std::vector<std::unique_ptr<UsbDeviceInterface>> wanted;
        for (auto &device : *all) {
            uint32_t location = 0;
            // A device whose location cannot be read is dropped like one that does not match.
            if (device->getLocationID(location) == usbstatus::Success && location == m_locationID)
                wanted.push_back(std::move(device));
        }
        return wanted;
    }

private:
    UsbBus &m_bus;
    uint32_t m_locationID;
};

// The first dictionary entry of node's "children" whose "nodeName" contains `part`; bare
// strings (nameless leaves) never match.
QVariantMap firstChildNamed(const QVariantMap &node, const QString &part)
{
    // A missing "children" key gives an empty list, and the result is then an empty map. Lookups
    // can therefore be chained without checking each level.
    for (const QVariant &child : node.value(QStringLiteral("children")).toList()) {
        if (child.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = child.toMap();
        // A substring match, so names that carry more text around the wanted part are found too.
        if (entry.value(QStringLiteral("nodeName")).toString().contains(part, Qt::CaseSensitive))
            return entry;
    }
    return {};
}

// The value of the first child entry that has `key` (exactly), if any.
std::optional<QString> firstValueForKey(const QVariantMap &node, const QString &key)
{
    for (const QVariant &child : node.value(QStringLiteral("children")).toList()) {
        if (child.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = child.toMap();
        if (entry.contains(key))
            return entry.value(key).toString();
    }
    return std::nullopt;
}

// The text's leading decimal integer ("3", " 12 (x)"); 0 when it starts with none.
int32_t leadingInteger(const QString &text)
{
    // For " 12 (x)" the space is skipped, the digits build 1 and then 12, and the next space ends
    // the number.
    const QByteArray bytes = text.toUtf8();
    size_t i = 0;
    while (i < size_t(bytes.size()) && std::isspace(static_cast<unsigned char>(bytes[i])))
        ++i;
    bool negative = false;
    if (i < size_t(bytes.size()) && (bytes[i] == '-' || bytes[i] == '+'))
        negative = bytes[i++] == '-';
    int64_t value = 0;
    for (; i < size_t(bytes.size()) && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i) {
        value = value * 10 + (bytes[i] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing on long input:
        // "99999999999" stops early and returns INT32_MAX.
        if (value > INT32_MAX)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return int32_t(negative ? -value : value);
}

} // namespace

bool readUnitIDs(const QVariantMap &probeDictionary, UVCUnitIDs &ids)
{
    const QVariantMap root = probeDictionary.value(QStringLiteral("nodeData")).toMap();
    // Only the first configuration is examined.
    const QVariantMap configuration = firstChildNamed(root, QStringLiteral("Configuration Descriptor"));
    const QVariantMap control = firstChildNamed(configuration, QStringLiteral("Video/Control"));
    // Only this interface decides the return value; a terminal or unit missing further down leaves
    // its ID alone and still returns true.
    if (control.isEmpty())
        return false;

    const QVariantMap terminal = firstChildNamed(control, QStringLiteral("VDC (Control) Input Terminal"));
    if (const auto text = firstValueForKey(terminal, QStringLiteral("Terminal ID"))) {
        qCInfo(lcCamera, "terminalIDString is %s", qUtf8Printable(*text));
        ids.inputTerminalID = leadingInteger(*text);
    }
    const QVariantMap unit = firstChildNamed(control, QStringLiteral("VDC (Control) Processing Unit"));
    if (const auto text = firstValueForKey(unit, QStringLiteral("Unit ID:"))) {
        qCInfo(lcCamera, "unitIDString is %s", qUtf8Printable(*text));
        ids.processingUnitID = leadingInteger(*text);
    }
    return true;
}

std::optional<UVCUnitIDs> discoverUnitIDs(UsbBus &bus, uint32_t locationID, DiscoveryScope scope)
{
    // Declared before the prober, so it is destroyed after it.
    LocationFilteredBus filtered(bus, locationID);
    BusProber prober(scope == DiscoveryScope::WantedDeviceOnly ? static_cast<UsbBus &>(filtered) : bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    if (!devices)
        return std::nullopt;
    qCInfo(lcCamera, "count: %d", int(devices->size()));

    UVCUnitIDs ids;
    for (const auto &device : *devices) {
        qCInfo(lcCamera, "locationID: %x, %X", locationID, device->locationID());
        // Needed for the whole-bus scope, where other devices are in the list as well.
        if (device->locationID() != locationID)
            continue;
        qCInfo(lcCamera, "Found device %s", device->deviceName().c_str());
        readUnitIDs(device->dictionaryVersionOfMe(), ids);
        break;
    }
    // Also reached when no device matched, which gives the defaults 1 and 2.
    return ids;
}

} // namespace lumavue
