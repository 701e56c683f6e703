#include "preview/FocusMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace lumavue;

namespace {

// A textured specimen: random grey blocks of 6 x 6 pixels, the kind of detail a microscope shows.
VideoFramePtr blockFrame(int w, int h, uint32_t seed = 7)
{
    auto f = std::make_shared<VideoFrame>();
    f->allocate(w, h);
    std::mt19937 rng(seed);
    std::vector<uint8_t> levels(size_t((w / 6 + 1) * (h / 6 + 1)));
    for (uint8_t &l : levels)
        l = uint8_t(rng() % 200 + 28);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = levels[size_t((y / 6) * (w / 6 + 1) + x / 6)];
            uint8_t *p = f->row(y) + 4 * x;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return f;
}

// Separable box blur of radius r, applied `passes` times (a known, growing blur); running sums.
VideoFramePtr blurred(const VideoFrame &src, int r, int passes = 2)
{
    auto out = std::make_shared<VideoFrame>(src);
    if (r <= 0)
        return out;
    std::vector<int> line;
    // One pass along `count` samples `stride` bytes apart starting at `first`.
    auto pass1d = [&](uint8_t *first, int count, size_t stride) {
        line.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = first[size_t(i) * stride];
        auto at = [&](int i) { return line[size_t(std::clamp(i, 0, count - 1))]; };
        int sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += at(k);
        for (int i = 0; i < count; ++i) {
            first[size_t(i) * stride] = uint8_t(sum / (2 * r + 1));
            sum += at(i + r + 1) - at(i - r);
        }
    };
    for (int pass = 0; pass < passes; ++pass)
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < src.height; ++y)
                pass1d(out->row(y) + c, src.width, 4);
            for (int x = 0; x < src.width; ++x)
                pass1d(out->pixels.data() + size_t(x) * 4 + size_t(c), src.height, size_t(out->bytesPerRow));
        }
    return out;
}

} // namespace

TEST(FocusMeasure, FallsStrictlyAsTheBlurGrowsAtEveryFrameSize)
{
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const VideoFramePtr sharp = blockFrame(w, h);
        double previous = focusMeasure(*sharp);
        EXPECT_GT(previous, 100.0);
        for (int r = 1; r <= 6; ++r) {
            const double value = focusMeasure(*blurred(*sharp, r * w / 640));
            EXPECT_LT(value, previous) << "blur radius " << r;
            previous = value;
        }
    }
}

TEST(FocusMeasure, FlatAndDegenerateFramesMeasureZero)
{
    auto flat = std::make_shared<VideoFrame>();
    flat->allocate(640, 480);
    std::fill(flat->pixels.begin(), flat->pixels.end(), uint8_t(128));
    EXPECT_EQ(focusMeasure(*flat), 0.0);

    VideoFrame empty;
    EXPECT_EQ(focusMeasure(empty), 0.0);

    VideoFrame truncated;
    truncated.allocate(64, 64);
    truncated.pixels.resize(100); // storage that does not hold the size
    EXPECT_EQ(focusMeasure(truncated), 0.0);

    VideoFrame tiny;
    tiny.allocate(2, 2);
    EXPECT_EQ(focusMeasure(tiny), 0.0);
}

TEST(FocusMeasure, OnlyTheRegionCounts)
{
    // Left half textured, right half flat: the right half measures zero, the left half more than
    // the whole frame (whose flat half dilutes the variance).
    VideoFramePtr f = blockFrame(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 320; x < 640; ++x)
            std::fill_n(f->row(y) + 4 * x, 3, uint8_t(90));
    EXPECT_EQ(focusMeasure(*f, {324, 0, 316, 480}), 0.0);
    EXPECT_GT(focusMeasure(*f, {0, 0, 316, 480}), focusMeasure(*f));
}

