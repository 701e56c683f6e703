#include "measure/ClipSpace.h"

namespace lumavue {

std::array<float, 4> ClipSpace::map(double x, double y) const
{
    const int32_t hw = width / 2;
    const int32_t hh = height / 2;
    // The offsets are rounded to single precision before the division, which is done in double
    // precision again; this fixes the last bit of every vertex position.
    const float dx = float(x - double(hw));
    const float dy = float(double(hh) - y);
    const float cx = float(double(dx) / (double(width) * 0.5));
    const float cy = float(double(dy) / (double(height) * 0.5));
    return {cx, cy, 0.0f, 1.0f};
}

void addLineToLineVector(MyDataArray<PointVertex>& lines, const ClipSpace& clip, Point2D from,
                         Point2D to, const Color4& color)
{
    if (!lines.grow(2))
        return;
    lines.append(clip.vertex(from, color));
    lines.append(clip.vertex(to, color));
}

void addPointToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip, Point2D at,
                           const Color4& color)
{
    points.append(clip.vertex(at, color));
}

} // namespace lumavue
