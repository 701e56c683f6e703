/*
 * Turns pointer and key events into changes of the shape model and the pan offset. The model holds
 * a figure's progress: iDrawingShape is the index of the figure being drawn, and opr2 names the
 * tool while that figure waits for its third point. A two-point figure is created by mouseDown,
 * stretched by mouseDragged and finished by mouseUp; a three-point one goes on through mouseMoved
 * until the next mouseDown. With the Drag tool, mouseDown picks the shape that mouseDragged moves;
 * a press that hits none leaves the drag to pan.
 */
#include "measure/PointerInteraction.h"

#include <cmath>

namespace lumavue {

PointerInteraction::PointerInteraction(ShapeModel& model, PointerViewport& viewport)
    : m_model(model), m_viewport(viewport)
{
}

// Keeps the two baselines of a drag together. pan derives an absolute location from them on every
// event instead of adding up small steps, so rounding errors do not pile up.
void PointerInteraction::rememberPressPosition(const PointerEvent& event)
{
    m_ptMouseClick = event.screenPoint;
    m_viewLocation0 = m_viewport.viewLocation();
}

void PointerInteraction::mouseDown(const PointerEvent& event)
{
    if (!atOneToOne()) {
        m_mouseDown = true;
        rememberPressPosition(event);
        return;
    }
    const Point2D p = event.viewPoint;
    const int32_t opr1 = m_model.getCurrOperation();

    // The press that fixes a pending third point starts nothing, and its release does nothing:
    // the figure already shows that point from the last motion.
    if (isThreePointOperation(opr1) && m_model.opr2() == opr1) {
        if (SHAPE* shape = m_model.shapeAt(m_model.iDrawingShape()))
            shape->pt3 = p;
        // With opr2 at 0, mouseMoved stops moving pt3 and the next press with this tool creates a
        // new figure.
        m_model.setOpr2(0);
        m_model.setIDrawingShape(ShapeModel::kNone);
        rememberPressPosition(event);
        return;
    }

    // Set before the calibration branch too: without it mouseUp would return early and not switch
    // the tool to OprDrag.
    m_mouseDown = true;
    if (calibrating()) {
        m_calibration->calibrationMouseDown(event);
        return;
    }
    if (opr1 != OprDrag) {
        SHAPE& shape = m_model.newShape(p);
        if (opr1 == OprPencil)
            shape.path.append(p);
        return;
    }

    // The old index is kept because the selection is overwritten before the shape that lost it is
    // redrawn.
    const int32_t old = m_model.iSelectedShape();
    m_model.setISelectedShape(ShapeModel::kNone);
    m_model.setIHoverShape(ShapeModel::kNone);
    const int32_t hit = m_model.hitTest(p);
    if (hit != ShapeModel::kNone) {
        m_model.setISelectedShape(hit);
        m_ptMoved = Point2D{0.0, 0.0};
    }
    // Splice only the shapes whose frames change; clicking the selected shape again changes nothing.
    if (m_model.isValidIndex(old) && old != hit)
        m_model.redrawSelectedShape(old);
    if (m_model.isValidIndex(hit) && hit != old)
        m_model.redrawSelectedShape(hit);
    rememberPressPosition(event);
}

void PointerInteraction::pan(Point2D m)
{
    // The x difference is subtracted and the y difference added because screen y grows upwards.
    // After a press at (100, 100) with pan offset (50, 50), a pointer at (110, 90) gives (50 - 10,
    // -10 + 50) = (40, 40).
    const double nx = std::trunc(m_viewLocation0.x - std::trunc(m.x - m_ptMouseClick.x));
    const double ny = std::trunc(std::trunc(m.y - m_ptMouseClick.y) + m_viewLocation0.y);
    const Point2D current = m_viewport.viewLocation();
    if (nx == current.x && ny == current.y)
        return;
    m_viewport.offsetLocationTo(float(nx), float(ny));
    // The location is read back because offsetLocationTo clamps it, so the picture may not have
    // reached nx and ny.
    m_viewport.viewLocationDidChange(m_viewport.viewLocation());
}

void PointerInteraction::mouseDragged(const PointerEvent& event)
{
    const Point2D m = event.screenPoint;
    const int32_t opr1 = m_model.getCurrOperation();
    if (atOneToOne()) {
        if (calibrating()) {
            m_calibration->calibrationMouseDragged(event);
            return;
        }
        if (opr1 != OprDrag) {
            const int32_t drawing = m_model.iDrawingShape();
            SHAPE* shape = m_model.shapeAt(drawing);
            if (shape == nullptr)
                return;
            if (opr1 == OprPencil)
                shape->path.append(event.viewPoint);
            else
                shape->pt2 = event.viewPoint;
            m_model.redrawSelectedShape(drawing);
            return;
        }
        const int32_t selected = m_model.iSelectedShape();
        if (m_model.isValidIndex(selected)) {
            // Screen y grows upwards and image y downwards. Only whole pixels are applied; the
            // remainder stays in the difference to the press point, so no fraction is lost.
            const auto dx = int32_t(std::trunc(m.x - m_ptMouseClick.x - m_ptMoved.x));
            const auto dy = int32_t(std::trunc(m_ptMouseClick.y - m.y - m_ptMoved.y));
            if (dx == 0 && dy == 0)
                return;
            m_model.moveShape(selected, dx, dy);
            // After a press at x 10.0, a pointer at 12.7 gives dx 2 and makes this 2; the next
            // event at 13.1 gives trunc(3.1 - 2) = 1, so 3 pixels in total.
            m_ptMoved.x += dx;
            m_ptMoved.y += dy;
            return;
        }
        pan(m);
        return;
    }
    if (opr1 == OprDrag)
        pan(m);
}

void PointerInteraction::mouseUp(const PointerEvent& event)
{
    if (!m_mouseDown)
        return;
    // Cleared before the zoom test, so a release at another zoom step also ends the press.
    m_mouseDown = false;
    if (!atOneToOne())
        return;
    if (calibrating()) {
        // Ends a handle drag, and leaves any drawing tool active before the press.
        m_model.setOperation(OprDrag);
        return;
    }
    const int32_t opr1 = m_model.getCurrOperation();
    if (opr1 == OprDrag)
        return;
    const int32_t drawing = m_model.iDrawingShape();
    SHAPE* shape = m_model.shapeAt(drawing);
    if (shape == nullptr)
        return;
    shape->pt2 = event.viewPoint;
    if (isThreePointOperation(opr1)) {
        m_model.setOpr2(opr1); // now waits for its third point
        return;
    }
    m_model.setIDrawingShape(ShapeModel::kNone);
    m_model.redrawSelectedShape(drawing); // drawn as finished
    m_model.setOpr2(0);
}

void PointerInteraction::mouseMoved(const PointerEvent& event)
{
    if (!atOneToOne())
        return;
    if (calibrating()) {
        m_calibration->calibrationMouseMoved(event);
        return;
    }
    if (m_model.shapeCount() == 0)
        return;
    const Point2D p = event.viewPoint;
    if (isThreePointOperation(m_model.opr2())) {
        const int32_t drawing = m_model.iDrawingShape();
        if (SHAPE* shape = m_model.shapeAt(drawing)) {
            shape->pt3 = p;
            m_model.redrawSelectedShape(drawing);
        }
        return;
    }
    if (m_model.getCurrOperation() != OprDrag)
        return;
    const int32_t old = m_model.iHoverShape();
    const int32_t hover = m_model.hitTest(p);
    m_model.setIHoverShape(hover);
    // Both tests skip the redraw while the pointer stays over the same shape, so such motion costs
    // only a hit test.
    if (m_model.isValidIndex(old) && old != hover)
        m_model.redrawSelectedShape(old);
    if (m_model.isValidIndex(hover) && hover != old)
        m_model.redrawSelectedShape(hover);
}

bool PointerInteraction::keyDown(OverlayKey key)
{
    if (key != OverlayKey::Delete && key != OverlayKey::Backspace)
        return false;
    // The key counts as handled even when no shape is selected.
    m_model.removeSelectedShape();
    return true;
}

} // namespace lumavue
