/*
 * Draws the pictures the virtual microscope can show: a specimen with objects of known size, and a
 * striped signal picture. The specimen's shapes are first gathered as ink coverage in a mask, with
 * millimetres converted to pixels on the way, and the mask then blends chrome over a shaded,
 * textured background. The noise is a pure hash of pixel position, which keeps repeated renders
 * identical. The drifting particle is not drawn here; only its position is computed.
 */
#include "platform/virtual/VirtualSlide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumavue {

namespace {

// Ink coverage (0 = bare slide, 1 = opaque chrome) for every pixel of the picture. All objects
// share one chrome colour, so a single coverage mask describes them.
class InkMask {
public:
    InkMask(int width, int height, double pxPerMm)
        : m_width(width), m_height(height), m_scale(pxPerMm), m_ink(size_t(width) * size_t(height), 0.f)
    {
    }

    // Does no bounds check; callers must stay inside the picture.
    float at(int x, int y) const { return m_ink[size_t(y) * size_t(m_width) + size_t(x)]; }

    // Axis-aligned rectangle in specimen millimetres, with exact area coverage at its edges.
    void fillRect(double leftMm, double topMm, double rightMm, double bottomMm)
    {
        // At 640 x 480 the first tick runs from x = 29.5 to 30.5, so pixels 29 and 30 are each
        // half covered. Clipping to the picture leaves the loops empty for a shape that lies
        // wholly outside.
        const SpecimenPoint a = specimenToPixel({leftMm, topMm}, m_width, m_height);
        const SpecimenPoint b = specimenToPixel({rightMm, bottomMm}, m_width, m_height);
        const int x0 = std::max(0, int(std::floor(a.x)));
        const int x1 = std::min(m_width, int(std::ceil(b.x)));
        const int y0 = std::max(0, int(std::floor(a.y)));
        const int y1 = std::min(m_height, int(std::ceil(b.y)));
        for (int y = y0; y < y1; ++y) {
            // Height of the overlap between this pixel row and the rectangle; multiplied by the
            // overlap in x it gives the covered area of the pixel.
            const double cy = std::min(b.y, y + 1.0) - std::max(a.y, double(y));
            for (int x = x0; x < x1; ++x) {
                const double cx = std::min(b.x, x + 1.0) - std::max(a.x, double(x));
                add(x, y, cx * cy);
            }
        }
    }

    // Filled disc; edge pixels are supersampled 4 x 4.
    void fillDisc(double centreXMm, double centreYMm, double diameterMm)
    {
        const SpecimenPoint c = specimenToPixel({centreXMm, centreYMm}, m_width, m_height);
        const double r = diameterMm / 2 * m_scale;
        const int x0 = std::max(0, int(std::floor(c.x - r)));
        const int x1 = std::min(m_width, int(std::ceil(c.x + r)));
        const int y0 = std::max(0, int(std::floor(c.y - r)));
        const int y1 = std::min(m_height, int(std::ceil(c.y + r)));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y);
                // A pixel's corner is about 0.71 from its centre, so with a margin of 0.75 pixels
                // nearer than this are wholly inside, and those beyond r + 0.75 wholly outside.
                // Only the ring between needs sampling.
                if (d <= r - 0.75) {
                    add(x, y, 1.0);
                } else if (d < r + 0.75) {
                    int inside = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx)
                            if (std::hypot(x + (sx + 0.5) / 4 - c.x, y + (sy + 0.5) / 4 - c.y) < r)
                                ++inside;
                    add(x, y, inside / 16.0);
                }
            }
        }
    }

    // A seven-segment numeral with its bottom-centre at the given point.
    void drawNumber(int value, double centreXMm, double bottomMm)
    {
        static constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        constexpr double w = 0.026, h = 0.05, t = 0.006, gap = 0.01;
        // Handles 0 to 99 only: a larger value would index past the segment table. For 10 the
        // total width is 0.062 mm, so drawing starts 0.031 mm left of the centre.
        const int digits = value >= 10 ? 2 : 1;
        const double total = digits * w + (digits - 1) * gap;
        double left = centreXMm - total / 2;
        const double top = bottomMm - h;
        const int parts[2] = {value >= 10 ? value / 10 : value % 10, value % 10};
        for (int i = 0; i < digits; ++i, left += w + gap) {
            const uint8_t s = kSegments[parts[i]];
            const double mid = top + h / 2 - t / 2;
            // Strokes overlap at the corners, which is harmless because add() cannot push coverage
            // above 1.
            if (s & 0x01) fillRect(left, top, left + w, top + t);                          // top
            if (s & 0x02) fillRect(left + w - t, top, left + w, top + h / 2);              // upper right
            if (s & 0x04) fillRect(left + w - t, top + h / 2, left + w, top + h);          // lower right
            if (s & 0x08) fillRect(left, top + h - t, left + w, top + h);                  // bottom
            if (s & 0x10) fillRect(left, top + h / 2, left + t, top + h);                  // lower left
            if (s & 0x20) fillRect(left, top, left + t, top + h / 2);                      // upper left
            if (s & 0x40) fillRect(left, mid, left + w, mid + t);                          // middle
        }
    }

