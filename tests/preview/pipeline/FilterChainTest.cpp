#include "preview/FilterChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace lumavue;

namespace {

uint32_t pixelAt(const VideoFrame &f, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, f.row(y) + x * 4, 4);
    return p;
}

VideoFramePtr makeFrame(int w, int h, const std::function<uint32_t(int, int)> &colour)
{
    auto f = std::make_shared<VideoFrame>();
    f->allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            std::memcpy(f->row(y) + x * 4, &c, 4);
        }
    return f;
}

VideoFramePtr constantFrame(int w, int h, uint32_t c)
{
    return makeFrame(w, h, [c](int, int) { return c; });
}

int channel(uint32_t p, int shift) { return int((p >> shift) & 0xff); }

// Where a destination pixel centre falls in the source, for a bottom-left anchored scale.
double sourceX(int x, double factor) { return (x + 0.5) / factor - 0.5; }
double sourceY(int y, int dstHeight, int srcHeight, double factor)
{
    const double fromBottom = (dstHeight - 1 - y + 0.5) / factor - 0.5;
    return srcHeight - 1 - fromBottom;
}

// Straightforward double-precision Lanczos-3 with edge clamping, anchored bottom-left.
uint8_t referenceSample(const VideoFrame &src, double u, double v, double factor, int c)
{
    const double stretch = std::max(1.0, 1.0 / factor);
    auto kernel = [&](double d) {
        d /= stretch;
        if (std::abs(d) >= 3.0)
            return 0.0;
        if (d == 0.0)
            return 1.0;
        const double pd = M_PI * d;
        return 3.0 * std::sin(pd) * std::sin(pd / 3.0) / (pd * pd);
    };
    const int reach = int(std::ceil(3.0 * stretch));
    double sum = 0.0, weight = 0.0;
    for (int j = int(std::floor(v)) - reach; j <= int(std::floor(v)) + reach + 1; ++j)
        for (int i = int(std::floor(u)) - reach; i <= int(std::floor(u)) + reach + 1; ++i) {
            const double k = kernel(i - u) * kernel(j - v);
            const int x = std::clamp(i, 0, src.width - 1);
            const int y = std::clamp(j, 0, src.height - 1);
            sum += k * channel(pixelAt(src, x, y), c);
            weight += k;
        }
    return uint8_t(std::clamp(std::lround(sum / weight), 0L, 255L));
}

} // namespace

TEST(FilterChain, PassThroughCases)
{
    struct Case {
        const char *name;
        FilterState state;
    };
    const Case cases[] = {
        {"no filter", {0, 0, 16, 0, 0}},
        {"negative code", {-3, 0, 16, 0, 0}},
        {"fake size equal to the frame", {0, 0, 16, 16, 12}},
        {"unknown positive code renders onto itself", {7, 0, 16, 0, 0}},
    };
    for (const Case &c : cases) {
        FilterChain chain;
        VideoFramePtr frame = makeFrame(16, 12, [](int x, int y) { return 0xff000000u | uint32_t(x * 16 + y); });
        const std::vector<uint8_t> before = frame->pixels;
        const FilteredFrame out = chain.processFilter(frame, c.state);
        EXPECT_EQ(out.frame, frame) << c.name;
        EXPECT_EQ(out.mirror, Mirror::None) << c.name;
        EXPECT_EQ(frame->pixels, before) << c.name;
        EXPECT_FALSE(chain.zoomPixelBuffer() || chain.filterPixelBuffer() || chain.enlargePixelBuffer()) << c.name;
    }
}

TEST(FilterChain, ZoomBufferSizes)
{
    const int expected[][2] = {{704, 528}, {768, 576}, {832, 624}, {896, 672}, {960, 720}};
    for (int z = 1; z <= 5; ++z) {
        EXPECT_EQ(FilterChain::zoomBufferSize(640, 480, z), std::make_pair(expected[z - 1][0], expected[z - 1][1]));
    }
    // Halves round away from zero: 645 / 10 = 64.5 -> 65.
    EXPECT_EQ(FilterChain::zoomBufferSize(645, 485, 1), std::make_pair(710, 534));
}

