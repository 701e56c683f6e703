/*
 * Drives FrameConverter with hand-built YUYV and NV12 buffers and with JPEGs encoded by TurboJPEG,
 * checking the BGRA result or the refusal, and then checks which frames VideoFramePool reuses and
 * which it lets go. The raw-format colour tests compare single pixels with a table of known
 * results, while the MJPEG tests mostly compare whole pictures by mean error, since JPEG is lossy.
 * JPEG input runs from testPicture through encodeJpeg, may then be stripped or damaged, and ends
 * in convert. Several tests keep one converter across many calls on purpose, because the state a
 * failed frame leaves behind is part of what they check.
 */
#include "core/FourCC.h"
#include "platform/convert/FrameConverter.h"
#include "platform/convert/JpegHuffmanTables.h"
#include "platform/convert/VideoFramePool.h"

#include "CorruptJpegFrames.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace lumavue;

namespace {

// A picture with structure in both directions, so decoding errors show as large differences.
std::vector<uint8_t> testPicture(int w, int h)
{
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &bgra[(size_t(y) * w + x) * 4];
            // The two ramps divide by w - 1 and h - 1, so both sizes must be at least 2. In return
            // each ramp reaches exactly 255 at the far edge.
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            // Red alternates in 16-pixel squares: at x = 16, y = 0 the sum 1 + 0 is odd and gives
            // 200, at x = 16, y = 16 the sum is 2 and gives 60.
            p[2] = uint8_t(((x / 16 + y / 16) & 1) ? 200 : 60);
            p[3] = 255;
        }
    return bgra;
}

// Returns its own copy of the JPEG, so TurboJPEG's buffer and handle can both be released here. A
// failed compression is recorded with EXPECT_EQ because the ASSERT_ macros only work in functions
// returning void.
std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t> &bgra, int w, int h, int subsampling = TJSAMP_422)
{
    tjhandle tj = tjInitCompress();
    // A null buffer with size 0 makes TurboJPEG allocate the output itself, which is why it has to
    // be released with tjFree.
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, bgra.data(), w, w * 4, h, TJPF_BGRA, &buf, &size, subsampling, 85, 0), 0);
    std::vector<uint8_t> out(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// Removes every DHT segment before the scan, as many UVC cameras send their frames.
std::vector<uint8_t> stripHuffmanTables(const std::vector<uint8_t> &jpeg)
{
    // SOI has no length field, so its two bytes are copied before the segment walk starts.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        const uint8_t code = jpeg[pos + 1];
        if (code == 0xDA)
            break;
        // The length counts its own two bytes but not the marker's, so a segment spans 2 + length
        // bytes: a field of 00 1F is 31 and moves pos on by 33.
        const size_t length = (size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (code != 0xC4)
            out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(pos + 2 + length));
        pos += 2 + length;
    }
    // From SOS on everything is copied as it is, since entropy-coded data has no lengths to walk
    // by.
    out.insert(out.end(), jpeg.begin() + long(pos), jpeg.end());
    return out;
}

