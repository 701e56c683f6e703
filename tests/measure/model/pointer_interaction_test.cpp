/*
 * Drives PointerInteraction with synthetic presses, drags, moves and keys and checks what it does
 * to a ShapeModel, a viewport and a calibration target. The current tool, the zoom step, the hit
 * rectangles and a running calibration decide whether an event draws, selects, moves or pans.
 * Events carry a view point, used for placing and hitting shapes, and a screen point, used for the
 * distance dragged. The model draws with the simple test figure, so changes in its line count
 * reveal selection and hover frames, and expectRunsExact confirms that the shared arrays still
 * match the shapes.
 */
#include "ModelTestSupport.h"

#include "measure/PointerInteraction.h"
#include "measure/ShapeModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lumavue {
namespace {

using namespace testing_support;

// The view's pan offset with the pan limits of a picture larger than its container.
class FakeViewport final : public PointerViewport {
public:
    int32_t zoomStep() const override { return step; }
    Point2D viewLocation() const override { return location; }
    void offsetLocationTo(float x, float y) override
    {
        // Clamps like a real view, so the location reached can differ from the one requested.
        location = Point2D{std::clamp(double(x), 0.0, limit.x), std::clamp(double(y), 0.0, limit.y)};
        // Counts requests, even those that clamping leaves without effect.
        ++offsetCalls;
    }
    void viewLocationDidChange(Point2D l) override { reported.push_back(l); }

    // Step 2 is 1:1, the only step at which these tests let the pointer draw or select.
    int32_t step = 2;
    // Starts away from every limit, so a pan can move in both directions on both axes.
    Point2D location{100, 100};
    Point2D limit{280, 260};
    int offsetCalls = 0;
    std::vector<Point2D> reported;
};

// Counts the events handed over while active is true; it keeps no positions, because only the
// routing is tested.
class FakeCalibration final : public CalibrationPointerTarget {
public:
    bool calibrationInProgress() const override { return active; }
    void calibrationMouseDown(const PointerEvent&) override { ++presses; }
    void calibrationMouseDragged(const PointerEvent&) override { ++drags; }
    void calibrationMouseMoved(const PointerEvent&) override { ++moves; }

    bool active = true;
    int presses = 0, drags = 0, moves = 0;
};

// At the 1:1 step view points are image pixels; the screen point here is the view point with
// y flipped (screen y grows upwards), as a window at a fixed place on the screen gives it.
PointerEvent at(double x, double y)
{
    // For example, the view point (103, 98) becomes the screen point (1103, 1902).
    return PointerEvent{Point2D{x, y}, Point2D{x + 1000, 2000 - y}};
}

class PointerInteractionTest : public ::testing::Test {
protected:
    PointerInteractionTest() { model.setTextureSize(1280, 960); }

    // Sends one press, two drags and one release; the calibration test relies on these counts.
    void gesture(Point2D from, Point2D to)
    {
        pointer.mouseDown(at(from.x, from.y));
        pointer.mouseDragged(at((from.x + to.x) / 2, (from.y + to.y) / 2));
        pointer.mouseDragged(at(to.x, to.y));
        pointer.mouseUp(at(to.x, to.y));
    }

    // A finished line made with the Line tool; the tool is Drag afterwards.
    void addLine(Point2D from, Point2D to)
    {
        // A line can only be drawn with its tool active and the viewport at step 2, so tests
        // change the step after calling this.
        model.setOperation(OprLine);
        gesture(from, to);
        model.setOperation(OprDrag);
    }

    // The replacement figure routine adds one extra line while a shape is selected or hovered,
    // which the count comparisons below depend on.
    ShapeModel model{&drawTestFigure};
    FakeViewport viewport;
    PointerInteraction pointer{model, viewport};
};

TEST_F(PointerInteractionTest, LineGestureMakesOneFinishedShape)
{
    model.setOperation(OprLine);
    pointer.mouseDown(at(100, 100));
    // The shape exists from the press on, not from the first movement.
    EXPECT_EQ(model.iDrawingShape(), 0);
    pointer.mouseDragged(at(130, 140));
    EXPECT_EQ(model.shapes()[0].pt2, (Point2D{130, 140}));
    EXPECT_GT(model.totalLines().count, 0); // visible while dragged
    pointer.mouseDragged(at(160, 180));
    pointer.mouseUp(at(160, 180));

    ASSERT_EQ(model.shapeCount(), 1);
    EXPECT_EQ(model.shapes()[0].type, OprLine);
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{100, 100}));
    EXPECT_EQ(model.shapes()[0].pt2, (Point2D{160, 180}));
    // The release must end the drawing state, or later motion would keep changing the line.
    EXPECT_EQ(model.iDrawingShape(), ShapeModel::kNone);
    EXPECT_EQ(model.opr2(), 0);
    EXPECT_FALSE(pointer.isMouseDown());
    EXPECT_EQ(viewport.offsetCalls, 0);
    expectRunsExact(model, 0, 0);
}

