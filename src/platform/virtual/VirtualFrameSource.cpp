/*
 * Produces the encoded frames of the simulated camera. The costly work is done once per change:
 * the specimen is rendered as BGRA, blurred for the focus, converted to planes with halved
 * horizontal chroma, and passed through the camera controls. A focus change re-enters this chain
 * at the blur, a control change at its last step. Each frame then only draws a moving particle
 * into the luma, encodes, and takes the particle out again. configure() must succeed before
 * produceFrame() can deliver anything, and calls must not overlap, since all of them share these
 * buffers without a lock.
 */
#include "platform/virtual/VirtualFrameSource.h"

#include "core/ErrorText.h"
#include "core/FourCC.h"
#include "core/VideoFrame.h"
#include "platform/virtual/VirtualFocus.h"
#include "platform/virtual/VirtualSlide.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumavue {

namespace {

// Y'CbCr from R'G'B' in 16.16 fixed point. JPEG (JFIF) uses the full 0..255 range; YUYV from a
// camera is BT.601 video range (Y' 16..235, Cb/Cr 16..240), which the shared converter expects.
struct YCbCrMatrix {
    int yr, yg, yb, yOffset;
    int cbr, cbg, cbb;
    int crr, crg, crb;
};

// The luma weights sum to 65536, so white stays 255. Each chroma row sums to 0, so every grey
// gives exactly 128.
constexpr YCbCrMatrix kFullRange = {19595, 38470, 7471, 0, -11059, -21709, 32768, 32768, -27439, -5329};
// Here the luma weights sum to 56284: white gives 255 * 56284 / 65536 = 219, and the offset of 16
// makes it 235.
constexpr YCbCrMatrix kVideoRange = {16829, 33039, 6416, 16, -9714, -19070, 28784, 28784, -24103, -4681};

uint8_t clampByte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

VirtualFrameSource::VirtualFrameSource() = default;

VirtualFrameSource::~VirtualFrameSource()
{
    if (m_compressor)
        tjDestroy(static_cast<tjhandle>(m_compressor));
}

bool VirtualFrameSource::isJpeg() const
{
    return m_format.pixelFormat == kPixelFormatMJPEG;
}

bool VirtualFrameSource::configure(const DeviceFormat &format, std::string *error)
{
    if (format.pixelFormat != kPixelFormatMJPEG && format.pixelFormat != kPixelFormatYUYV) {
        setError(error, "unsupported pixel format " + fourCCToString(format.pixelFormat));
        return false;
    }
    // Checked before anything is changed, so a refused format leaves the previous one usable. The
    // width must be even because two neighbouring pixels share one chroma sample and YUYV packs
    // them together.
    if (format.width <= 0 || format.height <= 0 || format.width % 2 != 0 || format.width > 8192
        || format.height > 8192) {
        setError(error, "unsupported frame size " + std::to_string(format.width) + "x" + std::to_string(format.height));
        return false;
    }
    if (format.pixelFormat == kPixelFormatMJPEG && !m_compressor) {
        m_compressor = tjInitCompress();
        if (!m_compressor) {
            setError(error, std::string("cannot create the JPEG encoder: ") + tjGetErrorStr2(nullptr));
            return false;
        }
    }
    // Must precede prepareSpecimen(), which takes the size and, through isJpeg(), the colour
    // matrix from it.
    m_format = format;

    // A new size: the sharp specimen of the old one is no use any more.
    m_sharpSpecimen = VideoFrame();
    prepareSpecimen();

    // tjBufSize() gives the worst case for this size and subsampling, which is needed because the
    // encoder is not allowed to enlarge the buffer.
    if (isJpeg())
        m_wire.reset(tjBufSize(format.width, format.height, TJSAMP_422));
    else
        m_wire.reset(size_t(format.width) * 2 * size_t(format.height));
    // Drops the zoom picture encoded for the previous format.
    m_zoomWire.reset(0);
    return true;
}

void VirtualFrameSource::prepareSpecimen()
{
    m_blurRadius = virtualFocusBlurRadius(m_focusSteps, m_format.width);
    // The sharp picture is kept only once a blur has been needed. From then on it is the starting
    // point of every focus change, so that blurs do not pile up and the specimen is not rendered
    // again.
    if (m_blurRadius == 0 && m_sharpSpecimen.width == 0) {
        // In focus: the BGRA picture is only needed for the planes.
        VideoFrame sharp;
        renderSpecimen(m_format.width, m_format.height, sharp);
        toPlanes(sharp, m_specimen);
    } else {
        if (m_sharpSpecimen.width == 0)
            renderSpecimen(m_format.width, m_format.height, m_sharpSpecimen);
        if (m_blurRadius == 0) {
            toPlanes(m_sharpSpecimen, m_specimen);
        } else {
            VideoFrame blurred = m_sharpSpecimen;
            defocusPicture(blurred, m_blurRadius);
            toPlanes(blurred, m_specimen);
        }
    }
    // The adjusted planes derive from m_specimen and would otherwise still show the old focus.
    applyCameraControls();
}

void VirtualFrameSource::setFocusSteps(int steps)
{
    m_focusSteps = steps;
    // Before configure() the steps are only stored. Later, nothing is redone if the radius stays
    // the same: at 640 pixels of width, steps 3 and -3 both give radius 3.
    if (m_specimen.width == 0 || virtualFocusBlurRadius(steps, m_format.width) == m_blurRadius)
        return;
    prepareSpecimen();
}

void VirtualFrameSource::toPlanes(const VideoFrame &bgra, Planes &planes) const
{
    const YCbCrMatrix &m = isJpeg() ? kFullRange : kVideoRange;
    planes.width = bgra.width;
    planes.height = bgra.height;
    planes.chromaWidth = (bgra.width + 1) / 2;
    planes.y.resize(size_t(planes.width) * size_t(planes.height));
    planes.cb.resize(size_t(planes.chromaWidth) * size_t(planes.height));
    planes.cr.resize(planes.cb.size());
    constexpr int kHalf = 1 << 15;
    for (int y = 0; y < bgra.height; ++y) {
        const uint8_t *src = bgra.row(y);
        uint8_t *dy = planes.y.data() + size_t(y) * size_t(planes.width);
        uint8_t *dcb = planes.cb.data() + size_t(y) * size_t(planes.chromaWidth);
        uint8_t *dcr = planes.cr.data() + size_t(y) * size_t(planes.chromaWidth);
        for (int x = 0; x < bgra.width; x += 2) {
            const uint8_t *p0 = src + x * 4;
            const uint8_t *p1 = x + 1 < bgra.width ? p0 + 4 : p0;
            // In BGRA, index 2 is red and 0 is blue; kHalf rounds to nearest. In video range, grey
            // 100 gives (5628400 + 32768) >> 16 = 86, plus 16 is 102.
            dy[x] = clampByte(((m.yr * p0[2] + m.yg * p0[1] + m.yb * p0[0] + kHalf) >> 16) + m.yOffset);
            if (x + 1 < bgra.width)
                dy[x + 1] = clampByte(((m.yr * p1[2] + m.yg * p1[1] + m.yb * p1[0] + kHalf) >> 16) + m.yOffset);
            // Chroma of the pair's average colour (sums of two, hence the extra bit of shift).
            const int r = p0[2] + p1[2], g = p0[1] + p1[1], b = p0[0] + p1[0];
            // The clamp matters here: pure blue in full range gives 128 + 128 = 256, which would
            // wrap to 0 as a byte.
            dcb[x / 2] = clampByte(((m.cbr * r + m.cbg * g + m.cbb * b + (1 << 16)) >> 17) + 128);
            dcr[x / 2] = clampByte(((m.crr * r + m.crg * g + m.crb * b + (1 << 16)) >> 17) + 128);
        }
    }
}

bool VirtualFrameSource::encode(const Planes &planes, const uint8_t *luma, WireBuffer &wire, std::string *error)
{
    if (isJpeg()) {
        const unsigned char *src[3] = {luma, planes.cb.data(), planes.cr.data()};
        const int strides[3] = {planes.width, planes.chromaWidth, planes.chromaWidth};
        unsigned char *dst = wire.bytes.get();
        // On entry the room in the buffer, on return the length of the JPEG. TJFLAG_NOREALLOC
        // keeps the library from replacing the buffer, which belongs to wire.
        unsigned long jpegSize = wire.capacity;
        if (tjCompressFromYUVPlanes(static_cast<tjhandle>(m_compressor), src, planes.width, strides, planes.height,
                                    TJSAMP_422, &dst, &jpegSize, kJpegQuality, TJFLAG_NOREALLOC)
            != 0) {
            setError(error, std::string("JPEG encoding failed: ")
                                + tjGetErrorStr2(static_cast<tjhandle>(m_compressor)));
            return false;
        }
        wire.size = jpegSize;
        return true;
    }
    // YUYV: Y0 Cb Y1 Cr per pixel pair.
    for (int y = 0; y < planes.height; ++y) {
        const uint8_t *sy = luma + size_t(y) * size_t(planes.width);
        const uint8_t *scb = planes.cb.data() + size_t(y) * size_t(planes.chromaWidth);
        const uint8_t *scr = planes.cr.data() + size_t(y) * size_t(planes.chromaWidth);
        uint8_t *d = wire.bytes.get() + size_t(y) * size_t(planes.width) * 2;
        // Each step covers two pixels in four bytes; reading luma 2 * x + 1 stays inside the row
        // because the width is even.
        for (int x = 0; x < planes.chromaWidth; ++x) {
            d[4 * x + 0] = sy[2 * x];
            d[4 * x + 1] = scb[x];
            d[4 * x + 2] = sy[2 * x + 1];
            d[4 * x + 3] = scr[x];
        }
    }
    wire.size = size_t(planes.width) * 2 * size_t(planes.height);
    return true;
}

void VirtualFrameSource::setCameraControls(const VirtualCameraControls &controls)
{
    m_controls = controls;
    // Before configure() there is nothing to adjust; prepareSpecimen() applies the stored controls
    // later.
    if (m_specimen.width > 0)
        applyCameraControls();
}

void VirtualFrameSource::applyCameraControls()
{
    m_response.configure(m_controls, !isJpeg());
    if (m_response.isNeutral()) {
        m_adjusted = Planes();
        return;
    }
    // Computed from the unadjusted specimen each time, so successive control changes do not
    // compound.
    m_adjusted.width = m_specimen.width;
    m_adjusted.height = m_specimen.height;
    m_adjusted.chromaWidth = m_specimen.chromaWidth;
    m_adjusted.y.resize(m_specimen.y.size());
    m_adjusted.cb.resize(m_specimen.cb.size());
    m_adjusted.cr.resize(m_specimen.cr.size());
    m_response.applyLuma(m_specimen.y.data(), m_adjusted.y.data(), m_specimen.width, m_specimen.height);
    m_response.applyChroma(m_specimen.cb.data(), m_specimen.cr.data(), m_adjusted.cb.data(), m_adjusted.cr.data(),
                           m_specimen.cb.size());
}

// Saves the pixels it covers in m_underParticle and their place in m_particleBox;
// restoreUnderParticle() must follow on the same plane before the next particle is drawn.
void VirtualFrameSource::drawParticle(double seconds, uint8_t *luma)
{
    const int w = m_specimen.width, h = m_specimen.height;
    const SpecimenPoint c = specimenToPixel(particlePositionMm(seconds), w, h);
    const double r = specimen::kParticleRadiusMm * pixelsPerMillimetre(w, h);
    // Out of focus the speck's edge spreads like the specimen's.
    const double blur = m_blurRadius;
    // A dark, soft-edged speck of dust; only the luma changes, the slide's tint shows through.
    const int dark = m_response.mapLuma(isJpeg() ? 60 : 68);
    // The margin of 2 exceeds the 1 pixel by which the soft edge passes r + blur, so no tinted
    // pixel falls outside the saved box.
    const int x0 = std::max(0, int(c.x - r - blur - 2)), x1 = std::min(w, int(c.x + r + blur + 2));
    const int y0 = std::max(0, int(c.y - r - blur - 2)), y1 = std::min(h, int(c.y + r + blur + 2));
    // A particle beyond the border would make the end smaller than the start; the maximum turns
    // that into an empty box instead of a huge unsigned width.
    m_particleBox = {x0, y0, std::max(x0, x1), std::max(y0, y1)};
    const size_t boxWidth = size_t(m_particleBox.x1 - x0);
    m_underParticle.resize(boxWidth * size_t(m_particleBox.y1 - y0));
    for (int y = y0; y < y1; ++y) {
        uint8_t *row = luma + size_t(y) * size_t(w);
        std::memcpy(m_underParticle.data() + size_t(y - y0) * boxWidth, row + x0, boxWidth);
        for (int x = x0; x < x1; ++x) {
            const double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y);
            // The weight falls linearly across the edge. With r = 5 and no blur it is 0.85 up to a
            // distance of 4, 0.425 at 5 and 0 from 6 on.
            const double a = 0.85 * std::clamp((r + 1.0 + blur - d) / (2.0 + 2.0 * blur), 0.0, 1.0);
            if (a > 0)
                row[x] = clampByte(int(std::lround(row[x] + (dark - row[x]) * a)));
        }
    }
}

