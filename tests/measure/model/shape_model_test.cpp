/*
 * Drives a ShapeModel through its public calls and checks the shape list, the drawing, selected
 * and hovered indices, and the two shared vertex arrays, where the shapes' runs lie one after
 * another behind a prefix. The usual path is setOperation, then newShape, then setting pt2 and
 * splicing with redrawSelectedShape, or rebuilding the whole overlay with redrawLinesAndPoints.
 * For the lines and circles measured here, the test figure's label has one point vertex per pixel
 * between pt1.x and pt2.x, so run lengths and positions can be worked out from the coordinates.
 */
#include "ModelTestSupport.h"

#include "measure/ShapeModel.h"

#include <gtest/gtest.h>

#include <string>

namespace lumavue {
namespace {

using namespace testing_support;

// Reticle and calibration line stand-in: a fixed number of segments each.
class FakeDecorations final : public OverlayDecorations {
public:
    bool showsCalibrationLine() const override { return calibrating; }
    void drawCalibrationLine(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>&,
                             const ClipSpace& clip) override
    {
        // One segment appends two red vertices; the reticle is green, so the colour shows which of
        // the two was drawn.
        addLineToLineVector(lines, clip, Point2D{10, 10}, Point2D{200, 10}, Color4{1, 0, 0, 1});
    }
    void drawReticle(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>&,
                     const ClipSpace& clip) override
    {
        // Two vertices per segment: the default three segments give the six line vertices that the
        // rebuild test expects ahead of the shapes.
        for (int i = 0; i < reticleSegments; ++i)
            addLineToLineVector(lines, clip, Point2D{0, double(i)}, Point2D{100, double(i)},
                                Color4{0, 1, 0, 1});
    }

    // Flipping this leaves the arrays as they are until the next redrawLinesAndPoints.
    bool calibrating = false;
    int reticleSegments = 3;
};

// Gives each test a fresh model with a 1280 x 960 texture and a text engine but no decorations, so
// the prefix has no line vertices unless a test sets them.
class ShapeModelTest : public ::testing::Test {
protected:
    ShapeModelTest()
    {
        model.setTextureSize(1280, 960);
        model.setOverlayText(&text);
    }

    // A finished shape of the given type, spliced in; returns its index.
    int32_t addShape(int32_t type, Point2D a, Point2D b)
    {
        // Has to come before newShape, which gives the new shape the current operation as its
        // type.
        model.setOperation(type);
        SHAPE& shape = model.newShape(a);
        shape.pt2 = b;
        const int32_t index = model.iDrawingShape();
        // newShape leaves the shape marked as being drawn, and that state is an input of its
        // drawing. Clearing it before the splice gets the shape drawn as a finished one; the index
        // is read first because this call resets it.
        model.setIDrawingShape(ShapeModel::kNone);
        model.redrawSelectedShape(index);
        return index;
    }

