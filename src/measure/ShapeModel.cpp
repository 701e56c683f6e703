/*
 * Keeps the list of shapes and two view-wide vertex arrays in step, so that one edit costs one
 * redraw plus a splice. An edit regenerates the shape's own arrays, copies them over its old run,
 * marks the changed range and shifts the runs behind it. A full rebuild lays both arrays out again
 * and redraws only shapes whose recorded inputs no longer match. Removal cuts the run out first,
 * while its position is still known, then drops the list entry and corrects the stored indices.
 * The setters only outdate drawings; the arrays change at the next edit or rebuild.
 */
#include "measure/ShapeModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumavue {

namespace {

constexpr Color4 kZoomLabelColor{0.0f, 0.0f, 1.0f, 1.0f};
constexpr Point2D kZoomLabelAnchor{8.0, 8.0};

// Replaces the oldCount vertices at own.pos in `total` by the shape's current vertices. A run that
// does not lie inside `total` is never written (the copy would land outside the array). When the
// array cannot grow, the shape keeps its old run length so the bookkeeping stays exact.
void spliceRun(MyDataArray<PointVertex>& total, MyDataArray<PointVertex>& own, int32_t oldCount)
{
    const int32_t at = own.pos;
    // The sum is widened to 64 bits so that a large position plus count cannot overflow and slip
    // past the bound.
    if (at < 0 || oldCount < 0 || int64_t(at) + oldCount > total.count)
        return;
    int32_t newCount = own.count;
    // The length is adjusted at the end of the old run, so later vertices move once and the copy
    // below fits exactly. With at = 10, a run going from 6 to 4 erases 2 vertices at 14; one going
    // from 4 to 6 opens a gap of 2 at 14.
    if (oldCount > newCount) {
        total.erase(at + newCount, oldCount - newCount);
    } else if (oldCount < newCount && !total.insertGap(at + oldCount, newCount - oldCount)) {
        newCount = oldCount;
        own.count = oldCount;
    }
    // An empty run may have no storage, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (newCount > 0)
        std::memcpy(total.data + at, own.data, size_t(newCount) * sizeof(PointVertex));
}

} // namespace

ShapeModel::ShapeModel(DrawShapeRoutine draw) : m_draw(draw)
{
    // Room for the first hundred shapes without reallocation; it is not a limit.
    m_shapes.reserve(100);
    m_drawnFrom.reserve(100);
}

void ShapeModel::setTextureSize(int32_t width, int32_t height)
{
    // Compared before the assignment, so that setting the same size again keeps every drawing
    // reusable.
    if (width != m_clip.width || height != m_clip.height)
        invalidateDrawings();
    m_clip = ClipSpace{width, height};
}

void ShapeModel::setStyle(const OverlayStyle& style)
{
    m_style = style;
    invalidateDrawings();
}

void ShapeModel::setOverlayText(OverlayText* text)
{
    m_text = text;
    invalidateDrawings();
}

void ShapeModel::setCalibration(float pixelsPerUnit, int32_t unitCode)
{
    const char* unit = unitCode == 0 ? "mm" : "μm";
    if (pixelsPerUnit != m_pixelsPerUnit || m_unit != unit)
        invalidateDrawings();
    m_pixelsPerUnit = pixelsPerUnit;
    m_unit = unit;
}

bool ShapeModel::changeOperation(int32_t code, int32_t currentZoomStep)
{
    m_opr1 = code == OprText ? OprDrag : code;
    return currentZoomStep != kOneToOneStep;
}

