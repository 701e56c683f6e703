#pragma once

// A USB class / subclass / protocol triple with its English names.

#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

namespace lumavue {

class BusProbeClass
{
public:
    BusProbeClass() = default;
    // The three codes set; the names stay "unknown", "unknown" and absent.
    static BusProbeClass withClass(uint8_t classNum, uint8_t subclassNum, uint8_t protocolNum);

    // Names for a device descriptor's bDeviceClass, bDeviceSubClass, bDeviceProtocol.
    static BusProbeClass deviceClassInfoFromBytes(uint8_t classNum, uint8_t subclassNum, uint8_t protocolNum);
    // Names for an interface's (or a function's) class, subclass and protocol.
    static BusProbeClass interfaceClassInfoFromBytes(uint8_t classNum, uint8_t subclassNum, uint8_t protocolNum);

    uint8_t classNum() const { return _classNum; }
    uint8_t subclassNum() const { return _subclassNum; }
    uint8_t protocolNum() const { return _protocolNum; }
    void setClassNum(uint8_t v) { _classNum = v; }
    void setSubclassNum(uint8_t v) { _subclassNum = v; }
    void setProtocolNum(uint8_t v) { _protocolNum = v; }

    // An absent name reads as the empty text.
    std::string className() const { return _className.value_or(std::string()); }
    std::string subclassName() const { return _subclassName.value_or(std::string()); }
    std::string protocolName() const { return _protocolName.value_or(std::string()); }
    void setClassName(std::string name) { _className = std::move(name); }
    void setSubclassName(std::string name) { _subclassName = std::move(name); }
    void setProtocolName(std::string name) { _protocolName = std::move(name); }

    // "14 (Video)", or "14" when the name is empty.
    std::string classDescription() const;
    std::string subclassDescription() const;
    // "80   (Bulk Only)" (three spaces), or "80" when the name is empty.
    std::string protocolDescription() const;
    // Class name alone when the subclass name is empty or the same, else "Class/Subclass".
    std::string kindName() const;

    QVariantMap dictionaryVersionOfMe() const;

private:
    uint8_t _classNum = 0xFF;
    uint8_t _subclassNum = 0xFF;
    uint8_t _protocolNum = 0;
    std::optional<std::string> _className = std::string("unknown");
    std::optional<std::string> _subclassName = std::string("unknown");
    std::optional<std::string> _protocolName;
};

} // namespace lumavue
