#pragma once

// Figure geometry: each shape type is a pure function from its points and the view state to the
// segments, circle outlines, label and hit rectangles it draws. `drawShape` (ShapeDraw.h) turns
// that into the shape's own line and point vertices.

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"
#include "measure/ShapeDraw.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumavue {

// One line segment in image pixel coordinates.
struct Segment {
    Point2D from;
    Point2D to;

    bool operator==(const Segment&) const = default;
};

// A circle drawn as raster pixels around `centre` through `rim` (CircleFigures.h).
struct CircleOutline {
    Point2D centre;
    Point2D rim;

    bool operator==(const CircleOutline&) const = default;
};

// The label of a figure: nothing, one line placed at the anchor, or a block of two or three lines
// (an empty third line means two).
struct FigureLabel {
    enum Kind { None, SingleLine, Block };
    Kind kind = None;
    std::array<std::string, 3> lines;
    Point2D anchor;
};

struct FigureGeometry {
    std::vector<Segment> segments;      // figure and decorations in drawing order (line colour)
    std::vector<CircleOutline> circles; // raster circles (line colour), before the label pixels
    FigureLabel label;                  // text colour
    // The four hit rectangles; unset when the routine leaves the shape's rectangles as they were
    // (a figure that draws nothing, or one whose first part is still being drawn).
    std::optional<std::array<Rect2D, 4>> hitRects;
    // Text notes recompute their box's bottom-right corner (the shape's pt2) at every draw.
    std::optional<Point2D> noteBottomRight;
};

// Handle rectangle of a point: 13 x 13 pixels starting 6 pixels above and left of it, so the
// point is hit within +-6 pixels in each direction.
Rect2D handleRect(Point2D p);

// Decorations as segments.
// Outline of the square of half-size 5 around p; when selected also half-sizes 4 and 3, giving a
// three-pixel-thick frame.
void appendSmallFrame(std::vector<Segment>& out, Point2D p, bool selected);
// Triangle with its tip at `tip`, `size` pixels long and 2 * size high, pointing right when
// toRight.
void appendSmallTriangle(std::vector<Segment>& out, Point2D tip, bool toRight, int32_t size);
// Bars of half-length `halfLength` through both ends of a -> b, perpendicular to it.
void appendLineAuxLine(std::vector<Segment>& out, Point2D a, Point2D b, int32_t halfLength);

// The same decorations appended to a vertex array (used by other overlays, e.g. the calibration
// line's triangles).
void drawSmallFrame(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D p,
                    bool selected, const Color4& color);
void drawSmallTriangle(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D tip,
                       bool toRight, int32_t size, const Color4& color);
void drawLineAuxLine(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D a,
                     Point2D b, int32_t halfLength, const Color4& color);

// The angle at vertex v between the arms to a and b, in degrees, always within 0..180.
float angleDegrees(Point2D v, Point2D a, Point2D b);

// Geometry of each figure type. `noteSize` is the text note's getTextSize (8-pixel margin
// included).
FigureGeometry lineGeometry(const SHAPE& shape, const DrawContext& context);
FigureGeometry parallelLinesGeometry(const SHAPE& shape, const DrawContext& context);
FigureGeometry rectangleGeometry(const SHAPE& shape, const DrawContext& context);
FigureGeometry angleGeometry(const SHAPE& shape, const DrawContext& context);
FigureGeometry pencilGeometry(const SHAPE& shape, const DrawContext& context);
FigureGeometry textNoteGeometry(const SHAPE& shape, const DrawContext& context, TextSize noteSize);
FigureGeometry arrowGeometry(const SHAPE& shape, const DrawContext& context);

// Geometry of any shape type (circles included); an unknown type gives an empty figure with the
// hit rectangles left alone.
FigureGeometry figureGeometry(const SHAPE& shape, const DrawContext& context);

// Appends a figure's vertices to the shape's arrays, writes its hit rectangles and the note
// corner. Labels go through context.text; without it the figure is drawn unlabelled.
void emitFigure(SHAPE& shape, const DrawContext& context, const FigureGeometry& figure);

} // namespace lumavue