SHAPE& ShapeModel::newShape(Point2D p)
{
    m_iDrawingShape = shapeCount();
    int32_t linesPos = m_totalLines.count;
    int32_t pointsPos = m_totalPoints.count;
    // The new run starts where the last shape's run ends, not at the array's end: while the arrays
    // hold just the calibration line, their counts say nothing about the shapes. Both positions
    // are read before emplace_back, which may reallocate and leave `previous` dangling.
    if (!m_shapes.empty()) {
        const SHAPE& previous = m_shapes.back();
        linesPos = previous.lines.pos + previous.lines.count;
        pointsPos = previous.points.pos + previous.points.count;
    }
    SHAPE& shape = m_shapes.emplace_back();
    // The fresh stamp has generation 0 while the model starts at 1, so the first rebuild cannot
    // mistake the shape for one already drawn.
    m_drawnFrom.emplace_back();
    shape.type = m_opr1;
    shape.pt1 = p;
    shape.pt2 = kUnsetPoint;
    shape.pt3 = kUnsetPoint;
    shape.lines.pos = linesPos;
    shape.points.pos = pointsPos;
    return shape;
}

int32_t ShapeModel::hitTest(Point2D p) const
{
    for (int32_t k = 0; k < shapeCount(); ++k)
        if (m_shapes[size_t(k)].hits(p))
            return k;
    return kNone;
}

void ShapeModel::moveShape(int32_t i, int32_t dx, int32_t dy)
{
    SHAPE* shape = shapeAt(i);
    if (shape == nullptr)
        return;
    if (shape->type == OprPencil) {
        for (Point2D& p : shape->path) {
            p.x += dx;
            p.y += dy;
        }
    } else {
        shape->pt1.x += dx;
        shape->pt1.y += dy;
        shape->pt2.x += dx;
        shape->pt2.y += dy;
        if (isThreePointOperation(shape->type)) {
            shape->pt3.x += dx;
            shape->pt3.y += dy;
        }
    }
    redrawSelectedShape(i);
}

DrawContext ShapeModel::contextFor(int32_t i) const
{
    DrawContext context;
    context.clip = m_clip;
    context.shapeIndex = i;
    context.iDrawingShape = m_iDrawingShape;
    context.iSelectedShape = m_iSelectedShape;
    context.iHoverShape = m_iHoverShape;
    context.opr2 = m_opr2;
    context.pixelsPerUnit = m_pixelsPerUnit;
    context.unit = m_unit;
    context.lineColor = vertexColor(m_style.lineColor);
    context.textColor = vertexColor(m_style.textColor);
    context.text = m_text;
    return context;
}

void ShapeModel::recordDrawnFrom(int32_t i)
{
    const SHAPE& shape = m_shapes[size_t(i)];
    DrawnFrom& from = m_drawnFrom[size_t(i)];
    // This one number stands for the clip size, style, text engine and calibration, whose setters
    // raise it. The remaining fields cover what can differ without such a call.
    from.generation = m_drawInputsGeneration;
    from.type = shape.type;
    from.pt1 = shape.pt1;
    from.pt2 = shape.pt2;
    from.pt3 = shape.pt3;
    from.path.clear();
    from.path.appendAll(shape.path); // reuses the stamp's storage
    from.text = shape.text;
    // Stored as flags, not as indices, so moving the hover from shape 2 to shape 5 outdates those
    // two and no others.
    from.selected = i == m_iSelectedShape;
    from.hovered = i == m_iHoverShape;
    from.drawing = i == m_iDrawingShape;
    from.opr2 = m_opr2;
}

bool ShapeModel::drawnFromCurrentInputs(int32_t i) const
{
    const SHAPE& shape = m_shapes[size_t(i)];
    const DrawnFrom& from = m_drawnFrom[size_t(i)];
    // Text is compared by pointer: a new string with equal characters counts as a change. The
    // stamp shares ownership of the old string, so its address cannot be reused by a new one. The
    // path counts are matched before memcmp, which keeps the read inside both arrays.
    return from.generation == m_drawInputsGeneration && from.type == shape.type &&
           from.pt1 == shape.pt1 && from.pt2 == shape.pt2 && from.pt3 == shape.pt3 &&
           from.text == shape.text && from.selected == (i == m_iSelectedShape) &&
           from.hovered == (i == m_iHoverShape) && from.drawing == (i == m_iDrawingShape) &&
           from.opr2 == m_opr2 && from.path.count == shape.path.count &&
           (shape.path.count == 0 ||
            std::memcmp(from.path.data, shape.path.data,
                        size_t(shape.path.count) * sizeof(Point2D)) == 0);
}

