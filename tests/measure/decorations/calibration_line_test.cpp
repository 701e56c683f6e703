/*
 * Checks the draggable line used to calibrate the picture scale, first through its free functions
 * and then through the pointer handling. A start places the line, a press finds the handle under
 * the pointer, and drags move that end within limits taken from the view and the picture. Hovering
 * only changes which arrows are drawn. The last test wires model, decorations and pointer
 * together, drags a handle and turns the measured length into a scale.
 */
#include "measure/CalibrationLine.h"
#include "measure/PointerInteraction.h"
#include "measure/ViewDecorations.h"

#include <gtest/gtest.h>

namespace lumavue {
namespace {

// The limits come from the container, a third and two thirds of 900, while the centring uses the
// texture. A previous length of 0 is raised to 300 and gives left = (1280 - 300) / 2 = 490; 450 is
// kept and gives 415.
TEST(CalibrationLine, StartClampsThePreviousLengthToTheContainer)
{
    struct Case {
        int32_t previous;
        int32_t length, left, right;
    };
    // Container 900 wide, texture 1280: the length stays within [300, 600], centred.
    const Case cases[] = {
        {0, 300, 490, 790},
        {1000, 600, 340, 940},
        {450, 450, 415, 865},
        {300, 300, 490, 790},
    };
    for (const Case& c : cases) {
        CalibrationLine line;
        line.length = c.previous;
        startCalibrationLine(line, 900, 1280);
        EXPECT_EQ(line.showCalibrationLine, 1);
        EXPECT_EQ(line.length, c.length) << c.previous;
        EXPECT_EQ(line.left, c.left) << c.previous;
        EXPECT_EQ(line.right, c.right) << c.previous;
    }
}

// A handle is 9 pixels wide, starting 4 left of its bar, and reaches 60 rows either side of the
// middle. At height 480 that is rows 180 to 299, so row 300 misses. Column 104 lies in both
// rectangles and goes to the right handle.
TEST(CalibrationLine, HandlesAreHitInTheirRectangleAndTheRightOneWins)
{
    CalibrationLine line;
    line.left = 100;
    line.right = 106; // rectangles [96, 105) and [102, 111) overlap
    line.length = 6;
    struct Case {
        Point2D p;
        int32_t operation;
    };
    const Case cases[] = {
        {{96, 180}, OprCalibrationLeftHandle}, {{101, 299}, OprCalibrationLeftHandle},
        {{104, 240}, OprCalibrationRightHandle}, {{110, 240}, OprCalibrationRightHandle},
        {{95, 240}, 0}, {{111, 240}, 0}, {{100, 179}, 0}, {{100, 300}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calibrationLinePress(line, c.p, 480), c.operation) << c.p.x << "," << c.p.y;
    // The press leaves a copy of the line's ends and length in the fields ending in 0.
    EXPECT_EQ(line.left0, 100);
    EXPECT_EQ(line.right0, 106);
    EXPECT_EQ(line.length0, 6);
}

TEST(CalibrationLine, DragLimits)
{
    // Line 490 .. 790; visible part 0 .. 900 of a 1280 picture.
    const HandleLimits visible = calibrationHandleLimits(0, 900, 1280);
    // A step is taken whole or not at all: a refused dx leaves the ends and the length as they
    // were instead of stopping at the limit. Both limits are exclusive, so the left end may reach
    // 1 but not 0, and the right end 899 but not 900. The length may not fall below 50.
    struct Case {
        int32_t operation, dx;
        bool accepted;
        int32_t left, right, length;
    };
    const Case cases[] = {
        {OprCalibrationLeftHandle, -30, true, 460, 790, 330},  // lengthens by 30
        {OprCalibrationLeftHandle, 250, true, 740, 790, 50},   // the shortest line
        {OprCalibrationLeftHandle, 251, false, 490, 790, 300}, // would be 49: ignored
        {OprCalibrationLeftHandle, -489, true, 1, 790, 789},
        {OprCalibrationLeftHandle, -490, false, 490, 790, 300}, // must stay right of the edge
        {OprCalibrationLeftHandle, 0, false, 490, 790, 300},    // no change
        {OprCalibrationRightHandle, 109, true, 490, 899, 409},
        {OprCalibrationRightHandle, 110, false, 490, 790, 300}, // the visible right edge
        {OprCalibrationRightHandle, -250, true, 490, 540, 50},
        {OprCalibrationRightHandle, -251, false, 490, 790, 300},
        {OprLine, 10, false, 490, 790, 300},
    };
    for (const Case& c : cases) {
        CalibrationLine line;
        startCalibrationLine(line, 900, 1280);
        calibrationLinePress(line, {0, 0}, 720);
        EXPECT_EQ(calibrationLineDrag(line, c.operation, c.dx, visible), c.accepted) << c.operation << " " << c.dx;
        EXPECT_EQ(line.left, c.left) << c.dx;
        EXPECT_EQ(line.right, c.right) << c.dx;
        EXPECT_EQ(line.length, c.length) << c.dx;
    }
}

TEST(CalibrationLine, LimitsFollowThePanAndStayOnANarrowPicture)
{
    // The limits are whole pixels with the fraction cut off: 200.5 gives 200, and 200.5 + 900 =
    // 1100.5 gives 1100. The picture's 1920 columns do not restrict this view.
    const HandleLimits panned = calibrationHandleLimits(200.5, 900, 1920);
    EXPECT_EQ(panned.leftLimit, 200);
    EXPECT_EQ(panned.rightLimit, 1100);
    // A 640-pixel picture in a 900-pixel container: the right handle stops at 639.
    const HandleLimits narrow = calibrationHandleLimits(0, 900, 640);
    EXPECT_EQ(narrow.rightLimit, 640);
    CalibrationLine line;
    startCalibrationLine(line, 900, 640); // 300 long: 170 .. 470
    calibrationLinePress(line, {470, 240}, 480);
    EXPECT_TRUE(calibrationLineDrag(line, OprCalibrationRightHandle, 169, narrow));
    EXPECT_EQ(line.right, 639);
    // 470 + 170 = 640 equals the limit and is refused, so the end stays where the accepted drag
    // put it.
    EXPECT_FALSE(calibrationLineDrag(line, OprCalibrationRightHandle, 170, narrow));
    EXPECT_EQ(line.right, 639);
}

TEST(CalibrationLine, SegmentsAndHoverArrows)
{
    CalibrationLine line;
    line.left = 100;
    line.right = 400;
    const std::vector<Segment> plain = calibrationLineSegments(line, 481); // row 240
    // Four plain segments, a double horizontal line and two bars, come first, then four arrows of
    // three segments. The bars span 60 rows either side of row 240, which is 481 / 2 rounded down.
    ASSERT_EQ(plain.size(), 4u + 4 * 3);
    EXPECT_EQ(plain[0], (Segment{{100, 240}, {400, 240}}));
    EXPECT_EQ(plain[1], (Segment{{100, 241}, {400, 241}}));
    EXPECT_EQ(plain[2], (Segment{{100, 180}, {100, 300}}));
    EXPECT_EQ(plain[3], (Segment{{400, 180}, {400, 300}}));
    EXPECT_EQ(plain[4].from, (Point2D{96, 210})); // tip of the arrow left of the left bar

    // The result tells whether the shown arrows changed, not whether a handle was hit. Moving on
    // to (402, 260) stays on the right handle and gives false; leaving it gives true again.
    EXPECT_TRUE(calibrationLineHover(line, {401, 250}, 481));
    EXPECT_EQ(line.showRightArrow, 1);
    EXPECT_EQ(line.showLeftArrow, 0);
    EXPECT_FALSE(calibrationLineHover(line, {402, 260}, 481));
    const std::vector<Segment> hovered = calibrationLineSegments(line, 481);
    // A hovered handle adds two arrows of three segments at the end, so the first 16 keep their
    // places and the new ones start at index 16.
    ASSERT_EQ(hovered.size(), plain.size() + 6);
    EXPECT_EQ(hovered[16].from, (Point2D{397, 210}));
    EXPECT_EQ(hovered[16].to, (Point2D{391, 204}));
    EXPECT_TRUE(calibrationLineHover(line, {250, 250}, 481));
    EXPECT_EQ(line.showRightArrow, 0);
}

// The handle drag through the pointer state machine, as the preview runs it.
class Viewport final : public PointerViewport, public DecorationsHost {
public:
    int32_t zoomStep() const override { return 2; }
    Point2D viewLocation() const override { return {0, 0}; }
    void offsetLocationTo(float, float) override {}
    void viewLocationDidChange(Point2D) override {}
    double viewLocationX() const override { return 0; }
    double containerWidth() const override { return 900; }
    // Only counted, which lets the test see that a hover change asks for a redraw.
    void rebuildOverlays() override { ++rebuilds; }
    int rebuilds = 0;
};

TEST(CalibrationLine, PointerDragsAHandleWhileCalibrating)
{
    ShapeModel model;
    model.setTextureSize(1280, 720);
    Viewport viewport;
    ViewDecorations decorations(model, viewport);
    // The model and the decorations refer to each other, so the decorations are built on the model
    // and registered with it afterwards. The pointer needs them as its calibration target before
    // the first press.
    model.setDecorations(&decorations);
    PointerInteraction pointer(model, viewport);
    pointer.setCalibrationTarget(&decorations);
    ASSERT_TRUE(model.changeOperation(OprLine, 2) == false);

    decorations.startCalibration(900, 1280); // 490 .. 790
    model.redrawLinesAndPoints();
    // The total counts end points, two for each of the 16 segments.
    EXPECT_EQ(model.totalLines().count, 2 * (4 + 12)) << "only the line while calibrating";

    // Screen y grows upwards; vertical movement is ignored.
    pointer.mouseDown({{790, 360}, {1000, -500}});
    EXPECT_EQ(model.getCurrOperation(), OprCalibrationRightHandle);
    // Both points move 50 to the right, which takes the right end from 790 to 840 and the length
    // from 300 to 350.
    pointer.mouseDragged({{840, 300}, {1050, -440}});
    EXPECT_EQ(decorations.calibrationLineLen(), 350);
    pointer.mouseUp({{840, 300}, {1050, -440}});
    EXPECT_EQ(model.getCurrOperation(), OprDrag);
    EXPECT_EQ(model.shapeCount(), 0) << "calibrating draws no figure";

    // A press beside the handles starts no drag.
    pointer.mouseDown({{600, 360}, {800, -500}});
    pointer.mouseDragged({{500, 360}, {700, -500}});
    EXPECT_EQ(decorations.calibrationLine().left, 490);
    pointer.mouseUp({{500, 360}, {700, -500}});

    const int before = viewport.rebuilds;
    // Column 491 is within the left handle around 490, and row 400 is within 60 of the middle row
    // 360.
    pointer.mouseMoved({{491, 400}, {0, 0}});
    EXPECT_EQ(decorations.calibrationLine().showLeftArrow, 1);
    EXPECT_EQ(viewport.rebuilds, before + 1);

    decorations.stopCalibration();
    EXPECT_FALSE(decorations.calibrationInProgress());
    // A 350-pixel line said to be 0.7 units long gives 500 pixels per unit. The division is then
    // 0.2 units, or 100 pixels.
    decorations.setCalibration(350.0f / 0.7f, 0);
    EXPECT_FLOAT_EQ(model.pixelsPerUnit(), 500.0f);
    EXPECT_EQ(decorations.division().scalePixels, 100);
    decorations.setCalibration(-5.0f, 1); // keeps the value, switches the unit
    EXPECT_FLOAT_EQ(decorations.pixelsPerUnit(), 500.0f);
    EXPECT_EQ(decorations.unit(), "μm");
    // Unlike -5, the value -1 is stored: it is the mark for an uncalibrated picture.
    decorations.setCalibration(-1.0f, 0);
    EXPECT_FLOAT_EQ(decorations.pixelsPerUnit(), -1.0f);
    EXPECT_EQ(decorations.unit(), "mm");
}

} // namespace
} // namespace lumavue