    ShapeModel model{&drawTestFigure};
    CharacterPointText text;
};

TEST_F(ShapeModelTest, NewShapeStartsItsRunWhereThePreviousEnds)
{
    model.setZoomPos(3);
    model.redrawLinesAndPoints(); // prefix: the two points of "X3"
    ASSERT_EQ(model.totalPoints().count, 2);

    model.setOperation(OprLine);
    const SHAPE& first = model.newShape(Point2D{100, 100});
    EXPECT_EQ(first.type, OprLine);
    EXPECT_EQ(first.pt1, (Point2D{100, 100}));
    EXPECT_EQ(first.pt2, kUnsetPoint);
    EXPECT_EQ(first.pt3, kUnsetPoint);
    EXPECT_EQ(first.lines.pos, 0);
    // Only the zoom label precedes the first shape. It has two point vertices and no lines, so the
    // runs start at 2 and 0.
    EXPECT_EQ(first.points.pos, 2);
    EXPECT_EQ(first.lines.data, nullptr); // no vertices until the first splice
    EXPECT_EQ(model.iDrawingShape(), 0);

    // The end lies 30 pixels right of pt1, so the splice adds 30 label points and 2 line vertices.
    // The next shape must therefore start at line vertex 0 + 2 and point vertex 2 + 30 = 32.
    model.shapeAt(0)->pt2 = Point2D{130, 100};
    model.redrawSelectedShape(0);
    const SHAPE& second = model.newShape(Point2D{300, 300});
    EXPECT_EQ(model.iDrawingShape(), 1);
    EXPECT_EQ(second.lines.pos, 2);
    EXPECT_EQ(second.points.pos, 2 + 30);
    // The two numbers are the line and point vertices in front of the first shape's runs, here
    // those of the zoom label.
    expectRunsExact(model, 0, 2);
}

TEST_F(ShapeModelTest, SplicingOneShapeLeavesTheOtherRunsExact)
{
    model.setZoomPos(2);
    model.redrawLinesAndPoints();
    // Behind the two label points the three shapes take 20, 50 and 10 point vertices, so their
    // runs start at 2, 22 and 72.
    addShape(OprLine, {100, 100}, {120, 100});
    addShape(OprCircle, {300, 300}, {350, 300});
    addShape(OprLine, {500, 500}, {510, 500});
    expectRunsExact(model, 0, 2);

    struct Edit {
        const char* name;
        // The middle shape's pt1.x stays 300, so its label has rimX - 300 vertices.
        double rimX;      // new pt2.x of the middle shape
        bool select;
    };
    // The edits build on each other in one model: the middle run goes from 50 points to 400, 5, 5,
    // 0 and 40. The first step adds 350, more than the 256 spare entries an array grows by, so
    // storage has to be enlarged in the middle of a splice.
    const Edit edits[] = {
        {"label grows past the spare capacity", 700, false},
        {"label shrinks", 305, false},
        {"selection adds a frame", 305, true},
        {"label vanishes", 300, false},
        {"label comes back", 340, false},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // The first run is read from the shared array, because a splice behind it may not disturb
        // its entries there. The last shape's run does shift, so its own array is compared
        // instead.
        const auto firstBefore = slice(model.totalPoints(), model.shapes()[0].points.pos,
                                       model.shapes()[0].points.count);
        const auto lastBefore = all(model.shapes()[2].points);
        // Set before the splice, which draws the shape in its current selection state. Selecting
        // leaves the point count at 5, so the frame may not add point vertices.
        model.setISelectedShape(e.select ? 1 : ShapeModel::kNone);
        model.shapeAt(1)->pt2.x = e.rimX;
        model.redrawSelectedShape(1);

        EXPECT_EQ(model.shapes()[1].points.count, int32_t(e.rimX - 300));
        expectRunsExact(model, 0, 2);
        EXPECT_EQ(slice(model.totalPoints(), model.shapes()[0].points.pos,
                        model.shapes()[0].points.count),
                  firstBefore);
        EXPECT_EQ(all(model.shapes()[2].points), lastBefore);
    }
}

// A copy kept up to date only from the reported changes (as the renderer's GPU buffers are) must
// always equal the arrays; an edit that keeps a shape's length reports just that shape's run.
TEST_F(ShapeModelTest, OverlayChangesKeepACopyExact)
{
    struct Copy {
        std::vector<PointVertex> lines, points;
        void apply(const ShapeModel& m, const OverlayChanges& c)
        {
            take(lines, m.totalLines(), c.lines);
            take(points, m.totalPoints(), c.points);
        }
        static void take(std::vector<PointVertex>& copy, const MyDataArray<PointVertex>& a, VertexRange r)
        {
            // Entries added by resize are blank until the range overwrites them, and older entries
            // keep their values. A reported range that misses part of a grown or shifted tail
            // therefore shows up as a mismatch in check.
            copy.resize(size_t(a.count));
            // The range is half open and is clipped to the array, so an empty range copies nothing
            // and one reaching past the end stays within bounds.
            for (int32_t i = std::max(r.from, 0); i < std::min(r.to, a.count); ++i)
                copy[size_t(i)] = a.data[i];
        }
    } copy;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        // Read before the changes are taken, to show that they carry the revision of the arrays
        // they describe.
        const uint64_t before = model.overlayRevision();
        const OverlayChanges c = model.takeOverlayChanges();
        EXPECT_EQ(c.revision, before);
        copy.apply(model, c);
        EXPECT_EQ(copy.lines, all(model.totalLines()));
        EXPECT_EQ(copy.points, all(model.totalPoints()));
        // Taking the changes also resets them, so a second call right afterwards has no point
        // range left to report.
        EXPECT_TRUE(model.takeOverlayChanges().points.empty()) << "taken once";
        return c;
    };
    model.setZoomPos(2);
    model.redrawLinesAndPoints();
    check("rebuild");
    addShape(OprLine, {100, 100}, {120, 100});
    addShape(OprCircle, {300, 300}, {350, 300});
    addShape(OprLine, {500, 500}, {510, 500});
    check("three shapes");