// Every path on a flat picture: the right buffer at the right size, the mirror left to the
// renderer, and a flat result (the fixed-point weights must add up to exactly one).
TEST(FilterChain, OutputBuffersAndSizes)
{
    enum Returned { Frame, Filter, Enlarge };
    struct Case {
        const char *name;
        FilterState state;
        Returned returned;
        int width, height;
        Mirror mirror;
    };
    const Case cases[] = {
        {"zoom 1", {0, 1, 640, 0, 0}, Filter, 640, 480, Mirror::None},
        {"zoom 5", {0, 5, 640, 0, 0}, Filter, 640, 480, Mirror::None},
        {"upscale x2", {0, 0, 640, 1280, 960}, Enlarge, 1280, 960, Mirror::None},
        {"upscale x3 cropped", {0, 0, 640, 1920, 1080}, Enlarge, 1920, 1080, Mirror::None},
        {"zoom then upscale", {0, 2, 640, 1280, 960}, Enlarge, 1280, 960, Mirror::None},
        {"horizontal flip", {51, 0, 640, 0, 0}, Frame, 640, 480, Mirror::LeftRight},
        {"vertical flip, fake equals origin", {52, 0, 640, 640, 480}, Frame, 640, 480, Mirror::TopBottom},
        {"vertical flip with zoom", {52, 3, 640, 0, 0}, Frame, 640, 480, Mirror::TopBottom},
        {"flip then upscale", {52, 0, 640, 1280, 960}, Enlarge, 1280, 960, Mirror::None},
        {"code 9 with zoom", {9, 4, 640, 0, 0}, Filter, 640, 480, Mirror::None},
    };
    const uint32_t flat = 0xff3a7bc4;
    for (const Case &c : cases) {
        FilterChain chain;
        VideoFramePtr frame = constantFrame(640, 480, flat);
        const FilteredFrame filtered = chain.processFilter(frame, c.state);
        const VideoFramePtr &out = filtered.frame;
        ASSERT_TRUE(out) << c.name;
        const VideoFramePtr expected[] = {frame, chain.filterPixelBuffer(), chain.enlargePixelBuffer()};
        EXPECT_EQ(out, expected[c.returned]) << c.name;
        EXPECT_EQ(filtered.mirror, c.mirror) << c.name;
        EXPECT_EQ(out->width, c.width) << c.name;
        EXPECT_EQ(out->height, c.height) << c.name;
        int wrong = 0;
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x)
                wrong += pixelAt(*out, x, y) != flat;
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// A picture whose red and green channels encode the source position: the zoom must magnify
// about the bottom-left corner, so the frame's bottom-left stays put and the top and right
// leave the picture.
TEST(FilterChain, DigitalZoomIsAnchoredBottomLeft)
{
    const int w = 64, h = 48;
    VideoFramePtr frame = makeFrame(w, h, [](int x, int y) { return 0xff000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8; });
    const std::vector<uint8_t> camera = frame->pixels;
    FilterChain chain;
    const VideoFramePtr out = chain.processFilter(frame, {0, 5, w, 0, 0}).frame;
    ASSERT_EQ(out, chain.filterPixelBuffer());
    EXPECT_EQ(frame->pixels, camera);
    const double factor = 1.5;
    // Away from the picture's edges, where clamping bends the ramp.
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3) {
            const double u = sourceX(x, factor);
            const double v = sourceY(y + 24, 72, h, factor); // the frame keeps the zoom's bottom 48 rows
            if (u < 4 || u > w - 5 || v < 4 || v > h - 5)
                continue;
            const uint32_t p = pixelAt(*out, x, y);
            EXPECT_NEAR(channel(p, 16), 4 * u, 1.5) << x << "," << y;
            EXPECT_NEAR(channel(p, 8), 5 * v, 1.5) << x << "," << y;
        }
    // The top-right corner now shows camera position (41.8, 15.8).
    EXPECT_NEAR(channel(pixelAt(*out, w - 1, 0), 16), 4 * 41.83, 1.5);
    EXPECT_NEAR(channel(pixelAt(*out, w - 1, 0), 8), 5 * 15.83, 1.5);
}