void ShapeModel::drawShapeItem(int32_t i)
{
    SHAPE* shape = shapeAt(i);
    if (shape == nullptr)
        return;
    // Clearing loses the old run length, and the view-wide arrays are not touched here. A caller
    // that splices must therefore save both counts first.
    shape->lines.clear();
    shape->points.clear();
    if (m_draw != nullptr)
        m_draw(*shape, contextFor(i));
    // Recorded after drawing: a text note's pt2 is an output of its draw routine.
    recordDrawnFrom(i);
}

void ShapeModel::shiftRunsAfter(int32_t i, int32_t deltaLines, int32_t deltaPoints)
{
    // Lines and points have separate layouts, so either delta may be zero while the other is not.
    if (deltaLines == 0 && deltaPoints == 0)
        return;
    for (size_t k = size_t(i) + 1; k < m_shapes.size(); ++k) {
        m_shapes[k].lines.pos += deltaLines;
        m_shapes[k].points.pos += deltaPoints;
    }
}

void ShapeModel::redrawSelectedShape(int32_t i)
{
    SHAPE* shape = shapeAt(i);
    if (shape == nullptr)
        return;
    const int32_t oldLines = shape->lines.count;
    const int32_t oldPoints = shape->points.count;
    drawShapeItem(i);
    if (m_arraysHoldShapeRuns) {
        spliceRun(m_totalLines, shape->lines, oldLines);
        spliceRun(m_totalPoints, shape->points, oldPoints);
        // Only this shape's run changed, unless its length did: then the tail moved as well.
        m_changes.lines.add(shape->lines.pos, shape->lines.count == oldLines ? shape->lines.pos + oldLines : m_totalLines.count);
        m_changes.points.add(shape->points.pos, shape->points.count == oldPoints ? shape->points.pos + oldPoints : m_totalPoints.count);
        ++m_changes.revision;
    }
    // The counts are read after the splice because a failed growth puts the old count back, which
    // makes the delta zero. If lines go from 4 to 10 and points stay equal, later shapes move by 6
    // in the line array only.
    shiftRunsAfter(i, shape->lines.count - oldLines, shape->points.count - oldPoints);
}

void ShapeModel::redrawDeletingShape(int32_t i)
{
    if (!m_arraysHoldShapeRuns)
        return;
    if (i < 0) {
        if (m_shapes.empty())
            return;
        // Shape runs fill the tail of both arrays, so cutting at the first shape's start drops
        // them all and keeps the prefix.
        const SHAPE& first = m_shapes.front();
        m_totalLines.count = std::clamp(first.lines.pos, 0, m_totalLines.count);
        m_totalPoints.count = std::clamp(first.points.pos, 0, m_totalPoints.count);
        ++m_changes.revision; // shorter arrays: nothing to send, but a different picture
        return;
    }
    SHAPE* shape = shapeAt(i);
    if (shape == nullptr)
        return;
    m_totalLines.erase(shape->lines.pos, shape->lines.count);
    m_totalPoints.erase(shape->points.pos, shape->points.count);
    // Everything from the hole to the new end has moved. Removing 6 vertices at 10 from an array
    // of 30 marks 10 to 24; removing the last run marks an empty range.
    m_changes.lines.add(shape->lines.pos, m_totalLines.count);
    m_changes.points.add(shape->points.pos, m_totalPoints.count);
    ++m_changes.revision;
    shiftRunsAfter(i, -shape->lines.count, -shape->points.count);
}

OverlayChanges ShapeModel::takeOverlayChanges()
{
    // The revision is not reset, so it keeps rising across calls and can still be compared with an
    // earlier value.
    OverlayChanges taken = m_changes;
    m_changes.lines = {};
    m_changes.points = {};
    return taken;
}