    const uint64_t revision = model.overlayRevision();
    // Both ends move by the same amount, so the label keeps its 50 points and nothing behind it
    // shifts. The expected point range is 2 + 20 = 22 up to 22 + 50 = 72.
    model.moveShape(1, 7, 3); // same length: only its own run
    model.redrawSelectedShape(1);
    const OverlayChanges moved = check("moved");
    EXPECT_GT(moved.revision, revision);
    EXPECT_EQ(moved.points.from, model.shapes()[1].points.pos);
    EXPECT_EQ(moved.points.to, model.shapes()[1].points.pos + model.shapes()[1].points.count);
    EXPECT_EQ(moved.lines.from, model.shapes()[1].lines.pos);

    // The label grows from 20 to 90 points and pushes the later runs back by 70. The range must
    // then reach the end of the array, at 2 + 90 + 50 + 10 = 152.
    model.shapeAt(0)->pt2.x = 190; // longer label: the tail moves too
    model.redrawSelectedShape(0);
    EXPECT_EQ(check("grown").points.to, model.totalPoints().count);
    model.redrawDeletingShape(1);
    model.removeSelectedShape(); // nothing selected: only the splice above counts
    check("run deleted");
    model.redrawLinesAndPoints();
    check("rebuilt");
    // Emptying the list has to raise the revision too, or a consumer that compares revisions would
    // go on showing the removed shapes.
    const uint64_t beforeRemoval = model.overlayRevision();
    model.removeAllShapes();
    EXPECT_GT(check("all removed").revision, beforeRemoval);
}

TEST_F(ShapeModelTest, DeletingTheMiddleShapeShiftsOnlyLaterRuns)
{
    addShape(OprLine, {100, 100}, {110, 100});
    addShape(OprLine, {200, 200}, {240, 200});
    addShape(OprLine, {300, 300}, {305, 300});
    // Taken by value, because the removal changes the model's own shapes and the old positions and
    // vertices are needed for comparison.
    const SHAPE a = model.shapes()[0];
    const SHAPE b = model.shapes()[1];
    const SHAPE c = model.shapes()[2];

    // Selected without a redraw, so no frame enters the arrays. The point runs start at 0, 10 and
    // 50 with lengths 10, 40 and 5.
    model.setISelectedShape(1);
    model.setIHoverShape(2);
    model.removeSelectedShape();

    ASSERT_EQ(model.shapeCount(), 2);
    EXPECT_EQ(model.iSelectedShape(), ShapeModel::kNone);
    EXPECT_EQ(model.iHoverShape(), ShapeModel::kNone);
    const SHAPE& newC = model.shapes()[1];
    EXPECT_EQ(newC.pt1, c.pt1);
    // Only the removed shape's length is subtracted: line position 4 - 2 = 2 and point position 50
    // - 40 = 10.
    EXPECT_EQ(newC.lines.pos, c.lines.pos - b.lines.count);
    EXPECT_EQ(newC.points.pos, c.points.pos - b.points.count);
    auto expectedPoints = all(a.points);
    const auto cPoints = all(c.points);
    // What remains is the first run followed directly by the last, 10 + 5 = 15 points with no gap.
    expectedPoints.insert(expectedPoints.end(), cPoints.begin(), cPoints.end());
    EXPECT_EQ(all(model.totalPoints()), expectedPoints);
    expectRunsExact(model, 0, 0);
}

TEST_F(ShapeModelTest, RemovalsKeepIndicesMeaningful)
{
    model.removeLastShape(); // empty list: nothing
    model.removeAllShapes();
    EXPECT_EQ(model.shapeCount(), 0);

    model.setZoomPos(1);
    model.redrawLinesAndPoints();
    // The lines start at x = 100, 200, 300 and 400, so pt1.x tells which shapes are left after the
    // removals.
    for (int i = 0; i < 4; ++i)
        addShape(OprLine, {100.0 * (i + 1), 100}, {100.0 * (i + 1) + 20, 100});

    // Removing the selected last shape clears the selection and the hover on it.
    model.setISelectedShape(3);
    model.setIHoverShape(3);
    model.removeLastShape();
    EXPECT_EQ(model.shapeCount(), 3);
    EXPECT_EQ(model.iSelectedShape(), ShapeModel::kNone);
    EXPECT_EQ(model.iHoverShape(), ShapeModel::kNone);
    expectRunsExact(model, 0, 2);

    // A selection elsewhere survives removing the last shape.
    model.setISelectedShape(0);
    // Goes from three shapes to two, leaving those that start at x = 100 and x = 200.
    model.removeLastShape();
    EXPECT_EQ(model.iSelectedShape(), 0);

    // A figure still being drawn keeps addressing itself when an older shape goes away.
    model.setIDrawingShape(1);
    model.setISelectedShape(0);
    // Taking out index 0 moves the shape being drawn from index 1 to 0, and the drawing index has
    // to follow it. Its pt1.x of 200 confirms that it is still the same shape.
    model.removeSelectedShape();
    ASSERT_EQ(model.shapeCount(), 1);
    EXPECT_EQ(model.iDrawingShape(), 0);
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{200, 100}));
    model.removeSelectedShape(); // no selection: nothing
    EXPECT_EQ(model.shapeCount(), 1);

    // Removing everything keeps the overlay prefix (the zoom label).
    model.removeAllShapes();
    EXPECT_EQ(model.shapeCount(), 0);
    EXPECT_EQ(model.totalLines().count, 0);
    EXPECT_EQ(model.totalPoints().count, 2);
    EXPECT_EQ(model.iDrawingShape(), ShapeModel::kNone);
}

