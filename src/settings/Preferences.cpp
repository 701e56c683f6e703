/*
 * Loads the user's settings from a KeyValueStore into members and writes them back. The
 * constructor replaces numbers outside their range, so that a hand-edited store does not put them
 * into use; save() writes the members and synchronizes the store, while the photo folder is stored
 * separately through saveURL(). Colours and calibration records are kept as text, and the helpers
 * at the top parse and print their numbers the same way in any locale. registerDefaults() belongs
 * before construction, because without it absent keys read as 0 or empty text.
 */
#include "settings/Preferences.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <algorithm>
#include <climits>
#include <cmath>

namespace lumavue {

namespace {

// Skips white space and an optional '+', returning the rest for std::from_chars (which is
// locale-independent but accepts neither).
std::string numberPrefix(const QString &text)
{
    std::string s = text.toStdString();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f'
                            || s[i] == '\v'))
        ++i;
    if (i < s.size() && s[i] == '+')
        ++i;
    return s.substr(i);
}

// Reads the number at the start of the text and ignores what follows, so "0.9abc" gives 0.9. Text
// without a number, a value too large or too small for T, and the "inf" and "nan" that from_chars
// accepts all become 0.
template <typename T> T leadingReal(const QString &text)
{
    const std::string s = numberPrefix(text);
    T value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        return 0;
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

// Six decimals and a '.' whatever the locale. A value that cannot be written so (not finite,
// or too long for the buffer) is written as `fallback`.
QString fixed6(double value, double fallback)
{
    char buf[64];
    // to_chars reports an error instead of overrunning the buffer: 1e60 needs 61 digits, a point
    // and six decimals, 68 characters in all.
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        qCWarning(lcSettings, "The value %g cannot be written with six decimals; %g is written instead", value,
                  fallback);
        result = std::to_chars(buf, buf + sizeof buf, fallback, std::chars_format::fixed, 6);
        if (result.ec != std::errc())
            return QStringLiteral("0.000000");
    }
    return QString::fromLatin1(buf, int(result.ptr - buf));
}

// Stored integers outside their documented range load as the key's default.
int32_t inRangeOr(int32_t value, int32_t low, int32_t high, int32_t fallback, const QString &key)
{
    if (value >= low && value <= high)
        return value;
    qCWarning(lcSettings, "Setting %s = %d is outside %d to %d; using %d", qUtf8Printable(key), value, low, high,
              fallback);
    return fallback;
}