TEST_F(PointerInteractionTest, ThreePointFigureTakesItsThirdPointFromMotionAndTheNextPress)
{
    for (int32_t tool : {OprParallelLines, OprConcentricCircles, OprAngle}) {
        SCOPED_TRACE(testing::Message() << "tool " << tool);
        model.removeAllShapes();
        model.setOperation(tool);
        gesture({200, 200}, {260, 200});
        // After the first release the figure stays unfinished: opr2 holds the tool and the shape
        // remains the drawing shape until the next press.
        EXPECT_EQ(model.opr2(), tool);
        EXPECT_EQ(model.iDrawingShape(), 0);
        // Counted while pt3 is still unset; the test figure adds a line as soon as it has a value.
        const int32_t firstArm = model.totalLines().count;

        pointer.mouseMoved(at(230, 150));
        pointer.mouseMoved(at(200, 140));
        EXPECT_EQ(model.shapes()[0].pt3, (Point2D{200, 140}));
        EXPECT_GT(model.totalLines().count, firstArm); // the second arm follows the pointer

        pointer.mouseDown(at(205, 145));
        EXPECT_EQ(model.shapeCount(), 1); // the third press creates nothing
        // The press position replaces the last one from motion, so the third point is exactly
        // where the button went down.
        EXPECT_EQ(model.shapes()[0].pt3, (Point2D{205, 145}));
        EXPECT_EQ(model.opr2(), 0);
        EXPECT_EQ(model.iDrawingShape(), ShapeModel::kNone);
        // The finishing press is not treated as held, so the drag and release that belong to it
        // cannot start anything.
        EXPECT_FALSE(pointer.isMouseDown());

        const SHAPE before = model.shapes()[0];
        pointer.mouseDragged(at(400, 400)); // no drawing shape: nothing
        pointer.mouseUp(at(400, 400));      // the matching release does nothing
        EXPECT_EQ(model.shapeCount(), 1);
        EXPECT_EQ(model.shapes()[0].pt2, before.pt2);
        EXPECT_EQ(model.shapes()[0].pt3, before.pt3);
        EXPECT_EQ(model.opr2(), 0);
    }
}

TEST_F(PointerInteractionTest, PencilCollectsOnePointPerEvent)
{
    model.setOperation(OprPencil);
    pointer.mouseDown(at(10, 10));
    pointer.mouseDragged(at(11, 12));
    pointer.mouseDragged(at(13, 15));
    pointer.mouseUp(at(14, 16));
    ASSERT_EQ(model.shapeCount(), 1);
    const SHAPE& pencil = model.shapes()[0];
    // The press and the two drags each add a point; the release at (14, 16) adds none.
    ASSERT_EQ(pencil.path.count, 3);
    EXPECT_EQ(pencil.path[0], (Point2D{10, 10}));
    EXPECT_EQ(pencil.path[2], (Point2D{13, 15}));
    EXPECT_EQ(model.iDrawingShape(), ShapeModel::kNone);
}