// The input copied into an exactly sized heap block, so ASan flags any read past its end.
std::unique_ptr<uint8_t[]> exactCopy(const std::vector<uint8_t> &bytes)
{
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// Zero means that all bytes agree, alpha included. Both buffers are indexed as one run, so the
// frame needs unpadded rows and at least bgra.size() bytes.
int maxDifference(const VideoFrame &frame, const std::vector<uint8_t> &bgra)
{
    int worst = 0;
    for (size_t i = 0; i < bgra.size(); ++i)
        worst = std::max(worst, std::abs(int(frame.pixels[i]) - int(bgra[i])));
    return worst;
}

double meanDifference(const VideoFrame &frame, const std::vector<uint8_t> &bgra)
{
    double sum = 0;
    for (size_t i = 0; i < bgra.size(); ++i)
        sum += std::abs(int(frame.pixels[i]) - int(bgra[i]));
    return sum / double(bgra.size());
}

// One YUV input and the colour it must become, with the result listed in the b, g, r order of the
// output bytes.
struct YuvCase {
    const char *name;
    uint8_t y, u, v;
    uint8_t b, g, r; // expected, +-1
};

// Tests pick entries by position (0 is black, 3 red, 5 blue), so a new case belongs at the end. Y
// runs from 16 to 235 here: mid grey gives (126 - 16) * 255 / 219 = 128.08, hence 128. The last
// two entries leave that range and show that results clamp rather than wrap around.
const YuvCase kYuvCases[] = {
    {"black", 16, 128, 128, 0, 0, 0},
    {"white", 235, 128, 128, 255, 255, 255},
    {"mid grey", 126, 128, 128, 128, 128, 128},
    {"red", 81, 90, 240, 0, 0, 255},
    {"green", 145, 54, 34, 0, 255, 0},
    {"blue", 41, 240, 110, 255, 0, 0},
    {"below black clamps", 0, 128, 128, 0, 0, 0},
    {"above white clamps", 255, 255, 255, 255, 125, 255},
};

// The tolerance of 1 leaves room for rounding in the conversion; alpha is not computed from YUV
// and must be exact. The trace is needed because all callers fail on these same lines.
void expectPixel(const uint8_t *p, const YuvCase &c, const char *where)
{
    SCOPED_TRACE(std::string(c.name) + " " + where);
    EXPECT_NEAR(p[0], c.b, 1);
    EXPECT_NEAR(p[1], c.g, 1);
    EXPECT_NEAR(p[2], c.r, 1);
    EXPECT_EQ(p[3], 255);
}

} // namespace

TEST(FrameConverter, YuyvKnownColoursWithRowPadding)
{
    // One row per case, two pixels wide, rows padded to 8 bytes; the second pixel of each pair
    // uses Y=16 (black) so a swapped Y0/Y1 shows.
    const size_t stride = 8;
    const int rows = int(std::size(kYuvCases));
    // Two pixels fill 4 of the 8 bytes in a row and the rest stay 0xEE, so a converter that
    // stepped by width instead of stride would take padding for the next row and miss its colours.
    std::vector<uint8_t> yuyv(stride * rows, 0xEE);
    for (int i = 0; i < rows; ++i) {
        const YuvCase &c = kYuvCases[i];
        uint8_t *p = &yuyv[size_t(i) * stride];
        // Byte order is Y0, U, Y1, V: both pixels share one chroma pair.
        p[0] = c.y, p[1] = c.u, p[2] = 16, p[3] = c.v;
    }
    FrameConverter converter;
    VideoFrame frame;
    std::string error;
    ASSERT_TRUE(converter.convert(kPixelFormatYUYV, 2, rows, yuyv.data(), yuyv.size(), stride, frame, &error))
        << error;
    ASSERT_EQ(frame.width, 2);
    ASSERT_EQ(frame.height, rows);
    for (int i = 0; i < rows; ++i) {
        expectPixel(frame.row(i), kYuvCases[i], "Y0");
        // Black luma with coloured chroma has no entry in the table, so only alpha is checked for
        // the second pixel here.
        EXPECT_EQ(frame.row(i)[4 + 3], 255);
    }
    // Y1 black with neutral chroma only for the neutral cases.
    expectPixel(frame.row(0) + 4, kYuvCases[0], "Y1");
}

