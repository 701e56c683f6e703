/*
 * Checks the calibration rules as plain functions on values, with no window or settings file. A
 * record is built, turned into the texts of the list's columns, or completed from a measured line
 * and a typed length. Picture sizes travel through all of this as one integer, width + height *
 * 65536. A negative ppu stands for an empty slot, and an empty result means that there is nothing
 * to show or store.
 */
#include "calibration/CalibrationRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumavue {
namespace {

// Sets just the fields that the cell texts and the size warning are checked with; pixels, length
// and date keep their defaults.
CalibrationRecord record(double ppu, int unit, int width, int height, QString name = {})
{
    CalibrationRecord r;
    r.name = std::move(name);
    r.ppu = ppu;
    r.unit = unit;
    r.resolution = width + height * 65536;
    return r;
}

TEST(CalibrationList, CellTexts)
{
    struct Case {
        CalibrationRecord r;
        const char *value, *unit, *resolution;
    };
    // The last three rows pin the limit for stating a size: 640x480 is shown, while one line less,
    // 640x479, leaves the cell blank. The empty slot has unit 0, yet shows no "mm", because its
    // negative ppu blanks the unit as well.
    const Case cases[] = {
        {record(600.0, 0, 1280, 720, "x10"), "600.00", "mm", "1280x720"},
        {record(0.512345, 1, 1920, 1080), "0.51", "μm", "1920x1080"},
        {record(-1.0, 0, 0, 0), "", "", ""},          // an empty slot
        {record(500.0, 0, 320, 240), "500.00", "mm", ""}, // too small a picture to state
        {record(500.0, 0, 640, 479), "500.00", "mm", ""},
        {record(500.0, 0, 640, 480), "500.00", "mm", "640x480"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(calibrationCellText(c.r, "NAME"), c.r.name);
        EXPECT_EQ(calibrationCellText(c.r, "VALUE"), QString::fromUtf8(c.value));
        EXPECT_EQ(calibrationCellText(c.r, "UNIT"), QString::fromUtf8(c.unit));
        EXPECT_EQ(calibrationCellText(c.r, "RESOLUTION"), QString::fromUtf8(c.resolution));
    }
    // An unknown column gives no value at all, which differs from a known column whose text is
    // empty.
    EXPECT_FALSE(calibrationCellText(record(1, 0, 640, 480), "DATE").has_value());
}

TEST(CalibrationList, CompletionStoresTheLineAndThePictureSize)
{
    CalibrationRecord slot = record(-1, 0, 0, 0, "x20");
    const QDate day(2026, 12, 18);
    // 300 pixels over a length of 0.5 give 600.0 pixels per unit, replacing the slot's -1. The
    // date is stored as year * 10000 + month * 100 + day.
    const auto made = completedCalibration(slot, 3, 0.5, 0, 300, 1280, 720, day);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, "x20") << "the name is kept";
    EXPECT_EQ(made->pixels, 300);
    EXPECT_DOUBLE_EQ(made->length, 0.5);
    EXPECT_DOUBLE_EQ(made->ppu, 600.0);
    EXPECT_EQ(made->unit, 0);
    EXPECT_EQ(made->date, 20261218);
    EXPECT_EQ(made->resolution, 1280 + 720 * 65536);
    EXPECT_EQ(calibrationCellText(*made, "VALUE"), "600.00");

    // Nothing is stored for a cancel, an unusable length or a slot outside the list.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Slots run from 0 to 9, so -1 and 10 lie just outside. Both come with a usable length, so the
    // slot alone causes the refusal.
    for (auto [s, length] : {std::pair{3, 0.0}, {3, -1.0}, {3, inf}, {3, nan}, {-1, 1.0}, {10, 1.0}})
        EXPECT_FALSE(completedCalibration(slot, s, length, 0, 300, 1280, 720, day).has_value()) << s << " " << length;
}

TEST(CalibrationList, LengthIsReadTheSameInEveryLocale)
{
    // Reading stops at the first character that doesn't fit, so "1mm" gives 1.0. Text without a
    // number gives 0.0 and "-2" stays negative; completedCalibration refuses both.
    const std::pair<const char *, double> cases[] = {
        {"1", 1.0}, {"0.5", 0.5}, {" 0.25 ", 0.25}, {"0,5", 0.5}, {"1mm", 1.0},
        {"", 0.0}, {"abc", 0.0}, {"-2", -2.0},
    };
    for (auto [text, value] : cases)
        EXPECT_DOUBLE_EQ(calibrationLengthFromText(QString::fromUtf8(text)), value) << text;
}

TEST(CalibrationList, SizeWarningOnlyForAnotherPictureSize)
{
    EXPECT_EQ(calibrationSizeWarning(record(500, 0, 1280, 720, "x"), 1920, 1080),
              "Calibration 'x' was made at 1280x720; the picture is 1920x1080");
    EXPECT_TRUE(calibrationSizeWarning(record(500, 0, 1280, 720, "x"), 1280, 720).isEmpty());
    // An empty slot's size of 0x0 differs from the picture's, but gives no warning.
    EXPECT_TRUE(calibrationSizeWarning(record(-1, 0, 0, 0), 1280, 720).isEmpty());
}

} // namespace
} // namespace lumavue
