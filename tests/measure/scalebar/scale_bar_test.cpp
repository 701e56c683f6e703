#include "measure/ScaleBar.h"
#include "measure/qt/ScaleBarPainter.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumavue;

TEST(ScaleBar, RoundLengthClosestToTheTarget)
{
    struct Case {
        float ppu;
        double target;
        int32_t pixels;
        const char *label; // with unit "mm"
    } cases[] = {
        {600.0f, 100.0, 120, "0.2mm"},   // 60 px against 120 px: 120 is closer
        {1000.0f, 100.0, 100, "0.1mm"},  // exact
        {2000.0f, 100.0, 100, "0.05mm"}, // exact
        {250.0f, 100.0, 125, "0.5mm"},   // the virtual microscope at 640 x 480
        {750.0f, 300.0, 375, "0.5mm"},   // ... at 1920 x 1080, target scaled to the width
        {500.0f, 150.0, 100, "0.2mm"},   // 100 and 250 px: 50 away and 100 away
        {1.0f, 100.0, 100, "100mm"},     // coarse calibrations
        {0.5f, 200.0, 250, "500\u03bcm"}, // a coarse micrometre calibration still gets a useful bar
        {1.0e-4f, 100.0, 5, "50000mm"},  // the largest candidate
        {2.0e6f, 100.0, 200, "0.0001mm"}, // fine ones at the smallest
        {666.66f, 100.0, 133, "0.2mm"},  // 66.7 vs 133.3: the longer is 33.3 away, so it wins
    };
    for (const Case &c : cases) {
        const RoundDivision d = chooseRoundDivision(c.ppu, c.target);
        EXPECT_EQ(d.pixels, c.pixels) << c.ppu;
        const std::string unit = std::string(c.label).find("\u03bcm") != std::string::npos ? "\u03bcm" : "mm";
        EXPECT_EQ(formatRoundLength(d.length, unit), c.label) << c.ppu;
    }
    EXPECT_EQ(formatRoundLength(50.0f, "\u03bcm"), "50\u03bcm");
    EXPECT_EQ(chooseRoundDivision(-1.0f, 100.0).pixels, 0);
    EXPECT_EQ(chooseRoundDivision(0.0f, 100.0).pixels, 0);
}

TEST(ScaleBar, LayoutSitsInTheChosenCornerWithinTheMargins)
{
    auto width = [](double font, const std::string &label) { return font * 0.6 * double(label.size()); };
    for (ScaleBarCorner corner : {ScaleBarCorner::BottomRight, ScaleBarCorner::BottomLeft, ScaleBarCorner::TopRight,
                                  ScaleBarCorner::TopLeft}) {
        const ScaleBarLayout l = layoutScaleBar(1920, 1080, 750.0f, "mm", corner, width);
        ASSERT_TRUE(l.valid);
        EXPECT_EQ(l.label, "0.5mm");
        EXPECT_EQ(l.bar.width, 375.0);
        // Inside the picture, bar and label inside the backing.
        EXPECT_GE(l.backing.x, 0.0);
        EXPECT_GE(l.backing.y, 0.0);
        EXPECT_LE(l.backing.x + l.backing.width, 1920.0);
        EXPECT_LE(l.backing.y + l.backing.height, 1080.0);
        EXPECT_GE(l.bar.x, l.backing.x);
        EXPECT_LE(l.bar.x + l.bar.width, l.backing.x + l.backing.width);
        EXPECT_LE(l.labelBox.y + l.labelBox.height, l.bar.y);
        const bool right = corner == ScaleBarCorner::BottomRight || corner == ScaleBarCorner::TopRight;
        const bool bottom = corner == ScaleBarCorner::BottomRight || corner == ScaleBarCorner::BottomLeft;
        EXPECT_EQ(l.backing.x > 960.0, right);
        EXPECT_EQ(l.backing.y > 540.0, bottom);
    }
    // Uncalibrated, or a picture too small for any bar: none.
    EXPECT_FALSE(layoutScaleBar(1920, 1080, -1.0f, "mm", ScaleBarCorner::BottomRight, width).valid);
    EXPECT_FALSE(layoutScaleBar(40, 30, 250.0f, "mm", ScaleBarCorner::BottomRight, width).valid);
    // A long label widens the backing, never the bar.
    const ScaleBarLayout wide = layoutScaleBar(
        640, 480, 250.0f, "mm", ScaleBarCorner::BottomRight, [](double, const std::string &) { return 300.0; });
    ASSERT_TRUE(wide.valid);
    EXPECT_EQ(wide.bar.width, 125.0);
    EXPECT_GE(wide.backing.width, 300.0);
}

TEST(ScaleBar, BurnsAContrastingBarIntoThePhotoOnly)
{
    int argc = 1;
    char name[] = "scale_bar_test";
    char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    for (const QColor &specimen : {QColor(235, 235, 230), QColor(20, 25, 30)}) {
        QImage photo(1280, 720, QImage::Format_RGB32);
        photo.fill(specimen);
        const QImage before = photo;
        const ScaleBarLayout l = burnScaleBar(photo, 500.0f, QStringLiteral("mm"), ScaleBarCorner::BottomRight);
        ASSERT_TRUE(l.valid);
        EXPECT_EQ(l.label, "0.5mm"); // 250 px against a target of 200 at 1280 wide
        // The bar's middle row is the ink colour: white on a bright picture, black on a dark one.
        const QRgb ink = photo.pixel(int(l.bar.x + l.bar.width / 2), int(l.bar.y + l.bar.height / 2));
        const bool bright = specimen.lightness() > 128;
        EXPECT_EQ(ink, bright ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        // The backing darkens a bright picture and lightens a dark one.
        const QRgb back = photo.pixel(int(l.backing.x + 1), int(l.backing.y + 1));
        if (bright)
            EXPECT_LT(qGray(back), qGray(specimen.rgb()) - 60);
        else
            EXPECT_GT(qGray(back), qGray(specimen.rgb()) + 60);
        // The label left ink; nothing changed outside the backing.
        int labelInk = 0;
        for (int y = int(l.labelBox.y); y < int(l.labelBox.y + l.labelBox.height); ++y)
            for (int x = int(l.labelBox.x); x < int(l.labelBox.x + l.labelBox.width); ++x)
                labelInk += photo.pixel(x, y) != back ? 1 : 0;
        EXPECT_GT(labelInk, 20);
        const QRect box = QRectF(l.backing.x, l.backing.y, l.backing.width, l.backing.height).toAlignedRect();
        for (int y = 0; y < photo.height(); y += 7)
            for (int x = 0; x < photo.width(); x += 7)
                if (!box.contains(x, y)) {
                    ASSERT_EQ(photo.pixel(x, y), before.pixel(x, y)) << x << "," << y;
                }
    }

    QImage uncalibrated(640, 480, QImage::Format_RGB32);
    uncalibrated.fill(Qt::gray);
    const QImage same = uncalibrated;
    EXPECT_FALSE(burnScaleBar(uncalibrated, -1.0f, QStringLiteral("mm"), ScaleBarCorner::BottomRight).valid);
    EXPECT_EQ(uncalibrated, same);
}
