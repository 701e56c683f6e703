/*
 * Converts between a QSettings map and plain text lines, and plugs both directions into QSettings
 * as a custom format. Loading runs from readFile, which caps the bytes taken, through
 * parseIniSettings, which drops what it cannot accept and collects notes for the log; saving runs
 * from writeFile through serializeIniSettings. Both directions test keys with isValidKey, so the
 * writer emits no key the reader would reject. escapedValue and unescape have to stay inverses of
 * each other, and the quoting has to match what the parser trims.
 */
#include "platform/settings/IniSettingsFormat.h"

#include "core/Log.h"

#include <QIODevice>

namespace lumavue {

namespace {

bool isKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == '-' || c == '/' || c == '%';
}

// A slash at either end would leave an empty section or an empty name beside it. The trailing test
// also catches a line such as "=5" under [video], whose joined key is "video/".
bool isValidKey(const QByteArray &key)
{
    if (key.isEmpty() || key.size() > kMaxSettingsKeyBytes || key.startsWith('/') || key.endsWith('/'))
        return false;
    for (char c : key)
        if (!isKeyCharacter(c))
            return false;
    return true;
}

// One pass from left to right, so an escaped backslash is consumed as a pair: backslash,
// backslash, n gives a backslash and the letter n, not a line break. A lone backslash at the very
// end is kept.
QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (const char next = text[++i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        default: out += next; break; // \\, \" and anything else stand for themselves
        }
    }
    return out;
}

QByteArray escapedValue(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray body;
    body.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '\\': body += "\\\\"; break;
        case '"': body += "\\\""; break;
        case '\n': body += "\\n"; break;
        case '\r': body += "\\r"; break;
        case '\t': body += "\\t"; break;
        case '\0': body += "\\0"; break;
        default: body += c; break;
        }
    }
    // The parser trims blanks around a value, so outer spaces survive only inside quotes; tabs and
    // line breaks are escape sequences by now. A value with a quote in it is wrapped as well,
    // because the parser strips an outer pair and would otherwise take the value's own.
    const bool quote = body.isEmpty() || body.front() == ' ' || body.back() == ' ' || body.contains(';')
        || body.contains('#') || utf8.contains('"');
    return quote ? '"' + body + '"' : body;
}

void note(QStringList *problems, int lineNumber, const char *what)
{
    if (problems)
        problems->append(QStringLiteral("line %1: %2").arg(lineNumber).arg(QLatin1String(what)));
}

bool readFile(QIODevice &device, QSettings::SettingsMap &map)
{
    // One byte more than allowed tells that the file is larger.
    const QByteArray text = device.read(kMaxSettingsFileBytes + 1);
    QStringList problems;
    if (text.size() > kMaxSettingsFileBytes)
        problems.append(QStringLiteral("larger than %1 bytes; only the first %1 were read").arg(kMaxSettingsFileBytes));
    map = parseIniSettings(text.left(kMaxSettingsFileBytes), &problems);
    if (!problems.isEmpty()) {
        // At most 20 notes reach the log, so a badly damaged file cannot flood it: 25 problems
        // give 20 lines and a count of 5.
        for (const QString &p : problems.mid(0, 20))
            qCWarning(lcSettings, "Settings file: skipped %s", qUtf8Printable(p));
        if (problems.size() > 20)
            qCWarning(lcSettings, "Settings file: %lld more problems", static_cast<long long>(problems.size() - 20));
    }
    // A damaged file still yields what it holds; the next save rewrites it whole.
    return true;
}

bool writeFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray text = serializeIniSettings(map);
    return device.write(text) == text.size();
}

} // namespace

QSettings::SettingsMap parseIniSettings(const QByteArray &text, QStringList *problems)
{
    QSettings::SettingsMap map;
    QByteArray section;
    int lineNumber = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        ++lineNumber;
        const qsizetype length = end - pos;
        // Measured before the line is copied, so an overlong line costs no allocation; pos moves
        // past it and parsing resumes at the next line.
        if (length > kMaxSettingsLineBytes) {
            note(problems, lineNumber, "a line longer than the limit");
            pos = end + 1;
            continue;
        }
        const QByteArray line = text.mid(pos, length).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) {
                note(problems, lineNumber, "a malformed section header");
                // \x01 is not a key character, so this marker cannot equal a real section prefix.
                // Without it the keys that follow would land in the previous section.
                section = QByteArray("\x01"); // keys up to the next good header are dropped
                continue;
            }
            const QByteArray name = line.mid(1, line.size() - 2).trimmed();
            if (name.compare("General", Qt::CaseInsensitive) == 0 || name.isEmpty()) {
                section.clear();
            } else if (isValidKey(name)) {
                section = name + '/';
            } else {
                note(problems, lineNumber, "a section name with unusual characters");
                section = QByteArray("\x01");
            }
            continue;
        }
        if (section == "\x01")
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            note(problems, lineNumber, "a line without '='");
            continue;
        }
        const QByteArray key = section + line.left(equals).trimmed();
        if (!isValidKey(key)) {
            note(problems, lineNumber, "a key that is empty, too long or has unusual characters");
            continue;
        }
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.mid(1, value.size() - 2);
        // insert() replaces, so a key given twice keeps its last value. The stored variant is text
        // whatever type was saved: a bool comes back as "true" or "false".
        map.insert(QString::fromLatin1(key), QString::fromUtf8(unescape(value)));
    }
    return map;
}

QByteArray serializeIniSettings(const QSettings::SettingsMap &map)
{
    QByteArray general;
    QMap<QByteArray, QByteArray> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QByteArray key = it.key().toLatin1();
        if (!isValidKey(key)) {
            qCWarning(lcSettings, "Settings key \"%s\" cannot be written; left out", qUtf8Printable(it.key()));
            continue;
        }
        const QByteArray value = escapedValue(it.value().toString());
        // The first slash alone separates the section: "a/b/c" is written as "b/c" under [a], and
        // parsing joins the two again.
        const qsizetype slash = key.indexOf('/');
        if (slash < 0)
            general += key + '=' + value + '\n';
        else
            sections[key.left(slash)] += key.mid(slash + 1) + '=' + value + '\n';
    }
    QByteArray text;
    if (!general.isEmpty())
        text += "[General]\n" + general;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!text.isEmpty())
            text += '\n';
        text += '[' + it.key() + "]\n" + it.value();
    }
    return text;
}

QSettings::Format iniSettingsFormat()
{
    // A function-local static registers once, even when first calls run concurrently; registering
    // on each call would use up the limited number of custom formats QSettings accepts.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), readFile, writeFile);
    return format;
}

} // namespace lumavue
