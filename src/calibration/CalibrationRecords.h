#pragma once

#include "settings/Preferences.h"

#include <QDate>
#include <QString>

#include <optional>

namespace lumavue {

// The four columns of the calibration list.
inline constexpr const char *kCalibrationColumns[] = {"NAME", "VALUE", "UNIT", "RESOLUTION"};

// The text of one cell of the calibration list; nullopt for a column the list does not have.
std::optional<QString> calibrationCellText(const CalibrationRecord &record, const QString &columnId);

// The typed real length, read the same way in every locale (a decimal point; text that is not a
// number reads as 0).
double calibrationLengthFromText(const QString &text);

// A calibration just made: the line was `linePixels` long on a bitmapWidth x bitmapHeight picture
// and spans `length` in `unit`. Keeps the slot's name. Nothing (as for a cancel) when the slot is
// outside the list or the length is not a positive finite number.
std::optional<CalibrationRecord> completedCalibration(const CalibrationRecord &slot, int slotIndex, double length,
                                                      int unit, int linePixels, int bitmapWidth, int bitmapHeight,
                                                      QDate today);

// The warning shown while a calibration made at another picture size is applied; empty when the
// sizes match or the record does not say its size.
QString calibrationSizeWarning(const CalibrationRecord &record, int pictureWidth, int pictureHeight);

inline bool isCalibrationSlot(int slot) { return slot >= 0 && slot < kCalibrationSlots; }

} // namespace lumavue