private:
    void add(int x, int y, double coverage)
    {
        float &v = m_ink[size_t(y) * size_t(m_width) + size_t(x)];
        // Multiplies the bare fractions, so ink only grows and stays at or below 1: two coverages
        // of 0.5 give 0.75, and a full pixel stays full.
        v = float(1.0 - (1.0 - v) * (1.0 - std::clamp(coverage, 0.0, 1.0)));
    }

    int m_width;
    int m_height;
    double m_scale;
    std::vector<float> m_ink;
};

// Deterministic hash noise in [-1, 1].
float hashNoise(uint32_t x, uint32_t y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so the hash gives the same value for the same
    // inputs on every run.
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // The low 16 bits map 0 to -1 and 65535 to 1.
    return float(h & 0xFFFF) / 32767.5f - 1.f;
}

// Smooth value noise over a lattice `cell` pixels wide, in [-1, 1]: the slide's mottled texture.
float valueNoise(double x, double y, double cell)
{
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double tx = fx - ix, ty = fy - iy;
    // Smoothstep weights have zero slope at the lattice points, so cell borders do not show as
    // creases.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined; this way it wraps.
    const uint32_t x0 = uint32_t(int64_t(ix)), y0 = uint32_t(int64_t(iy));
    const float a = hashNoise(x0, y0, 7), b = hashNoise(x0 + 1, y0, 7);
    const float c = hashNoise(x0, y0 + 1, 7), d = hashNoise(x0 + 1, y0 + 1, 7);
    return float((a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy);
}

uint8_t toByte(double v)
{
    // Clamping comes first, so the added 0.5 rounds to nearest and 255.5 still truncates to 255.
    return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5);
}

} // namespace

SpecimenPoint specimenToPixel(SpecimenPoint mm, int width, int height)
{
    // One scale serves both axes, which keeps squares square. At 640 x 480 the point (-1.16,
    // -0.30) lands on pixel coordinates (30, 165).
    const double s = pixelsPerMillimetre(width, height);
    return {width / 2.0 + mm.x * s, height / 2.0 + mm.y * s};
}

SpecimenPoint particlePositionMm(double seconds)
{
    using namespace specimen;
    // Triangle wave: constant speed, turning at both ends of its travel.
    double phase = std::fmod(seconds / kParticlePeriodSeconds, 1.0);
    // fmod() keeps the sign of its argument, so negative times need lifting into [0, 1): -3 s
    // gives -0.25, then 0.75.
    if (phase < 0)
        phase += 1.0;
    // With the 12 s period x is -1.1 mm at 0 s, 0 at 3 s, 1.1 mm at 6 s and back at 0 at 9 s.
    const double t = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    return {(t - 0.5) * kParticleTravelMm, kParticleRowYMm};
}

