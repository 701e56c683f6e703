#include "preview/ZoomSignal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace lumavue;

namespace {

constexpr uint32_t kRed = 0xffff0000, kYellow = 0xffffff00, kCyan = 0xff00ffff, kGreen = 0xff00ff00,
                   kMagenta = 0xffff00ff, kBlue = 0xff0000ff, kGrey = 0xff808080, kOrange = 0xffff8000;
constexpr int kRow = 640;

using Runs = std::vector<std::pair<uint32_t, int>>; // colour, length in pixels

// A 640x480 frame laid out as consecutive runs of one colour; whatever the runs leave is grey.
VideoFrame frameFromRuns(const Runs &runs, int padding = 0)
{
    VideoFrame f;
    f.width = 640;
    f.height = 480;
    f.bytesPerRow = 640 * 4 + padding;
    f.pixels.assign(size_t(f.bytesPerRow) * 480, 0x5a); // padding bytes differ from every run
    int k = 0;
    auto put = [&](uint32_t c) {
        std::memcpy(f.row(k / 640) + (k % 640) * 4, &c, 4);
        ++k;
    };
    for (auto [colour, length] : runs)
        for (int i = 0; i < length && k < 640 * 480; ++i)
            put(colour);
    while (k < 640 * 480)
        put(kGrey);
    return f;
}

Runs signalBands(int rowsEach = 60)
{
    Runs r;
    for (uint32_t c : {kRed, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue})
        r.push_back({c, rowsEach * kRow});
    return r;
}

} // namespace

TEST(ZoomSignal, ProperBandFrameFiresAndReportsBands)
{
    std::vector<ZoomSignalBand> bands;
    EXPECT_TRUE(isZoomSignalFrame(frameFromRuns(signalBands()), &bands));
    ASSERT_EQ(bands.size(), 7u);
    const int expectedHues[] = {0, 60, 180, 120, 300, 0, 240};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(bands[i].start, i * 60 * kRow);
        EXPECT_EQ(bands[i].count, 60 * kRow - 1);
        EXPECT_EQ(bands[i].hue, expectedHues[i]);
    }
    EXPECT_EQ(bands[6].word, kBlue);
}

TEST(ZoomSignal, FramesThatMustNotFire)
{
    struct Case {
        const char *name;
        Runs runs;
        size_t bandsFound;
    };
    Runs six = signalBands();
    six.pop_back();
    Runs lastReachesEnd = signalBands();
    lastReachesEnd.back().second = 120 * kRow; // blue runs to the last pixel
    Runs lateFirst = signalBands();
    lateFirst.insert(lateFirst.begin(), {kGrey, 1}); // first band closed at 38 401
    Runs wrongHue = signalBands();
    wrongHue[1].first = kOrange; // hue 30 instead of yellow's 60
    Runs shortBand = signalBands();
    shortBand[3].second = 32001; // count 32 000 is not more than 32 000
    Runs eightBands = signalBands();
    eightBands.push_back({kRed, 50 * kRow + 2});

    const Case cases[] = {
        {"six bands", six, 6},
        {"last band reaches the last pixel", lastReachesEnd, 6},
        {"first band closed after 38 400 pixels", lateFirst, 0},
        {"orange instead of yellow", wrongHue, 7},
        {"one band one pixel too short", shortBand, 6},
        {"eight bands", eightBands, 8},
    };
    for (const Case &c : cases) {
        std::vector<ZoomSignalBand> bands;
        EXPECT_FALSE(isZoomSignalFrame(frameFromRuns(c.runs), &bands)) << c.name;
        EXPECT_EQ(bands.size(), c.bandsFound) << c.name;
    }
}

TEST(ZoomSignal, BandLengthAndHueLimits)
{
    // Bands of 32 002 pixels, the shortest that count, and a blue at the edge of its tolerance.
    Runs minimal;
    for (uint32_t c : {kRed, kYellow, kCyan, kGreen, kMagenta, kRed})
        minimal.push_back({c, 32002});
    minimal.push_back({0xff1400f0u, 32002}); // R 20, B 240: hue 245
    EXPECT_TRUE(isZoomSignalFrame(frameFromRuns(minimal)));

    Runs blueAt255 = signalBands();
    blueAt255.back().first = 0xff3c00f0u; // R 60, B 240: hue 255, just inside
    EXPECT_TRUE(isZoomSignalFrame(frameFromRuns(blueAt255)));
    blueAt255.back().first = 0xff4000f0u; // R 64: hue 256
    EXPECT_FALSE(isZoomSignalFrame(frameFromRuns(blueAt255)));
}

TEST(ZoomSignal, RowPaddingIsSkippedAndOtherSizesNeverFire)
{
    EXPECT_TRUE(isZoomSignalFrame(frameFromRuns(signalBands(), 64)));

    VideoFrame other = frameFromRuns(signalBands());
    other.height = 479;
    EXPECT_FALSE(isZoomSignalFrame(other));

    VideoFrame truncated = frameFromRuns(signalBands());
    truncated.pixels.resize(truncated.pixels.size() / 2);
    EXPECT_FALSE(isZoomSignalFrame(truncated));
}

TEST(ZoomSignal, BandHue)
{
    const std::pair<uint32_t, int> cases[] = {
        {0xffff0000, 0},   {0xffffff00, 60},  {0xff00ff00, 120}, {0xff00ffff, 180},
        {0xff0000ff, 240}, {0xffff00ff, 300}, {0xff808080, 0},   {0xff000000, 0},
        {0xfff00200, 1},   // 0.5 rounds up
        {0xfff00002, 360}, // 359.5 rounds away from zero
        {0xff785900, 45},  // R 120 G 89 B 0: 44.5
        {0x00ff0000, 0},   // alpha is ignored
    };
    for (auto [word, hue] : cases)
        EXPECT_EQ(bandHue(word), hue) << std::hex << word;
}