TEST_F(PointerInteractionTest, MovingASelectedShapeKeepsTheFraction)
{
    addLine({100, 100}, {160, 100});
    // Three right and two up from pt1, inside a handle that reaches six pixels to each side.
    pointer.mouseDown(at(103, 98)); // within the handle of pt1
    EXPECT_EQ(model.iSelectedShape(), 0);

    // 10.7 screen units right and 3.2 down (screen y grows upwards).
    const Point2D press = pointer.ptMouseClick();
    // The view point is left at zero because moving a shape depends on screen distance only. dy
    // counts downwards here, so it is subtracted from the screen y.
    auto dragBy = [&](double dx, double dy) {
        pointer.mouseDragged(PointerEvent{Point2D{}, Point2D{press.x + dx, press.y - dy}});
    };
    dragBy(10.7, 3.2);
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{110, 103}));
    EXPECT_EQ(pointer.ptMoved(), (Point2D{10, 3}));
    dragBy(10.9, 3.4); // still short of the next whole pixel: nothing moves
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{110, 103}));
    // 21.4 and 6.4 from the press give a whole offset of (21, 6). Truncating each step on its own
    // would give 10 + 0 + 10 = 20 in x, and the shape would lag behind the pointer.
    dragBy(21.4, 6.4); // total movement, not the sum of truncated steps
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{121, 106}));
    EXPECT_EQ(model.shapes()[0].pt2, (Point2D{181, 106}));
    // -0.5 truncates to 0, so the shape returns to its starting position; rounding down would put
    // it at 99.
    dragBy(-0.5, -0.5); // back left of the press point: truncation toward zero
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{100, 100}));
    pointer.mouseUp(at(0, 0));
    // Releasing ends the move but keeps the selection, so a key can still act on the shape.
    EXPECT_EQ(model.iSelectedShape(), 0);
    EXPECT_EQ(viewport.offsetCalls, 0);
    expectRunsExact(model, 0, 0);
}

TEST_F(PointerInteractionTest, PressAwayFromShapesDeselectsAndPans)
{
    addLine({100, 100}, {160, 100});
    pointer.mouseDown(at(100, 100));
    ASSERT_EQ(model.iSelectedShape(), 0);
    const int32_t selectedLines = model.totalLines().count;
    pointer.mouseUp(at(100, 100));

    pointer.mouseDown(at(500, 500));
    EXPECT_EQ(model.iSelectedShape(), ShapeModel::kNone);
    EXPECT_LT(model.totalLines().count, selectedLines); // the frame went away with the selection
    // The location at the time of the press is kept, and each pan is computed from it and the
    // total drag.
    EXPECT_EQ(pointer.viewLocation0(), (Point2D{100, 100}));

    // Dragging right by 30.6 and up by 20.2 moves the picture right and up.
    const Point2D press = pointer.ptMouseClick();
    // Whole offsets of 30 and 20 give 100 - 30 = 70 and 100 + 20 = 120. The signs differ because
    // screen y grows upwards and the location's y downwards.
    pointer.mouseDragged(PointerEvent{Point2D{}, Point2D{press.x + 30.6, press.y + 20.2}});
    EXPECT_EQ(viewport.location, (Point2D{70, 120}));
    ASSERT_EQ(viewport.reported.size(), 1u);
    EXPECT_EQ(viewport.reported[0], (Point2D{70, 120}));

    pointer.mouseDragged(PointerEvent{Point2D{}, Point2D{press.x + 30.9, press.y + 20.9}});
    EXPECT_EQ(viewport.offsetCalls, 1); // same whole offset: no new pan

    pointer.mouseDragged(PointerEvent{Point2D{}, Point2D{press.x + 500, press.y - 500}});
    EXPECT_EQ(viewport.location, (Point2D{0, 0})); // clamped by the view
    // The location reported is the one the view accepted after clamping, not the one that was
    // asked for.
    EXPECT_EQ(viewport.reported.back(), (Point2D{0, 0}));
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{100, 100}));
}

TEST_F(PointerInteractionTest, OtherZoomStepsOnlyPanWithTheDragTool)
{
    struct Case {
        int32_t step;
        int32_t tool;
        bool pans;
    };
    const Case cases[] = {
        {0, OprLine, false}, {4, OprCircle, false}, {5, OprPencil, false},
        {0, OprDrag, true},  {3, OprDrag, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " tool " << c.tool);
        // Drawn while the step is still 2, so there is a shape that a wrongly accepted press could
        // select.
        addLine({100, 100}, {160, 100});
        viewport.step = c.step;
        viewport.location = {100, 100};
        viewport.offsetCalls = 0;
        model.setOperation(c.tool);
        const int32_t shapes = model.shapeCount();

        pointer.mouseDown(at(100, 100)); // on the line's handle, in view coordinates
        const Point2D press = pointer.ptMouseClick();
        // Only the 40 units to the right matter: with the Drag tool the location goes from 100 to
        // 60, with a drawing tool it stays.
        pointer.mouseDragged(PointerEvent{Point2D{300, 300}, Point2D{press.x + 40, press.y}});
        pointer.mouseMoved(at(100, 100));
        pointer.mouseUp(at(300, 300));

        EXPECT_EQ(model.shapeCount(), shapes);
        EXPECT_EQ(model.iSelectedShape(), ShapeModel::kNone);
        EXPECT_EQ(model.iHoverShape(), ShapeModel::kNone);
        EXPECT_EQ(model.shapes()[0].pt1, (Point2D{100, 100}));
        EXPECT_EQ(viewport.offsetCalls, c.pans ? 1 : 0);
        if (c.pans) {
            EXPECT_EQ(viewport.location, (Point2D{60, 100}));
        }
        // Back to 1:1, because addLine at the start of the next case would otherwise draw nothing.
        viewport.step = 2;
        model.removeAllShapes();
    }
}

