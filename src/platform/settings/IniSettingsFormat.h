#pragma once

// Lumavue's settings file: plain "key=value" lines under "[section]" headers, values always
// text. Qt's own INI reader turns "@Variant(...)" values into deserialised objects, which a
// damaged or hostile file can use to exhaust the stack or the memory at every start; this
// format never deserialises anything, and bounds the file, its lines and its keys.

#include <QByteArray>
#include <QSettings>
#include <QStringList>

namespace lumavue {

constexpr qsizetype kMaxSettingsFileBytes = 1 << 20;
constexpr qsizetype kMaxSettingsLineBytes = 64 * 1024;
constexpr qsizetype kMaxSettingsKeyBytes = 256;

// Every well-formed entry of the text; "[General]" keys are top-level, others "section/key".
// Lines that are too long, keys with characters other than letters, digits, '_', '.', '-', '%'
// and '/', and lines without '=' are skipped, each with a note in *problems. A value wrapped in
// double quotes loses them; \\, \", \n, \r, \t and \0 escapes are decoded.
QSettings::SettingsMap parseIniSettings(const QByteArray &text, QStringList *problems = nullptr);

// The text form of `map`: top-level keys under "[General]", then one section per group, keys
// sorted. Values are written as their text; one that is empty after trimming, or has leading
// or trailing blanks, a quote, ';' or '#', is quoted.
QByteArray serializeIniSettings(const QSettings::SettingsMap &map);

// The format registered with QSettings (extension "conf"), registered on first use.
QSettings::Format iniSettingsFormat();

} // namespace lumavue
