/*
 * Turns circle shapes into segments, outlines, labels and hit rectangles, and rasterises a circle
 * into point vertices. Two radii are kept apart: the drawn one is rounded, the labelled one
 * truncated, and both take the plain axis offset when the rim shares a row or column with the
 * centre. The geometry functions store just centre and rim, so whoever draws an outline derives
 * its radius later. A rim equal to the centre gives an empty figure.
 */
#include "measure/CircleFigures.h"

#include "measure/LabelFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace lumavue {

namespace {

// Whole pixels of |v| as an integer, truncated; saturates instead of overflowing for points far
// off the picture.
int32_t wholePixels(double v)
{
    const double t = std::trunc(std::fabs(v));
    // Written as a negated comparison so that NaN also saturates; converting NaN to an integer
    // would be undefined.
    if (!(t < double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return int32_t(t);
}

// Distance in whole pixels: the squares summed as (64-bit) integers, the root in float32.
float integerDistanceF(Point2D c, Point2D q)
{
    // Offsets of 3.9 and 4.2 become 3 and 4, distance 5. Even two saturated offsets keep the sum
    // of squares below 2^63.
    const int64_t ix = wholePixels(q.x - c.x);
    const int64_t iy = wholePixels(q.y - c.y);
    return std::sqrt(float(ix * ix + iy * iy));
}

int32_t toRadius(double r)
{
    // Two saturated offsets give a root of about 3.04e9, beyond int32_t, so the result is capped
    // again.
    if (!(r < double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

std::array<Rect2D, 4> handles(Point2D a, Point2D b)
{
    // The two unused slots stay default rectangles.
    return {handleRect(a), handleRect(b), Rect2D{}, Rect2D{}};
}

} // namespace

// Offsets of 2 and 2 have the root 2.83, which becomes 3 here and 2 in circleMeasuredRadius.
int32_t circleRasterRadius(Point2D c, Point2D q)
{
    if (q.x == c.x)
        return wholePixels(q.y - c.y);
    if (q.y == c.y)
        return wholePixels(q.x - c.x);
    return toRadius(std::trunc(double(integerDistanceF(c, q)) + 0.5));
}

int32_t circleMeasuredRadius(Point2D c, Point2D q)
{
    if (q.x == c.x)
        return wholePixels(q.y - c.y);
    if (q.y == c.y)
        return wholePixels(q.x - c.x);
    return toRadius(std::trunc(double(integerDistanceF(c, q))));
}

void addCirclePlotPoint(MyDataArray<PointVertex>& points, const ClipSpace& clip, Point2D c,
                        int32_t xx, int32_t yy, const Color4& color)
{
    addPointToPointVector(points, clip, Point2D{c.x + double(xx), c.y + double(yy)}, color);
}

void drawCircleRaster(MyDataArray<PointVertex>& points, const ClipSpace& clip, Point2D c,
                      Point2D q, const Color4& color)
{
    const int32_t r = circleRasterRadius(c, q);
    if (r <= 0)
        return;
    // About 5.7 vertices per pixel of radius; one growth instead of one per point.
    points.grow(int32_t(std::min<int64_t>(int64_t(r) * 6 + 8, 1 << 24)));
    // The offsets are added to the unrounded centre, so a fractional centre shifts the whole
    // raster by the same fraction.
    rasterCircle(r, [&](int32_t xx, int32_t yy) {
        addCirclePlotPoint(points, clip, c, xx, yy, color);
    });
}

FigureGeometry circleGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D c = shape.pt1;
    const Point2D p = shape.pt2;
    if (p == c)
        return figure;

    const bool selected = context.isSelected();
    figure.segments.push_back({c, p});
    figure.circles.push_back({c, p});
    // The centre is always marked: a three-pixel frame when selected, one pixel otherwise.
    appendSmallFrame(figure.segments, c, selected);
    if (selected || context.isHovered())
        appendSmallFrame(figure.segments, p, selected);

    // A radius of 30 pixels at 10 pixels per unit gives R 3.000, C 18.850 and S 28.274.
    if (context.isCalibrated()) {
        const float u = context.pixelsPerUnit;
        const int32_t r = circleMeasuredRadius(c, p);
        const float radius = float(std::abs(r)) / u;
        const float circumference = std::fabs(float(double(2 * int64_t(r)) * std::numbers::pi)) / u;
        // The area is in square pixels, hence the division by u twice; the 64-bit product keeps r
        // * r from overflowing.
        const float area = float(std::numbers::pi * double(int64_t(r) * r)) / (u * u);
        figure.label.kind = FigureLabel::Block;
        figure.label.lines = {formatMeasureLabel("R:", radius, context.unit),
                              formatMeasureLabel("C:", circumference, context.unit),
                              formatMeasureLabel("S:", area, context.unit, "^2")};
        figure.label.anchor = c;
    }
    figure.hitRects = handles(c, p);
    return figure;
}

FigureGeometry concentricCirclesGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D c = shape.pt1;
    const Point2D p = shape.pt2;
    const Point2D q = shape.pt3;
    if (p == c)
        return figure;

    // The third point starts as (-1, -1); one on the top row or left column counts as unset too.
    const bool qSet = q.x > 0 && q.y > 0;
    const bool selected = context.isSelected();
    const float u = context.pixelsPerUnit;
    const int32_t r1 = circleMeasuredRadius(c, p);

    // While the second rim is unset, the line, frame, label and second handle belong to the first
    // rim; afterwards they move to the second.
    if (!qSet) {
        figure.segments.push_back({c, p});
        figure.circles.push_back({c, p});
        appendSmallFrame(figure.segments, c, selected);
        if (selected || context.isHovered())
            appendSmallFrame(figure.segments, p, selected);
        if (context.isCalibrated()) {
            figure.label.kind = FigureLabel::SingleLine;
            figure.label.lines[0] = formatMeasureLabel("R1:", float(std::abs(r1)) / u, context.unit);
            figure.label.anchor = p;
        }
        figure.hitRects = handles(c, p);
        return figure;
    }

    // With the second circle placed, the radius line points to it.
    figure.segments.push_back({c, q});
    figure.circles.push_back({c, p});
    figure.circles.push_back({c, q});
    appendSmallFrame(figure.segments, c, selected);
    if (selected || context.isHovered())
        appendSmallFrame(figure.segments, q, selected);
    if (context.isCalibrated()) {
        const int32_t r2 = circleMeasuredRadius(c, q);
        figure.label.kind = FigureLabel::Block;
        // Radii of 30 and 50 at 10 pixels per unit give 3.000, 5.000 and 2.000. The absolute
        // difference allows the second circle to be the smaller one.
        figure.label.lines = {
            formatMeasureLabel("R1:", float(std::abs(r1)) / u, context.unit),
            formatMeasureLabel("R2:", float(std::abs(r2)) / u, context.unit),
            formatMeasureLabel("D:", float(std::abs(int64_t(r2) - r1)) / u, context.unit)};
        figure.label.anchor = q;
    }
    // Once the second circle is placed, the first rim has no hit rectangle.
    figure.hitRects = handles(c, q);
    return figure;
}

} // namespace lumavue
