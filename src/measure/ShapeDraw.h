#pragma once

// The seam between the shape model and the figure draw routines.
//
// The shape model (ShapeModel) owns the shape list and splices every shape's vertices into the
// view-wide arrays. To (re)generate one shape it empties the shape's own `lines` and `points`
// (count 0, capacity kept) and calls a DrawShapeRoutine with a DrawContext describing the view
// state the figure depends on. The routine appends the figure's segments to `shape.lines`
// (through addLineToLineVector), its circle and label pixels to `shape.points`, writes
// `shape.hitRects`, and for a Text shape recomputes `shape.pt2` from the text box. A type it does
// not know draws nothing. It must not touch `lines.pos` / `points.pos` (the model's bookkeeping).
// Its output must depend only on the shape and the DrawContext (and the text engine's font, which
// the app announces through ShapeModel::setStyle): the model reuses a shape's vertices in a full
// rebuild when none of these changed.
//
// `drawShape` below is the shipping routine (dispatch by type to the figure routines). The model
// takes the routine as a parameter (defaulting to `drawShape` at the caller), so the model itself
// carries no link-time dependency on the figure code.

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"

#include <cstdint>
#include <string_view>

namespace lumavue {

// The settings colours and label size the overlays are drawn with; the app fills it from the
// settings (lineColor, textColor, gridColor, textSize).
struct OverlayStyle {
    RgbColor lineColor{0.0f, 0.9f, 0.9f}; // figures, their frames and decorations, calibration line
    RgbColor textColor{0.0f, 0.9f, 0.9f}; // labels and text notes
    RgbColor gridColor{0.0f, 0.9f, 0.9f}; // reticles and the reticle label
    int32_t textSize = 26;                // label font size in points
};

// Ink size of a string, or of a note box, in image pixels.
struct TextSize {
    double width = 0.0;
    double height = 0.0;
};

// Text rendered as point vertices (one per lit pixel), placed relative to an anchor point by the
// label placement rules. Implemented on top of the text rasteriser; all callers pass up = false.
class OverlayText {
public:
    virtual ~OverlayText() = default;

    // One line of text.
    virtual void addTextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                                      std::string_view text, Point2D anchor, bool up,
                                      const Color4& color) = 0;
    // A block of two or three lines; an empty third string means two lines.
    virtual void add3TextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                                       std::string_view text1, std::string_view text2,
                                       std::string_view text3, Point2D anchor, bool up,
                                       const Color4& color) = 0;
    // Ink size plus 8 pixels in each direction; an empty string is measured as a sample string.
    virtual TextSize getTextSize(std::string_view text) = 0;
};

// Everything a draw routine reads besides the shape itself.
struct DrawContext {
    ClipSpace clip;                 // texture size, for the clip-space mapping
    int32_t shapeIndex = -1;        // index of the shape being drawn in the shape list
    int32_t iDrawingShape = -1;
    int32_t iSelectedShape = -1;
    int32_t iHoverShape = -1;
    int32_t opr2 = 0;               // three-point figure waiting for its third point, 0 none
    float pixelsPerUnit = -1.0f;    // <= 0: not calibrated, no length labels
    std::string_view unit = "mm";   // "mm" or "μm"
    Color4 lineColor{0.0f, 0.9f, 0.9f, 1.0f};
    Color4 textColor{0.0f, 0.9f, 0.9f, 1.0f};
    OverlayText* text = nullptr;    // null: figures are drawn without labels

    bool isSelected() const { return shapeIndex == iSelectedShape; }
    bool isHovered() const { return shapeIndex == iHoverShape; }
    bool isBeingDrawn() const { return shapeIndex == iDrawingShape; }
    bool isCalibrated() const { return pixelsPerUnit > 0.0f; }
};

using DrawShapeRoutine = void (*)(SHAPE& shape, const DrawContext& context);

// The figure routines by shape type (line, parallel lines, circle, concentric circles, rectangle,
// angle, pencil, text, arrow). Implemented with the figure geometry.
void drawShape(SHAPE& shape, const DrawContext& context);

} // namespace lumavue