TEST(FrameConverter, Nv12KnownColoursShareChromaPerTwoByTwoBlock)
{
    // 4x2 picture: left block red, right block blue; Y stride 6 (padded).
    const YuvCase &red = kYuvCases[3];
    const YuvCase &blue = kYuvCases[5];
    const size_t stride = 6;
    // Two luma rows and one chroma row make 18 bytes; bytes 4 and 5 of each row are padding.
    std::vector<uint8_t> nv12(stride * 3, 0xEE);
    for (int y = 0; y < 2; ++y) {
        nv12[y * stride + 0] = nv12[y * stride + 1] = red.y;
        nv12[y * stride + 2] = nv12[y * stride + 3] = blue.y;
    }
    // Chroma starts after both luma rows, at byte 12, and uses the same stride. The first U, V
    // pair serves columns 0 and 1 of both rows, the second pair columns 2 and 3.
    uint8_t *uv = &nv12[2 * stride];
    uv[0] = red.u, uv[1] = red.v, uv[2] = blue.u, uv[3] = blue.v;

    FrameConverter converter;
    VideoFrame frame;
    std::string error;
    ASSERT_TRUE(converter.convert(kPixelFormatNV12, 4, 2, nv12.data(), nv12.size(), stride, frame, &error))
        << error;
    for (int y = 0; y < 2; ++y) {
        expectPixel(frame.row(y) + 0, red, "left");
        expectPixel(frame.row(y) + 4, red, "left");
        expectPixel(frame.row(y) + 8, blue, "right");
        expectPixel(frame.row(y) + 12, blue, "right");
    }
}

TEST(FrameConverter, OddSizesConvertWithoutOverrun)
{
    FrameConverter converter;
    VideoFrame frame;
    std::string error;
    // 3x3 YUYV needs two pairs per row: 8 bytes a row.
    std::vector<uint8_t> yuyv(8 * 3, 128);
    auto yuyvExact = exactCopy(yuyv);
    // Stride 0 stands for unpadded rows, 8 bytes each here, so 24 bytes are just enough and 23 are
    // one too few.
    EXPECT_TRUE(converter.convert(kPixelFormatYUYV, 3, 3, yuyvExact.get(), yuyv.size(), 0, frame, &error)) << error;
    EXPECT_FALSE(converter.convert(kPixelFormatYUYV, 3, 3, yuyvExact.get(), yuyv.size() - 1, 0, frame, &error));

    // 3x3 NV12: 3 luma rows of 3, 2 chroma rows of 4 at stride 3 -> 9 + 3 + 4 bytes... stride
    // must hold a full chroma row, so use stride 4: 12 + 4 + 4.
    std::vector<uint8_t> nv12(4 * 3 + 4 + 4, 128);
    auto nv12Exact = exactCopy(nv12);
    EXPECT_TRUE(converter.convert(kPixelFormatNV12, 3, 3, nv12Exact.get(), nv12.size(), 4, frame, &error)) << error;
    EXPECT_FALSE(converter.convert(kPixelFormatNV12, 3, 3, nv12Exact.get(), nv12.size() - 1, 4, frame, &error));
    // The total length is not the reason for this refusal: five rows of 3 bytes need 15 and 20 are
    // given. Two U, V pairs simply do not fit in 3 bytes.
    EXPECT_FALSE(converter.convert(kPixelFormatNV12, 3, 3, nv12Exact.get(), nv12.size(), 3, frame, &error))
        << "a stride shorter than a chroma row is rejected";
}

