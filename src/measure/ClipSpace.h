#pragma once

#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"

#include <array>
#include <cstdint>

namespace lumavue {

// Maps image pixel coordinates of a W x H texture to clip space. The centre is the integer half
// (W / 2, H / 2 truncated), so for an odd size it is not the exact half; y is flipped so that the
// top-left pixel corner lands near (-1, +1). Every producer of overlay vertices goes through it,
// so all overlays line up to the same rounding.
struct ClipSpace {
    int32_t width = 0;  // texture width W in pixels
    int32_t height = 0; // texture height H in pixels

    std::array<float, 4> map(double x, double y) const;
    std::array<float, 4> map(Point2D p) const { return map(p.x, p.y); }

    PointVertex vertex(Point2D p, const Color4& color) const { return PointVertex{map(p), color}; }
};

// A settings colour (RGB, 0 to 1).
struct RgbColor {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;

    bool operator==(const RgbColor&) const = default;
};

// A settings colour as a vertex colour; alpha is always 1.
constexpr Color4 vertexColor(const RgbColor& c)
{
    return Color4{c.red, c.green, c.blue, 1.0f};
}

// Appends one line segment (two line-list vertices, from then to). Every overlay segment is
// emitted through this.
void addLineToLineVector(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D from,
                         Point2D to, const Color4& color);

// Appends one point vertex.
void addPointToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip, Point2D at,
                           const Color4& color);

} // namespace lumavue
