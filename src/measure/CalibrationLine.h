#pragma once

// The calibration line: a horizontal line across the middle row of the picture with a draggable
// handle at each end. The user stretches it over a scale of known length; its length in image
// pixels then gives the pixels per unit.

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"
#include "measure/ShapeGeometry.h"

#include <cstdint>
#include <vector>

namespace lumavue {

struct CalibrationLine {
    static constexpr int32_t kMinLength = 50;

    int32_t showCalibrationLine = 0; // 1 while calibration is in progress
    int32_t length = 0;              // right - left, kept between calibrations
    int32_t left = 0;                // image x of the handles
    int32_t right = 0;
    // The three values above at the last press.
    int32_t length0 = 0;
    int32_t left0 = 0;
    int32_t right0 = 0;
    // 1 while the pointer hovers over that handle.
    int32_t showLeftArrow = 0;
    int32_t showRightArrow = 0;

    bool operator==(const CalibrationLine&) const = default;
};

// Where a handle may go: strictly right of `leftLimit`, strictly left of `rightLimit`.
struct HandleLimits {
    int32_t leftLimit = 0;
    int32_t rightLimit = 0;
};

// The visible part of a picture `textureWidth` wide, panned to `viewLocationX` in a container
// `containerWidth` wide. A picture narrower than the container keeps the handles on the picture
// (0 to width - 1) rather than on the empty part of the container.
HandleLimits calibrationHandleLimits(double viewLocationX, double containerWidth, int32_t textureWidth);

// Shows the line, centred, its previous length clamped into a third to two thirds of the
// container width.
void startCalibrationLine(CalibrationLine& line, int32_t containerWidth, int32_t textureWidth);

// The handle rectangle of a handle at image x: 9 x 120 pixels around the line row.
Rect2D calibrationHandleRect(int32_t x, int32_t textureHeight);

// A press at view point p: remembers the line, and returns the handle drag it starts (OprCalibrationLeftHandle,
// OprCalibrationRightHandle; the right handle wins where both contain p) or 0 for none.
int32_t calibrationLinePress(CalibrationLine& line, Point2D p, int32_t textureHeight);

// A drag by dx pixels since the press of the handle drag `operation`. A move that would make the
// line shorter than kMinLength or take the handle outside the limits is ignored (the handle stays).
// Returns true when the line changed.
bool calibrationLineDrag(CalibrationLine& line, int32_t operation, int32_t dx, const HandleLimits& limits);

// Pointer motion without a button: which handle is hovered. Returns true when that changed.
bool calibrationLineHover(CalibrationLine& line, Point2D p, int32_t textureHeight);

// The line two pixels thick, its handle bars and arrow marks, larger arrows at a hovered handle.
std::vector<Segment> calibrationLineSegments(const CalibrationLine& line, int32_t textureHeight);

void drawCalibrationLine(const CalibrationLine& line, MyDataArray<PointVertex>& lines, const ClipSpace& clip,
                         const Color4& color);

} // namespace lumavue