void VirtualFrameSource::restoreUnderParticle(uint8_t *luma) const
{
    const Box &b = m_particleBox;
    const size_t boxWidth = size_t(b.x1 - b.x0);
    for (int y = b.y0; y < b.y1; ++y)
        std::memcpy(luma + size_t(y) * size_t(m_specimen.width) + b.x0,
                    m_underParticle.data() + size_t(y - b.y0) * boxWidth, boxWidth);
}

// The frame handed out points into this object's own buffers, so it must be used before the next
// call.
bool VirtualFrameSource::produceFrame(double seconds, bool zoomSignal, WireFrame *out, std::string *error)
{
    if (m_specimen.width == 0) {
        setError(error, "no format configured");
        return false;
    }
    const size_t bytesPerLine = isJpeg() ? 0 : size_t(m_format.width) * 2;
    if (zoomSignal) {
        // Encoded once per configured format and then reused. It bypasses the focus blur, the
        // camera controls and the particle.
        if (m_zoomWire.size == 0) {
            VideoFrame picture;
            renderZoomSignalPicture(m_format.width, m_format.height, picture);
            Planes planes;
            toPlanes(picture, planes);
            m_zoomWire.reset(m_wire.capacity);
            if (!encode(planes, planes.y.data(), m_zoomWire, error)) {
                // Marks the picture as not made, so that the next request tries again.
                m_zoomWire.size = 0;
                return false;
            }
        }
        *out = {m_zoomWire.bytes.get(), m_zoomWire.size, bytesPerLine};
        return true;
    }

    // The particle goes straight into the specimen's luma and is taken out again after the
    // encode: a few hundred pixels instead of a copy of the whole plane per frame.
    Planes &specimen = shownSpecimen();
    uint8_t *luma = specimen.y.data();
    drawParticle(seconds, luma);
    const bool encoded = encode(specimen, luma, m_wire, error);
    // Done before the result is checked; otherwise a failed encode would leave the particle in the
    // specimen for good.
    restoreUnderParticle(luma);
    if (!encoded)
        return false;
    *out = {m_wire.bytes.get(), m_wire.size, bytesPerLine};
    return true;
}

} // namespace lumavue
