/*
 * Turns USB class, subclass and protocol bytes into readable names. Two lookups, one for device
 * codes and one for interface codes, choose the names and pass them with the raw bytes to named,
 * which builds the value object. The description methods join each number with its name, kindName
 * gives a short label, and dictionaryVersionOfMe exports numbers and names as a map. Codes without
 * a name keep their numbers, so the raw bytes survive every lookup.
 */
#include "usbprobe/BusProbeClass.h"

namespace lumavue {

BusProbeClass BusProbeClass::withClass(uint8_t classNum, uint8_t subclassNum, uint8_t protocolNum)
{
    BusProbeClass c;
    c._classNum = classNum;
    c._subclassNum = subclassNum;
    c._protocolNum = protocolNum;
    return c;
}

namespace {

// An empty name means there is nothing to show: codeAndName then prints the number alone, whereas
// "Unknown" is printed like any other name.
BusProbeClass named(uint8_t c, uint8_t s, uint8_t p, const char *cls, const char *sub, const char *proto)
{
    BusProbeClass info = BusProbeClass::withClass(c, s, p);
    info.setClassName(cls);
    info.setSubclassName(sub);
    info.setProtocolName(proto);
    return info;
}

} // namespace

// Kept apart from the interface lookup because a code can read differently at the two levels: 0x00
// is "Composite" here but "Unknown" there, and the hub protocols have other names.
BusProbeClass BusProbeClass::deviceClassInfoFromBytes(uint8_t c, uint8_t s, uint8_t p)
{
    switch (c) {
    case 0x00:
        return named(c, s, p, "Composite", "", "");
    case 0x02:
        return named(c, s, p, "Communication", "", "");
    // Protocols other than 1 to 3, including 0, fall through to "Full/Low Speed".
    case 0x09: {
        const char *proto = p == 1 ? "High Speed Single Transaction Translator"
                          : p == 2 ? "High Speed Multiple Transaction Translators"
                          : p == 3 ? "SuperSpeed"
                                   : "Full/Low Speed";
        return named(c, s, p, "Hub", "", proto);
    }
    case 0xDC:
        return named(c, s, p, "Diagnostic Device", s == 1 ? "Reprogrammable Diagnostic Device" : "Unknown",
                     p == 1 ? "USB2 Compliance Device" : "Unknown");
    case 0xE0:
        return named(c, s, p, "Wireless Controller", s == 1 ? "RF Controller" : "Unknown",
                     p == 1 ? "Bluetooth Programming Interface" : "Unknown");
    case 0xEF:
        return named(c, s, p, "Miscellaneous", s == 2 ? "Common Class" : "Unknown",
                     p == 1 ? "Interface Association" : "Unknown");
    // The subclass repeats the class name, which kindName detects so that the label reads
    // "Vendor-specific" just once.
    case 0xFF:
        return named(c, s, p, "Vendor-specific", "Vendor-specific", "");
    default:
        return named(c, s, p, "Unknown", "", "");
    }
}

BusProbeClass BusProbeClass::interfaceClassInfoFromBytes(uint8_t c, uint8_t s, uint8_t p)
{
    switch (c) {
    case 0x01: {
        // Subclasses 2 and 3 share a name, so only the number in subclassDescription tells them
        // apart.
        const char *sub = s == 1 ? "Control" : (s == 2 || s == 3) ? "Streaming" : "Unknown";
        return named(c, s, p, "Audio", sub, "");
    }
    case 0x02:
        return named(c, s, p, "Communications-Control", "", "");
    case 0x03:
        return named(c, s, p, "HID", s == 1 ? "Boot Interface" : "", "");
    case 0x05:
        return named(c, s, p, "Physical", "", "");
    case 0x06:
        return named(c, s, p, "Image", "", "");
    case 0x07:
        return named(c, s, p, "Printer", "", "");
    case 0x08: {
        // The table starts at subclass 1, hence s - 1 below: 6 reads subs[5], "SCSI". The range
        // check keeps 0 and anything above 6 from reading outside the array, so its bound must
        // follow the table's length.
        static const char *const subs[] = {"Reduced Block Commands", "ATAPI", "QIC-157", "UFI", "SFF-8070i", "SCSI"};
        const char *sub = (s >= 1 && s <= 6) ? subs[s - 1] : "Unknown";
        const char *proto = p == 0x00 ? "Control/Bulk/Interrupt"
                          : p == 0x01 ? "Control/Bulk"
                          : p == 0x50 ? "Bulk Only"
                          : p == 0x62 ? "UAS"
                                      : "Unknown";
        return named(c, s, p, "Mass Storage", sub, proto);
    }
    case 0x09: {
        // Protocol 0 and values above 2 get no name here, unlike in the device table, where they
        // get a speed.
        const char *proto = p == 1 ? "Multi TT Hub configured as a Single TT Hub" : p == 2 ? "Multi TT Hub" : "";
        return named(c, s, p, "Hub", "", proto);
    }
    case 0x0A: {
        // Indexed from subclass 1 as well, so the bound of 7 below has to change together with the
        // number of entries.
        static const char *const subs[] = {"Direct Line Model",   "Abstract Model",           "Telephone Model",
                                           "Multi Channel Model", "CAPI Model",               "Ethernet Networking Model",
                                           "ATM Networking Model"};
        const char *sub = (s >= 1 && s <= 7) ? subs[s - 1] : "Unknown Comm Class Model";
        return named(c, s, p, "Communications-Data", sub, "");
    }
    case 0x0B:
        return named(c, s, p, "Chip/Smart-Card", "", "");
    case 0x0D:
        return named(c, s, p, "Content-Security", "", "");
    case 0x0E: {
        const char *sub = s == 1 ? "Control" : s == 2 ? "Streaming" : s == 3 ? "Interface Collection" : "Unknown";
        return named(c, s, p, "Video", sub, "");
    }
    case 0xDC:
        return named(c, s, p, "Diagnostic Device", s == 1 ? "Reprogrammable Diagnostic Device" : "Unknown", "");
    case 0xE0:
        return named(c, s, p, "Wireless Controller", s == 1 ? "RF Controller" : "Unknown",
                     p == 1 ? "Bluetooth Programming Interface" : "Unknown");
    case 0xFE: {
        const char *sub = s == 1 ? "Device Firmware Update" : s == 2 ? "IrDA Bridge" : s == 3 ? "Test & Measurement Class" : "Unknown";
        return named(c, s, p, "Application Specific", sub, "");
    }
    case 0xFF:
        return named(c, s, p, "Vendor-specific", "Vendor-specific", "");
    default: // 0x00, 0x04, 0x0C and every code without a name
        return named(c, s, p, "Unknown", "", "");
    }
}

// Writes the code in decimal, followed by the name in parentheses if there is one: 8 with "Mass
// Storage" and one space gives "8 (Mass Storage)", and an empty name gives "8".
static std::string codeAndName(uint8_t code, const std::string &name, const char *separator)
{
    std::string text = std::to_string(unsigned(code));
    // The std::string around the parenthesis is needed, since two character pointers cannot be
    // added.
    if (!name.empty())
        text += separator + std::string("(") + name + ")";
    return text;
}

std::string BusProbeClass::classDescription() const
{
    return codeAndName(_classNum, className(), " ");
}

std::string BusProbeClass::subclassDescription() const
{
    return codeAndName(_subclassNum, subclassName(), " ");
}

// Separates with three spaces where the other two descriptions use one. The mass storage protocol
// 0x50 comes out as 80, three spaces and "(Bulk Only)".
std::string BusProbeClass::protocolDescription() const
{
    return codeAndName(_protocolNum, protocolName(), "   ");
}

std::string BusProbeClass::kindName() const
{
    const std::string cls = className();
    const std::string sub = subclassName();
    // Avoids a dangling slash and a doubled name. Mass storage with subclass 6 gives "Mass
    // Storage/SCSI", an image interface just "Image"; an "Unknown" subclass is still appended
    // unless the class is "Unknown" too.
    if (sub.empty() || sub == cls)
        return cls;
    return cls + "/" + sub;
}

// The casts store the codes as plain int variants. Readers find values by these exact keys; the
// map orders its entries by key, not as listed here.
QVariantMap BusProbeClass::dictionaryVersionOfMe() const
{
    return QVariantMap{
        {QStringLiteral("classNum"), int(_classNum)},
        {QStringLiteral("subclassNum"), int(_subclassNum)},
        {QStringLiteral("protocolNum"), int(_protocolNum)},
        {QStringLiteral("className"), QString::fromStdString(className())},
        {QStringLiteral("subclassName"), QString::fromStdString(subclassName())},
        {QStringLiteral("protocolName"), QString::fromStdString(protocolName())},
    };
}

} // namespace lumavue