void renderSpecimen(int width, int height, VideoFrame &out)
{
    using namespace specimen;
    if (width <= 0 || height <= 0) {
        out.allocate(0, 0);
        return;
    }
    // A frame of the right size is reused; its old content does not matter, since every pixel is
    // overwritten below.
    if (out.width != width || out.height != height)
        out.allocate(width, height);

    const double s = pixelsPerMillimetre(width, height);
    InkMask ink(width, height, s);

    // Stage micrometer.
    const double scaleRight = kScaleLeftMm + kScaleLengthMm;
    // Ticks are centred on their positions, so the baseline reaches half a line width further at
    // both ends to meet the outer ticks' edges.
    const double half = kScaleLineWidthMm / 2;
    ink.fillRect(kScaleLeftMm - half, kScaleBaselineMm, scaleRight + half, kScaleBaselineMm + kScaleLineWidthMm);
    // Inclusive bound: 100 divisions need 101 ticks. Each x is computed from k and not
    // accumulated, so rounding errors do not build up along the scale.
    for (int k = 0; k <= kScaleDivisions; ++k) {
        const double x = kScaleLeftMm + kScaleLengthMm * k / kScaleDivisions;
        // Multiples of 10 are also multiples of 5, so the long tick has to be tested first.
        const double len = k % 10 == 0 ? kLongTickMm : (k % 5 == 0 ? kMediumTickMm : kShortTickMm);
        ink.fillRect(x - half, kScaleBaselineMm - len, x + half, kScaleBaselineMm);
        if (k % 10 == 0)
            ink.drawNumber(k / 10, x, kScaleBaselineMm - kLongTickMm - 0.015);
    }

    // Objects of known size.
    ink.fillRect(kSquareLeftMm, kSquareTopMm, kSquareLeftMm + kSquareSideMm, kSquareTopMm + kSquareSideMm);
    ink.fillDisc(kCircleCentreXMm, kCircleCentreYMm, kCircleDiameterMm);
    for (int i = 0; i < kDotCount; ++i)
        ink.fillDisc(kScaleLeftMm + i * kDotPitchMm, kDotRowYMm, kDotDiameterMm);

    // Bright-field illumination, warm, falling off slightly towards the corners, with a mottled
    // slide texture and fine grain so that the JPEG encoder meets realistic content.
    constexpr double slide[3] = {214, 230, 238}; // B, G, R
    constexpr double chrome[3] = {46, 38, 40};
    const double cx = width / 2.0, cy = height / 2.0;
    // Squared distance from the centre to a corner, so the light falls from 1 in the middle to
    // about 0.86 in the corners.
    const double maxR2 = cx * cx + cy * cy;
    // Mottling follows the specimen scale, 7.5 pixels at 250 px/mm, but never gets finer than 4
    // pixels.
    const double cell = std::max(4.0, 0.03 * s);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = out.row(y);
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double light = 1.0 - 0.14 * (dx * dx + dy * dy) / maxR2;
            const double texture = 5.0 * valueNoise(x, y, cell) + 2.5 * hashNoise(uint32_t(x), uint32_t(y), 11);
            const double a = ink.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const double bg = slide[c] * light + texture;
                // Chrome takes half the texture, so the objects are not perfectly flat either.
                const double fg = chrome[c] + 0.5 * texture;
                row[x * 4 + c] = toByte(bg * (1 - a) + fg * a);
            }
            row[x * 4 + 3] = 255;
        }
    }
}

int zoomSignalBandRows(int height)
{
    // 56 of 480 rows, rounded to whole 8-row MCU rows, at least one MCU row.
    const int rows = int(std::lround(height * 56.0 / 480.0 / 8.0)) * 8;
    // The cap keeps seven bands inside the picture: 104 rows would round to 16 per band, 112 in
    // all, so the cap gives 8. For 480 rows the result is 56, for 720 it is 88. Below 56 rows the
    // minimum of 8 wins and the last bands are cut off.
    return std::max(8, std::min(rows, height / 7 / 8 * 8));
}

void renderZoomSignalPicture(int width, int height, VideoFrame &out)
{
    if (width <= 0 || height <= 0) {
        out.allocate(0, 0);
        return;
    }
    if (out.width != width || out.height != height)
        out.allocate(width, height);
    // B, G, R of red, yellow, cyan, green, magenta, red, blue. The blue carries a little red so
    // that its hue sits at 245 degrees, the centre of the blue band's tolerance.
    static constexpr uint8_t kBands[7][3] = {
        {0, 0, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0}, {255, 0, 255}, {0, 0, 255}, {255, 0, 20},
    };
    const int bandRows = zoomSignalBandRows(height);
    for (int y = 0; y < height; ++y) {
        const int band = y / bandRows;
        // Rows below the seventh band have no colour and turn black: 88 of them at 480 rows.
        const uint8_t *c = band < 7 ? kBands[band] : nullptr;
        uint8_t *row = out.row(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = c ? c[0] : 0;
            row[x * 4 + 1] = c ? c[1] : 0;
            row[x * 4 + 2] = c ? c[2] : 0;
            row[x * 4 + 3] = 255;
        }
    }
}

} // namespace lumavue