TEST_F(ShapeModelTest, FullRebuildLaysOutPrefixThenShapes)
{
    FakeDecorations decorations;
    model.setDecorations(&decorations);
    // These splices happen before any rebuild, so the runs start at 0. The rebuild below has to
    // put six reticle vertices and two label points in front and update the stored positions.
    addShape(OprLine, {100, 100}, {130, 100});
    addShape(OprLine, {200, 200}, {210, 200});

    model.setZoomPos(4);
    model.redrawLinesAndPoints();
    ASSERT_EQ(text.calls.back(), "X4");
    EXPECT_EQ(model.totalPoints()[0].color, (Color4{0, 0, 1, 1})); // blue zoom label
    // The label's first vertex sits at pixel (8, 8), near the top left corner: clip x is (8 - 640)
    // / 640 = -0.9875 and y is (480 - 8) / 480, about 0.983.
    EXPECT_EQ(model.totalPoints()[0].position, ClipSpace({1280, 960}).map(8, 8));
    expectRunsExact(model, 2 * decorations.reticleSegments, 2);

    // While calibrating, only the calibration line is drawn.
    decorations.calibrating = true;
    model.redrawLinesAndPoints();
    EXPECT_EQ(model.totalLines().count, 2);
    EXPECT_EQ(model.totalPoints().count, 0);
    EXPECT_EQ(model.totalLines()[0].color, (Color4{1, 0, 0, 1}));

    // Edits and deletions meanwhile leave the calibration line alone.
    const auto calibrationLine = all(model.totalLines());
    // The shapes have no runs in the arrays while calibrating, so a splice at their stored
    // positions would damage the calibration line. The removal must still take the shape off the
    // list, as the count of 1 further down shows.
    model.setISelectedShape(0);
    model.redrawSelectedShape(0);
    model.removeSelectedShape();
    EXPECT_EQ(all(model.totalLines()), calibrationLine);
    EXPECT_EQ(model.totalPoints().count, 0);

    // Stopping calibration restores reticle, zoom label and shapes; position 0 shows no label.
    decorations.calibrating = false;
    model.setZoomPos(0);
    model.redrawLinesAndPoints();
    ASSERT_EQ(model.shapeCount(), 1);
    EXPECT_EQ(model.shapes()[0].pt1, (Point2D{200, 200}));
    expectRunsExact(model, 2 * decorations.reticleSegments, 0);
}

