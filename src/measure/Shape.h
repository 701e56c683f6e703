#pragma once

#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace lumavue {

// A point in image pixel coordinates (texture pixels, origin top-left, x right, y down).
struct Point2D {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Point2D&) const = default;
};

// An axis-aligned rectangle in image pixel coordinates. It contains p when
// x <= p.x < x + width and y <= p.y < y + height, so a rectangle of zero width or height
// contains no point.
struct Rect2D {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool contains(Point2D p) const
    {
        return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
    }
    bool operator==(const Rect2D&) const = default;
};

// Operation (tool) codes, also stored as a shape's type. Text (8) is only ever a shape type: as an
// operation it is stored as Drag. 51 and 52 are transient drags of the calibration line's handles.
enum Operation : int32_t {
    OprDrag = 0,
    OprLine = 1,
    OprParallelLines = 2,
    OprCircle = 3,
    OprConcentricCircles = 4,
    OprRectangle = 5,
    OprAngle = 6,
    OprPencil = 7,
    OprText = 8,
    OprArrow = 9,
    OprCalibrationLeftHandle = 51,
    OprCalibrationRightHandle = 52,
};

// Parallel lines, concentric circles and angle wait for a third point after their first release.
constexpr bool isThreePointOperation(int32_t code)
{
    return code == OprParallelLines || code == OprConcentricCircles || code == OprAngle;
}

inline constexpr Point2D kUnsetPoint{-1.0, -1.0};

// One measurement figure or text note, with value semantics: a copy owns new copies of `path`,
// `lines` and `points` and shares the (immutable) note text.
struct SHAPE {
    int32_t type = 0;                      // operation code of the tool that made it (1..9)
    Point2D pt1;                           // where the pointer went down (Text: top-left of the box)
    Point2D pt2;                           // (-1, -1) until set
    Point2D pt3;                           // third point of the three-point figures; (-1, -1) until set
    MyDataArray<Point2D> path;             // Pencil's free-hand points in order
    std::shared_ptr<const std::string> text; // the note of a Text shape; null otherwise
    std::array<Rect2D, 4> hitRects{};      // written by the draw routine; tested in order 0..3
    MyDataArray<PointVertex> lines;        // this shape's line-list vertices (two per segment)
    MyDataArray<PointVertex> points;       // this shape's point vertices (circle and label pixels)

    // True when p lies in one of the four hit rectangles.
    bool hits(Point2D p) const
    {
        for (const Rect2D& r : hitRects)
            if (r.contains(p))
                return true;
        return false;
    }
};

} // namespace lumavue
