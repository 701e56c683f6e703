/*
 * Holds the view's calibration values and calibration line, and passes them to free functions that
 * do the drawing and the handle arithmetic. A press picks the operation and records its screen
 * position, and later drags are measured from there. Pointer changes rebuild the overlays through
 * the host, whereas changing the calibration or stopping the line leaves the redraw to the caller.
 */
#include "measure/ViewDecorations.h"

#include <cmath>

namespace lumavue {

ViewDecorations::ViewDecorations(ShapeModel& model, DecorationsHost& host) : m_model(model), m_host(host) {}

void ViewDecorations::setCalibration(float pixelsPerUnit, int32_t unitCode)
{
    // With -2 and unit code 1 only the unit changes. The lines below use the stored value, not the
    // argument, so the division and the model stay in step with what was kept.
    if (pixelsPerUnit >= -1.0f)
        m_pixelsPerUnit = pixelsPerUnit;
    m_unit = unitCode == 0 ? "mm" : "μm";
    m_division = calcGridPixelsAndLen(m_pixelsPerUnit);
    m_model.setCalibration(m_pixelsPerUnit, unitCode);
}

void ViewDecorations::startCalibration(int32_t containerWidth, int32_t textureWidth)
{
    startCalibrationLine(m_line, containerWidth, textureWidth);
}

void ViewDecorations::stopCalibration()
{
    // Clearing this flag also ends calibrationInProgress() and lets drawReticle draw again. The
    // line's length is left as it was.
    m_line.showCalibrationLine = 0;
    m_line.showLeftArrow = 0;
    m_line.showRightArrow = 0;
}

void ViewDecorations::drawCalibrationLine(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>&,
                                          const ClipSpace& clip)
{
    // The qualified name is needed: inside the class, the plain name finds this member and not the
    // free function.
    lumavue::drawCalibrationLine(m_line, lines, clip, vertexColor(m_model.style().lineColor));
}

void ViewDecorations::drawReticle(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>& points,
                                  const ClipSpace& clip)
{
    // The reticle gives way to the calibration line while that is shown.
    if (m_line.showCalibrationLine != 0 || m_scaleType == ReticleNone)
        return;
    ReticleInput input;
    input.type = m_scaleType;
    input.width = clip.width;
    input.height = clip.height;
    input.pixelsPerUnit = m_pixelsPerUnit;
    input.division = m_division;
    input.unit = m_unit;
    lumavue::drawReticle(input, lines, points, clip, vertexColor(m_model.style().gridColor), m_model.overlayText());
}

void ViewDecorations::calibrationMouseDown(const PointerEvent& event)
{
    // Zero means the press chose no operation, and the model keeps its current one.
    const int32_t operation = calibrationLinePress(m_line, event.viewPoint, m_model.clipSpace().height);
    if (operation != 0)
        m_model.setOperation(operation);
    m_pressScreenPoint = event.screenPoint;
}

void ViewDecorations::calibrationMouseDragged(const PointerEvent& event)
{
    // Only horizontal movement counts.
    const int32_t dx = int32_t(std::trunc(event.screenPoint.x - m_pressScreenPoint.x));
    // Limits are worked out anew for each drag event, from the visible part of the picture at that
    // moment.
    const HandleLimits limits =
        calibrationHandleLimits(m_host.viewLocationX(), m_host.containerWidth(), m_model.clipSpace().width);
    // dx is the whole distance since the press, not since the last event, because
    // m_pressScreenPoint stays put during the drag.
    if (calibrationLineDrag(m_line, m_model.getCurrOperation(), dx, limits))
        m_host.rebuildOverlays();
}

void ViewDecorations::calibrationMouseMoved(const PointerEvent& event)
{
    if (calibrationLineHover(m_line, event.viewPoint, m_model.clipSpace().height))
        m_host.rebuildOverlays();
}

} // namespace lumavue
