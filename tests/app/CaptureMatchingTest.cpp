/*
 * Checks two lookups: a wanted resolution in a microscope's list, and the device format to capture
 * it with. The fixtures get their lists from buildResolutionList, so the expected indices also
 * depend on the order and the interpolated entries it produces. The first lookup falls back to a
 * list entry when nothing matches; the second returns nothing.
 */
#include "app/CaptureMatching.h"
#include "core/FourCC.h"

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

MicroscopeInfo microscopeWith(const std::vector<DeviceFormat> &formats)
{
    MicroscopeInfo m;
    buildResolutionList(formats, m.resolutions);
    m.defResolution = middleResolution(m.resolutions);
    return m;
}

// The last two fields are the same everywhere, so formats here differ only in pixel type and size.
DeviceFormat fmt(uint32_t type, int w, int h) { return DeviceFormat{type, w, h, 1, 30}; }

} // namespace

TEST(MatchResolution, Table)
{
    const uint32_t M = kPixelFormatMJPEG;
    const MicroscopeInfo lone = microscopeWith({fmt(M, 640, 480)}); // 640x480 + two interpolated
    const MicroscopeInfo four =
        microscopeWith({fmt(M, 640, 480), fmt(M, 800, 600), fmt(M, 1280, 720), fmt(M, 1920, 1080)});
    const MicroscopeInfo none;
    struct Case {
        const char *what;
        const MicroscopeInfo &m;
        Resolution wanted;
        int expectedIndex; // -1: null
    } cases[] = {
        {"remembered interpolated finds its entry", lone, {M, 1280, 960, 0}, 1},
        {"interpolated flag not compared", lone, {M, 1920, 1080, 1}, 2},
        {"absent from a four-entry list: index 2", four, {M, 1024, 768, 0}, 2},
        {"other pixel format does not match", four, {kPixelFormatYUYV, 640, 480, 0}, 2},
        {"exact match", four, {M, 800, 600, 0}, 1},
        {"empty list", none, {M, 640, 480, 0}, -1},
    };
    for (const Case &c : cases) {
        // The result is compared as a pointer, so it must be the list's own entry, not an equal
        // copy.
        ResolutionPtr r = matchResolution(c.m, c.wanted);
        if (c.expectedIndex < 0)
            EXPECT_EQ(r, nullptr) << c.what;
        else
            EXPECT_EQ(r, c.m.resolutions[size_t(c.expectedIndex)]) << c.what;
    }
}

TEST(MatchDeviceFormat, InterpolatedCapturesAt640x480)
{
    const uint32_t M = kPixelFormatMJPEG, Y = kPixelFormatYUYV;
    const std::vector<DeviceFormat> formats = {fmt(Y, 640, 480), fmt(M, 1280, 720), fmt(M, 640, 480),
                                               fmt(M, 640, 480)};
    // 1280x960 is not among the formats; the interpolated flag leads to 640x480, and the YUYV
    // entry of that size is passed over although it comes first.
    auto got = matchDeviceFormat(formats, Resolution{M, 1280, 960, 1});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, fmt(M, 640, 480));
    got = matchDeviceFormat(formats, Resolution{Y, 640, 480, 0});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pixelFormat, Y);
    EXPECT_FALSE(matchDeviceFormat(formats, Resolution{M, 1280, 960, 0})) << "not interpolated: exact size only";
    EXPECT_FALSE(matchDeviceFormat(formats, Resolution{M, 1920, 1080, 0}));
    EXPECT_FALSE(matchDeviceFormat({}, Resolution{M, 640, 480, 0}));
}
