#pragma once

namespace lumavue {

// Plain geometry values in points of the flipped container/view coordinate system
// (origin top-left, y growing downwards).
struct GeoPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const GeoPoint &) const = default;
};

struct GeoSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const GeoSize &) const = default;
};

struct GeoRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const GeoRect &) const = default;
};

// Zoom, pan and frame rules of the preview view, free of any toolkit. The view is a rectangle
// (the frame) inside a container; when the zoomed picture is smaller than the container it is
// centred, when it is larger the frame is as large as the picture, the container clips it, and
// the pan offset (the bounds origin, `viewLocation`) selects the visible part.
//
// PreviewView owns one instance, applies its frame to the widget and sends the delegate calls
// that the operations report.
class ViewGeometry {
public:
    // Zoom step -> factor: 0.5, 0.75, 1.0, 1.25, 1.5, 2.0; any other step is 1.0.
    static float mapRatio(int step);
    // The starting step that fits a bitmap of the given size into the container: 100 % when the
    // container is at least 85 % of the bitmap in both directions, 75 % from 60 %, else 50 %.
    static int startingStep(GeoSize container, int bitmapWidth, int bitmapHeight);

    int ratio() const { return m_ratio; }
    int bitmapWidth() const { return m_bitmapWidth; }
    int bitmapHeight() const { return m_bitmapHeight; }
    int textureWidth() const { return m_textureWidth; }
    int textureHeight() const { return m_textureHeight; }
    GeoPoint viewLocation() const { return m_viewLocation; }
    GeoPoint viewLocation0() const { return m_viewLocation0; }
    // Pointer panning records where a pan started.
    void setViewLocation0(GeoPoint p) { m_viewLocation0 = p; }
    // The view's frame in container coordinates and its bounds (origin = pan offset).
    GeoRect frame() const { return m_frame; }
    GeoRect bounds() const { return m_bounds; }

    // A new picture size arrived (first frame of a session or a format change): the 1:1 step
    // with the bitmap equal to the picture. The frame is recomputed by the next zoomTo.
    void frameSizeDidChange(int textureWidth, int textureHeight);
    // Back to idle: step -1, bitmap 0 x 0, pan (0, 0), no picture. The frame is kept.
    void reset();

    // Selects a step (out-of-range steps select 2) and re-centres the picture. Returns false when
    // there is no picture yet: then only the step was stored and nothing is to be reported.
    bool zoomTo(int step, GeoSize container);
    // Moves the pan offset to (x, y), clamped to the picture; centred axes stay at 0.
    void offsetLocationTo(float x, float y, GeoSize container);
    // Re-lays the frame for a new container size, keeping the pan inside its new limits.
    // Returns false (nothing changed) while the bitmap is empty.
    bool windowDidResize(GeoSize container);

    // container point -> view point (bounds coordinates).
    GeoPoint containerToView(GeoPoint c) const;
    // view point -> picture pixel (texture pixels, origin top-left, y down), and back.
    GeoPoint viewToPicture(GeoPoint v) const;
    GeoPoint pictureToView(GeoPoint p) const;
    GeoPoint containerToPicture(GeoPoint c) const { return viewToPicture(containerToView(c)); }

    // The part of the frame that the container shows (frame intersected with the container).
    GeoRect visibleRect(GeoSize container) const;
    // Where the whole zoomed picture lies in container coordinates: it starts at the frame
    // origin shifted by the pan offset, so container point c shows view point c - F + location.
    GeoRect pictureRectInContainer() const;

private:
    void layAxis(double container, int bitmap, double *frameOrigin, double *location) const;

    int m_ratio = -1;
    int m_bitmapWidth = 100;
    int m_bitmapHeight = 100;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    GeoPoint m_viewLocation;
    GeoPoint m_viewLocation0;
    GeoRect m_frame{0.0, 0.0, 100.0, 100.0};
    GeoRect m_bounds{0.0, 0.0, 100.0, 100.0};
};

} // namespace lumavue