// 640x480 shown as 1920x1080: scaled by 3 to 1920x1440, of which the bottom 1080 rows stay, so
// the top 120 camera rows are lost.
TEST(FilterChain, UpscaleCropLosesTheTopCameraRows)
{
    const uint32_t red = 0xffff0000, green = 0xff00ff00;
    VideoFramePtr frame = makeFrame(640, 480, [&](int, int y) { return y < 120 ? red : green; });
    const std::vector<uint8_t> camera = frame->pixels;
    FilterChain chain;
    VideoFramePtr out = chain.processFilter(frame, {0, 0, 640, 1920, 1080}).frame;
    ASSERT_TRUE(out);
    ASSERT_EQ(out, chain.enlargePixelBuffer());
    EXPECT_EQ(frame->pixels, camera);
    // Output row 0 samples camera row 119.67, nearer the first green row than the last red one;
    // the red rows only bleed in through the kernel.
    EXPECT_GT(channel(pixelAt(*out, 960, 0), 8), 128);
    EXPECT_GT(channel(pixelAt(*out, 960, 0), 16), 0);
    for (int y = 9; y < 1080; y += 7)
        ASSERT_EQ(pixelAt(*out, 5 + y % 1900, y), green) << y;
}

TEST(FilterChain, ScalerMatchesAReferenceLanczos)
{
    struct Case {
        int srcW, srcH;
        float factor;
        int dstW, dstH;
    };
    const Case cases[] = {
        {37, 23, 1.3f, 48, 30},  // zoom-like, odd sizes, fully covered
        {20, 14, 2.0f, 36, 22},  // cropped at the top and right
        {21, 15, 3.0f, 70, 50},  // larger than the scaled picture: uncovered part is black
        {3, 2, 2.0f, 6, 4},      // fewer source pixels than kernel taps
        {40, 30, 0.5f, 20, 15},  // shrinking stretches the kernel
        {700, 9, 1.5f, 1100, 12}, // long rows
        {45, 11, 1.5f, 67, 16},   // 67 outputs per row: four at a time, then two, then one
        {1300, 8, 0.5f, 640, 4},  // shrinking long rows
    };
    std::mt19937 rng(7);
    for (const bool wide : {false, true})
    for (const Case &c : cases) {
        VideoFramePtr src = makeFrame(c.srcW, c.srcH, [&](int, int) { return uint32_t(rng()); });
        VideoFrame dst;
        dst.allocate(c.dstW, c.dstH);
        LanczosScaler scaler(wide);
        ASSERT_TRUE(scaler.scale(*src, c.factor, dst));
        int worst = 0;
        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.dstW; ++x) {
                const uint32_t p = pixelAt(dst, x, y);
                ASSERT_EQ(p >> 24, 255u);
                const double u = sourceX(x, c.factor);
                const double fromBottom = (c.dstH - 1 - y + 0.5) / c.factor;
                if (u + 0.5 >= c.srcW || fromBottom >= c.srcH) {
                    ASSERT_EQ(p, 0xff000000u) << x << "," << y;
                    continue;
                }
                const double v = sourceY(y, c.dstH, c.srcH, c.factor);
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(channel(p, 8 * ch) - referenceSample(*src, u, v, c.factor, 8 * ch)));
            }
        EXPECT_LE(worst, 1) << c.srcW << "x" << c.srcH << " by " << c.factor << (wide ? " (wide vectors)" : "");
    }
}

TEST(FilterChain, ColourFilterValues)
{
    struct Case {
        const char *name;
        int code;
        uint32_t in;
        double r, g, b;
    };
    const Case cases[] = {
        {"monochrome black", 1, 0xff000000, 0, 0, 0},
        {"monochrome white", 1, 0xffffffff, 255, 255, 255},
        {"monochrome mid grey is the tint", 1, 0xff808080, 153, 115, 77},
        {"monochrome pure green by luma", 1, 0xff00ff00, 255 - 2 * 0.2848 * 0.4 * 255, 255 - 2 * 0.2848 * 0.55 * 255, 255 - 2 * 0.2848 * 0.7 * 255},
        {"inversion", 2, 0xff123456, 0xed, 0xcb, 0xa9},
        {"false colour black", 3, 0xff000000, 77, 0, 0},
        {"false colour white", 3, 0xffffffff, 255, 230, 204},
        {"false colour ignores alpha", 3, 0x00ffffff, 255, 230, 204},
    };
    for (const Case &c : cases) {
        FilterChain chain;
        VideoFramePtr frame = constantFrame(8, 4, c.in);
        const std::vector<uint8_t> camera = frame->pixels;
        VideoFramePtr out = chain.processFilter(frame, {c.code, 0, 8, 0, 0}).frame;
        ASSERT_EQ(out, chain.filterPixelBuffer()) << c.name;
        EXPECT_EQ(frame->pixels, camera) << c.name; // the camera frame stays as it came
        const uint32_t p = pixelAt(*out, 3, 2);
        EXPECT_EQ(p >> 24, 255u) << c.name;
        EXPECT_NEAR(channel(p, 16), c.r, 2) << c.name;
        EXPECT_NEAR(channel(p, 8), c.g, 2) << c.name;
        EXPECT_NEAR(channel(p, 0), c.b, 2) << c.name;
    }
}

