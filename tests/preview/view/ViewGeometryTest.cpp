/*
 * Checks the arithmetic that places a zoomed picture in its container, using plain numbers and no
 * window. A picture size and a zoom step give the bitmap size; on each axis a bitmap smaller than
 * the container is centred through the frame origin, while a larger one starts at 0 and is panned
 * through the view location. Resizing and panning then work on that state, so zoomTo has to come
 * after the frame size is known. The point conversions combine factor, origin and pan.
 */
#include "preview/ViewGeometry.h"

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

// Gives the geometry its picture size first, since zoomTo returns false without one.
ViewGeometry withPicture(int w, int h)
{
    ViewGeometry g;
    g.frameSizeDidChange(w, h);
    return g;
}

} // namespace

TEST(ViewGeometry, MapRatioTable)
{
    // Steps 0 to 5 have a factor; a step outside that range falls back to 1.0.
    const struct { int step; float factor; } cases[] = {
        {0, 0.5f}, {1, 0.75f}, {2, 1.0f}, {3, 1.25f}, {4, 1.5f}, {5, 2.0f}, {-1, 1.0f}, {6, 1.0f},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ViewGeometry::mapRatio(c.step), c.factor) << "step " << c.step;
}

TEST(ViewGeometry, ZoomToLaysOutFrameAndPan)
{
    // On an axis where the bitmap is larger, the pan is half the excess, cut to a whole number:
    // (1280 - 1000.5) / 2 = 139.75 gives 139. Where it is smaller, the origin is half the gap and
    // keeps its fraction: 641 * 0.5 = 320.5 rounds to 321, and (2000 - 321) / 2 = 839.5. Both can
    // occur in one picture, as in the 75 % case.
    const struct {
        const char *name;
        int texW, texH;
        GeoSize container;
        int step;
        int ratio, bitmapW, bitmapH;
        GeoPoint frameOrigin, location;
    } cases[] = {
        {"larger than container: middle shown", 1280, 960, {1000, 700}, 2, 2, 1280, 960, {0, 0}, {140, 130}},
        {"fractional container truncates", 1280, 960, {1000.5, 700}, 2, 2, 1280, 960, {0, 0}, {139, 130}},
        {"75 % fits one axis", 1280, 960, {1000, 700}, 1, 1, 960, 720, {20, 0}, {0, 10}},
        {"step 5 centred", 640, 480, {2000, 1500}, 5, 5, 1280, 960, {360, 270}, {0, 0}},
        {"step 9 selects 1:1", 640, 480, {2000, 1500}, 9, 2, 640, 480, {680, 510}, {0, 0}},
        {"step -1 selects 1:1", 640, 480, {2000, 1500}, -1, 2, 640, 480, {680, 510}, {0, 0}},
        {"odd size rounds half away", 641, 481, {2000, 1500}, 0, 0, 321, 241, {839.5, 629.5}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ViewGeometry g = withPicture(c.texW, c.texH);
        ASSERT_TRUE(g.zoomTo(c.step, c.container));
        EXPECT_EQ(g.ratio(), c.ratio);
        EXPECT_EQ(g.bitmapWidth(), c.bitmapW);
        EXPECT_EQ(g.bitmapHeight(), c.bitmapH);
        EXPECT_EQ(g.frame(), (GeoRect{c.frameOrigin.x, c.frameOrigin.y, double(c.bitmapW), double(c.bitmapH)}));
        EXPECT_EQ(g.viewLocation(), c.location);
        // Right after a zoom the second location equals the first, and the bounds start at the pan
        // rather than at 0.
        EXPECT_EQ(g.viewLocation0(), c.location);
        EXPECT_EQ(g.bounds(), (GeoRect{c.location.x, c.location.y, double(c.bitmapW), double(c.bitmapH)}));
    }
}

TEST(ViewGeometry, ZoomBeforeFirstFrameOnlyStoresTheStep)
{
    ViewGeometry g;
    // The false return means nothing was laid out, yet the step is kept. The bitmap size stays at
    // its initial 100 here, but is 0 after reset.
    EXPECT_FALSE(g.zoomTo(4, {1000, 700}));
    EXPECT_EQ(g.ratio(), 4);
    EXPECT_EQ(g.bitmapWidth(), 100);
    EXPECT_EQ(g.frame(), (GeoRect{0, 0, 100, 100}));

    g.reset(); // stopPreview: idle again
    EXPECT_FALSE(g.zoomTo(1, {1000, 700}));
    EXPECT_EQ(g.ratio(), 1);
    EXPECT_EQ(g.bitmapWidth(), 0);
}

TEST(ViewGeometry, StartingStepThresholds)
{
    // m is the smaller of the two container-to-bitmap ratios. For 1000 x 700 these are 0.781 and
    // 0.729, so the height decides. Both thresholds are inclusive: 1088 / 1280 is 0.85 and gives
    // step 2, while one pixel less gives step 1.
    const struct { GeoSize container; int bitmapW, bitmapH; int step; } cases[] = {
        {{1000, 700}, 1280, 960, 1},   // m = 0.729
        {{1088, 900}, 1280, 960, 2},   // m = 0.85 exactly: 100 %
        {{1087, 900}, 1280, 960, 1},
        {{768, 900}, 1280, 960, 1},    // m = 0.6 exactly: 75 %
        {{767, 900}, 1280, 960, 0},
        {{4000, 4000}, 640, 480, 2},   // never starts enlarged
        {{0, 0}, 640, 480, 0},         // no container
    };
    for (const auto &c : cases)
        EXPECT_EQ(ViewGeometry::startingStep(c.container, c.bitmapW, c.bitmapH), c.step)
            << c.container.width << "x" << c.container.height;
}

TEST(ViewGeometry, OffsetLocationClampsToPanLimits)
{
    ViewGeometry g = withPicture(1280, 960);
    g.zoomTo(2, {1000, 700});
    // The pan runs from 0 to bitmap minus container, here 1280 - 1000 = 280 and 960 - 700 = 260.
    // So -50 becomes 0 and 5000 becomes 260, and the bounds move along.
    g.offsetLocationTo(-50, 5000, {1000, 700});
    EXPECT_EQ(g.viewLocation(), (GeoPoint{0, 260}));
    EXPECT_EQ(g.bounds().y, 260);
    g.offsetLocationTo(12.5f, 100, {1000, 700});
    EXPECT_EQ(g.viewLocation(), (GeoPoint{12.5, 100}));

    // A centred picture ignores the wish on both axes.
    ViewGeometry small = withPicture(640, 480);
    small.zoomTo(5, {2000, 1500});
    small.offsetLocationTo(300, 300, {2000, 1500});
    EXPECT_EQ(small.viewLocation(), (GeoPoint{0, 0}));
    EXPECT_EQ(small.frame(), (GeoRect{360, 270, 1280, 960}));
}

TEST(ViewGeometry, ResizeKeepsAValidPan)
{
    ViewGeometry g = withPicture(1280, 960);
    g.zoomTo(2, {1000, 700});
    g.offsetLocationTo(280, 260, {1000, 700}); // the far corner

    // Larger container: the pan is pulled back to the new limits.
    ASSERT_TRUE(g.windowDidResize({1100, 800}));
    EXPECT_EQ(g.viewLocation(), (GeoPoint{180, 160}));
    EXPECT_EQ(g.frame(), (GeoRect{0, 0, 1280, 960}));

    // Smaller again: a pan inside the limits stays.
    ASSERT_TRUE(g.windowDidResize({900, 600}));
    EXPECT_EQ(g.viewLocation(), (GeoPoint{180, 160}));

    // Wide enough to centre horizontally: x goes to 0, y keeps its valid value.
    ASSERT_TRUE(g.windowDidResize({1400, 800}));
    EXPECT_EQ(g.viewLocation(), (GeoPoint{0, 160}));
    EXPECT_EQ(g.frame(), (GeoRect{60, 0, 1280, 960}));

    g.reset();
    EXPECT_FALSE(g.windowDidResize({500, 500}));
}

TEST(ViewGeometry, ContainerPointMapsToPicturePixel)
{
    // 640 x 480 at 2.0 in a 1000 x 700 container, panned to (200, 100): the container's top-left
    // corner shows picture pixel (100, 50).
    ViewGeometry g = withPicture(640, 480);
    g.zoomTo(5, {1000, 700});
    g.offsetLocationTo(200, 100, {1000, 700});
    // Container to picture adds the pan and divides by the factor: (0 + 200) / 2 = 100 and (0 +
    // 100) / 2 = 50.
    EXPECT_EQ(g.containerToPicture({0, 0}), (GeoPoint{100, 50}));
    EXPECT_EQ(g.containerToPicture({10, 20}), (GeoPoint{105, 60}));
    // View coordinates include the pan, so this direction is a plain multiplication by 2.
    EXPECT_EQ(g.pictureToView({100, 50}), (GeoPoint{200, 100}));
    EXPECT_EQ(g.visibleRect({1000, 700}), (GeoRect{0, 0, 1000, 700}));
    // The whole bitmap in container coordinates, hence the negative origin; visibleRect is the
    // part of it inside the container.
    EXPECT_EQ(g.pictureRectInContainer(), (GeoRect{-200, -100, 1280, 960}));

    // Centred at 0.5: the frame origin comes off first.
    ViewGeometry c = withPicture(640, 480);
    c.zoomTo(0, {1000, 700});
    EXPECT_EQ(c.frame(), (GeoRect{340, 230, 320, 240}));
    EXPECT_EQ(c.containerToPicture({340, 230}), (GeoPoint{0, 0}));
    // No pan here: (350 - 340) / 0.5 = 20 and (240 - 230) / 0.5 = 20.
    EXPECT_EQ(c.containerToPicture({350, 240}), (GeoPoint{20, 20}));
    EXPECT_EQ(c.visibleRect({1000, 700}), (GeoRect{340, 230, 320, 240}));
}
