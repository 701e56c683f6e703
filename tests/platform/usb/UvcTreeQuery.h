#pragma once

// Reads a probed UVC camera's tree the way camera control does: through the dictionary form,
// first configuration, first video-control interface, its input terminal and processing unit.

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace lumavue::test {

struct UvcEntityIDs {
    std::optional<int> terminalID;
    std::optional<int> processingUnitID;
};

inline QVariantMap firstChildNamed(const QVariantMap &node, const QString &part)
{
    for (const QVariant &c : node.value("children").toList()) {
        const QVariantMap m = c.toMap();
        if (m.value("nodeName").toString().contains(part))
            return m;
    }
    return {};
}

inline std::optional<int> firstKeyValue(const QVariantMap &node, const QString &key)
{
    for (const QVariant &c : node.value("children").toList()) {
        const QVariantMap m = c.toMap();
        if (m.contains(key))
            return m.value(key).toString().toInt();
    }
    return std::nullopt;
}

inline UvcEntityIDs uvcEntityIDs(const QVariantMap &probeDictionary)
{
    const QVariantMap config = firstChildNamed(probeDictionary.value("nodeData").toMap(), "Configuration Descriptor");
    const QVariantMap control = firstChildNamed(config, "Video/Control");
    return {firstKeyValue(firstChildNamed(control, "VDC (Control) Input Terminal"), "Terminal ID"),
            firstKeyValue(firstChildNamed(control, "VDC (Control) Processing Unit"), "Unit ID:")};
}

} // namespace lumavue::test
