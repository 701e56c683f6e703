/*
 * Keeps the image controls chosen for each microscope as one line of text per device in the
 * key-value store. Saving reads the stored line into a map, changes one entry and writes the whole
 * line back; reapplying parses the same line and sends each value through the controller. Control
 * names come from the controller's table, so renaming an entry there makes values stored under the
 * old name unreadable.
 */
#include "camera/CameraControlMemory.h"

#include "core/Log.h"
#include "settings/KeyValueStore.h"

#include <QStringList>

namespace lumavue {

namespace {

// Gates both directions: remember() ignores a control missing here, and fromText() drops its name
// when reading.
constexpr UVCParamID kRemembered[] = {
    UVCParamID::autoExposureMode, UVCParamID::exposureTime, UVCParamID::backlight, UVCParamID::bright,
    UVCParamID::contrast,         UVCParamID::gain,         UVCParamID::powerLine, UVCParamID::hue,
    UVCParamID::saturation,       UVCParamID::sharpness,    UVCParamID::gamma,     UVCParamID::autoWhiteBalance,
    UVCParamID::whiteBalance,
};

std::optional<UVCParamID> paramNamed(const QString &name)
{
    for (UVCParamID id : kRemembered) {
        if (name == QLatin1String(uvcControlTable()[size_t(id)].name))
            return id;
    }
    return std::nullopt;
}

} // namespace

QString MicroscopeIdentity::settingsKey() const
{
    QString key = QStringLiteral("cameraControls.%1_%2_")
                      .arg(vendorID, 4, 16, QLatin1Char('0'))
                      .arg(productID, 4, 16, QLatin1Char('0'));
    if (serialNumber.empty())
        return key + QStringLiteral("at_%1").arg(locationID, 8, 16, QLatin1Char('0'));
    // Each byte is taken as unsigned so that values above 127 still give two hex digits. "A-1"
    // becomes "A%2d1". Because "%" and "_" are escaped too, different serials give different keys,
    // and no serial can look like the "at_" location form.
    for (unsigned char c : serialNumber) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            key += QLatin1Char(char(c));
        else
            key += QLatin1Char('%') + QStringLiteral("%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
    }
    return key;
}

bool isRememberedControl(UVCParamID id)
{
    for (UVCParamID r : kRemembered) {
        if (r == id)
            return true;
    }
    return false;
}

QString CameraControlMemory::toText(const std::map<UVCParamID, int64_t> &values)
{
    QStringList parts;
    for (const auto &[id, value] : values)
        parts << QStringLiteral("%1=%2").arg(QLatin1String(uvcControlTable()[size_t(id)].name)).arg(value);
    return parts.join(QLatin1Char(';'));
}

std::map<UVCParamID, int64_t> CameraControlMemory::fromText(const QString &text)
{
    std::map<UVCParamID, int64_t> values;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Skips an entry with no "=" (-1) and one with an empty name (0).
        if (eq <= 0)
            continue;
        const std::optional<UVCParamID> id = paramNamed(part.left(eq).trimmed());
        bool ok = false;
        const qlonglong value = part.mid(eq + 1).trimmed().toLongLong(&ok);
        // A number that does not parse or overflows 64 bits is dropped. When a name is repeated
        // the last one wins: "bright=10;bright=20" gives 20.
        if (id && ok)
            values[*id] = value;
    }
    return values;
}

void CameraControlMemory::remember(const MicroscopeIdentity &microscope, UVCParamID id, int64_t value)
{
    if (!isRememberedControl(id))
        return;
    // Starts from the stored values so the other controls survive; entries that fromText() skips
    // vanish with this write.
    std::map<UVCParamID, int64_t> values = recall(microscope);
    values[id] = value;
    m_store.setObject(microscope.settingsKey(), toText(values));
    m_store.synchronize();
}

void CameraControlMemory::forget(const MicroscopeIdentity &microscope)
{
    const QString key = microscope.settingsKey();
    // Avoids writing and synchronizing when nothing was ever stored under the key.
    if (m_store.objectForKey(key).isValid()) {
        m_store.setObject(key, QString());
        m_store.synchronize();
    }
}

std::map<UVCParamID, int64_t> CameraControlMemory::recall(const MicroscopeIdentity &microscope) const
{
    return fromText(m_store.objectForKey(microscope.settingsKey()).toString());
}

int CameraControlMemory::reapply(const MicroscopeIdentity &microscope, UVCController &controller) const
{
    int sent = 0;
    // std::map orders by UVCParamID, which is field order.
    for (const auto &[id, value] : recall(microscope)) {
        // Unsupported controls are passed over silently and are not counted.
        if (!controller.param(id).supported)
            continue;
        bool ok = false;
        // The two automatic modes need their own setters because setVal() clamps to a minimum and
        // maximum, which the table does not give them.
        switch (id) {
        case UVCParamID::autoExposureMode:
            ok = controller.setAutoExposureMode(int32_t(value));
            break;
        case UVCParamID::autoWhiteBalance:
            // Any stored number other than 1 switches automatic white balance off.
            ok = controller.setAutoWhiteBalance(value == 1);
            break;
        default:
            ok = controller.setVal(value, id);
            break;
        }
        // One failed write is logged and the loop goes on, so the remaining controls are still
        // restored.
        if (ok)
            ++sent;
        else
            qCWarning(lcCamera, "Could not restore the remembered %s of the microscope",
                      uvcControlTable()[size_t(id)].name);
    }
    return sent;
}

} // namespace lumavue