TEST(FrameConverter, ShortOrMalformedRawFramesAreRejected)
{
    FrameConverter converter;
    VideoFrame frame;
    std::string error;
    std::vector<uint8_t> bytes(640 * 480 * 2, 128);
    // YUYV at this size needs 1280 * 480 = 614400 bytes, exactly what the buffer holds, so a
    // single missing byte must be noticed.
    EXPECT_FALSE(converter.convert(kPixelFormatYUYV, 640, 480, bytes.data(), bytes.size() - 1, 0, frame, &error));
    // Texts are checked right after the call they belong to, because all the calls share one error
    // string.
    EXPECT_NE(error.find("YUYV frame too short"), std::string::npos) << error;
    // The buffer would cover 480 rows of 1000 bytes, so only the stride, shorter than the 1280
    // bytes of a row, can cause the refusal.
    EXPECT_FALSE(converter.convert(kPixelFormatYUYV, 640, 480, bytes.data(), bytes.size(), 1000, frame, &error));
    // 307200 bytes hold the luma plane alone; with chroma NV12 needs 460800.
    EXPECT_FALSE(converter.convert(kPixelFormatNV12, 640, 480, bytes.data(), 640 * 480, 0, frame, &error));
    EXPECT_FALSE(converter.convert(kPixelFormatYUYV, 0, 480, bytes.data(), bytes.size(), 0, frame, &error));
    EXPECT_FALSE(converter.convert(kPixelFormatYUYV, -2, 480, bytes.data(), bytes.size(), 0, frame, &error));
    EXPECT_FALSE(converter.convert(kPixelFormatYUYV, 640, 480, nullptr, 0, 0, frame, &error));
    EXPECT_FALSE(converter.convert(fourCC('R', 'G', 'B', '3'), 640, 480, bytes.data(), bytes.size(), 0, frame, &error));
    EXPECT_NE(error.find("Unsupported pixel format RGB3"), std::string::npos) << error;
}

