#pragma once

#include "measure/Shape.h"
#include "measure/ShapeModel.h"

#include <cstdint>

namespace lumavue {

// One pointer event in the two coordinate spaces the tools use.
struct PointerEvent {
    // The event position in the view's own coordinates (flipped: origin top-left, y down). At the
    // 1:1 zoom step this is the image pixel coordinate.
    Point2D viewPoint;
    // A global pointer position with y growing UPWARDS (negate a toolkit's y-down global y). Only
    // differences of it are used: for panning and for moving shapes.
    Point2D screenPoint;
};

// The view geometry the pointer machine reads and pans (implemented by the preview view).
class PointerViewport {
public:
    virtual ~PointerViewport() = default;

    virtual int32_t zoomStep() const = 0;       // 0..5, 2 is 1:1
    virtual Point2D viewLocation() const = 0;   // the pan offset
    virtual void offsetLocationTo(float x, float y) = 0; // clamps to the pan limits
    // Tells the location delegate (the main window) the pan offset after a pointer pan.
    virtual void viewLocationDidChange(Point2D location) = 0;
};

// The calibration line's handle logic, which takes over the pointer while calibration runs.
class CalibrationPointerTarget {
public:
    virtual ~CalibrationPointerTarget() = default;

    virtual bool calibrationInProgress() const = 0;
    virtual void calibrationMouseDown(const PointerEvent& event) = 0;
    virtual void calibrationMouseDragged(const PointerEvent& event) = 0;
    virtual void calibrationMouseMoved(const PointerEvent& event) = 0;
};

enum class OverlayKey { Delete, Backspace, Other };

// The pointer state machine of the preview: creates shapes with the current tool, collects their
// second and third points, selects, highlights and moves shapes, and pans the picture. The tools
// act only at the 1:1 zoom step; at other steps a Drag-tool drag pans and nothing else happens.
// Main thread only.
class PointerInteraction {
public:
    PointerInteraction(ShapeModel& model, PointerViewport& viewport);

    // The calibration line (not owned; null: no calibration).
    void setCalibrationTarget(CalibrationPointerTarget* target) { m_calibration = target; }

    void mouseDown(const PointerEvent& event);
    void mouseDragged(const PointerEvent& event);
    void mouseUp(const PointerEvent& event);
    void mouseMoved(const PointerEvent& event);
    // A right press does nothing; returns true because it is consumed (no context menu).
    bool rightMouseDown() { return true; }
    // Delete and Backspace remove the selected figure. Returns true when the key is one of them.
    bool keyDown(OverlayKey key);

    bool isMouseDown() const { return m_mouseDown; }
    Point2D ptMouseClick() const { return m_ptMouseClick; }
    Point2D ptMoved() const { return m_ptMoved; }
    Point2D viewLocation0() const { return m_viewLocation0; }

private:
    bool atOneToOne() const { return m_viewport.zoomStep() == ShapeModel::kOneToOneStep; }
    bool calibrating() const
    {
        return m_calibration != nullptr && m_calibration->calibrationInProgress();
    }
    void rememberPressPosition(const PointerEvent& event);
    void pan(Point2D screen);

    ShapeModel& m_model;
    PointerViewport& m_viewport;
    CalibrationPointerTarget* m_calibration = nullptr;

    bool m_mouseDown = false;
    Point2D m_ptMouseClick;  // screen position at the last press
    Point2D m_ptMoved;       // whole-pixel movement already applied to the selected shape
    Point2D m_viewLocation0; // pan offset at the last press
};

} // namespace lumavue
