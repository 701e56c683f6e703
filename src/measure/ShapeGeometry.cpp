/*
 * Turns a measurement shape into line segments, circles, a label and hit rectangles, then writes
 * them to the shape as vertices. drawShape runs the two stages in order: figureGeometry picks a
 * routine by shape type and only reads the shape, and emitFigure appends the result to the shape's
 * arrays. The append helpers collect plain segments in image pixels; clip space and colour come in
 * only when appendSegments hands them to addLineToLineVector. Selection, hover, drawing state and
 * calibration all arrive through the DrawContext.
 */
#include "measure/ShapeGeometry.h"

#include "measure/CircleFigures.h"
#include "measure/LabelFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace lumavue {

namespace {

// Both half lengths count image pixels to each side of the line, so a finished line's bar spans 36
// pixels.
constexpr int32_t kDrawingBarHalfLength = 38; // end bars while a line is being dragged out
constexpr int32_t kFinishedBarHalfLength = 18;
constexpr double kMinNoteWidth = 100.0;       // a note box is never narrower, even when empty
constexpr double kArrowHeadLength = 24.0;
constexpr double kArrowAxisHalfWidth = 13.0;  // near-axis heads are 26 pixels wide
constexpr double kArrowHalfWidth = 14.0;      // the general head is 28 pixels wide
// An arrow whose ends differ by at most this many pixels in x or y gets a head aligned to that
// axis.
constexpr double kNearAxis = 3.0;

// trunc(|v|) as an integer; saturates for points far off the picture instead of overflowing.
int64_t wholePixels(double v)
{
    const double t = std::trunc(std::fabs(v));
    // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
    if (!(t < 9.0e15))
        return int64_t(9.0e15);
    return int64_t(t);
}

// Nearest integer, halves away from zero.
double roundHalfAway(double v) { return std::round(v); }

// Two-handle figures fill slots 0 and 1. The other two rectangles have zero size and therefore
// contain no point.
std::array<Rect2D, 4> handles(Point2D a, Point2D b)
{
    return {handleRect(a), handleRect(b), Rect2D{}, Rect2D{}};
}

// Axis-aligned rectangle outline A -> (B.x, A.y) -> B -> (A.x, B.y) -> A.
void appendBox(std::vector<Segment>& out, Point2D a, Point2D b)
{
    const Point2D topRight{b.x, a.y};
    const Point2D bottomLeft{a.x, b.y};
    out.push_back({a, topRight});
    out.push_back({topRight, b});
    out.push_back({b, bottomLeft});
    out.push_back({bottomLeft, a});
}

// The two given points are opposite corners; the other two corners mix their coordinates, so the
// order in which they were dragged does not matter.
void appendCornerFrames(std::vector<Segment>& out, Point2D a, Point2D b, bool selected)
{
    appendSmallFrame(out, a, selected);
    appendSmallFrame(out, b, selected);
    appendSmallFrame(out, Point2D{a.x, b.y}, selected);
    appendSmallFrame(out, Point2D{b.x, a.y}, selected);
}

void appendSegments(MyDataArray<PointVertex>& lines, const ClipSpace& clip,
                    const std::vector<Segment>& segments, const Color4& color)
{
    // Each segment needs two vertices. Room for all of them is requested up front, and if that
    // fails no segment of the figure is added.
    if (segments.empty() || !lines.grow(int32_t(segments.size() * 2)))
        return;
    for (const Segment& s : segments)
        addLineToLineVector(lines, clip, s.from, s.to, color);
}

} // namespace

// Rect2D excludes its right and bottom edges, so a size of 13 starting at p - 6 covers the
// whole-pixel offsets -6 to +6, symmetric around p.
Rect2D handleRect(Point2D p)
{
    return Rect2D{p.x - 6.0, p.y - 6.0, 13.0, 13.0};
}

