/*
 * Computes a measuring reticle for the picture and adds it to the overlay's vertex arrays.
 * calcGridPixelsAndLen picks a round length that covers about 100 pixels. reticleGeometry works in
 * picture pixels: it lays down the two centre axes, then adds either fixed 10-pixel steps or the
 * division given in its input, with a label for the latter. drawReticle converts the result,
 * sending segments to the line array and rings and label to the point array.
 */
#include "measure/Reticles.h"

#include "measure/CircleFigures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumavue {

// Tries 1, 2 and 5 times each power of ten from 0.0001 to 10 and keeps the length closest to 100
// pixels. At 30 pixels per unit, 2 units make 60 pixels and 5 make 150; 60 is nearer, so the
// result is 60 pixels for 2 units. Below 0.01 pixels per unit even 50 units round to 0 pixels.
GridDivision calcGridPixelsAndLen(float pixelsPerUnit)
{
    if (!(pixelsPerUnit > 0.0f))
        return {};
    float bestLength = 0.0f;
    float bestPixels = 0.0f;
    // Forces the first candidate in: at 5000000 pixels per unit it covers 500 pixels, farther from
    // 100 than the initial 0, which would otherwise stay.
    bool have = false;
    float base = 0.0001f;
    for (int decade = 0; decade < 6; ++decade) {
        for (float factor : {1.0f, 2.0f, 5.0f}) {
            const float length = base * factor;
            const float pixels = length * pixelsPerUnit;
            // Strictly closer only: on a tie the shorter length, met first, stays.
            if (!have || std::fabs(100.0f - pixels) < std::fabs(100.0f - bestPixels)) {
                bestLength = length;
                bestPixels = pixels;
                have = true;
            }
        }
        base *= 10.0f;
    }
    return {int32_t(double(bestPixels) + 0.5), bestLength};
}

namespace {

constexpr int32_t kMajorTick = 20;

Point2D pt(int32_t x, int32_t y) { return Point2D{double(x), double(y)}; }

// Offset of the j-th minor tick inside a major division of s pixels.
int32_t minorOffset(int32_t s, int32_t j)
{
    // Each offset is rounded from the unrounded step, not from the previous tick, so errors do not
    // add up: s = 75 gives 7.5 per tick and offsets 8, 15, 23.
    const float step = float(s) / 10.0f;
    const float product = step * float(j);
    return int32_t(double(product) + 0.5);
}

int32_t minorLength(int32_t j) { return j == 5 ? 14 : 8; }

// Puts a tick every 10 pixels outwards from the centre, longer at every fifth. At every tenth a
// grid gets a full line instead, and the concentric type gets nothing because its ring radii are
// multiples of 100 as well.
void uncalibratedPattern(const ReticleInput& in, ReticleGeometry& g)
{
    const int32_t W = in.width, H = in.height, cx = W / 2, cy = H / 2;
    auto &seg = g.segments;
    if (H >= 40) {
        for (int32_t i = 1; i < H / 20; ++i) {
            const int32_t x0 = i % 5 == 0 ? cx - 10 : cx - 4;
            for (int32_t y : {cy - 10 * i, cy + 10 * i}) {
                if (i % 10 == 0 && in.type == ReticleGrid)
                    seg.push_back({pt(0, y), pt(W, y)});
                else if (i % 10 == 0 && in.type == ReticleConcentric)
                    continue;
                else
                    seg.push_back({pt(x0, y), pt(cx, y)});
            }
        }
    }
    if (W >= 40) {
        for (int32_t i = 1; i < W / 20; ++i) {
            const int32_t y0 = i % 5 == 0 ? cy - 10 : cy - 4;
            for (int32_t x : {cx - 10 * i, cx + 10 * i}) {
                if (i % 10 == 0 && in.type == ReticleGrid)
                    seg.push_back({pt(x, 0), pt(x, H)});
                else if (i % 10 == 0 && in.type == ReticleConcentric)
                    continue;
                else
                    seg.push_back({pt(x, y0), pt(x, cy)});
            }
        }
    }
    if (in.type == ReticleConcentric) {
        // The loop offers more radii than fit and the test on cx - r drops the rest: W = 640 tries
        // 100 to 400 and keeps 100, 200 and 300.
        for (int32_t k = 0; k <= W / 200; ++k) {
            const int32_t r = 100 * (k + 1);
            if (cx - r >= 0)
                g.circles.push_back({pt(cx, cy), pt(cx - r, cy)});
        }
    }
}

void calibratedPattern(const ReticleInput& in, ReticleGeometry& g)
{
    const int32_t W = in.width, H = in.height, cx = W / 2, cy = H / 2;
    const int32_t s = in.division.scalePixels;
    const bool crosshair = in.type == ReticleCrosshair;
    const bool grid = in.type == ReticleGrid;
    auto &seg = g.segments;

    // Runs one round past the last whole division so that a cut-off outer part still gets its
    // ticks: cy = 240 and s = 100 give yu = 140, 40 and -60, and from -60 the minor ticks at 10,
    // 20 and 30 are drawn.
    for (int32_t i = 1; i - 1 <= cy / s; ++i) {
        const int32_t yu = cy - i * s;
        if (yu > 0) {
            if (crosshair)
                seg.push_back({pt(cx, yu), pt(cx + kMajorTick, yu)});
            else if (grid)
                seg.push_back({pt(0, yu), pt(W, yu)});
        }
        for (int32_t j = 1; j <= 9; ++j) {
            const int32_t y = yu + minorOffset(s, j);
            if (y > 0)
                seg.push_back({pt(cx, y), pt(cx + minorLength(j), y)});
        }
        const int32_t yd = cy + i * s;
        if (yd + 1 < H) {
            if (crosshair)
                seg.push_back({pt(cx, yd), pt(cx + kMajorTick, yd)});
            else if (grid)
                seg.push_back({pt(0, yd), pt(W, yd)});
        }
        // Counted inwards from yd, as the upper ticks are from yu, so rounding falls alike on both
        // sides of the axis.
        for (int32_t j = 1; j <= 9; ++j) {
            const int32_t y = yd - minorOffset(s, j);
            if (y + 1 < H)
                seg.push_back({pt(cx, y), pt(cx + minorLength(j), y)});
        }
    }
    for (int32_t i = 1; i - 1 <= cx / s; ++i) {
        const int32_t xl = cx - i * s;
        // Rings are made in this loop only, with xl as the left rim point; a rim at 0 still
        // counts, while ticks and grid lines need xl above 0.
        if (crosshair && xl > 0)
            seg.push_back({pt(xl, cy), pt(xl, cy - kMajorTick)});
        else if (grid && xl > 0)
            seg.push_back({pt(xl, 0), pt(xl, H)});
        else if (in.type == ReticleConcentric && xl >= 0)
            g.circles.push_back({pt(cx, cy), pt(xl, cy)});
        for (int32_t j = 1; j <= 9; ++j) {
            const int32_t x = xl + minorOffset(s, j);
            if (x > 0)
                seg.push_back({pt(x, cy), pt(x, cy - minorLength(j))});
        }
        const int32_t xr = cx + i * s;
        if (xr + 1 < W) {
            if (crosshair)
                seg.push_back({pt(xr, cy), pt(xr, cy - kMajorTick)});
            else if (grid)
                seg.push_back({pt(xr, 0), pt(xr, H)});
        }
        for (int32_t j = 1; j <= 9; ++j) {
            const int32_t x = xr - minorOffset(s, j);
            if (x + 1 < W)
                seg.push_back({pt(x, cy), pt(x, cy - minorLength(j))});
        }
    }

    char label[64];
    // Three significant digits hide the float error that repeated multiplication by 10 leaves in
    // the length.
    std::snprintf(label, sizeof label, "%.3g%s", double(in.division.scaleLen), in.unit.c_str());
    g.label = label;
}

} // namespace

