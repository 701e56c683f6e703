/*
 * Holds the geometry and pointer logic of the calibration line, in image pixels around the row
 * textureHeight / 2. startCalibrationLine places the line; a press then picks a handle and stores
 * a snapshot, and drags are computed from that snapshot, so a press has to come before the first
 * drag. The hover flags decide which larger arrows calibrationLineSegments adds before
 * drawCalibrationLine turns the segments into vertices.
 */
#include "measure/CalibrationLine.h"

#include <algorithm>
#include <cmath>

namespace lumavue {

namespace {
constexpr int32_t kBarHalfLength = 60;
constexpr int32_t kArrowRowAbove = 30;
} // namespace

// With the view at -80, a container of 800 and a picture of 640, the visible right edge is 720 and
// the limits are {-1, 640}, so handles may sit at 0 to 639.
HandleLimits calibrationHandleLimits(double viewLocationX, double containerWidth, int32_t textureWidth)
{
    const int32_t visibleRight = int32_t(std::trunc(viewLocationX + containerWidth));
    // -1 and the width are the first positions off the picture.
    return {std::max(int32_t(std::trunc(viewLocationX)), -1), std::min(visibleRight, textureWidth)};
}

// A container of 900 and a picture of 1000 with length 0 give the range 300 to 600, so length 300,
// left 350 and right 650.
void startCalibrationLine(CalibrationLine& line, int32_t containerWidth, int32_t textureWidth)
{
    const int32_t shortest = containerWidth / 3;
    const int32_t longest = 2 * containerWidth / 3;
    if (line.length < shortest)
        line.length = shortest;
    if (line.length > longest)
        line.length = longest;
    line.left = (textureWidth - line.length) / 2;
    // Derived from left, not computed separately, so right - left equals length even when the
    // halving above truncates.
    line.right = line.left + line.length;
    line.showLeftArrow = 0;
    line.showRightArrow = 0;
    line.showCalibrationLine = 1;
}

Rect2D calibrationHandleRect(int32_t x, int32_t textureHeight)
{
    // For a height of 480 the centre row is 240 and the rectangle starts at row 180.
    const int32_t c = textureHeight / 2;
    return Rect2D{double(x - 4), double(c - kBarHalfLength), 9.0, 2.0 * kBarHalfLength};
}

int32_t calibrationLinePress(CalibrationLine& line, Point2D p, int32_t textureHeight)
{
    int32_t operation = 0;
    if (calibrationHandleRect(line.left, textureHeight).contains(p))
        operation = OprCalibrationLeftHandle;
    if (calibrationHandleRect(line.right, textureHeight).contains(p))
        operation = OprCalibrationRightHandle;
    // Stored even when no handle was hit.
    line.length0 = line.length;
    line.left0 = line.left;
    line.right0 = line.right;
    return operation;
}

bool calibrationLineDrag(CalibrationLine& line, int32_t operation, int32_t dx, const HandleLimits& limits)
{
    if (operation == OprCalibrationLeftHandle) {
        // dx counts from the press, so repeated calls do not accumulate and a refused move loses
        // nothing.
        const int32_t newLeft = line.left0 + dx;
        const int32_t newLength = line.length0 - dx;
        // With length0 200, a dx of 160 would leave 40, below the minimum of 50, and is refused.
        if (newLeft > limits.leftLimit && newLength >= CalibrationLine::kMinLength && newLeft != line.left) {
            line.left = newLeft;
            line.length = newLength;
            return true;
        }
    } else if (operation == OprCalibrationRightHandle) {
        const int32_t newRight = line.right0 + dx;
        const int32_t newLength = line.length0 + dx;
        if (newRight < limits.rightLimit && newLength >= CalibrationLine::kMinLength && newRight != line.right) {
            line.right = newRight;
            line.length = newLength;
            return true;
        }
    }
    return false;
}

bool calibrationLineHover(CalibrationLine& line, Point2D p, int32_t textureHeight)
{
    const int32_t left = calibrationHandleRect(line.left, textureHeight).contains(p) ? 1 : 0;
    const int32_t right = calibrationHandleRect(line.right, textureHeight).contains(p) ? 1 : 0;
    const bool changed = left != line.showLeftArrow || right != line.showRightArrow;
    line.showLeftArrow = left;
    line.showRightArrow = right;
    return changed;
}

std::vector<Segment> calibrationLineSegments(const CalibrationLine& line, int32_t textureHeight)
{
    // The integer division comes before the conversion: a height of 481 gives 240, the same row
    // calibrationHandleRect uses.
    const double c = textureHeight / 2;
    const double L = line.left, R = line.right;
    std::vector<Segment> out;
    out.push_back({{L, c}, {R, c}});
    out.push_back({{L, c + 1}, {R, c + 1}});
    out.push_back({{L, c - kBarHalfLength}, {L, c + kBarHalfLength}});
    out.push_back({{R, c - kBarHalfLength}, {R, c + kBarHalfLength}});
    const double row = c - kArrowRowAbove;
    appendSmallTriangle(out, {L - 4, row}, true, 4);
    appendSmallTriangle(out, {L + 4, row}, false, 4);
    appendSmallTriangle(out, {R - 4, row}, true, 4);
    appendSmallTriangle(out, {R + 4, row}, false, 4);
    // These come on top of the small arrows.
    for (auto [hovered, x] : {std::pair{line.showLeftArrow, L}, std::pair{line.showRightArrow, R}}) {
        if (hovered == 0)
            continue;
        appendSmallTriangle(out, {x - 3, row}, true, 6);
        appendSmallTriangle(out, {x + 3, row}, false, 6);
    }
    return out;
}

void drawCalibrationLine(const CalibrationLine& line, MyDataArray<PointVertex>& lines, const ClipSpace& clip,
                         const Color4& color)
{
    for (const Segment& s : calibrationLineSegments(line, clip.height))
        addLineToLineVector(lines, clip, s.from, s.to, color);
}

} // namespace lumavue