// The outer square reaches 5 pixels from p. A selected handle gets two more squares nested inside
// it, which reads as a thicker border than the hover frame.
void appendSmallFrame(std::vector<Segment>& out, Point2D p, bool selected)
{
    const auto square = [&](double h) {
        const Point2D c1{p.x - h, p.y - h};
        const Point2D c2{p.x - h, p.y + h};
        const Point2D c3{p.x + h, p.y + h};
        const Point2D c4{p.x + h, p.y - h};
        out.push_back({c1, c2});
        out.push_back({c2, c3});
        out.push_back({c3, c4});
        out.push_back({c4, c1});
    };
    square(5.0);
    if (selected) {
        square(4.0);
        square(3.0);
    }
}

// The base lies `size` pixels behind the tip and extends `size` above and below it. For tip (100,
// 50), toRight and size 10, the base runs from (90, 40) to (90, 60).
void appendSmallTriangle(std::vector<Segment>& out, Point2D tip, bool toRight, int32_t size)
{
    const double s = size;
    const double bx = toRight ? tip.x - s : tip.x + s;
    const Point2D upper{bx, tip.y - s};
    const Point2D lower{bx, tip.y + s};
    out.push_back({tip, upper});
    out.push_back({upper, lower});
    out.push_back({lower, tip});
}

// Adds a bar across each end of a-b, perpendicular to it. If a equals b, the first branch applies
// and both bars are horizontal and coincide.
void appendLineAuxLine(std::vector<Segment>& out, Point2D a, Point2D b, int32_t halfLength)
{
    const double l = halfLength;
    if (a.x == b.x) {
        out.push_back({{a.x - l, a.y}, {a.x + l, a.y}});
        out.push_back({{a.x - l, b.y}, {a.x + l, b.y}});
    } else if (a.y == b.y) {
        out.push_back({{a.x, a.y - l}, {a.x, a.y + l}});
        out.push_back({{b.x, b.y - l}, {b.x, b.y + l}});
    } else {
        // The offset (s, -c) is the line's direction turned by a right angle, truncated to whole
        // pixels. For a = (0, 0), b = (30, 40) and half length 18, s is 14 and c is 10, so the
        // first bar runs from (-14, 10) to (14, -10).
        const double theta = std::atan2(b.y - a.y, b.x - a.x);
        const double s = std::trunc(l * std::sin(theta));
        const double c = std::trunc(l * std::cos(theta));
        out.push_back({{a.x - s, a.y + c}, {a.x + s, a.y - c}});
        out.push_back({{b.x - s, b.y + c}, {b.x + s, b.y - c}});
    }
}

// This and the next two functions serve callers that draw straight into a vertex array: they build
// the segments in a temporary list and convert them in one go.
void drawSmallFrame(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D p,
                    bool selected, const Color4& color)
{
    std::vector<Segment> segments;
    appendSmallFrame(segments, p, selected);
    appendSegments(lines, clip, segments, color);
}

void drawSmallTriangle(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D tip,
                       bool toRight, int32_t size, const Color4& color)
{
    std::vector<Segment> segments;
    appendSmallTriangle(segments, tip, toRight, size);
    appendSegments(lines, clip, segments, color);
}

void drawLineAuxLine(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D a,
                     Point2D b, int32_t halfLength, const Color4& color)
{
    std::vector<Segment> segments;
    appendLineAuxLine(segments, a, b, halfLength);
    appendSegments(lines, clip, segments, color);
}

// Returns the unsigned angle at v between the arms to a and b; swapping the arms gives the same
// result. Arms at 170 and -170 degrees differ by 340, which folds to 20.
float angleDegrees(Point2D v, Point2D a, Point2D b)
{
    const float a1 = std::atan2(float(a.y - v.y), float(a.x - v.x));
    const float a2 = std::atan2(float(b.y - v.y), float(b.x - v.x));
    const float delta = float((double(a1) - double(a2)) * 180.0 / std::numbers::pi);
    // The arms' directions differ by up to a full turn; fold the difference into 0..180.
    if (std::fabs(delta) <= 180.0f)
        return std::fabs(delta);
    if (delta >= 180.0f)
        return 360.0f - delta;
    return delta + 360.0f;
}