// Kept at namespace scope because the counting draw function is a free function with no state of
// its own.
int g_drawCalls = 0;

void countingTestFigure(SHAPE& shape, const DrawContext& context)
{
    ++g_drawCalls;
    drawTestFigure(shape, context);
}

TEST(ShapeModelRebuildTest, RebuildRedrawsOnlyShapesWhoseInputsChanged)
{
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*change)(ShapeModel&);
        int redrawn; // of two shapes
    };
    // A change that merely shifts the runs or sets an equal value redraws nothing, a change to one
    // shape or its role redraws that shape, and a change to a shared input redraws both. The
    // point, path and text cases write straight into the shape without a redraw call, so the next
    // rebuild has to notice them.
    const Case cases[] = {
        {"nothing changed", [](ShapeModel&) {}, 0},
        {"zoom label shown", [](ShapeModel& m) { m.setZoomPos(3); }, 0},
        {"same texture size", [](ShapeModel& m) { m.setTextureSize(1280, 960); }, 0},
        {"same calibration", [](ShapeModel& m) { m.setCalibration(-1.0f, 0); }, 0},
        {"point moved", [](ShapeModel& m) { m.shapeAt(0)->pt2.x += 1; }, 1},
        {"third point set", [](ShapeModel& m) { m.shapeAt(1)->pt3 = {5, 5}; }, 1},
        {"path point moved", [](ShapeModel& m) { m.shapeAt(1)->path[0].y += 1; }, 1},
        {"path point added", [](ShapeModel& m) { m.shapeAt(1)->path.append({9, 9}); }, 1},
        {"note text replaced",
         [](ShapeModel& m) { m.shapeAt(0)->text = std::make_shared<const std::string>("x"); }, 1},
        {"selected", [](ShapeModel& m) { m.setISelectedShape(1); }, 1},
        {"hovered", [](ShapeModel& m) { m.setIHoverShape(0); }, 1},
        {"being drawn", [](ShapeModel& m) { m.setIDrawingShape(0); }, 1},
        {"pending third point", [](ShapeModel& m) { m.setOpr2(OprAngle); }, 2},
        {"style", [](ShapeModel& m) { m.setStyle(OverlayStyle{}); }, 2},
        {"calibration", [](ShapeModel& m) { m.setCalibration(10.0f, 0); }, 2},
        {"unit", [](ShapeModel& m) { m.setCalibration(-1.0f, 1); }, 2},
        {"texture size", [](ShapeModel& m) { m.setTextureSize(640, 480); }, 2},
        {"font of the text engine", [](ShapeModel& m) { m.invalidateDrawings(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps one change from adding to the next.
        ShapeModel model{&countingTestFigure};
        CharacterPointText text;
        model.setTextureSize(1280, 960);
        model.setOverlayText(&text);
        model.setOperation(OprLine);
        model.newShape({100, 100}).pt2 = {150, 100};
        model.setOperation(OprPencil);
        SHAPE& pencil = model.newShape({300, 300});
        pencil.pt2 = {320, 300};
        // Gives the pencil a first path point, which the "path point moved" case edits as path[0].
        pencil.path.append({300, 300});
        // The pencil was created last and would still be the shape being drawn. The "being drawn"
        // case would then alter both shapes, one losing that state and the other gaining it,
        // instead of one.
        model.setIDrawingShape(ShapeModel::kNone);
        model.redrawLinesAndPoints();

        // Drops the draws of the first build, so that only those caused by the change are counted.
        g_drawCalls = 0;
        c.change(model);
        model.redrawLinesAndPoints();
        EXPECT_EQ(g_drawCalls, c.redrawn);
        // Reused or redrawn, the arrays are what drawing everything afresh gives.
        const auto lines = all(model.totalLines());
        const auto points = all(model.totalPoints());
        // Discards the reusable drawings, so the next rebuild supplies the reference to compare
        // with.
        model.invalidateDrawings();
        model.redrawLinesAndPoints();
        EXPECT_EQ(all(model.totalLines()), lines);
        EXPECT_EQ(all(model.totalPoints()), points);
    }
}

TEST_F(ShapeModelTest, ChangeOperationStoresTextAsDragAndAsksForOneToOne)
{
    struct Case {
        int32_t code;
        int32_t zoomStep;
        int32_t operation;
        bool zoomRequest;
    };
    // Zoom step 2 is the one-to-one view: there the call returns false, while steps 4, 0 and -1
    // return true whatever the operation.
    const Case cases[] = {
        {OprText, 2, OprDrag, false},
        {OprLine, 2, OprLine, false},
        {OprAngle, 4, OprAngle, true},
        {OprDrag, 0, OprDrag, true},
        {OprCircle, -1, OprCircle, true},
    };
    model.setOpr2(OprAngle);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " at step " << c.zoomStep);
        EXPECT_EQ(model.changeOperation(c.code, c.zoomStep), c.zoomRequest);
        EXPECT_EQ(model.getCurrOperation(), c.operation);
        EXPECT_EQ(model.opr2(), OprAngle); // a pending third point is left alone
    }
}