// The vector paths (8 and 4 pixels per step) and the scalar tail give the same words as the
// per-pixel definition, at every row width and with padded rows.
TEST(FilterChain, ColourFilterPassesMatchThePixelMapping)
{
    const ColorFilter filters[] = {ColorFilter::monochrome(), ColorFilter::inversion(), ColorFilter::falseColor(),
                                   ColorFilter::monochrome({0.2f, 0.5f, 0.9f}, 0.4f)};
    std::mt19937 rng(3);
    for (int width : {1, 3, 4, 7, 8, 13, 37}) {
        const int stride = width * 4 + 12;
        std::vector<uint8_t> src(size_t(stride) * 3), dst(src.size(), 0);
        for (uint8_t &b : src)
            b = uint8_t(rng());
        for (const ColorFilter &f : filters) {
            f.apply(src.data(), stride, dst.data(), stride, width, 3);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) {
                    uint32_t in, out;
                    std::memcpy(&in, &src[size_t(y * stride + x * 4)], 4);
                    std::memcpy(&out, &dst[size_t(y * stride + x * 4)], 4);
                    ASSERT_EQ(out, f.mapPixel(in)) << width << " " << x << "," << y;
                }
        }
    }
}

TEST(FilterChain, ColourFilterReplacesTheZoomAndKeepsTheCameraFrameWhenUpscaling)
{
    const ColorFilter mono = ColorFilter::monochrome();
    VideoFramePtr frame = makeFrame(32, 24, [](int x, int y) { return 0xff000000u | uint32_t(x * 7) << 16 | uint32_t(y * 9) << 8 | uint32_t(x * y); });
    const VideoFramePtr original = std::make_shared<VideoFrame>(*frame);

    FilterChain chain;
    const VideoFramePtr mono3 = chain.processFilter(frame, {1, 3, 32, 0, 0}).frame;
    ASSERT_EQ(mono3, chain.filterPixelBuffer());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(pixelAt(*mono3, x, y), mono.mapPixel(pixelAt(*original, x, y))) << x << "," << y;

    // With upscaling the filter result goes to the enlarge buffer; the camera frame stays.
    VideoFramePtr camera = std::make_shared<VideoFrame>(*original);
    VideoFramePtr out = chain.processFilter(camera, {2, 3, 32, 64, 48}).frame;
    ASSERT_EQ(out, chain.enlargePixelBuffer());
    EXPECT_EQ(camera->pixels, original->pixels);
    // Inverted first, then enlarged: the same as scaling the inverted camera picture.
    VideoFrame inverted = *original;
    ColorFilter::inversion().apply(original->pixels.data(), original->bytesPerRow, inverted.pixels.data(), inverted.bytesPerRow, 32, 24);
    VideoFrame expected;
    expected.allocate(64, 48);
    LanczosScaler().scale(inverted, 2.0f, expected);
    EXPECT_EQ(out->pixels, expected.pixels);
}

// The flips as pixels, the way they were once done on the CPU: the reference the renderer's
// texture-coordinate mirrors and the mirrored upscale must match.
VideoFramePtr mirroredCopy(const VideoFrame &f, Mirror m)
{
    auto out = std::make_shared<VideoFrame>();
    out->allocate(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int sx = m == Mirror::LeftRight ? f.width - 1 - x : x;
            const int sy = m == Mirror::TopBottom ? f.height - 1 - y : y;
            std::memcpy(out->row(y) + x * 4, f.row(sy) + sx * 4, 4);
        }
    return out;
}

