/*
 * Turns a zoom step, a container size and a pan request into the frame and bounds of the zoomed
 * picture. A new picture size is just stored; zoomTo then derives the bitmap size and lays both
 * axes, while later pans and container resizes re-lay the same bitmap at the same step. These
 * three operations rewrite pan offset, frame and bounds together, because the coordinate
 * conversions combine the frame origin with the offset.
 */
#include "preview/ViewGeometry.h"

#include <algorithm>
#include <cmath>

namespace lumavue {

float ViewGeometry::mapRatio(int step)
{
    switch (step) {
    case 0: return 0.5f;
    case 1: return 0.75f;
    case 2: return 1.0f;
    case 3: return 1.25f;
    case 4: return 1.5f;
    case 5: return 2.0f;
    default: return 1.0f;
    }
}

int ViewGeometry::startingStep(GeoSize container, int bitmapWidth, int bitmapHeight)
{
    // An empty bitmap would divide by zero below; it gets the 1:1 step instead.
    if (bitmapWidth <= 0 || bitmapHeight <= 0)
        return 2;
    const float m = std::min(float(container.width) / float(bitmapWidth),
                             float(container.height) / float(bitmapHeight));
    // The tighter axis decides: a 1280 x 720 bitmap in a 1000 x 700 container gives min(0.78,
    // 0.97) = 0.78, which selects step 1.
    if (m < 0.6f)
        return 0;
    if (m < 0.85f)
        return 1;
    return 2;
}

void ViewGeometry::frameSizeDidChange(int textureWidth, int textureHeight)
{
    m_textureWidth = textureWidth;
    m_textureHeight = textureHeight;
    m_ratio = 2;
    m_bitmapWidth = textureWidth;
    m_bitmapHeight = textureHeight;
}

void ViewGeometry::reset()
{
    // Step -1 falls to mapRatio's default of 1.0, so the picture conversions still divide by a
    // nonzero factor while idle.
    m_ratio = -1;
    m_bitmapWidth = 0;
    m_bitmapHeight = 0;
    m_textureWidth = 0;
    m_textureHeight = 0;
    m_viewLocation = {};
}

// One axis of a fresh zoom: a picture that fits is centred, a larger one shows its middle.
void ViewGeometry::layAxis(double container, int bitmap, double *frameOrigin, double *location) const
{
    // Half the hidden length is cut to whole points: container 500.5 and bitmap 800 hide 299.5,
    // cut to 299, and the offset becomes 149.
    if (container >= bitmap) {
        *frameOrigin = (container - bitmap) * 0.5;
        *location = 0.0;
    } else {
        *frameOrigin = 0.0;
        *location = double(int(std::trunc(bitmap - container)) / 2);
    }
}

bool ViewGeometry::zoomTo(int step, GeoSize container)
{
    m_ratio = (step >= 0 && step <= 5) ? step : 2;
    if (m_textureWidth == 0 || m_textureHeight == 0)
        return false;

    const float r = mapRatio(m_ratio);
    // Rounded to the nearest pixel: 641 at step 1 is 480.75 and becomes 481.
    m_bitmapWidth = int(std::lround(float(m_textureWidth) * r));
    m_bitmapHeight = int(std::lround(float(m_textureHeight) * r));

    GeoPoint origin;
    layAxis(container.width, m_bitmapWidth, &origin.x, &m_viewLocation.x);
    layAxis(container.height, m_bitmapHeight, &origin.y, &m_viewLocation.y);
    // The recorded pan start follows the new offset, since the old one belonged to another bitmap
    // size.
    m_viewLocation0 = m_viewLocation;

    m_frame = {origin.x, origin.y, double(m_bitmapWidth), double(m_bitmapHeight)};
    m_bounds = {m_viewLocation.x, m_viewLocation.y, double(m_bitmapWidth), double(m_bitmapHeight)};
    return true;
}

void ViewGeometry::offsetLocationTo(float x, float y, GeoSize container)
{
    auto axis = [](double s, int b, float wanted, double *frameOrigin, double *location) {
        if (s >= b) {
            *frameOrigin = (s - b) * 0.5;
            *location = 0.0;
        } else {
            *frameOrigin = 0.0;
            // The limit is the hidden length in whole points. A bitmap of 800 in a container of
            // 500 allows 0 to 300, so a wanted 350 becomes 300 and -20 becomes 0.
            const float limit = std::trunc(float(b) - float(s));
            *location = std::max(0.0f, std::min(limit, wanted));
        }
    };
    GeoPoint origin;
    axis(container.width, m_bitmapWidth, x, &origin.x, &m_viewLocation.x);
    axis(container.height, m_bitmapHeight, y, &origin.y, &m_viewLocation.y);

    m_frame = {origin.x, origin.y, double(m_bitmapWidth), double(m_bitmapHeight)};
    m_bounds = {m_viewLocation.x, m_viewLocation.y, double(m_bitmapWidth), double(m_bitmapHeight)};
}

bool ViewGeometry::windowDidResize(GeoSize container)
{
    if (m_bitmapWidth == 0 || m_bitmapHeight == 0)
        return false;

    // The pan is kept where it is unless the smaller container no longer allows it.
    auto axis = [](double s, int b, double *frameOrigin, double *boundsOrigin) {
        if (s >= b) {
            *frameOrigin = (s - b) * 0.5;
            *boundsOrigin = 0.0;
        } else {
            *frameOrigin = 0.0;
            // Growing the container from 500 to 600 over a bitmap of 800 lowers the limit from 300
            // to 200, so an offset of 250 becomes 200 while one of 150 stays.
            const double limit = std::trunc(b - s);
            if (*boundsOrigin > limit)
                *boundsOrigin = limit;
        }
    };
    GeoPoint origin;
    GeoPoint boundsOrigin{m_bounds.x, m_bounds.y};
    axis(container.width, m_bitmapWidth, &origin.x, &boundsOrigin.x);
    axis(container.height, m_bitmapHeight, &origin.y, &boundsOrigin.y);
    m_viewLocation = boundsOrigin;

    m_frame = {origin.x, origin.y, double(m_bitmapWidth), double(m_bitmapHeight)};
    m_bounds = {boundsOrigin.x, boundsOrigin.y, m_bounds.width, m_bounds.height};
    return true;
}

GeoPoint ViewGeometry::containerToView(GeoPoint c) const
{
    // With the frame at 0 and a pan of 100, container point 50 is view point 150; with a centred
    // frame at 40 and no pan it is view point 10.
    return {c.x - m_frame.x + m_viewLocation.x, c.y - m_frame.y + m_viewLocation.y};
}

GeoPoint ViewGeometry::viewToPicture(GeoPoint v) const
{
    const double r = mapRatio(m_ratio);
    return {v.x / r, v.y / r};
}

GeoPoint ViewGeometry::pictureToView(GeoPoint p) const
{
    const double r = mapRatio(m_ratio);
    return {p.x * r, p.y * r};
}

GeoRect ViewGeometry::visibleRect(GeoSize container) const
{
    const double left = std::max(0.0, m_frame.x);
    const double top = std::max(0.0, m_frame.y);
    const double right = std::min(container.width, m_frame.x + m_frame.width);
    const double bottom = std::min(container.height, m_frame.y + m_frame.height);
    // A frame wholly outside the container would give negative extents; they become 0.
    return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

GeoRect ViewGeometry::pictureRectInContainer() const
{
    return {m_frame.x - m_viewLocation.x, m_frame.y - m_viewLocation.y, double(m_bitmapWidth),
            double(m_bitmapHeight)};
}

} // namespace lumavue