// The end decoration depends on state, and drawing takes precedence: long bars while dragging,
// handle frames when selected or hovered, short bars otherwise.
FigureGeometry lineGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D a = shape.pt1;
    const Point2D b = shape.pt2;
    figure.segments.push_back({a, b});
    if (context.isBeingDrawn())
        appendLineAuxLine(figure.segments, a, b, kDrawingBarHalfLength);
    else if (context.isSelected() || context.isHovered()) {
        appendSmallFrame(figure.segments, a, context.isSelected());
        appendSmallFrame(figure.segments, b, context.isSelected());
    } else
        appendLineAuxLine(figure.segments, a, b, kFinishedBarHalfLength);

    if (context.isCalibrated()) {
        const float dx = float(b.x - a.x);
        const float dy = float(b.y - a.y);
        // The length is in pixels until divided by pixelsPerUnit: an offset of (300, 400) is 500
        // pixels, which at 50 pixels per unit is labelled as 10.
        const float length = std::sqrt(dx * dx + dy * dy);
        figure.label.kind = FigureLabel::SingleLine;
        figure.label.lines[0] =
            formatMeasureLabel("", std::fabs(length) / context.pixelsPerUnit, context.unit);
        figure.label.anchor = a;
    }
    figure.hitRects = handles(a, b);
    return figure;
}

// Draws the base a-b, a perpendicular from p to the base's line, and a second line through p
// parallel to the base. The label is the distance between the two lines.
FigureGeometry parallelLinesGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D a = shape.pt1;
    const Point2D b = shape.pt2;
    const Point2D p = shape.pt3;
    figure.segments.push_back({a, b});
    // While the base is still being dragged out there is no third point yet.
    if (context.isBeingDrawn() && context.opr2 != OprParallelLines)
        return figure;

    Point2D foot;
    double distance = 0.0;
    // Horizontal and vertical bases are handled exactly. The horizontal case must not reach the
    // general branch, which divides by the sine and tangent of the angle. A base with a equal to b
    // also lands here, with h = 0.
    if (b.y == a.y) {
        foot = {p.x, a.y};
        distance = std::fabs(p.y - a.y);
        // The integer halving drops a remainder, so a base 7 pixels wide gives h = 3.
        const double h = double(wholePixels(b.x - a.x) / 2);
        figure.segments.push_back({p, foot});
        figure.segments.push_back({{p.x - h, p.y}, {p.x + h, p.y}});
    } else if (b.x == a.x) {
        foot = {a.x, p.y};
        distance = std::fabs(p.x - a.x);
        const double h = double(wholePixels(b.y - a.y) / 2);
        figure.segments.push_back({p, foot});
        figure.segments.push_back({{p.x, p.y - h}, {p.x, p.y + h}});
    } else {
        const double theta = std::atan2(b.y - a.y, b.x - a.x);
        const double cosT = std::cos(theta);
        const double sinT = std::sin(theta);
        const double ex = p.x - a.x;
        const double ey = p.y - a.y;
        // t is the horizontal offset of P from the base line at P's own height. For a = (0, 0), b
        // = (30, 40) and p = (51, 0), t is 51, k is 30.6, the foot is (18, 24) and the distance is
        // 40.8.
        const double t = ex - ey / std::tan(theta);
        // k: projection of P - A on the base direction; t * sin(theta): signed distance.
        const double k = cosT * t + ey / sinT;
        // Only the drawn foot is truncated to whole pixels; the labelled distance keeps its
        // fraction.
        foot = {a.x + std::trunc(k * cosT), a.y + std::trunc(k * sinT)};
        distance = t * sinT;
        figure.segments.push_back({p, foot});
        const int64_t ix = wholePixels(b.x - a.x);
        const int64_t iy = wholePixels(b.y - a.y);
        // The second line copies the base's length and is centred on P, with half of it on each
        // side.
        const double baseLength = std::sqrt(double(ix * ix + iy * iy));
        const double hx = std::trunc(cosT * baseLength * 0.5);
        const double hy = std::trunc(sinT * baseLength * 0.5);
        figure.segments.push_back({{p.x - hx, p.y - hy}, {p.x + hx, p.y + hy}});
    }

    if (context.isSelected() || context.isHovered()) {
        appendSmallFrame(figure.segments, foot, context.isSelected());
        appendSmallFrame(figure.segments, p, context.isSelected());
    }
    if (context.isCalibrated()) {
        figure.label.kind = FigureLabel::SingleLine;
        figure.label.lines[0] = formatMeasureLabel(
            "", std::fabs(float(distance)) / context.pixelsPerUnit, context.unit);
        figure.label.anchor = p;
    }
    // The handles are the foot and P, the same points that get frames above. The ends of the base
    // are not hit targets.
    figure.hitRects = handles(foot, p);
    return figure;
}

