/*
 * Formats calibration records for the list, builds a new record from a measured line, and words
 * the warning for a picture of another size. The scale is the line's pixels divided by its real
 * length. The picture size travels packed in one number, which the two helpers below unpack for
 * both the list and the warning.
 */
#include "calibration/CalibrationRecords.h"

#include <cmath>

namespace lumavue {

namespace {
// Width sits in the low 16 bits and height in the next 16, so 640x480 is stored as 0x01E00280.
int recordWidth(const CalibrationRecord &r) { return r.resolution & 0xffff; }
int recordHeight(const CalibrationRecord &r) { return (r.resolution >> 16) & 0xffff; }
} // namespace

std::optional<QString> calibrationCellText(const CalibrationRecord &record, const QString &columnId)
{
    const bool valid = record.ppu > 0;
    if (columnId == QLatin1String("NAME"))
        return record.name;
    if (columnId == QLatin1String("VALUE"))
        return valid ? QString::asprintf("%.2f", record.ppu) : QString();
    if (columnId == QLatin1String("UNIT"))
        return valid ? (record.unit == 0 ? QStringLiteral("mm") : QStringLiteral("μm")) : QString();
    if (columnId == QLatin1String("RESOLUTION")) {
        const int w = recordWidth(record), h = recordHeight(record);
        // A size under 640 wide or 480 high, including an unset 0, leaves the cell blank.
        return h >= 480 && w >= 640 ? QStringLiteral("%1x%2").arg(w).arg(h) : QString();
    }
    return std::nullopt;
}

double calibrationLengthFromText(const QString &text)
{
    // A decimal comma, as typed in many locales, means the same as a point.
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return leadingDouble(t);
}

std::optional<CalibrationRecord> completedCalibration(const CalibrationRecord &slot, int slotIndex, double length,
                                                      int unit, int linePixels, int bitmapWidth, int bitmapHeight,
                                                      QDate today)
{
    // Zero and NaN must be stopped before the division below.
    if (!isCalibrationSlot(slotIndex) || !std::isfinite(length) || length <= 0.0)
        return std::nullopt;
    CalibrationRecord r = slot;
    r.unit = unit;
    r.pixels = linePixels;
    r.length = length;
    // A line of 200 pixels over a length of 0.5 gives 400 pixels per unit.
    r.ppu = double(linePixels) / length;
    // Decimal yyyymmdd, so a later day is a larger number.
    r.date = today.year() * 10000 + today.month() * 100 + today.day();
    r.resolution = bitmapWidth + bitmapHeight * 65536;
    return r;
}

QString calibrationSizeWarning(const CalibrationRecord &record, int pictureWidth, int pictureHeight)
{
    const int w = recordWidth(record), h = recordHeight(record);
    if (record.ppu <= 0 || w <= 0 || h <= 0 || (w == pictureWidth && h == pictureHeight))
        return {};
    const QString name = record.name.isEmpty() ? QStringLiteral("(unnamed)") : record.name;
    return QStringLiteral("Calibration '%1' was made at %2x%3; the picture is %4x%5")
        .arg(name)
        .arg(w)
        .arg(h)
        .arg(pictureWidth)
        .arg(pictureHeight);
}

} // namespace lumavue