TEST_F(PointerInteractionTest, OlderShapeWinsHoverAndSelection)
{
    addLine({100, 100}, {200, 100});
    addLine({103, 102}, {300, 300}); // its pt1 handle overlaps the first line's
    // This point lies within both pt1 handles; the shape with the lower index must win.
    pointer.mouseMoved(at(104, 101));
    EXPECT_EQ(model.iHoverShape(), 0);
    pointer.mouseDown(at(104, 101));
    EXPECT_EQ(model.iSelectedShape(), 0);
    pointer.mouseUp(at(104, 101));

    // Only the second line has a handle here, which shows that the younger shape can still be
    // reached.
    pointer.mouseDown(at(300, 300));
    EXPECT_EQ(model.iSelectedShape(), 1);
    expectRunsExact(model, 0, 0);
}

TEST_F(PointerInteractionTest, HoverHighlightsOnlyWithTheDragTool)
{
    addLine({100, 100}, {200, 100});
    const int32_t plain = model.totalLines().count;

    pointer.mouseMoved(at(200, 100));
    EXPECT_EQ(model.iHoverShape(), 0);
    EXPECT_GT(model.totalLines().count, plain); // hover frame spliced in
    pointer.mouseMoved(at(400, 400));
    EXPECT_EQ(model.iHoverShape(), ShapeModel::kNone);
    // The count must return to exactly the earlier value, so no vertex of the hover frame stays
    // behind.
    EXPECT_EQ(model.totalLines().count, plain);

    model.setOperation(OprRectangle);
    pointer.mouseMoved(at(200, 100));
    EXPECT_EQ(model.iHoverShape(), ShapeModel::kNone);
    EXPECT_EQ(model.totalLines().count, plain);
}

TEST_F(PointerInteractionTest, RightButtonAndKeys)
{
    addLine({100, 100}, {200, 100});
    addLine({300, 300}, {400, 300});
    // The press is reported as handled but leaves both shapes in place.
    EXPECT_TRUE(pointer.rightMouseDown());
    EXPECT_EQ(model.shapeCount(), 2);

    EXPECT_FALSE(pointer.keyDown(OverlayKey::Other));
    EXPECT_TRUE(pointer.keyDown(OverlayKey::Delete)); // nothing selected: nothing removed
    EXPECT_EQ(model.shapeCount(), 2);

    for (OverlayKey key : {OverlayKey::Backspace, OverlayKey::Delete}) {
        // The position is read from the model in each round: after the first deletion the second
        // line has moved up to index 0.
        pointer.mouseDown(at(model.shapes()[0].pt1.x, model.shapes()[0].pt1.y));
        pointer.mouseUp(at(0, 0));
        ASSERT_EQ(model.iSelectedShape(), 0);
        EXPECT_TRUE(pointer.keyDown(key));
        EXPECT_EQ(model.iSelectedShape(), ShapeModel::kNone);
        expectRunsExact(model, 0, 0);
    }
    EXPECT_EQ(model.shapeCount(), 0);
}

TEST_F(PointerInteractionTest, CalibrationTakesThePointerAndEndsInDrag)
{
    FakeCalibration calibration;
    // Only the pointer is stored, so calibration has to stay alive for as long as events are sent.
    pointer.setCalibrationTarget(&calibration);
    model.setOperation(OprCircle);
    gesture({100, 100}, {150, 150});
    pointer.mouseMoved(at(120, 120));

    // The circle tool was active and the gesture complete, so an empty model shows that the events
    // went to the calibration alone.
    EXPECT_EQ(model.shapeCount(), 0);
    EXPECT_EQ(calibration.presses, 1);
    EXPECT_EQ(calibration.drags, 2);
    EXPECT_EQ(calibration.moves, 1);
    // Taking over the pointer also switches the tool, so no drawing tool is left active
    // afterwards.
    EXPECT_EQ(model.getCurrOperation(), OprDrag);
}

} // namespace
} // namespace lumavue