FigureGeometry rectangleGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D a = shape.pt1;
    const Point2D b = shape.pt2;
    // A rectangle without extent yields an empty figure with no hit rectangles. One that is flat
    // in a single direction is still drawn, with an area of 0.
    if (b == a)
        return figure;

    appendBox(figure.segments, a, b);
    if (context.isSelected() || context.isHovered())
        appendCornerFrames(figure.segments, a, b, context.isSelected());

    if (context.isCalibrated()) {
        // Each side is converted to units before multiplying, so the area is in square units: 200
        // x 100 pixels at 50 pixels per unit gives 4, 2 and an area of 8.
        const float u = context.pixelsPerUnit;
        const float w = float(std::fabs(b.x - a.x)) / u;
        const float h = float(std::fabs(b.y - a.y)) / u;
        // "<w>x<h><unit>": the width takes the "x" where a unit would stand.
        std::string size = formatMeasureLabel("", w, "x");
        size += formatMeasureLabel("", h, context.unit);
        figure.label.kind = FigureLabel::Block;
        figure.label.lines = {std::move(size), formatMeasureLabel("S:", w * h, context.unit, "^2"),
                              std::string()};
        // The smaller coordinates give the top-left corner whichever way the rectangle was
        // dragged.
        figure.label.anchor = {std::min(a.x, b.x), std::min(a.y, b.y)};
    }
    // Hits are tested in this order, so where handles overlap on a small rectangle, pt1 and then
    // pt2 come first.
    figure.hitRects = std::array<Rect2D, 4>{handleRect(a), handleRect(b),
                                            handleRect({a.x, b.y}), handleRect({b.x, a.y})};
    return figure;
}

// The vertex is pt1 and the arms end at pt2 and pt3. The figure grows with the input: nothing
// while the first arm has no length, then one arm, then both arms with the label.
FigureGeometry angleGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D v = shape.pt1;
    const Point2D a = shape.pt2;
    const Point2D b = shape.pt3;
    if (a == v)
        return figure;

    figure.segments.push_back({v, a});
    if (context.isBeingDrawn() && context.opr2 != OprAngle)
        return figure;

    // Prepared before the check below, so an angle whose arms end at the same point keeps its
    // handles although it has no second arm or label.
    const std::array<Rect2D, 4> rects{handleRect(v), handleRect(a), handleRect(b), Rect2D{}};
    if (b == a) {
        figure.hitRects = rects;
        return figure;
    }

    figure.segments.push_back({v, b});
    if (context.isSelected() || context.isHovered()) {
        appendSmallFrame(figure.segments, v, context.isSelected());
        appendSmallFrame(figure.segments, a, context.isSelected());
        appendSmallFrame(figure.segments, b, context.isSelected());
    }
    // An angle needs no calibration: it is always labelled, in degrees.
    figure.label.kind = FigureLabel::SingleLine;
    figure.label.lines[0] = formatDegreesLabel(angleDegrees(v, a, b));
    figure.label.anchor = v;
    figure.hitRects = rects;
    return figure;
}