TEST_F(ShapeModelTest, MovingTranslatesThePointsOfTheShapeType)
{
    model.setOperation(OprPencil);
    SHAPE& pencil = model.newShape({10, 10});
    // A pencil figure moves through its path: path[0] goes from (10, 10) to (13, 8), while pt1
    // stays at (10, 10).
    pencil.path.append({10, 10});
    pencil.path.append({12, 15});
    model.setOperation(OprAngle);
    SHAPE& angle = model.newShape({50, 50});
    angle.pt2 = {60, 50};
    angle.pt3 = {50, 40};
    model.setOperation(OprLine);
    SHAPE& line = model.newShape({100, 100});
    line.pt2 = {120, 100};
    line.pt3 = {7, 7}; // not a three-point figure: pt3 stays
    model.setIDrawingShape(ShapeModel::kNone);

    // None of these shapes has been spliced yet, so the exact runs checked at the end can come
    // only from moveShape itself.
    for (int32_t i = 0; i < 3; ++i)
        model.moveShape(i, 3, -2);
    model.moveShape(3, 100, 100); // invalid index: ignored
    model.moveShape(-1, 100, 100);

    const auto& shapes = model.shapes();
    EXPECT_EQ(shapes[0].path[0], (Point2D{13, 8}));
    EXPECT_EQ(shapes[0].path[1], (Point2D{15, 13}));
    EXPECT_EQ(shapes[0].pt1, (Point2D{10, 10}));
    EXPECT_EQ(shapes[1].pt1, (Point2D{53, 48}));
    EXPECT_EQ(shapes[1].pt2, (Point2D{63, 48}));
    EXPECT_EQ(shapes[1].pt3, (Point2D{53, 38}));
    EXPECT_EQ(shapes[2].pt1, (Point2D{103, 98}));
    EXPECT_EQ(shapes[2].pt2, (Point2D{123, 98}));
    EXPECT_EQ(shapes[2].pt3, (Point2D{7, 7}));
    expectRunsExact(model, 0, 0); // every move spliced its shape
}

TEST(ShapeValueTest, CopiesOwnTheirArraysAndShareTheText)
{
    SHAPE source;
    source.type = OprText;
    source.text = std::make_shared<const std::string>("note");
    source.path.append({1, 2});
    addLineToLineVector(source.lines, ClipSpace{100, 100}, {0, 0}, {10, 10}, Color4{1, 1, 1, 1});

    SHAPE copy = source;
    // Recolouring a vertex and appending two more would show in the source if the copy shared its
    // storage.
    copy.lines[0].color = Color4{0, 0, 0, 1};
    addLineToLineVector(copy.lines, ClipSpace{100, 100}, {0, 0}, {20, 20}, Color4{1, 1, 1, 1});
    copy.path[0] = {5, 5};

    EXPECT_EQ(source.lines.count, 2);
    EXPECT_EQ(source.lines[0].color, (Color4{1, 1, 1, 1}));
    EXPECT_EQ(source.path[0], (Point2D{1, 2}));
    EXPECT_EQ(copy.text, source.text);
    // The two owners are source and copy; the text is const, so neither can change it for the
    // other.
    EXPECT_EQ(source.text.use_count(), 2);
}

} // namespace
} // namespace lumavue
