/*
 * Checks how preferences travel between typed fields and the text in the settings store. Defaults
 * are registered first, constructing a Preferences object loads and checks each key, and save
 * writes the fields back. Bad values are replaced while loading, and the store keeps its own text
 * until the next save. Colours and calibrations have text forms of their own, which are also
 * tested directly, including malformed lists and numbers that do not fit. Most tests use a
 * settings file in a temporary folder that goes away with the fixture.
 */
#include "platform/settings/QSettingsStore.h"
#include "settings/Preferences.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

struct StoreFixture : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.filePath("settings.ini"); }
    // Each call opens another store on the same file, so values from an earlier one may still be
    // there; the loops below overwrite the key they test. Defaults must be registered before a
    // Preferences object is built on the store.
    std::unique_ptr<QSettingsStore> freshStore()
    {
        auto store = std::make_unique<QSettingsStore>(file());
        Preferences::registerDefaults(*store);
        return store;
    }
};

} // namespace

TEST_F(StoreFixture, FreshStoreGivesTheDefaults)
{
    auto store = freshStore();
    Preferences p(*store);
    // The three colours share one default.
    for (const RGBColor &c : {p.gridColor, p.lineColor, p.textColor}) {
        EXPECT_FLOAT_EQ(c.red, 0.0f);
        EXPECT_FLOAT_EQ(c.green, 0.9f);
        EXPECT_FLOAT_EQ(c.blue, 0.9f);
    }
    EXPECT_EQ(p.textSize, 26);
    EXPECT_EQ(p.imagePNG, 0);
    EXPECT_EQ(p.maxRecord, 60);
    EXPECT_EQ(p.uniqueID, QString());
    EXPECT_EQ(p.resolution.type, 0u);
    EXPECT_EQ(p.resolution.width, 640);
    EXPECT_EQ(p.resolution.height, 480);
    EXPECT_EQ(p.calibration, 0);
    EXPECT_FALSE(p.url.has_value());
    EXPECT_EQ(p.lang, 0);
    for (const CalibrationRecord &r : p.calibrations)
        EXPECT_EQ(r, CalibrationRecord{});
    // Registering defaults writes nothing.
    QSettings raw(file(), QSettings::IniFormat);
    EXPECT_TRUE(raw.allKeys().isEmpty());
}

TEST_F(StoreFixture, TextSizeOutsideTwelveToFortyEightLoadsAsEighteen)
{
    // The fallback for a bad size is 18, not the 26 that a missing key gives, so the two cases can
    // be told apart. Both ends of the range, 12 and 48, are accepted.
    const std::pair<int, int> cases[] = {{11, 18}, {12, 12}, {48, 48}, {49, 18}, {-3, 18}};
    for (auto [stored, loaded] : cases) {
        auto store = freshStore();
        store->setInteger("textSize", stored);
        Preferences p(*store);
        EXPECT_EQ(p.textSize, loaded) << stored;
        EXPECT_EQ(store->integerForKey("textSize"), stored) << "the store keeps the old value until save";
    }
}

