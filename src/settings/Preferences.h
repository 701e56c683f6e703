#pragma once

#include "devices/Resolution.h"
#include "settings/KeyValueStore.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace lumavue {

// An opaque RGB colour; alpha is always 1 and never stored.
struct RGBColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    bool operator==(const RGBColor &) const = default;
};

// One slot of the calibration list.
struct CalibrationRecord {
    QString name;        // the user's label; empty for a free slot
    int32_t unit = 0;    // 0 millimetres, anything else micrometres
    int32_t pixels = 0;  // length of the calibration line in bitmap pixels
    double length = 0.0; // real length the line spans, in `unit`
    int32_t resolution = 0; // bitmap width + height * 65536 at which it was made
    int32_t date = 0;    // year * 10000 + month * 100 + day
    double ppu = -1.0;   // pixels per unit; -1 when the record holds no valid calibration

    bool operator==(const CalibrationRecord &) const = default;
};

constexpr int kCalibrationSlots = 10;

// The one settings object: mirrors the persisted keys into plain fields that every part of the
// program reads and changes in place; `save` persists them.
class Preferences {
public:
    // Registers the defaults of every key (fallbacks only), then synchronises the store.
    static void registerDefaults(KeyValueStore &store);

    // Loads every field from the store.
    explicit Preferences(KeyValueStore &store);

    // Writes every persisted field except the folder, and writes the store
    // out. A store that cannot be written is reported to the save-failure handler once, and
    // again only after a later save succeeded.
    void save();
    void setSaveFailureHandler(std::function<void(const QString &reason)> handler);
    // Writes the folder under "imagePath"; nothing happens while no folder is set.
    void saveURL();

    // The store behind the settings, for parts that keep keys of their own.
    KeyValueStore &store() { return m_store; }

    static RGBColor ColorFromString(const QString &text);
    static QString ColoToString(const RGBColor &color);
    void CalibrationsFromString(const QString &text);
    QString CalibrationsToString() const;

    // The calibration text has no escape, so a name must not contain its separators:
    // "," becomes "." and ";" becomes ":".
    static QString storableCalibrationName(const QString &name);

    int32_t lang = 0;
    std::optional<QString> url; // absolute path of an existing folder, or unset
    RGBColor gridColor;
    RGBColor lineColor;
    RGBColor textColor;
    int32_t textSize = 26;
    int32_t imagePNG = 0;
    int32_t maxRecord = 60;
    QString uniqueID;
    Resolution resolution;
    int32_t calibration = 0;
    std::array<CalibrationRecord, kCalibrationSlots> calibrations;

    // Opt-in extras, each under a key of its own and off by default: the focus aid and its
    // peaking marks, and a scale bar burnt into photos of a calibrated picture
    // (corner 0 bottom right, 1 bottom left, 2 top right, 3 top left).
    bool focusAid = false;
    bool focusPeaking = false;
    bool scaleBarOnPhotos = false;
    int32_t scaleBarCorner = 0;

private:
    KeyValueStore &m_store;
    std::function<void(const QString &)> m_saveFailureHandler;
    bool m_saveFailureReported = false;
};

// Locale-independent lenient number readers: leading white space and a sign accepted, reading
// stops at the first character that cannot continue the number, no number gives 0.
float leadingFloat(const QString &text);
double leadingDouble(const QString &text);
int32_t leadingInt(const QString &text);

} // namespace lumavue