// A colour component is a fraction of full intensity.
float unitFraction(float v)
{
    // Turns 1.7 into 1 and -0.2 into 0. NaN has to be caught first, because std::clamp would pass
    // it through.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// Longer than any line a microscope picture can hold, and far from overflowing a pixel count.
constexpr int32_t kMaxCalibrationPixels = 1 << 20;
// A kilometre in millimetres: no stage scale is longer, and six decimals always fit.
constexpr double kMaxCalibrationLength = 1e6;
// This limit and the next are applied on loading only; save() writes the members without checking
// them.
constexpr int32_t kMaxFrameSide = 16384;
constexpr int32_t kMaxRecordSeconds = 24 * 3600;

// These names are part of the stored format: renaming one leaves values saved under the old name
// unread.
const QString kGridColor = QStringLiteral("gridColor");
const QString kLineColor = QStringLiteral("lineColor");
const QString kTextColor = QStringLiteral("textColor");
const QString kTextSize = QStringLiteral("textSize");
const QString kImagePNG = QStringLiteral("imagePNG");
const QString kMaxRecord = QStringLiteral("maxRecord");
const QString kUniqueID = QStringLiteral("uniqueID");
const QString kVideoType = QStringLiteral("videoType");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kCalibration = QStringLiteral("calibration");
const QString kCalibrations = QStringLiteral("calibrations");
const QString kLanguage = QStringLiteral("language");
const QString kImagePath = QStringLiteral("imagePath");
const QString kFocusAid = QStringLiteral("focusAid");
const QString kFocusPeaking = QStringLiteral("focusPeaking");
const QString kScaleBarOnPhotos = QStringLiteral("scaleBarOnPhotos");
const QString kScaleBarCorner = QStringLiteral("scaleBarCorner");

// A folder counts as set only if it is an absolute path to an existing directory.
std::optional<QString> resolveFolder(const QVariant &stored)
{
    const QString path = stored.toString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

float leadingFloat(const QString &text) { return leadingReal<float>(text); }
double leadingDouble(const QString &text) { return leadingReal<double>(text); }

int32_t leadingInt(const QString &text)
{
    const std::string s = numberPrefix(text);
    // numberPrefix drops a '+', so only a '-' can remain as the sign.
    long long value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    // The number is too long even for 64 bits, so its sign picks the limit; leadingReal gives 0 in
    // the same case.
    if (result.ec == std::errc::result_out_of_range)
        return (!s.empty() && s[0] == '-') ? INT32_MIN : INT32_MAX;
    if (result.ec != std::errc())
        return 0;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// Language and image path get no default here: an absent language reads as 0, and the constructor
// takes an absent path as no folder chosen.
void Preferences::registerDefaults(KeyValueStore &store)
{
    store.registerDefault(kGridColor, QStringLiteral("0.0,0.9,0.9"));
    store.registerDefault(kLineColor, QStringLiteral("0.0,0.9,0.9"));
    store.registerDefault(kTextColor, QStringLiteral("0.0,0.9,0.9"));
    store.registerDefault(kTextSize, 26);
    store.registerDefault(kImagePNG, 0);
    store.registerDefault(kMaxRecord, 60);
    store.registerDefault(kUniqueID, QString());
    store.registerDefault(kVideoType, 0);
    store.registerDefault(kWidth, 640);
    store.registerDefault(kHeight, 480);
    store.registerDefault(kCalibration, 0);
    store.registerDefault(kCalibrations, QString());
    store.registerDefault(kFocusAid, 0);
    store.registerDefault(kFocusPeaking, 0);
    store.registerDefault(kScaleBarOnPhotos, 0);
    store.registerDefault(kScaleBarCorner, 0);
    store.synchronize();
}

Preferences::Preferences(KeyValueStore &store)
    : m_store(store)
{
    lang = inRangeOr(store.integerForKey(kLanguage), 0, 1, 0, kLanguage);

    url.reset();
    const QVariant folder = store.objectForKey(kImagePath);
    if (folder.isValid()) {
        url = resolveFolder(folder);
        qCInfo(lcSettings, "Error filePath: %s", url ? qUtf8Printable(*url) : "(null)");
    }

    gridColor = ColorFromString(store.stringForKey(kGridColor));
    lineColor = ColorFromString(store.stringForKey(kLineColor));
    textColor = ColorFromString(store.stringForKey(kTextColor));
    textSize = store.integerForKey(kTextSize);
    imagePNG = inRangeOr(store.integerForKey(kImagePNG), 0, 1, 0, kImagePNG);
    maxRecord = inRangeOr(store.integerForKey(kMaxRecord), 0, kMaxRecordSeconds, 60, kMaxRecord);
    uniqueID = store.stringForKey(kUniqueID);
    resolution = Resolution{};
    // save() stores the unsigned code as an int32, so a code of 0x80000000 or above comes back
    // negative; the cast restores its bits.
    resolution.type = uint32_t(store.integerForKey(kVideoType));
    resolution.width = store.integerForKey(kWidth);
    resolution.height = store.integerForKey(kHeight);
    // One bad side resets both, so that a stored width of 0 with height 1080 does not turn into
    // 640x1080.
    if (resolution.width < 1 || resolution.width > kMaxFrameSide || resolution.height < 1
        || resolution.height > kMaxFrameSide) {
        qCWarning(lcSettings, "Stored resolution %dx%d is not a picture size; using 640x480", resolution.width,
                  resolution.height);
        resolution.width = 640;
        resolution.height = 480;
    }
    resolution.interpolated = 0;
    calibration = inRangeOr(store.integerForKey(kCalibration), 0, kCalibrationSlots - 1, 0, kCalibration);
    CalibrationsFromString(store.stringForKey(kCalibrations));
    // The registered default of 26 covers an absent key; a stored size outside 12 to 48, say 60,
    // loads as 18.
    if (textSize < 12 || textSize > 48)
        textSize = 18;
    focusAid = store.integerForKey(kFocusAid) != 0;
    focusPeaking = store.integerForKey(kFocusPeaking) != 0;
    scaleBarOnPhotos = store.integerForKey(kScaleBarOnPhotos) != 0;
    scaleBarCorner = store.integerForKey(kScaleBarCorner);
    if (scaleBarCorner < 0 || scaleBarCorner > 3)
        scaleBarCorner = 0;
}

// Install the handler before the first save(): a failure that finds no handler still counts as
// reported.
void Preferences::setSaveFailureHandler(std::function<void(const QString &)> handler)
{
    m_saveFailureHandler = std::move(handler);
}

// Writes the numbers as they stand, without the constructor's range checks; colours and
// calibration names are cleaned up while they are turned into text. The folder is not included, as
// saveURL() stores it.
void Preferences::save()
{
    m_store.setInteger(kLanguage, lang);
    m_store.setString(kGridColor, ColoToString(gridColor));
    m_store.setString(kLineColor, ColoToString(lineColor));
    m_store.setString(kTextColor, ColoToString(textColor));
    m_store.setInteger(kTextSize, textSize);
    m_store.setInteger(kImagePNG, imagePNG);
    m_store.setInteger(kMaxRecord, maxRecord);
    m_store.setString(kUniqueID, uniqueID);
    // The pixel format is an unsigned code; the store keeps it as a (possibly negative) int32.
    m_store.setInteger(kVideoType, int32_t(resolution.type));
    m_store.setInteger(kWidth, resolution.width);
    m_store.setInteger(kHeight, resolution.height);
    m_store.setInteger(kCalibration, calibration);
    m_store.setString(kCalibrations, CalibrationsToString());
    m_store.setInteger(kFocusAid, focusAid ? 1 : 0);
    m_store.setInteger(kFocusPeaking, focusPeaking ? 1 : 0);
    m_store.setInteger(kScaleBarOnPhotos, scaleBarOnPhotos ? 1 : 0);
    m_store.setInteger(kScaleBarCorner, scaleBarCorner);
    // Written at once, so that a file that cannot take the changes is noticed now.
    if (m_store.synchronize()) {
        // A success arms the report again, so the handler hears only of the first failure in a
        // row: fail, fail, succeed, fail makes two calls.
        m_saveFailureReported = false;
    } else if (!m_saveFailureReported) {
        m_saveFailureReported = true;
        if (m_saveFailureHandler)
            m_saveFailureHandler(m_store.lastError());
    }
}

void Preferences::saveURL()
{
    // Having no folder leaves the stored path as it is rather than clearing it.
    if (!url)
        return;
    const std::optional<QString> folder = resolveFolder(*url);
    if (!folder) {
        qCWarning(lcSettings, "filePath failed to save: %s", qUtf8Printable(*url));
        return;
    }
    // This only hands the path to the store; the synchronize() in the next save() is what asks for
    // it to be written.
    m_store.setString(kImagePath, *folder);
}

RGBColor Preferences::ColorFromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Anything but three parts, the empty text included, gives 0,0,1. With three parts a bad one
    // becomes 0 on its own: "0.5,x,1.7" gives 0.5, 0 and 1.
    if (parts.size() != 3)
        return RGBColor{0, 0, 1};
    return RGBColor{unitFraction(leadingFloat(parts[0])), unitFraction(leadingFloat(parts[1])),
                    unitFraction(leadingFloat(parts[2]))};
}

QString Preferences::ColoToString(const RGBColor &color)
{
    // The comma separates the components, so a locale that prints decimal commas would break the
    // split on loading; fixed6 writes 0.9 as 0.900000.
    return fixed6(unitFraction(color.red), 0) + QLatin1Char(',') + fixed6(unitFraction(color.green), 0)
        + QLatin1Char(',') + fixed6(unitFraction(color.blue), 0);
}

QString Preferences::storableCalibrationName(const QString &name)
{
    QString s = name;
    // Comma and semicolon separate fields and records in the stored text. A name such as "10x,oil"
    // would otherwise make seven fields and end the loading at that slot; it is stored as
    // "10x.oil".
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    s.replace(QLatin1Char(';'), QLatin1Char(':'));
    return s;
}

void Preferences::CalibrationsFromString(const QString &text)
{
    qCDebug(lcSettings, "CalibrationsFromString: %s", qUtf8Printable(text));
    // Blank slots first, so that those the text does not reach keep nothing from before.
    calibrations.fill(CalibrationRecord{});
    const QStringList pieces = text.split(QLatin1Char(';'));
    // Surplus records beyond the ten slots are ignored.
    for (int slot = 0; slot < pieces.size() && slot < kCalibrationSlots; ++slot) {
        const QStringList fields = pieces[slot].split(QLatin1Char(','));
        // The first record without exactly six fields ends the loading and leaves its slot and the
        // later ones blank. Empty text ends here too, as it splits into one piece with one field.
        if (fields.size() != 6)
            break;
        CalibrationRecord &r = calibrations[size_t(slot)];
        r.name = fields[0];
        r.unit = leadingInt(fields[1]);
        r.pixels = leadingInt(fields[2]);
        r.length = leadingDouble(fields[3]);
        r.resolution = leadingInt(fields[4]);
        r.date = leadingInt(fields[5]);
        // A length or pixel count no calibration can have makes the record hold none.
        if (r.pixels < 0 || r.pixels > kMaxCalibrationPixels)
            r.pixels = 0;
        if (!(r.length >= 0.0 && r.length <= kMaxCalibrationLength))
            r.length = 0.0;
        // 500 pixels over a length of 0.25 give 2000 pixels per unit. -1 marks a slot without a
        // usable calibration, and the test also prevents a division by zero.
        r.ppu = (r.pixels > 0 && r.length > 0.0) ? double(r.pixels) / r.length : -1.0;
    }
}

QString Preferences::CalibrationsToString() const
{
    QString text;
    // Blank slots are written too, so that each record keeps its position and the stored
    // calibration index still points at it. ppu is left out, because loading works it out from
    // pixels and length.
    for (const CalibrationRecord &r : calibrations) {
        text += storableCalibrationName(r.name) + QLatin1Char(',') + QString::number(r.unit) + QLatin1Char(',')
            + QString::number(r.pixels) + QLatin1Char(',') + fixed6(r.length, 0.0) + QLatin1Char(',')
            + QString::number(r.resolution) + QLatin1Char(',') + QString::number(r.date) + QLatin1Char(';');
    }
    qCDebug(lcSettings, "CalibrationsToString: %s", qUtf8Printable(text));
    return text;
}

} // namespace lumavue