FigureGeometry pencilGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    // An empty path must leave here, because the first and last points are read next.
    const int32_t n = shape.path.count;
    if (n <= 0 || shape.path.data == nullptr)
        return figure;

    const Point2D first = shape.path[0];
    const Point2D last = shape.path[n - 1];
    // n points make n - 1 segments, so this reserves enough for the whole stroke in one
    // allocation.
    figure.segments.reserve(size_t(n));
    for (int32_t k = 1; k < n; ++k)
        figure.segments.push_back({shape.path[k - 1], shape.path[k]});
    if (context.isSelected() || context.isHovered()) {
        appendSmallFrame(figure.segments, first, context.isSelected());
        appendSmallFrame(figure.segments, last, context.isSelected());
    }
    // A single-point stroke cannot be hit.
    figure.hitRects = n >= 2 ? handles(first, last) : std::array<Rect2D, 4>{};
    return figure;
}

// The box comes from the measured text and not from pt2. A 60 x 34 note at (10, 20) is widened to
// 100 and padded by 4, which puts the bottom-right corner at (114, 58).
FigureGeometry textNoteGeometry(const SHAPE& shape, const DrawContext& context, TextSize noteSize)
{
    FigureGeometry figure;
    const Point2D a = shape.pt1;
    const double w = std::max(noteSize.width, kMinNoteWidth);
    const Point2D b{a.x + w + 4.0, a.y + noteSize.height + 4.0};
    figure.noteBottomRight = b;

    // The box is shown only while the note is selected or hovered.
    if (context.isSelected() || context.isHovered()) {
        appendBox(figure.segments, a, b);
        appendCornerFrames(figure.segments, a, b, context.isSelected());
    }
    if (shape.text && !shape.text->empty()) {
        figure.label.kind = FigureLabel::SingleLine;
        figure.label.lines[0] = *shape.text;
        figure.label.anchor = a;
    }
    // The whole box is one hit target, even while its outline is not shown.
    figure.hitRects = std::array<Rect2D, 4>{Rect2D{a.x, a.y, w + 4.0, noteSize.height + 4.0},
                                            Rect2D{}, Rect2D{}, Rect2D{}};
    return figure;
}

// Draws the shaft a-b and a head of two strokes that meet at b.
FigureGeometry arrowGeometry(const SHAPE& shape, const DrawContext& context)
{
    FigureGeometry figure;
    const Point2D a = shape.pt1;
    const Point2D b = shape.pt2;
    figure.segments.push_back({a, b});

    // Near-vertical arrow: the head opens straight up or down. From (100, 200) to (101, 50) the
    // strokes start at (88, 74) and (114, 74). This test comes first, so an arrow of zero length
    // also gets a head here, pointing up.
    if (std::fabs(b.x - a.x) <= kNearAxis) {
        const double y0 = b.y <= a.y ? std::trunc(b.y) + kArrowHeadLength
                                     : std::trunc(b.y) - kArrowHeadLength;
        figure.segments.push_back({{std::trunc(b.x - kArrowAxisHalfWidth), y0}, b});
        figure.segments.push_back({{std::trunc(b.x + kArrowAxisHalfWidth), y0}, b});
    } else if (std::fabs(b.y - a.y) <= kNearAxis) {
        const double x0 = b.x <= a.x ? std::trunc(b.x) + kArrowHeadLength
                                     : std::trunc(b.x) - kArrowHeadLength;
        figure.segments.push_back({{x0, std::trunc(b.y - kArrowAxisHalfWidth)}, b});
        figure.segments.push_back({{x0, std::trunc(b.y + kArrowAxisHalfWidth)}, b});
    } else {
        // `base` lies 24 pixels back from the tip along the shaft, and sa and cb step sideways
        // from it. For a = (0, 0) and b = (60, 80), base is (46, 61) and the strokes start at (35,
        // 69) and (57, 53).
        const double theta = std::atan2(b.y - a.y, b.x - a.x);
        const Point2D base{b.x - roundHalfAway(kArrowHeadLength * std::cos(theta)),
                           b.y - roundHalfAway(kArrowHeadLength * std::sin(theta))};
        const double sa = roundHalfAway(kArrowHalfWidth * std::sin(theta));
        const double cb = roundHalfAway(kArrowHalfWidth * std::cos(theta));
        figure.segments.push_back({{base.x - sa, base.y + cb}, b});
        figure.segments.push_back({{base.x + sa, base.y - cb}, b});
    }

    if (context.isSelected() || context.isHovered()) {
        appendSmallFrame(figure.segments, a, context.isSelected());
        appendSmallFrame(figure.segments, b, context.isSelected());
    }
    figure.hitRects = handles(a, b);
    return figure;
}

