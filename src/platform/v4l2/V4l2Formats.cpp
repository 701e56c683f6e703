/*
 * Lists what a capture node offers and translates pixel format codes between the driver's form and
 * the system's. enumerateFormats() nests three enumerations: pixel formats, the sizes of each
 * format, and the frame intervals of each size. A level ends when the driver refuses the next
 * index or its bound is reached. The driver is queried with its own codes, and only the finished
 * entries carry the translated ones. Nothing is kept between calls, and each ioctl goes through
 * the V4l2Io passed in.
 */
#include "platform/v4l2/V4l2Formats.h"

#include "core/FourCC.h"
#include "platform/v4l2/V4l2Io.h"

#include <linux/videodev2.h>

namespace lumavue {

namespace {

// Bounds on the enumeration loops, so a misbehaving driver cannot keep us listing forever.
constexpr uint32_t kMaxFormats = 64;
constexpr uint32_t kMaxSizes = 256;
constexpr uint32_t kMaxIntervals = 64;

// Its own inverse, which is why both translation functions can fall back on it: 0x33424752 ("RGB3"
// as V4L2 stores it) becomes 0x52474233, and a second swap restores it.
constexpr uint32_t byteSwap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

constexpr std::pair<uint32_t, uint32_t> kCommonSizes[] = {
    {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 960},
    {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
};

// The range test comes first so that value - min cannot wrap. The grid starts at min, not at 0:
// with min 8 and step 16, 640 is refused because 632 leaves a remainder of 8. A step of 0 counts
// as 1, which also avoids a division by zero.
bool fitsAxis(uint32_t value, uint32_t min, uint32_t max, uint32_t step)
{
    if (value < min || value > max)
        return false;
    return step <= 1 || (value - min) % step == 0;
}

// The shorter of two intervals a/b and c/d (seconds), compared without rounding.
bool shorterInterval(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The products need 64 bits. For 1/30 against 1/25 it compares 1 * 25 with 1 * 30, so 1/30 is
    // the shorter.
    return uint64_t(a) * d < uint64_t(c) * b;
}

// A denominator of 0 in format means that no interval has been chosen yet, so the first usable
// entry is taken and later ones must be shorter. If the driver lists none, format keeps what it
// had.
void preferredInterval(V4l2Io &io, int fd, uint32_t pixelFormat, uint32_t width, uint32_t height,
                       DeviceFormat &format)
{
    for (uint32_t index = 0; index < kMaxIntervals; ++index) {
        v4l2_frmivalenum ival{};
        ival.index = index;
        ival.pixel_format = pixelFormat;
        ival.width = width;
        ival.height = height;
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) < 0)
            return;
        uint32_t num = 0, den = 0;
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            num = ival.discrete.numerator;
            den = ival.discrete.denominator;
        } else {
            // Stepwise or continuous: one entry; its minimum is the highest rate.
            num = ival.stepwise.min.numerator;
            den = ival.stepwise.min.denominator;
        }
        if (num > 0 && den > 0
            && (format.frameIntervalDenominator == 0
                || shorterInterval(num, den, format.frameIntervalNumerator, format.frameIntervalDenominator))) {
            format.frameIntervalNumerator = num;
            format.frameIntervalDenominator = den;
        }
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            return;
    }
}

} // namespace

uint32_t systemPixelFormat(uint32_t v4l2Code)
{
    switch (v4l2Code) {
    case V4L2_PIX_FMT_MJPEG:
        return kPixelFormatMJPEG;
    case V4L2_PIX_FMT_NV12:
        return kPixelFormatNV12;
    case V4L2_PIX_FMT_YUYV:
        return kPixelFormatYUYV;
    default:
        return byteSwap(v4l2Code);
    }
}

// Must mirror systemPixelFormat(): a pair present in only one of the switches would not translate
// back to the code it came from.
uint32_t v4l2PixelFormat(uint32_t systemCode)
{
    switch (systemCode) {
    case kPixelFormatMJPEG:
        return V4L2_PIX_FMT_MJPEG;
    case kPixelFormatNV12:
        return V4L2_PIX_FMT_NV12;
    case kPixelFormatYUYV:
        return V4L2_PIX_FMT_YUYV;
    default:
        return byteSwap(systemCode);
    }
}

std::vector<std::pair<uint32_t, uint32_t>> commonSizesInRange(const FrameSizeRange &r)
{
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const auto &[w, h] : kCommonSizes) {
        // Both axes must fit: with heights from 16 in steps of 16, 1920x1080 is dropped because
        // 1064 leaves 8.
        if (fitsAxis(w, r.minWidth, r.maxWidth, r.stepWidth) && fitsAxis(h, r.minHeight, r.maxHeight, r.stepHeight))
            sizes.emplace_back(w, h);
    }
    return sizes;
}

std::vector<DeviceFormat> enumerateFormats(V4l2Io &io, int fd)
{
    std::vector<DeviceFormat> formats;
    for (uint32_t fmtIndex = 0; fmtIndex < kMaxFormats; ++fmtIndex) {
        v4l2_fmtdesc desc{};
        desc.index = fmtIndex;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0)
            break;

        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (uint32_t sizeIndex = 0; sizeIndex < kMaxSizes; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = desc.pixelformat;
            if (io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
                continue;
            }
            const auto &s = size.stepwise;
            // A continuous range allows every size between its limits, so the step is 1 whatever
            // the driver filled in.
            const uint32_t stepW = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : s.step_width;
            const uint32_t stepH = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : s.step_height;
            sizes = commonSizesInRange({s.min_width, s.max_width, stepW, s.min_height, s.max_height, stepH});
            break; // a range is the only entry
        }

        for (const auto &[w, h] : sizes) {
            // The upper limit also keeps the int32_t conversions below lossless.
            if (w == 0 || h == 0 || w > 65535 || h > 65535)
                continue;
            DeviceFormat format;
            format.pixelFormat = systemPixelFormat(desc.pixelformat);
            format.width = int32_t(w);
            format.height = int32_t(h);
            // Takes the driver's own code; the translated one in format would mean nothing to the
            // ioctl.
            preferredInterval(io, fd, desc.pixelformat, w, h, format);
            formats.push_back(format);
        }
    }
    return formats;
}

} // namespace lumavue
