#pragma once

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/VertexRange.h"
#include "measure/Shape.h"
#include "measure/ShapeDraw.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumavue {

// Producers of the overlay vertices that belong to no shape: the reticle and the calibration
// line. The shape model calls them during a full rebuild; without one there is nothing to add.
class OverlayDecorations {
public:
    virtual ~OverlayDecorations() = default;

    // While the calibration line is shown the arrays hold only that line.
    virtual bool showsCalibrationLine() const = 0;
    virtual void drawCalibrationLine(MyDataArray<PointVertex>& lines,
                                     MyDataArray<PointVertex>& points, const ClipSpace& clip) = 0;
    // The current reticle (none, crosshair, grid, concentric rings).
    virtual void drawReticle(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>& points,
                             const ClipSpace& clip) = 0;
};

// The measurement figures of the preview and the two view-wide overlay arrays they are drawn
// into. Layout of both arrays: first the overlay prefix (zoom-position label, reticle), then the
// vertices of shape 0, shape 1, ... each as one contiguous run recorded in the shape's
// `lines.pos`/`lines.count` (and `points.pos`/`points.count`). Editing a shape regenerates only
// that shape and splices its run in place; the full rebuild is for changes that affect everything
// (settings, reticle, calibration, zoom indicator).
//
// Indices use -1 for none and are acted on only when 0 <= index < number of shapes.
// Main thread only.
class ShapeModel {
public:
    static constexpr int32_t kNone = -1;
    // The 1:1 zoom step, at which overlays are drawn and tools act.
    static constexpr int32_t kOneToOneStep = 2;

    explicit ShapeModel(DrawShapeRoutine draw = &drawShape);

    // --- view state the figures depend on ---
    // A full rebuild redraws only the shapes whose drawing inputs changed since they were last
    // drawn (their points, path, text, selection state, and the state below); the others keep
    // their vertices. Anything the figures are drawn with that the model cannot see (the text
    // engine's font) must be announced with setStyle or invalidateDrawings.
    void setTextureSize(int32_t width, int32_t height);
    const ClipSpace& clipSpace() const { return m_clip; }
    void setStyle(const OverlayStyle& style);
    const OverlayStyle& style() const { return m_style; }
    // Makes the next full rebuild redraw every shape.
    void invalidateDrawings() { ++m_drawInputsGeneration; }
    // Pixels per unit (<= 0: uncalibrated) and the unit code (0 "mm", anything else "μm").
    void setCalibration(float pixelsPerUnit, int32_t unitCode);
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    const std::string& unit() const { return m_unit; }
    // The digital zoom position indicator; 1 to 5 shows the "X%d" label.
    void setZoomPos(int32_t zoomPos) { m_zoomPos = zoomPos; }
    int32_t zoomPos() const { return m_zoomPos; }
    // Text engine for labels, notes and the zoom label (not owned; null: no text).
    void setOverlayText(OverlayText* text);
    OverlayText* overlayText() const { return m_text; }
    // Reticle and calibration line producer (not owned; null: none).
    void setDecorations(OverlayDecorations* decorations) { m_decorations = decorations; }

    // --- operations ---
    int32_t getCurrOperation() const { return m_opr1; }
    // Selects a tool. Text (8) is stored as Drag: the note is made by the text tool, not the
    // pointer. Returns true when the view must first switch to the 1:1 zoom step (zoomTo(2)),
    // because the tools act only there.
    [[nodiscard]] bool changeOperation(int32_t code, int32_t currentZoomStep);
    void setOperation(int32_t code) { m_opr1 = code; }
    int32_t opr2() const { return m_opr2; }
    void setOpr2(int32_t code) { m_opr2 = code; }

    int32_t iDrawingShape() const { return m_iDrawingShape; }
    int32_t iSelectedShape() const { return m_iSelectedShape; }
    int32_t iHoverShape() const { return m_iHoverShape; }
    void setIDrawingShape(int32_t i) { m_iDrawingShape = i; }
    void setISelectedShape(int32_t i) { m_iSelectedShape = i; }
    void setIHoverShape(int32_t i) { m_iHoverShape = i; }

