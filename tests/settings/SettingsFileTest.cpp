/*
 * Tests the settings file format and the store built on it. The parser turns key=value lines into
 * a map of strings and collects a note for each line it rejects, and the serializer writes a map
 * that the parser reads back with the same text. The store adds the file handling: it saves
 * without leaving a temporary file behind and refuses a path that is not a regular file, yet goes
 * on working from memory.
 */
#include "platform/settings/IniSettingsFormat.h"
#include "platform/settings/QSettingsStore.h"
#include "settings/Preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumavue;

namespace {

// The file is flushed and closed when f goes out of scope, so a store opened afterwards sees the
// full text.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Values are text, whatever they look like: nothing is deserialised.
TEST(SettingsFile, ReadsPlainKeyValueLinesAsText)
{
    // The doubled backslashes put the escape sequences into the file as characters. The finished
    // line is about 51,000 bytes long and still has to be accepted as a value.
    QByteArray deep = "deep=@Variant(";
    for (int i = 0; i < 3000; ++i) // a list in a list, 3000 deep; Qt's reader recursed per level
        deep += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    deep += ")\n";
    const QByteArray text = "[General]\n"
                            "textSize=26\n"
                            "calibrations=\",0,0,0.000000,0,0;x,1,500,0.500000,31457920,20240131;\"\n"
                            "uniqueID = 0x0123000005e3f12a \n"
                            "huge=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                            "; a comment\n"
                            "no equals sign\n"
                            "bad key!=1\n"
                            "escaped=\"a\\\\b\\\"c\\nd\"\n"
                            + deep + "[Camera]\nexposure=3\n";
    QStringList problems;
    const QSettings::SettingsMap map = parseIniSettings(text, &problems);
    // Keys under [General] get no prefix, while those in another section get its name, as in
    // Camera/exposure below.
    EXPECT_EQ(map.value("textSize").toString(), "26");
    // The outer quotes are removed, and a semicolon inside them does not start a comment.
    EXPECT_EQ(map.value("calibrations").toString(), ",0,0,0.000000,0,0;x,1,500,0.500000,31457920,20240131;");
    EXPECT_EQ(map.value("uniqueID").toString(), "0x0123000005e3f12a");
    EXPECT_EQ(map.value("huge").typeId(), QMetaType::QString);
    EXPECT_TRUE(map.value("huge").toString().startsWith("@Variant("));
    EXPECT_EQ(map.value("deep").typeId(), QMetaType::QString) << "a long line of text, never a nested list";
    EXPECT_EQ(map.value("escaped").toString(), "a\\b\"c\nd");
    EXPECT_EQ(map.value("Camera/exposure").toString(), "3");
    EXPECT_FALSE(map.contains("bad key!"));
    // The two rejected lines are the one without an equals sign and the one with a bad key; the
    // comment line is not counted.
    EXPECT_EQ(problems.size(), 2) << qPrintable(problems.join(", "));
}

TEST(SettingsFile, BoundsLinesAndKeys)
{
    // The value alone is as long as a line may be, so "long=" takes the line over the limit. The
    // key further on is one byte too long.
    const QByteArray longValue(kMaxSettingsLineBytes, 'v');
    const QByteArray text = "a=1\nlong=" + longValue + "\n" + QByteArray(kMaxSettingsKeyBytes + 1, 'k')
        + "=1\n[" + "unterminated\nb=2\n[General]\nc=3\n";
    QStringList problems;
    const QSettings::SettingsMap map = parseIniSettings(text, &problems);
    // After the broken section header, b=2 is skipped too, because its section is unknown; reading
    // resumes at [General]. The skipped key adds no problem of its own, which leaves three: the
    // line, the key and the header.
    EXPECT_EQ(map.keys(), (QStringList{"a", "c"}));
    EXPECT_EQ(problems.size(), 3) << qPrintable(problems.join(", "));
}

TEST(SettingsFile, WritesWhatItReadsBack)
{
    QSettings::SettingsMap map;
    map.insert("textSize", 26);
    map.insert("uniqueID", QString());
    map.insert("calibrations", ",0,0,0.000000,0,0;");
    // Blanks at both ends, quotes, a backslash, a line break and a character outside ASCII would
    // each be lost or misread without quoting and escaping.
    map.insert("name", QString::fromUtf8(" 10x \"obj\" \\ μm\n#1 "));
    map.insert("Camera/exposure", "3");
    const QByteArray text = serializeIniSettings(map);
    EXPECT_TRUE(text.startsWith("[General]\n"));
    EXPECT_TRUE(text.contains("\n[Camera]\nexposure=3\n"));
    const QSettings::SettingsMap back = parseIniSettings(text);
    ASSERT_EQ(back.size(), map.size());
    // Compared as text, since the number 26 comes back as a string.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        EXPECT_EQ(back.value(it.key()).toString(), it.value().toString()) << qPrintable(it.key());
}

TEST(SettingsFile, StoreSavesThroughATemporaryFileAndReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Lumavue.conf");
    writeFile(path, "[General]\ntextSize=40\nlanguage=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\n");
    {
        // The inner scope destroys the store before the file is read. The language entry is
        // ordinary text and no number, so it reads as 0.
        QSettingsStore store(path);
        EXPECT_EQ(store.integerForKey("textSize"), 40);
        EXPECT_EQ(store.integerForKey("language"), 0);
        store.setInteger("textSize", 30);
        EXPECT_TRUE(store.synchronize()) << qPrintable(store.lastError());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_TRUE(saved.contains("textSize=30\n")) << saved.constData();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Lumavue.conf"}) << "no temporary file left";
}

// A pipe would hang the start; a device node would be replaced by the save.
TEST(SettingsFile, StoreRefusesAPathThatIsNotARegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.conf");
    // Opening a pipe for reading normally blocks until something opens it for writing, so the
    // store has to look at the file type first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.conf");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = dir.filePath("null.conf");
    // The link itself is harmless to look at; its target, a device, is what makes the store refuse
    // it.
    ASSERT_TRUE(QFile::link("/dev/null", link));
    for (const QString &path : {fifo, folder, link}) {
        SCOPED_TRACE(path.toStdString());
        QSettingsStore store(path);
        // The refusal is known right after construction, before anything is read or set.
        EXPECT_TRUE(store.lastError().contains("not a regular file"));
        Preferences::registerDefaults(store);
        Preferences p(store);
        EXPECT_EQ(p.textSize, 26);
        store.setInteger("textSize", 30);
        EXPECT_EQ(store.integerForKey("textSize"), 30) << "kept in memory for the run";
        // Saving has to report failure here and leave the path as it is; the checks after the loop
        // confirm that the pipe has not become a regular file and the link still points to the
        // device.
        EXPECT_FALSE(store.synchronize());
    }
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), "/dev/null");
}
