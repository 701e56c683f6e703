/*
 * Checks the naming of saved files: time-stamped names, the still that belongs to a movie, and the
 * rules for a name typed by the user. Times and the test for taken names are passed in, so neither
 * the clock nor the disk affects the results.
 */
#include "app/FileNames.h"

#include <gtest/gtest.h>

#include <set>

using namespace lumavue;

TEST(FileNames, TimeStampedNames)
{
    // Single-digit parts show the zero padding: 9:05:07 and 4 ms become 090507_004.
    const QDateTime t(QDate(2025, 2, 3), QTime(9, 5, 7, 4));
    EXPECT_EQ(makeNewFileName("png", t), QStringLiteral("20250203_090507_004.png"));
    EXPECT_EQ(makeNewFileName("jpg", QDateTime(QDate(2024, 1, 31), QTime(14, 25, 3, 42))),
              QStringLiteral("20240131_142503_042.jpg"));
    EXPECT_EQ(makeNewFileName("mp4", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))),
              QStringLiteral("20241231_235959_999.mp4"));

    // Files within the same millisecond get a suffix before the extension.
    std::set<QString> taken;
    // Each name is added to the set after it is made, so the same time gives the plain name first,
    // then _1, then _2.
    auto isTaken = [&](const QString &n) { return taken.count(n) > 0; };
    for (const char *expected : {"20250203_090507_004.png", "20250203_090507_004_1.png", "20250203_090507_004_2.png"}) {
        const QString name = makeNewFileName("png", t, isTaken);
        EXPECT_EQ(name, QString::fromLatin1(expected));
        taken.insert(name);
    }
}

TEST(FileNames, MovieStill)
{
    EXPECT_EQ(movieStillName("20250203_090507_004.mp4"), QStringLiteral("20250203_090507_004.png"));
    EXPECT_EQ(movieStillName("solder joint.mp4"), QStringLiteral("solder joint.png"));
    EXPECT_TRUE(isMovieName("a.mp4"));
    EXPECT_FALSE(isMovieName("a.png"));
}

TEST(FileNames, RenameRules)
{
    // The old extension is always kept. Typing it again, in either case, does not double it, so "
    // board.JPG " becomes board.jpg, while a different one counts as part of the name: board.png
    // becomes board.png.jpg. Path separators, a leading dot and blank names are refused.
    const struct {
        const char *oldName, *typed;
        bool ok;
        const char *result;
    } cases[] = {
        {"20250203_090507_004.jpg", "solder joint", true, "solder joint.jpg"},
        {"20250203_090507_004.jpg", "solder joint.jpg", true, "solder joint.jpg"},
        {"20250203_090507_004.jpg", "  board.JPG ", true, "board.jpg"},
        {"20250203_090507_004.jpg", "board.png", true, "board.png.jpg"},
        {"20250203_090507_004.mp4", "reflow", true, "reflow.mp4"},
        {"20250203_090507_004.jpg", "../outside", false, ""},
        {"20250203_090507_004.jpg", "sub/dir.jpg", false, ""},
        {"20250203_090507_004.jpg", "back\\slash", false, ""},
        {"20250203_090507_004.jpg", ".hidden", false, ""},
        {"20250203_090507_004.jpg", "   ", false, ""},
    };
    for (const auto &c : cases) {
        const RenameCheck check = checkNewFileName(QString::fromUtf8(c.oldName), QString::fromUtf8(c.typed));
        EXPECT_EQ(check.ok, c.ok) << c.typed;
        // A refusal must carry some error text, but its wording is left open.
        if (c.ok)
            EXPECT_EQ(check.name, QString::fromUtf8(c.result)) << c.typed;
        else
            EXPECT_FALSE(check.error.isEmpty()) << c.typed;
    }
}