    // --- shapes ---
    int32_t shapeCount() const { return int32_t(m_shapes.size()); }
    bool isValidIndex(int32_t i) const { return i >= 0 && i < shapeCount(); }
    const std::vector<SHAPE>& shapes() const { return m_shapes; }
    // The shape at i, or null for an invalid index. Valid until the list changes.
    SHAPE* shapeAt(int32_t i) { return isValidIndex(i) ? &m_shapes[size_t(i)] : nullptr; }
    const SHAPE* shapeAt(int32_t i) const { return isValidIndex(i) ? &m_shapes[size_t(i)] : nullptr; }

    // Appends a shape of the current operation with pt1 = p and makes it the drawing shape.
    // It produces no vertices until its first splice. The reference is valid until the list changes.
    SHAPE& newShape(Point2D p);

    // Lowest index whose hit rectangles contain p (older shapes win), or -1.
    int32_t hitTest(Point2D p) const;

    // Translates a shape by whole pixels (Pencil: its path; others pt1, pt2 and, for the
    // three-point figures, pt3) and splices it. Invalid indices are ignored.
    void moveShape(int32_t i, int32_t dx, int32_t dy);

    // Regenerates one shape's own vertices (its arrays are emptied first).
    void drawShapeItem(int32_t i);
    // Regenerates shape i and splices its runs in place, shifting the runs of later shapes
    // (serves any shape, selected or not).
    void redrawSelectedShape(int32_t i);
    // Removes shape i's runs (i < 0: every shape run, keeping the overlay prefix) from the
    // view-wide arrays, before the shape leaves the list.
    void redrawDeletingShape(int32_t i);
    // Full rebuild of both arrays.
    void redrawLinesAndPoints();

    void removeSelectedShape();
    void removeLastShape();
    void removeAllShapes();

    // --- the view-wide arrays, drawn by the lines and points passes ---
    const MyDataArray<PointVertex>& totalLines() const { return m_totalLines; }
    const MyDataArray<PointVertex>& totalPoints() const { return m_totalPoints; }
    // The vertices changed since the last call (edits, splices, rebuilds), so the renderer
    // sends only those to the GPU; the ranges start empty again afterwards.
    OverlayChanges takeOverlayChanges();
    uint64_t overlayRevision() const { return m_changes.revision; }

private:
    // What a shape was last drawn from; a full rebuild reuses its vertices while this still holds.
    struct DrawnFrom {
        uint64_t generation = 0; // 0: never drawn
        int32_t type = 0;
        Point2D pt1, pt2, pt3;
        MyDataArray<Point2D> path;
        std::shared_ptr<const std::string> text;
        bool selected = false;
        bool hovered = false;
        bool drawing = false;
        int32_t opr2 = 0;
    };
    void recordDrawnFrom(int32_t i);
    bool drawnFromCurrentInputs(int32_t i) const;

    DrawContext contextFor(int32_t i) const;
    void shiftRunsAfter(int32_t i, int32_t deltaLines, int32_t deltaPoints);
    void forgetRemovedShape(int32_t removed);

    DrawShapeRoutine m_draw;
    std::vector<SHAPE> m_shapes;
    std::vector<DrawnFrom> m_drawnFrom; // parallel to m_shapes
    uint64_t m_drawInputsGeneration = 1;
    // False while the arrays hold only the calibration line: the runs recorded in the shapes
    // are stale then, so splices and deletions leave the arrays alone until the next rebuild.
    bool m_arraysHoldShapeRuns = true;
    MyDataArray<PointVertex> m_totalLines;
    MyDataArray<PointVertex> m_totalPoints;
    OverlayChanges m_changes;

    int32_t m_iDrawingShape = kNone;
    int32_t m_iSelectedShape = kNone;
    int32_t m_iHoverShape = kNone;
    int32_t m_opr1 = OprDrag;
    int32_t m_opr2 = 0;

    ClipSpace m_clip;
    OverlayStyle m_style;
    float m_pixelsPerUnit = -1.0f;
    std::string m_unit = "mm";
    int32_t m_zoomPos = 0;
    OverlayText* m_text = nullptr;
    OverlayDecorations* m_decorations = nullptr;
};

} // namespace lumavue