ReticleGeometry reticleGeometry(const ReticleInput& in)
{
    ReticleGeometry g;
    if (in.type < ReticleCrosshair || in.type > ReticleConcentric || in.width <= 0 || in.height <= 0)
        return g;
    const int32_t W = in.width, H = in.height, cx = W / 2, cy = H / 2;
    g.segments.push_back({pt(cx, 0), pt(cx, H)});
    g.segments.push_back({pt(0, cy), pt(W, cy)});
    // scalePixels must be positive here because calibratedPattern divides by it.
    if (in.pixelsPerUnit < 0.0f)
        uncalibratedPattern(in, g);
    else if (in.division.scaleLen > 0.0f && in.division.scalePixels > 0)
        calibratedPattern(in, g);
    // A division of 0 pixels (a calibration far below one pixel per unit) leaves only the axes.
    return g;
}

void drawReticle(const ReticleInput& input, MyDataArray<PointVertex>& lines,
                 MyDataArray<PointVertex>& points, const ClipSpace& clip, const Color4& gridColor,
                 OverlayText* text)
{
    const ReticleGeometry g = reticleGeometry(input);
    for (const Segment& s : g.segments)
        addLineToLineVector(lines, clip, s.from, s.to, gridColor);
    for (const CircleOutline& c : g.circles)
        drawCircleRaster(points, clip, c.centre, c.rim, gridColor);
    if (g.label.empty() || text == nullptr)
        return;
    // Centred under the first major tick right of the centre (crosshair) or in the first
    // division right of the centre (grid, rings), just below the horizontal axis.
    const double tw = text->getTextSize(g.label).width;
    const double W = input.width, s = input.division.scalePixels;
    // With W = 640, s = 100 and tw = 40, a crosshair gives x = 400, so the label is centred on the
    // tick at 420; the other types give 350, centred on 370, halfway into the division.
    const double x = input.type == ReticleCrosshair ? s + (W - tw) * 0.5 : (W + s - tw) * 0.5;
    text->addTextToPointVector(points, clip, g.label, Point2D{x, double(input.height / 2 + 4)}, false,
                               gridColor);
}

} // namespace lumavue