FigureGeometry figureGeometry(const SHAPE& shape, const DrawContext& context)
{
    switch (shape.type) {
    case OprLine:
        return lineGeometry(shape, context);
    case OprParallelLines:
        return parallelLinesGeometry(shape, context);
    case OprCircle:
        return circleGeometry(shape, context);
    case OprConcentricCircles:
        return concentricCirclesGeometry(shape, context);
    case OprRectangle:
        return rectangleGeometry(shape, context);
    case OprAngle:
        return angleGeometry(shape, context);
    case OprPencil:
        return pencilGeometry(shape, context);
    case OprText: {
        // A null note is treated like an empty one. The view refers to the shape's own string and
        // is used only during this call.
        const std::string_view note = shape.text ? std::string_view(*shape.text) : std::string_view();
        // Without a text engine the size is zero, and textNoteGeometry then makes a box of 104 x 4
        // pixels.
        const TextSize size = context.text ? context.text->getTextSize(note) : TextSize{};
        return textNoteGeometry(shape, context, size);
    }
    case OprArrow:
        return arrowGeometry(shape, context);
    // An unknown type gives an empty figure, which adds no vertices and leaves the hit rectangles
    // unchanged.
    default:
        return {};
    }
}

// Appends to the shape's arrays without clearing them, so the caller must empty both before a
// redraw or the old vertices remain.
void emitFigure(SHAPE& shape, const DrawContext& context, const FigureGeometry& figure)
{
    appendSegments(shape.lines, context.clip, figure.segments, context.lineColor);
    for (const CircleOutline& circle : figure.circles)
        drawCircleRaster(shape.points, context.clip, circle.centre, circle.rim, context.lineColor);

    // Labels and note text need the text engine; without it the figure's lines and circles are
    // still drawn.
    if (context.text) {
        const FigureLabel& label = figure.label;
        if (label.kind == FigureLabel::SingleLine)
            context.text->addTextToPointVector(shape.points, context.clip, label.lines[0],
                                               label.anchor, false, context.textColor);
        else if (label.kind == FigureLabel::Block)
            context.text->add3TextToPointVector(shape.points, context.clip, label.lines[0],
                                                label.lines[1], label.lines[2], label.anchor,
                                                false, context.textColor);
    }
    // Hit rectangles are replaced only when the figure supplies them. A figure that returned early
    // without any keeps those from the previous draw.
    if (figure.hitRects)
        shape.hitRects = *figure.hitRects;
    // textNoteGeometry sets this corner, so pt2 of a note follows its text.
    if (figure.noteBottomRight)
        shape.pt2 = *figure.noteBottomRight;
}

// The geometry is complete before emitFigure changes the shape, so no figure is computed from
// partly updated points.
void drawShape(SHAPE& shape, const DrawContext& context)
{
    emitFigure(shape, context, figureGeometry(shape, context));
}

} // namespace lumavue
