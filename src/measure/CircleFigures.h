#pragma once

// Circles are drawn as individual raster pixels (one point vertex each) from an integer midpoint
// circle, not as line segments.

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"
#include "measure/ShapeDraw.h"
#include "measure/ShapeGeometry.h"

#include <cstdint>

namespace lumavue {

// Radius of the drawn circle around c through q: the integer distance rounded to nearest (root
// in float32). A rim on the same row or column as the centre gives the exact integer offset.
int32_t circleRasterRadius(Point2D c, Point2D q);

// Radius stated in the labels: the same distance truncated, so it can be one pixel below the
// drawn radius.
int32_t circleMeasuredRadius(Point2D c, Point2D q);

// Integer midpoint circle of radius r; calls plot(xx, yy) for each raster offset, eight per step
// in octant order. Points where two octants meet are plotted twice, so a radius of 1 gives eight
// plots. r <= 0 plots nothing.
template <typename Plot>
void rasterCircle(int32_t r, Plot&& plot)
{
    if (r <= 0)
        return;
    int32_t x = r - 1;
    int32_t y = 0;
    int32_t dx = 1;
    int32_t dy = 1;
    int32_t err = dx - 2 * r;
    while (x >= y) {
        plot(x, y);
        plot(y, x);
        plot(-y, x);
        plot(-x, y);
        plot(-x, -y);
        plot(-y, -x);
        plot(y, -x);
        plot(x, -y);
        if (err <= 0) {
            y += 1;
            err += dy;
            dy += 2;
        }
        if (err > 0) {
            x -= 1;
            dx += 2;
            err += dx - 2 * r;
        }
    }
}

// Appends the point vertex of image point (c.x + xx, c.y + yy).
void addCirclePlotPoint(MyDataArray<PointVertex>& points, const ClipSpace& clip, Point2D c,
                        int32_t xx, int32_t yy, const Color4& color);

// Rasterises the circle around c through q into `points` (also used by the concentric reticle).
void drawCircleRaster(MyDataArray<PointVertex>& points, const ClipSpace& clip, Point2D c,
                      Point2D q, const Color4& color);

// Circle: centre pt1, rim pt2; labels radius, circumference and area.
FigureGeometry circleGeometry(const SHAPE& shape, const DrawContext& context);

// Concentric circles: centre pt1, first rim pt2, second rim pt3 (set only when both of its
// coordinates are positive); labels both radii and their difference.
FigureGeometry concentricCirclesGeometry(const SHAPE& shape, const DrawContext& context);

} // namespace lumavue