TEST(FilterChain, FlipsMoveNoPixelsWithoutUpscaleAndAreReadMirroredByTheUpscale)
{
    struct Case {
        int code;
        Mirror mirror;
        int fakeWidth, fakeHeight;
    };
    const Case cases[] = {
        {51, Mirror::LeftRight, 0, 0},   {52, Mirror::TopBottom, 0, 0},
        {51, Mirror::LeftRight, 37, 23}, // fake size equal to the frame
        {51, Mirror::LeftRight, 74, 46}, {52, Mirror::TopBottom, 74, 46},
        {52, Mirror::TopBottom, 111, 60}, // x3, cropped at the top
        {51, Mirror::LeftRight, 100, 69}, // x2, the right part uncovered
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        FilterChain chain;
        VideoFramePtr frame = makeFrame(37, 23, [&](int, int) { return 0xff000000u | (uint32_t(rng()) & 0xffffff); });
        const std::vector<uint8_t> camera = frame->pixels;
        const FilteredFrame out = chain.processFilter(frame, {c.code, 0, 37, c.fakeWidth, c.fakeHeight});
        ASSERT_TRUE(out.frame);
        EXPECT_EQ(frame->pixels, camera) << c.code;
        if (c.fakeWidth <= 37) {
            EXPECT_EQ(out.frame, frame) << c.code;
            EXPECT_EQ(out.mirror, c.mirror) << c.code;
            EXPECT_FALSE(chain.filterPixelBuffer()) << c.code;
            continue;
        }
        // The upscale reads the camera picture mirrored: the same pixels as scaling a mirrored copy.
        EXPECT_EQ(out.mirror, Mirror::None);
        VideoFrame expected;
        expected.allocate(c.fakeWidth, c.fakeHeight);
        LanczosScaler().scale(*mirroredCopy(*frame, c.mirror), float(c.fakeWidth / 37), expected);
        EXPECT_EQ(out.frame->pixels, expected.pixels) << c.code << " " << c.fakeWidth;
    }
}

TEST(FilterChain, WorkBuffersAreKeptAndNeverWrittenWhileHeld)
{
    FilterChain chain;
    const FilterState invert{2, 0, 8, 0, 0};
    VideoFramePtr a = chain.processFilter(constantFrame(8, 6, 0xff111111), invert).frame;
    const VideoFrame *firstBuffer = a.get();
    a.reset(); // the consumer is done with it
    VideoFramePtr b = chain.processFilter(constantFrame(8, 6, 0xff222222), invert).frame;
    EXPECT_EQ(b.get(), firstBuffer) << "kept between frames";

    // The consumer still holds b: the next frame goes elsewhere and b keeps its picture.
    VideoFramePtr c = chain.processFilter(constantFrame(8, 6, 0xff333333), invert).frame;
    EXPECT_NE(c, b);
    EXPECT_EQ(pixelAt(*b, 2, 2), 0xffddddddu);
    EXPECT_EQ(pixelAt(*c, 2, 2), 0xffccccccu);

    // Once b is released it serves again as the spare while c is held.
    const VideoFrame *second = b.get();
    b.reset();
    VideoFramePtr d = chain.processFilter(constantFrame(8, 6, 0xff444444), invert).frame;
    EXPECT_EQ(d.get(), second);
    EXPECT_EQ(pixelAt(*c, 2, 2), 0xffccccccu);

    // A new frame size re-creates the buffer.
    c.reset();
    d.reset();
    VideoFramePtr e = chain.processFilter(constantFrame(10, 6, 0xff555555), {2, 0, 10, 0, 0}).frame;
    EXPECT_EQ(e->width, 10);
    EXPECT_EQ(pixelAt(*e, 9, 5), 0xffaaaaaau);
}

TEST(FilterChain, UnusableWorkBufferSizeYieldsNullAndTheChainRecovers)
{
    FilterChain chain;
    EXPECT_EQ(chain.processFilter(constantFrame(8, 6, 0xff101010), {0, 0, 8, 1 << 20, 1 << 20}).frame, nullptr);
    EXPECT_EQ(chain.processFilter(constantFrame(8, 6, 0xff101010), {0, 0, 8, 16, 0}).frame, nullptr);
    VideoFramePtr ok = chain.processFilter(constantFrame(8, 6, 0xff101010), {0, 0, 8, 16, 12}).frame;
    ASSERT_TRUE(ok);
    EXPECT_EQ(pixelAt(*ok, 15, 0), 0xff101010u);

    // A frame whose storage is smaller than its size is passed on unprocessed, not read past.
    VideoFramePtr broken = constantFrame(8, 6, 0xff101010);
    broken->pixels.resize(10);
    EXPECT_EQ(chain.processFilter(broken, {2, 0, 8, 0, 0}).frame, broken);
}