TEST(FocusMeasure, RegionClippingAndDownscaleFactor)
{
    struct Case {
        FocusRegion asked;
        FocusRegion got;
    } cases[] = {
        {{}, {0, 0, 640, 480}},                      // empty: whole frame
        {{100, 50, 200, 100}, {100, 50, 200, 100}},  // inside
        {{-20, -10, 100, 100}, {0, 0, 80, 90}},      // off the top-left corner
        {{600, 400, 100, 100}, {600, 400, 40, 80}},  // off the bottom-right corner
        {{900, 900, 10, 10}, {0, 0, 640, 480}},      // wholly outside: whole frame
        {{10, 10, 2147483647, 2147483647}, {10, 10, 630, 470}}, // no overflow
    };
    for (const Case &c : cases) {
        const FocusRegion r = clipFocusRegion(c.asked, 640, 480);
        EXPECT_EQ(r.x, c.got.x);
        EXPECT_EQ(r.y, c.got.y);
        EXPECT_EQ(r.width, c.got.width);
        EXPECT_EQ(r.height, c.got.height);
    }
    EXPECT_TRUE(clipFocusRegion({}, 0, 0).isEmpty());

    struct Factor {
        int w, h, factor;
    } factors[] = {{320, 240, 1}, {480, 360, 1}, {640, 480, 2}, {1280, 720, 3}, {1920, 1080, 4}, {3840, 2160, 8}};
    for (const Factor &f : factors)
        EXPECT_EQ(focusDownscaleFactor(f.w, f.h), f.factor) << f.w << "x" << f.h;
}

TEST(FocusMeasure, PeakingMarksTheEdgesOfASharpPictureOnly)
{
    // A vertical step edge at x = 320: marks only next to it, none on the flat parts.
    auto edge = std::make_shared<VideoFrame>();
    edge->allocate(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t *p = edge->row(y) + 4 * x;
            p[0] = p[1] = p[2] = x < 320 ? 40 : 220;
            p[3] = 255;
        }
    LumaImage luma;
    downscaleLuma(*edge, {}, luma);
    PeakingMask mask;
    focusPeakingMask(luma, 0.35, mask);
    ASSERT_EQ(mask.width, 320);
    ASSERT_EQ(mask.height, 240);
    int marked = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.pixels[size_t(y * mask.width + x)]) {
                ++marked;
                EXPECT_NEAR(x, 160, 1) << "mark away from the edge at " << x << "," << y;
            }
    EXPECT_GE(marked, 2 * (mask.height - 2));

    // Heavily blurred, the same edge is too soft to mark.
    downscaleLuma(*blurred(*edge, 12, 3), {}, luma);
    focusPeakingMask(luma, 0.35, mask);
    EXPECT_EQ(std::count(mask.pixels.begin(), mask.pixels.end(), 255), 0);
}

TEST(FocusMeter, MeasuresEveryOtherFrameAndKeepsTheSharpestOfAWindow)
{
    FocusMeter meter;
    EXPECT_FALSE(meter.wantsFrame()); // off by default
    meter.setEnabled(true);
    int wanted = 0;
    for (int i = 0; i < 10; ++i)
        wanted += meter.wantsFrame() ? 1 : 0;
    EXPECT_EQ(wanted, 5);

    const VideoFramePtr sharp = blockFrame(640, 480);
    const VideoFramePtr soft = blurred(*sharp, 3);
    const VideoFramePtr softer = blurred(*sharp, 6);
    meter.measureFrame(soft);
    const FocusMeter::Reading first = meter.reading();
    EXPECT_EQ(first.serial, 1u);
    EXPECT_DOUBLE_EQ(first.sharpness, focusMeasure(*soft));

    meter.setEnabled(false);
    meter.beginSharpestWindow();
    wanted = 0;
    for (int i = 0; i < 10; ++i)
        wanted += meter.wantsFrame() ? 1 : 0;
    EXPECT_EQ(wanted, 5) << "an open window measures every other frame too, even with the aid off";
    // The kept frame comes back with the mirror the view draws it with.
    meter.measureFrame(softer);
    meter.measureFrame(sharp, Mirror::LeftRight);
    meter.measureFrame(soft, Mirror::TopBottom);
    double best = 0.0;
    Mirror mirror = Mirror::None;
    EXPECT_EQ(meter.endSharpestWindow(&best, &mirror), sharp);
    EXPECT_DOUBLE_EQ(best, focusMeasure(*sharp));
    EXPECT_EQ(mirror, Mirror::LeftRight);
    EXPECT_EQ(meter.endSharpestWindow(), nullptr);

    meter.setEnabled(false);
    EXPECT_EQ(meter.reading().serial, 0u);
    EXPECT_FALSE(meter.wantsFrame());
}