void ShapeModel::redrawLinesAndPoints()
{
    // Whatever the arrays end up holding, all of it is new.
    struct MarkAll {
        ShapeModel& model;
        // Running in the destructor covers the early return as well as the normal end, and reads
        // the counts once both arrays are final.
        ~MarkAll()
        {
            model.m_changes.lines.add(0, model.m_totalLines.count);
            model.m_changes.points.add(0, model.m_totalPoints.count);
            ++model.m_changes.revision;
        }
    } markAll{*this};
    m_totalLines.clear();
    m_totalPoints.clear();

    if (m_decorations != nullptr && m_decorations->showsCalibrationLine()) {
        m_decorations->drawCalibrationLine(m_totalLines, m_totalPoints, m_clip);
        // Shapes can still be edited in this state: they redraw their own arrays, and the next
        // rebuild without the calibration line copies those in.
        m_arraysHoldShapeRuns = false;
        return;
    }
    m_arraysHoldShapeRuns = true;
    if (m_zoomPos >= 1 && m_zoomPos <= 5 && m_text != nullptr) {
        char label[16];
        std::snprintf(label, sizeof label, "X%d", int(m_zoomPos));
        m_text->addTextToPointVector(m_totalPoints, m_clip, label, kZoomLabelAnchor, false,
                                     kZoomLabelColor);
    }
    if (m_decorations != nullptr)
        m_decorations->drawReticle(m_totalLines, m_totalPoints, m_clip);

    for (int32_t k = 0; k < shapeCount(); ++k) {
        SHAPE& shape = m_shapes[size_t(k)];
        // Positions are assigned even to reused shapes, since the prefix or an earlier shape may
        // have changed length.
        shape.lines.pos = m_totalLines.count;
        shape.points.pos = m_totalPoints.count;
        if (!drawnFromCurrentInputs(k))
            drawShapeItem(k);
        m_totalLines.appendAll(shape.lines);
        m_totalPoints.appendAll(shape.points);
    }
}

// A removal shifts every later index down by one; the shape being drawn (a three-point figure
// still waiting for its third point) must keep addressing the same figure, or the pointer would go
// on editing whichever shape moved into its place.
void ShapeModel::forgetRemovedShape(int32_t removed)
{
    // With shape 2 removed, a drawing index of 5 becomes 4, 2 becomes none and 1 stays.
    if (m_iDrawingShape == removed)
        m_iDrawingShape = kNone;
    else if (m_iDrawingShape > removed)
        --m_iDrawingShape;
}

void ShapeModel::removeSelectedShape()
{
    if (!isValidIndex(m_iSelectedShape))
        return;
    // Copied because the member is reset below while the index is still needed.
    const int32_t removed = m_iSelectedShape;
    redrawDeletingShape(removed);
    m_shapes.erase(m_shapes.begin() + removed);
    m_drawnFrom.erase(m_drawnFrom.begin() + removed);
    forgetRemovedShape(removed);
    m_iSelectedShape = kNone;
    m_iHoverShape = kNone;
}

void ShapeModel::removeLastShape()
{
    if (m_shapes.empty())
        return;
    const int32_t removed = shapeCount() - 1;
    redrawDeletingShape(removed);
    m_shapes.pop_back();
    m_drawnFrom.pop_back();
    forgetRemovedShape(removed);
    // No other index shifts when the last shape goes, so a selection or hover on another shape
    // stays valid.
    if (m_iSelectedShape == removed)
        m_iSelectedShape = kNone;
    if (m_iHoverShape == removed)
        m_iHoverShape = kNone;
}

void ShapeModel::removeAllShapes()
{
    if (m_shapes.empty())
        return;
    // Must come before the list is cleared: the first shape's position tells where the prefix
    // ends.
    redrawDeletingShape(kNone);
    m_shapes.clear();
    m_drawnFrom.clear();
    m_iDrawingShape = kNone;
    m_iSelectedShape = kNone;
    m_iHoverShape = kNone;
}

} // namespace lumavue