TEST(FrameConverter, MjpegRoundTripWithinTolerance)
{
    const int w = 160, h = 120;
    const auto picture = testPicture(w, h);
    FrameConverter converter;
    // One converter takes all three chroma layouts in turn, so anything it keeps from one must not
    // spoil the next.
    for (int subsampling : {TJSAMP_422, TJSAMP_420, TJSAMP_444}) {
        SCOPED_TRACE(subsampling);
        const auto jpeg = encodeJpeg(picture, w, h, subsampling);
        auto exact = exactCopy(jpeg);
        VideoFrame frame;
        std::string error;
        ASSERT_TRUE(converter.convert(kPixelFormatMJPEG, w, h, exact.get(), jpeg.size(), 0, frame, &error)) << error;
        ASSERT_EQ(frame.width, w);
        ASSERT_EQ(frame.height, h);
        // meanDifference ignores row boundaries, so its result below only means something when
        // rows are unpadded.
        ASSERT_EQ(frame.bytesPerRow, w * 4);
        EXPECT_LT(meanDifference(frame, picture), 4.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(frame.row(y)[x * 4 + 3], 255) << "alpha at " << x << "," << y;
    }
}

TEST(FrameConverter, MjpegWithoutHuffmanTablesDecodesLikeTheFullFrame)
{
    const int w = 96, h = 64;
    const auto jpeg = encodeJpeg(testPicture(w, h), w, h);
    const auto stripped = stripHuffmanTables(jpeg);
    // Guards the test itself: if no table had been removed, both decodes would get the same input
    // and agree trivially.
    ASSERT_LT(stripped.size(), jpeg.size());

    size_t sos = 0;
    // Starts as true, so the false expected below has to come from scanJpegHeader.
    bool hasTables = true;
    ASSERT_TRUE(scanJpegHeader(stripped.data(), stripped.size(), &sos, &hasTables));
    EXPECT_FALSE(hasTables);

    FrameConverter converter;
    VideoFrame full, patched;
    std::string error;
    ASSERT_TRUE(converter.convert(kPixelFormatMJPEG, w, h, jpeg.data(), jpeg.size(), 0, full, &error)) << error;
    auto exact = exactCopy(stripped);
    ASSERT_TRUE(converter.convert(kPixelFormatMJPEG, w, h, exact.get(), stripped.size(), 0, patched, &error))
        << error;
    // No tolerance is needed: with the same Huffman tables the scan yields the same coefficients,
    // and so the same pixels.
    EXPECT_EQ(maxDifference(patched, full.pixels), 0);
}

TEST(FrameConverter, PaddingAfterTheScanIsAccepted)
{
    // Cameras often pad the payload after the entropy-coded data; libjpeg only warns about it.
    const int w = 64, h = 48;
    const auto picture = testPicture(w, h);
    auto jpeg = encodeJpeg(picture, w, h);
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    // Inserted before the final two bytes, so the frame still ends in its EOI marker and the
    // padding sits between that and the scan data.
    jpeg.insert(jpeg.end() - 2, {0x12, 0x34, 0x56});
    FrameConverter converter;
    VideoFrame frame;
    std::string error;
    EXPECT_TRUE(converter.convert(kPixelFormatMJPEG, w, h, jpeg.data(), jpeg.size(), 0, frame, &error)) << error;
    EXPECT_LT(meanDifference(frame, picture), 4.0);
}

TEST(FrameConverter, CorruptMjpegFramesAreRejected)
{
    const int w = 160, h = 120;
    const auto jpeg = encodeJpeg(testPicture(w, h), w, h);
    size_t sos = 0;
    bool hasTables = false;
    ASSERT_TRUE(scanJpegHeader(jpeg.data(), jpeg.size(), &sos, &hasTables));

    std::vector<uint8_t> garbage(jpeg.size());
    // A fixed formula instead of random numbers, so a failure repeats on each run.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 7919 + 13);
    std::vector<uint8_t> garbageAfterSoi = garbage;
    // With a proper SOI in front, the garbage gets past a check of the first two bytes and reaches
    // the segment parsing.
    garbageAfterSoi[0] = 0xFF, garbageAfterSoi[1] = 0xD8;
    std::vector<uint8_t> damagedScan = jpeg;
    // An SOS segment for three components takes 14 bytes, so the damage starts beyond it, and it
    // stops short of the last two bytes. Header and EOI stay whole and only the scan data is at
    // fault.
    for (size_t i = sos + 20; i < damagedScan.size() - 2; i += 3)
        damagedScan[i] = 0xFF; // invalid markers inside the entropy-coded data

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int width, height;
    };
    // The last case is an intact JPEG of 160x120 offered as 320x240, so nothing but the size
    // comparison can refuse it.
    const Case cases[] = {
        {"truncated tail", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3)), w, h},
        {"missing EOI only", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2), w, h},
        {"cut inside the header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(sos / 2)), w, h},
        {"SOI only", {0xFF, 0xD8}, w, h},
        {"zero bytes", std::vector<uint8_t>(jpeg.size(), 0), w, h},
        {"garbage", garbage, w, h},
        {"garbage after SOI", garbageAfterSoi, w, h},
        {"damaged scan", damagedScan, w, h},
        {"other size than negotiated", jpeg, 320, 240},
    };
    FrameConverter converter;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto exact = exactCopy(c.bytes);
        VideoFrame frame;
        std::string error;
        EXPECT_FALSE(
            converter.convert(kPixelFormatMJPEG, c.width, c.height, exact.get(), c.bytes.size(), 0, frame, &error));
        EXPECT_FALSE(error.empty());
    }
    // The decoder is still usable after the failures.
    VideoFrame frame;
    std::string error;
    EXPECT_TRUE(converter.convert(kPixelFormatMJPEG, w, h, jpeg.data(), jpeg.size(), 0, frame, &error)) << error;
}

// A decoder left in its error state by one bad frame would freeze the picture for good.
TEST(FrameConverter, EveryKindOfCorruptFrameLeavesTheDecoderUsable)
{
    const int w = 160, h = 120;
    const auto jpeg = encodeJpeg(testPicture(w, h), w, h);
    const auto kinds = test::corruptJpegKinds(jpeg);
    // corruptJpegKinds leaves out a kind whose segment it cannot find, so this count makes sure
    // that none was silently skipped.
    ASSERT_EQ(kinds.size(), 5u);
    for (const test::CorruptJpeg &corrupt : kinds) {
        SCOPED_TRACE(corrupt.kind);
        // A fresh converter for each kind, so lasting damage is put down to the kind that caused
        // it.
        FrameConverter converter;
        VideoFrame frame;
        std::string error;
        // Good frames come first so that the bad one meets a decoder already in use, as in a
        // running stream.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(converter.convert(kPixelFormatMJPEG, w, h, jpeg.data(), jpeg.size(), 0, frame, &error));
        EXPECT_FALSE(converter.convert(kPixelFormatMJPEG, w, h, corrupt.bytes.data(), corrupt.bytes.size(), 0,
                                       frame, &error));
        EXPECT_FALSE(error.empty());
        int decoded = 0;
        // Adds 1 for each success and carries on after a failure, so the count tells a decoder
        // that never recovers (0) from one that loses a few frames.
        for (int i = 0; i < 60; ++i)
            decoded += converter.convert(kPixelFormatMJPEG, w, h, jpeg.data(), jpeg.size(), 0, frame, &error);
        EXPECT_EQ(decoded, 60) << error;
    }
}

