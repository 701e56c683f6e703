#include "measure/TextPlacement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lumavue {
namespace {

constexpr int kW = TextRasteriser::kBitmapWidth;
constexpr int kH = TextRasteriser::kBitmapHeight;

// A bitmap of exactly the rasteriser's size, so a scan past its edge is caught by ASan.
struct Bitmap {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(size_t(kW) * kH * 4, 0);
    void set(int row, int column, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
    {
        std::uint8_t* p = &bytes[(size_t(row) * kW + size_t(column)) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    TextBitmapView view() const { return {bytes.data(), kW, kH, kW * 4}; }
};

TEST(TextScan, DropsBlackKeepsDarkEdgesInRowOrder)
{
    Bitmap bmp;
    bmp.set(10, 5, 0, 0, 0, 255);     // opaque black background: dropped
    bmp.set(10, 6, 0, 0, 0, 0);       // untouched: dropped
    bmp.set(10, 7, 0, 0, 1, 255);     // dark edge pixel: kept
    bmp.set(3, 9, 255, 128, 64, 255); // earlier row comes first even though its column is later
    bmp.set(255, 0, 10, 20, 30, 40);
    const ClipSpace clip{640, 480};
    MyDataArray<PointVertex> points;
    scanTextBitmap(bmp.view(), points, clip, {100, 300}, 10.0);

    ASSERT_EQ(points.count, 3);
    EXPECT_EQ(points[0].position, clip.map(109, 300 + 3 - 256));
    EXPECT_EQ(points[0].color, (Color4{255 / 256.0f, 128 / 256.0f, 64 / 256.0f, 255 / 256.0f}));
    EXPECT_EQ(points[1].position, clip.map(107, 300 + 10 - 256));
    EXPECT_EQ(points[2].position, clip.map(100, 299)); // bottom row lands on row p.y - 1
    EXPECT_EQ(points[2].color, (Color4{10 / 256.0f, 20 / 256.0f, 30 / 256.0f, 40 / 256.0f}));
}

TEST(TextScan, ColumnRangeFollowsInkWidthAndStaysInsideTheBitmap)
{
    Bitmap bmp;
    bmp.set(0, 29, 255, 255, 255, 255); // last column scanned for ink width 10.9
    bmp.set(0, 30, 255, 255, 255, 255); // one beyond
    bmp.set(1, kW - 1, 255, 255, 255, 255);
    const ClipSpace clip{4000, 480};
    struct Case {
        double inkWidth;
        int32_t vertices;
    };
    for (const Case& c : {Case{10.9, 1}, Case{11.0, 2}, Case{-50.0, 0}, Case{1e9, 3}, Case{1e300, 3}}) {
        SCOPED_TRACE(c.inkWidth);
        MyDataArray<PointVertex> points;
        scanTextBitmap(bmp.view(), points, clip, {0, 0}, c.inkWidth);
        EXPECT_EQ(points.count, c.vertices);
    }
}

TEST(TextPlacementRules, OneLine)
{
    struct Case {
        const char* name;
        Point2D anchor;
        bool up;
        Point2D origin;
    };
    const TextSize ink{50, 20};
    const std::vector<Case> cases = {
        {"below right", {100, 100}, false, {102, 128}},
        {"near the right edge: left of the anchor", {630, 100}, false, {576, 128}},
        {"right edge just fits", {588, 100}, false, {590, 128}},
        {"near the bottom edge: above the anchor", {100, 460}, false, {102, 462}},
        {"bottom edge just fits", {100, 448}, false, {102, 476}},
        {"up with room above", {100, 100}, true, {102, 102}},
        {"up at the top", {100, 20}, true, {102, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textLineOrigin(c.anchor, ink, 640, 480, c.up), c.origin);
    }
}

TEST(TextPlacementRules, Blocks)
{
    const std::array<TextSize, 3> inks{TextSize{80, 20}, TextSize{120, 18}, TextSize{60, 16}};
    // Below right: lines stacked 4 pixels apart under the anchor, all starting at x + 2.
    auto o = textBlockOrigins({100, 100}, inks, false, 640, 480, false);
    EXPECT_EQ(o[0], (Point2D{102, 128}));
    EXPECT_EQ(o[1], (Point2D{102, 152}));
    EXPECT_EQ(o[2], (Point2D{102, 174}));

    // Near the right edge the block flips left and each line is right-aligned at x - 4.
    o = textBlockOrigins({630, 100}, inks, false, 640, 480, false);
    EXPECT_EQ(o[0], (Point2D{506 + 120 - 80, 128}));
    EXPECT_EQ(o[1], (Point2D{506, 152}));
    EXPECT_EQ(o[2], (Point2D{506 + 120 - 60, 174}));
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(o[k].x + inks[k].width, 626.0);

    // Near the bottom the block goes above: total = 20 + 18 + 16 + 12 = 66.
    o = textBlockOrigins({100, 450}, inks, false, 640, 480, false);
    EXPECT_EQ(o[0].y, 450 - 66 + 20 + 4);

    // A two-line block counts the third line's height and gap out again (total 48).
    const std::array<TextSize, 3> two{TextSize{80, 20}, TextSize{120, 18}, TextSize{0, 0}};
    EXPECT_EQ(textBlockOrigins({100, 424}, two, true, 640, 480, false)[0].y, 424 + 28);
    EXPECT_EQ(textBlockOrigins({100, 425}, two, true, 640, 480, false)[0].y, 425 - 48 + 24);
}

// Ink sizes from a table; draws one lit pixel at the glyph origin (memory row 250, column 2).
class ScriptedRasteriser final : public TextRasteriser {
public:
    std::map<std::string, TextSize> sizes;
    std::vector<std::string> drawn;
    Bitmap bmp;

    TextSize inkSize(const std::string& text) override { return sizes[text]; }
    TextBitmapView drawLine(const std::string& text, const Color4& colour) override
    {
        drawn.push_back(text);
        bmp = Bitmap();
        bmp.set(kH - kBaselineY - 1, kOriginX, std::uint8_t(colour[0] * 255),
                std::uint8_t(colour[1] * 255), std::uint8_t(colour[2] * 255), 255);
        return bmp.view();
    }
};

TEST(TextPlacementRules, RasterisesEachLineAtItsOrigin)
{
    ScriptedRasteriser raster;
    raster.sizes = {{"R:3.000mm", {80, 20}}, {"C:18.850mm", {120, 18}}, {"", {0, 0}}};
    TextPlacement placement(raster);
    const ClipSpace clip{640, 480};
    MyDataArray<PointVertex> points;
    placement.add3TextToPointVector(points, clip, "R:3.000mm", "C:18.850mm", "", {630, 100}, false,
                                    {1, 0, 0, 1});
    EXPECT_EQ(raster.drawn, (std::vector<std::string>{"R:3.000mm", "C:18.850mm"}));
    ASSERT_EQ(points.count, 2);
    // Lit pixel = origin + (2, -6): the glyph origin sits 2 right of and 6 above the origin.
    EXPECT_EQ(points[0].position, clip.map(546 + 2, 128 - 6));
    EXPECT_EQ(points[1].position, clip.map(506 + 2, 152 - 6));
    EXPECT_EQ(points[0].color[0], 255 / 256.0f);

    raster.sizes["X2"] = {20, 14};
    placement.addTextToPointVector(points, clip, "X2", {8, 8}, false, {0, 0, 1, 1});
    ASSERT_EQ(points.count, 3);
    EXPECT_EQ(points[2].position, clip.map(10 + 2, 30 - 6));
}

TEST(TextPlacementRules, EachLineIsRasterisedOncePerFontAndTintedPerColour)
{
    ScriptedRasteriser raster;
    raster.sizes = {{"0.2mm", {40, 12}}};
    TextPlacement placement(raster);
    const ClipSpace clip{640, 480};
    MyDataArray<PointVertex> points;
    placement.addTextToPointVector(points, clip, "0.2mm", {10, 10}, false, {1, 0, 0, 1});
    placement.addTextToPointVector(points, clip, "0.2mm", {10, 10}, false, {0, 0.5f, 1, 1});
    EXPECT_EQ(raster.drawn.size(), 1u) << "a colour change reuses the drawn line";
    ASSERT_EQ(points.count, 2);
    EXPECT_EQ(points[0].position, points[1].position);
    EXPECT_EQ(points[1].color[0], 0.0f);
    EXPECT_EQ(points[1].color[1], 128 / 256.0f);
    EXPECT_EQ(points[1].color[2], 255 / 256.0f);
    // A colour that scales to black lights nothing, like black text on the black background.
    placement.addTextToPointVector(points, clip, "0.2mm", {10, 10}, false, {0, 0, 0, 1});
    EXPECT_EQ(points.count, 2);
}

TEST(TextPlacementRules, EmptyTextIsMeasuredAsTheSample)
{
    ScriptedRasteriser raster;
    raster.sizes = {{std::string(kEmptyTextSample), {77, 25}}, {"", {0, 0}}, {"ab", {15, 11}}};
    TextPlacement placement(raster);
    EXPECT_EQ(placement.getTextSize("").width, 85);
    EXPECT_EQ(placement.getTextSize("").height, 33);
    EXPECT_EQ(placement.getTextSize("ab").width, 23);
}

} // namespace
} // namespace lumavue