TEST(ColorText, ReadsAndWrites)
{
    // The number of parts decides first: anything but three gives blue, (0, 0, 1). With three
    // parts each is read on its own: blanks are skipped, reading stops at the first character that
    // does not fit, so ".5x" is 0.5, and a part with no number is 0.
    struct Case {
        const char *text;
        RGBColor color;
    } cases[] = {
        {"1,0", {0, 0, 1}},
        {"", {0, 0, 1}},
        {"1,2,3,4", {0, 0, 1}},
        {"a,b,c", {0, 0, 0}},
        {"0.5, 0.25 ,1", {0.5f, 0.25f, 1}},
        {"0.000000,0.900000,0.900000", {0, 0.9f, 0.9f}},
        {"  .5x,+0.1,1e-1", {0.5f, 0.1f, 0.1f}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Preferences::ColorFromString(c.text), c.color) << c.text;
    EXPECT_EQ(Preferences::ColoToString({0, 0.9f, 0.9f}), "0.000000,0.900000,0.900000");
}

TEST(ColorText, DecimalPointIgnoresTheLocale)
{
    // The next setlocale call may overwrite the returned string, so it is copied before the locale
    // changes.
    const char *old = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // A decimal-comma locale, if the machine has one; the text forms must not change.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(Preferences::ColoToString({0.5f, 0.25f, 1}), "0.500000,0.250000,1.000000");
        EXPECT_EQ(Preferences::ColorFromString("0.5,0.25,1"), (RGBColor{0.5f, 0.25f, 1}));
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(StoreFixture, CalibrationTextReadsTheListedRecord)
{
    auto store = freshStore();
    Preferences p(*store);
    // The fields are name, unit, pixels, length, resolution and date. The resolution packs height
    // and width into one number: 480 * 65536 + 640 = 31457920. Pixels per unit is not in the text
    // but worked out on reading: 500 / 0.5 = 1000.
    p.CalibrationsFromString("x,1,500,0.500000,31457920,20240131;");
    const CalibrationRecord &r = p.calibrations[0];
    EXPECT_EQ(r.name, "x");
    EXPECT_EQ(r.unit, 1);
    EXPECT_EQ(r.pixels, 500);
    EXPECT_DOUBLE_EQ(r.length, 0.5);
    EXPECT_EQ(r.resolution & 0xFFFF, 640);
    EXPECT_EQ(r.resolution >> 16, 480);
    EXPECT_EQ(r.date, 20240131);
    EXPECT_DOUBLE_EQ(r.ppu, 1000.0);
    for (int i = 1; i < kCalibrationSlots; ++i)
        EXPECT_EQ(p.calibrations[size_t(i)], CalibrationRecord{});

    // An unused slot is written as an empty record instead of being left out, because a record's
    // position in the list is its slot number.
    QString expected = "x,1,500,0.500000,31457920,20240131;";
    for (int i = 1; i < kCalibrationSlots; ++i)
        expected += ",0,0,0.000000,0,0;";
    EXPECT_EQ(p.CalibrationsToString(), expected);
}

TEST_F(StoreFixture, CalibrationTextStopsAtAMalformedRecord)
{
    auto store = freshStore();
    Preferences p(*store);
    const char *good = "a,0,100,1.0,31457920,20240101;";
    // One record has five fields and the other seven, where six are needed. Reading stops there,
    // so the valid record behind it is not taken either; slot 0 keeps what was read before, and
    // the remaining slots are empty.
    for (const char *second : {"b,0,100,1.0,31457920;", "b,0,100,1.0,31457920,20240101,7;"}) {
        p.CalibrationsFromString(QString(good) + second + good);
        EXPECT_EQ(p.calibrations[0].name, "a");
        EXPECT_DOUBLE_EQ(p.calibrations[0].ppu, 100.0);
        for (int i = 1; i < kCalibrationSlots; ++i)
            EXPECT_EQ(p.calibrations[size_t(i)], CalibrationRecord{}) << second;
    }
    // pixels 0 or length 0: no valid calibration.
    p.CalibrationsFromString("z,0,0,2.0,1,1;y,0,10,0,1,1;");
    EXPECT_DOUBLE_EQ(p.calibrations[0].ppu, -1.0);
    EXPECT_DOUBLE_EQ(p.calibrations[1].ppu, -1.0);
    // More than ten records never fill more than the ten slots.
    QString many;
    // Fourteen records are offered; n0 to n9 fill the slots and n10 to n13 are dropped.
    for (int i = 0; i < 14; ++i)
        many += QString("n%1,0,10,1.0,1,1;").arg(i);
    p.CalibrationsFromString(many);
    EXPECT_EQ(p.calibrations[9].name, "n9");
}

TEST_F(StoreFixture, SaveAndLoadReproduceEveryField)
{
    auto store = freshStore();
    {
        Preferences p(*store);
        p.lang = 1;
        p.gridColor = {0.1f, 0.2f, 0.3f};
        p.lineColor = {1, 0, 0};
        p.textColor = {0.123456789f, 1, 0.5f};
        p.textSize = 40;
        p.imagePNG = 1;
        p.maxRecord = 600;
        p.uniqueID = "0xff10000005e3f12a";
        p.resolution = Resolution{0x646D6231, 1280, 960, 1};
        p.calibration = 3;
        // The name holds both separators on purpose, a semicolon that ends a record and a comma
        // that ends a field. The last value is the scale, 812 / 2.0 = 406, which has to come out
        // the same when it is worked out again on loading.
        p.calibrations[3] = CalibrationRecord{"10x; obj, ring", 0, 812, 2.0, 640 + 480 * 65536, 20261218, 406.0};
        p.save();
    }
    // A new store on the same file and a new object take over, so nothing below is read from p.
    store = std::make_unique<QSettingsStore>(file());
    Preferences::registerDefaults(*store);
    Preferences q(*store);
    EXPECT_EQ(q.lang, 1);
    EXPECT_EQ(q.gridColor, (RGBColor{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(q.lineColor, (RGBColor{1, 0, 0}));
    // Colours are stored as text with six decimals, so 0.123456789 returns as 0.123457.
    EXPECT_FLOAT_EQ(q.textColor.red, 0.123457f) << "six decimals";
    EXPECT_EQ(q.textSize, 40);
    EXPECT_EQ(q.imagePNG, 1);
    EXPECT_EQ(q.maxRecord, 600);
    EXPECT_EQ(q.uniqueID, "0xff10000005e3f12a");
    EXPECT_EQ(q.resolution.type, 0x646D6231u);
    EXPECT_EQ(q.resolution.width, 1280);
    EXPECT_EQ(q.resolution.height, 960);
    // Saved as 1 but loaded as 0: this flag does not survive the round trip, unlike the three
    // other resolution fields.
    EXPECT_EQ(q.resolution.interpolated, 0);
    EXPECT_EQ(q.calibration, 3);
    // Separators in a name would corrupt the list; they are replaced when stored.
    EXPECT_EQ(q.calibrations[3].name, "10x: obj. ring");
    EXPECT_EQ(q.calibrations[3].pixels, 812);
    EXPECT_DOUBLE_EQ(q.calibrations[3].ppu, 406.0);
    EXPECT_EQ(q.calibrations[2], CalibrationRecord{});
    EXPECT_EQ(q.calibrations[4], CalibrationRecord{});
}

TEST_F(StoreFixture, FolderIsAnExistingAbsoluteDirectory)
{
    QTemporaryDir photos;
    auto store = freshStore();
    {
        Preferences p(*store);
        p.saveURL(); // no folder set: nothing written
        // An invalid variant means the key has neither a stored value nor a default.
        EXPECT_FALSE(store->objectForKey("imagePath").isValid());
        p.url = photos.path();
        p.saveURL();
    }
    {
        Preferences p(*store);
        ASSERT_TRUE(p.url.has_value());
        // Compared as QDir and not as text, so two spellings of the same directory count as equal.
        EXPECT_EQ(QDir(*p.url), QDir(photos.path()));
    }
    // A relative path, a missing directory and an empty string each load as no folder.
    const char *unset[] = {"relative/folder", "/nonexistent/lumavue/folder", ""};
    for (const char *path : unset) {
        store->setString("imagePath", path);
        Preferences p(*store);
        EXPECT_FALSE(p.url.has_value()) << path;
    }
    // A file is not a folder.
    store->setString("imagePath", file());
    // Writes the settings file to disk, so that the path stored above names a real file and not a
    // missing entry.
    store->synchronize();
    Preferences p(*store);
    EXPECT_FALSE(p.url.has_value());
}

// Every numeric key outside its range loads as its default; the store keeps the text.
TEST_F(StoreFixture, NumericKeysOutsideTheirRangeLoadTheirDefault)
{
    // The member pointer lets one loop check different fields. Values are stored as text, as they
    // would stand in the file, which allows a number too large for 32 bits and text that is no
    // number at all.
    struct Case {
        const char *key;
        const char *stored;
        int32_t Preferences::*field;
        int32_t loaded;
    } cases[] = {
        {"imagePNG", "1", &Preferences::imagePNG, 1},
        {"imagePNG", "2", &Preferences::imagePNG, 0},
        {"imagePNG", "-1", &Preferences::imagePNG, 0},
        {"maxRecord", "3600", &Preferences::maxRecord, 3600},
        {"maxRecord", "0", &Preferences::maxRecord, 0},
        {"maxRecord", "-5", &Preferences::maxRecord, 60},
        {"maxRecord", "99999999999", &Preferences::maxRecord, 60},
        {"calibration", "9", &Preferences::calibration, 9},
        {"calibration", "10", &Preferences::calibration, 0},
        {"calibration", "-1", &Preferences::calibration, 0},
        {"language", "1", &Preferences::lang, 1},
        {"language", "7", &Preferences::lang, 0},
        {"language", "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)", &Preferences::lang, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        auto store = freshStore();
        store->setString(c.key, c.stored);
        Preferences p(*store);
        EXPECT_EQ(p.*c.field, c.loaded);
    }
    auto store = freshStore();
    // Both sizes are outside their range, one too small and one too large, and the pair loads as
    // 640 x 480.
    store->setInteger("width", 0);
    store->setInteger("height", 100000);
    Preferences p(*store);
    EXPECT_EQ(p.resolution.width, 640);
    EXPECT_EQ(p.resolution.height, 480);
}

// A value that six decimals cannot hold in the buffer used to put stack bytes into the file.
TEST_F(StoreFixture, NumbersThatCannotBeWrittenAreWrittenAsTheirFallback)
{
    auto store = freshStore();
    Preferences p(*store);
    // In fixed notation 1e57 has 58 digits before the point and, with six decimals, takes 65
    // characters. Infinity and NaN have no digits at all. Each of these lengths is written as
    // 0.000000, while the other fields of the record stay intact.
    for (double length : {1e57, 1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(length);
        p.calibrations.fill(CalibrationRecord{});
        p.calibrations[0] = CalibrationRecord{"big", 0, 500, length, 640 + 480 * 65536, 20261218, 1.0};
        const QString text = p.CalibrationsToString();
        EXPECT_TRUE(text.startsWith("big,0,500,0.000000,31457920,20261218;")) << qPrintable(text);
        // One semicolon for each slot shows that the bad number has not cut the list short.
        EXPECT_EQ(text.count(';'), kCalibrationSlots);
        for (QChar c : text)
            EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F) << "no stray bytes";
    }
    // NaN becomes 0, and values outside 0 to 1 are moved to the nearer end.
    EXPECT_EQ(Preferences::ColoToString({std::nanf(""), 2.0f, -1.0f}), "0.000000,1.000000,0.000000");

    // Read back, such lengths mean no calibration.
    p.CalibrationsFromString("a,0,500,1e57,0,0;b,0,-3,2.0,0,0;c,0,500,2.5,0,0;");
    EXPECT_DOUBLE_EQ(p.calibrations[0].ppu, -1.0);
    EXPECT_DOUBLE_EQ(p.calibrations[1].ppu, -1.0);
    EXPECT_DOUBLE_EQ(p.calibrations[2].ppu, 200.0);
}

TEST_F(StoreFixture, ASaveThatFailsIsReportedOnce)
{
    // The settings path lies below a regular file, so no file can be made there.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Opening for writing has created the file; it stays behind, empty, and blocks the path below
    // it.
    blocker.close();
    QSettingsStore store(dir.filePath("blocker/settings.conf"));
    Preferences::registerDefaults(store);
    Preferences p(store);
    QStringList reports;
    p.setSaveFailureHandler([&](const QString &why) { reports << why; });
    p.textSize = 30;
    // Both calls fail for the same reason, but the handler must hear of it once, so that repeated
    // saves do not repeat the message.
    p.save();
    p.save();
    // ASSERT rather than EXPECT, because the next line reads the first entry.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("could not be written")) << qPrintable(reports[0]);
    EXPECT_EQ(p.textSize, 30) << "the change lasts for the run";
}
