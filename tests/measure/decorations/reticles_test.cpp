#include "measure/Reticles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace lumavue {
namespace {

ReticleInput input(int32_t type, int32_t w, int32_t h, float ppu = -1.0f)
{
    ReticleInput in;
    in.type = type;
    in.width = w;
    in.height = h;
    in.pixelsPerUnit = ppu;
    in.division = calcGridPixelsAndLen(ppu);
    return in;
}

bool isHorizontal(const Segment& s) { return s.from.y == s.to.y; }

// Rows of the full-width lines and columns of the full-height lines, axes excluded.
std::set<int> fullRows(const ReticleGeometry& g, int w, int cy)
{
    std::set<int> rows;
    for (const Segment& s : g.segments)
        if (isHorizontal(s) && s.from.x == 0 && s.to.x == w && s.from.y != cy)
            rows.insert(int(s.from.y));
    return rows;
}
std::set<int> fullColumns(const ReticleGeometry& g, int h, int cx)
{
    std::set<int> cols;
    for (const Segment& s : g.segments)
        if (!isHorizontal(s) && s.from.y == 0 && s.to.y == h && s.from.x != cx)
            cols.insert(int(s.from.x));
    return cols;
}

TEST(ReticleDivision, RoundLengthClosestToHundredPixels)
{
    struct Case {
        float ppu;
        int32_t pixels;
        float length;
    };
    const Case cases[] = {
        {600.0f, 120, 0.2f},   // 60 px (0.1) against 120 px (0.2): 120 is closer
        {1000.0f, 100, 0.1f},  // exact
        {2000.0f, 100, 0.05f}, // exact
        {500.0f, 100, 0.2f},   // the virtual microscope at 1280 x 720
        {150.0f, 75, 0.5f},    // 75 px (0.5) against 150 px (1): 75 is closer
        {-1.0f, 0, 0.0f},      // uncalibrated
        {0.0f, 0, 0.0f},
        {0.001f, 0, 50.0f},    // 50 units give 0.05 px: the division rounds to nothing
    };
    for (const Case& c : cases) {
        const GridDivision d = calcGridPixelsAndLen(c.ppu);
        EXPECT_EQ(d.scalePixels, c.pixels) << c.ppu;
        EXPECT_FLOAT_EQ(d.scaleLen, c.length) << c.ppu;
    }
}

TEST(Reticles, UncalibratedCrosshairTicksEveryTenPixels)
{
    const ReticleGeometry g = reticleGeometry(input(ReticleCrosshair, 640, 480));
    ASSERT_GE(g.segments.size(), 2u);
    EXPECT_EQ(g.segments[0], (Segment{{320, 0}, {320, 480}}));
    EXPECT_EQ(g.segments[1], (Segment{{0, 240}, {640, 240}}));
    // 23 ticks each way vertically (i < 24), 31 each way horizontally (i < 32).
    EXPECT_EQ(g.segments.size(), 2u + 2 * 23 + 2 * 31);
    std::vector<Segment> vertical, horizontal;
    for (size_t k = 2; k < g.segments.size(); ++k)
        (isHorizontal(g.segments[k]) ? vertical : horizontal).push_back(g.segments[k]);
    // Ticks on the vertical axis lie left of it; every fifth is 10 pixels long.
    EXPECT_EQ(vertical.front(), (Segment{{316, 230}, {320, 230}}));
    EXPECT_EQ(vertical[9], (Segment{{310, 290}, {320, 290}}));
    EXPECT_EQ(vertical.back(), (Segment{{316, 470}, {320, 470}}));
    // Ticks on the horizontal axis stand above it.
    EXPECT_EQ(horizontal.front(), (Segment{{310, 236}, {310, 240}}));
    EXPECT_EQ(horizontal.back(), (Segment{{630, 236}, {630, 240}}));
    EXPECT_TRUE(g.circles.empty());
    EXPECT_TRUE(g.label.empty());
}

TEST(Reticles, UncalibratedGridAndRings)
{
    const ReticleGeometry grid = reticleGeometry(input(ReticleGrid, 640, 480));
    // Grid lines every 100 pixels from the centre.
    EXPECT_EQ(fullRows(grid, 640, 240), (std::set<int>{40, 140, 340, 440}));
    EXPECT_EQ(fullColumns(grid, 480, 320), (std::set<int>{20, 120, 220, 420, 520, 620}));
    // The grid lines replace the ticks; the concentric pattern drops them instead.
    EXPECT_EQ(grid.segments.size(), 2u + 2 * 23 + 2 * 31);
    const ReticleGeometry rings = reticleGeometry(input(ReticleConcentric, 640, 480));
    EXPECT_EQ(rings.segments.size(), 2u + 2 * 21 + 2 * 28);
    std::vector<int> radii;
    for (const CircleOutline& c : rings.circles) {
        EXPECT_EQ(c.centre, (Point2D{320, 240}));
        radii.push_back(int(c.centre.x - c.rim.x));
    }
    EXPECT_EQ(radii, (std::vector<int>{100, 200, 300})); // 400 would pass the left edge
}

TEST(Reticles, NarrowOrLowPictureHasNoTicksAlongThatAxis)
{
    EXPECT_EQ(reticleGeometry(input(ReticleCrosshair, 39, 39)).segments.size(), 2u);
    const ReticleGeometry low = reticleGeometry(input(ReticleCrosshair, 640, 30));
    EXPECT_EQ(low.segments.size(), 2u + 2 * 31);
}

TEST(Reticles, CalibratedGridOnVga)
{
    ReticleInput in = input(ReticleGrid, 640, 480, 1000.0f); // s = 100, 0.1 mm
    const ReticleGeometry g = reticleGeometry(in);
    EXPECT_EQ(fullRows(g, 640, 240), (std::set<int>{40, 140, 340, 440}));
    EXPECT_EQ(fullColumns(g, 480, 320), (std::set<int>{20, 120, 220, 420, 520, 620}));
    EXPECT_EQ(g.label, "0.1mm");
    // Minor ticks right of the vertical axis and above the horizontal one, the middle one longer.
    const auto has = [&](Segment s) { return std::find(g.segments.begin(), g.segments.end(), s) != g.segments.end(); };
    EXPECT_TRUE(has({{320, 150}, {328, 150}}));
    EXPECT_TRUE(has({{320, 190}, {334, 190}}));
    EXPECT_TRUE(has({{370, 240}, {370, 226}}));
    EXPECT_TRUE(has({{270, 240}, {270, 226}}));
}

TEST(Reticles, CalibratedCrosshairAndRingsWithLabel)
{
    ReticleInput in = input(ReticleCrosshair, 1280, 720, 600.0f); // s = 120, 0.2 mm
    in.unit = "mm";
    const ReticleGeometry cross = reticleGeometry(in);
    EXPECT_EQ(cross.label, "0.2mm");
    const auto has = [&](const ReticleGeometry& g, Segment s) {
        return std::find(g.segments.begin(), g.segments.end(), s) != g.segments.end();
    };
    EXPECT_TRUE(has(cross, {{640, 240}, {660, 240}}));  // major tick above the centre
    EXPECT_TRUE(has(cross, {{760, 360}, {760, 340}}));  // major tick right of the centre
    EXPECT_TRUE(has(cross, {{652, 360}, {652, 352}}));  // o(1) = 12
    EXPECT_TRUE(cross.circles.empty());

    in.type = ReticleConcentric;
    in.pixelsPerUnit = 2000.0f;
    in.division = calcGridPixelsAndLen(2000.0f);
    in.unit = "μm";
    const ReticleGeometry rings = reticleGeometry(in);
    EXPECT_EQ(rings.label, "0.05μm");
    EXPECT_EQ(rings.circles.size(), 6u); // radii 100 ... 600 on a 640-pixel half width
    EXPECT_EQ(rings.circles.back().rim, (Point2D{40, 360}));
}

TEST(Reticles, DivisionOfZeroPixelsShowsOnlyTheAxes)
{
    for (int32_t type : {ReticleCrosshair, ReticleGrid, ReticleConcentric}) {
        const ReticleGeometry g = reticleGeometry(input(type, 1280, 720, 0.001f));
        EXPECT_EQ(g.segments.size(), 2u);
        EXPECT_TRUE(g.circles.empty());
        EXPECT_TRUE(g.label.empty());
    }
    // Calibrated with 0 pixels per unit: the axes alone as well.
    EXPECT_EQ(reticleGeometry(input(ReticleGrid, 640, 480, 0.0f)).segments.size(), 2u);
    EXPECT_TRUE(reticleGeometry(input(ReticleNone, 640, 480)).segments.empty());
}

} // namespace
} // namespace lumavue