TEST(VideoFramePool, NeverHandsOutAFrameStillHeld)
{
    VideoFramePool pool(2);
    VideoFramePtr a = pool.acquire();
    // A plain pointer, used to compare addresses; unlike a VideoFramePtr it does not keep the
    // frame in use.
    VideoFrame *first = a.get();
    VideoFramePtr held = a; // a consumer keeps it
    a.reset();
    VideoFramePtr b = pool.acquire();
    EXPECT_NE(b.get(), first);
    b.reset();
    VideoFramePtr c = pool.acquire(); // b was released: reused
    EXPECT_NE(c.get(), first);
    VideoFramePtr d = pool.acquire(); // pool full and both held: a transient frame
    EXPECT_NE(d.get(), first);
    EXPECT_NE(d.get(), c.get());
    // The transient frame does not join the pool, so the count stays at the limit of 2.
    EXPECT_EQ(pool.pooledCount(), 2u);
    // c still holds the other pooled frame, so the one released here is the only free one and has
    // to come back.
    held.reset();
    EXPECT_EQ(pool.acquire().get(), first);
}

// After a burst (a recording's queue filling, a slow refresh) the pool shrinks back to the frames
// in use; a frame still held, however long, is neither dropped nor handed out.
TEST(VideoFramePool, LetsIdleFramesGoButKeepsHeldOnes)
{
    VideoFramePool pool(4);
    std::vector<VideoFramePtr> burst;
    for (int i = 0; i < 3; ++i)
        burst.push_back(pool.acquire());
    VideoFramePtr longHeld = burst.back(); // e.g. a frame waiting for the encoder
    VideoFrame *const longHeldFrame = longHeld.get();
    // Releases the first two frames; the third stays in use through longHeld.
    burst.clear();
    ASSERT_EQ(pool.pooledCount(), 3u);

    // Steady state: one frame shown while the next is decoded.
    VideoFramePtr shown = pool.acquire();
    // Makes kIdleAcquisitions + 2 calls, enough to pass the idle limit. next is taken while shown
    // is still held, so the two free frames alternate and neither counts as idle.
    for (uint64_t i = 0; i <= VideoFramePool::kIdleAcquisitions + 1; ++i) {
        VideoFramePtr next = pool.acquire();
        EXPECT_NE(next.get(), shown.get());
        EXPECT_NE(next.get(), longHeldFrame);
        shown = std::move(next);
    }
    EXPECT_EQ(pool.pooledCount(), 3u) << "two in turn, plus the held one";

    longHeld.reset();
    // acquire runs before the assignment releases the old frame, so two frames are still needed in
    // turn. With longHeld gone, one of the three is surplus and must be dropped.
    for (uint64_t i = 0; i <= VideoFramePool::kIdleAcquisitions + 1; ++i)
        shown = pool.acquire();
    EXPECT_EQ(pool.pooledCount(), 2u);
    // The frames kept are still reused.
    VideoFrame *const kept = shown.get();
    // Both pooled frames are free after this, and the pool is expected to hand back the one just
    // released.
    shown.reset();
    EXPECT_EQ(pool.acquire().get(), kept);
}
