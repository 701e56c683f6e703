/*
 * Checks how a SHAPE and a DrawContext become a FigureGeometry, meaning segments, circle outlines,
 * a label and handle rectangles, and how drawShape turns that into vertices stored in the shape.
 * Most tests build both inputs with the small helpers below and compare the result with
 * coordinates worked out by hand, so truncation, rounding and the order of segments are all
 * pinned. The circle tests also cover the pixel raster and the two radii taken from one pair of
 * points. The last test swaps in a recording text engine and follows a shape through drawShape,
 * with the geometry functions serving as the reference for the vertices.
 */
#include "measure/CircleFigures.h"
#include "measure/LabelFormat.h"
#include "measure/ShapeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lumavue {
namespace {

// Points left out stay at kUnsetPoint, so a two-point figure or a note can be built without
// inventing coordinates for the rest.
SHAPE makeShape(int32_t type, Point2D p1, Point2D p2 = kUnsetPoint, Point2D p3 = kUnsetPoint)
{
    SHAPE s;
    s.type = type;
    s.pt1 = p1;
    s.pt2 = p2;
    s.pt3 = p3;
    return s;
}

// A finished shape at index 0, neither selected nor hovered, on a 640 x 480 picture.
DrawContext context(float pixelsPerUnit = -1.0f, std::string_view unit = "mm")
{
    DrawContext c;
    c.clip = ClipSpace{640, 480};
    // The three helpers below copy this index into one of the state fields; a field equal to
    // shapeIndex is what marks the shape as selected, hovered or being drawn.
    c.shapeIndex = 0;
    // The default of -1 means no calibration, which suppresses length and area labels; tests that
    // expect such a label pass a positive scale.
    c.pixelsPerUnit = pixelsPerUnit;
    c.unit = unit;
    return c;
}

DrawContext selected(DrawContext c) { c.iSelectedShape = c.shapeIndex; return c; }
DrawContext hovered(DrawContext c) { c.iHoverShape = c.shapeIndex; return c; }
// With opr2 at 0 the first two points are still being dragged out. With opr2 equal to the shape's
// type, a three-point figure has its first two points and is waiting for the third.
DrawContext beingDrawn(DrawContext c, int32_t opr2 = 0)
{
    c.iDrawingShape = c.shapeIndex;
    c.opr2 = opr2;
    return c;
}

// Flattens a label to the lines its kind makes meaningful, so one comparison checks both kind and
// text. A block yields its whole array, including a blank last line, which is why the rectangle
// cases expect a third, empty entry.
std::vector<std::string> labelLines(const FigureGeometry& g)
{
    switch (g.label.kind) {
    case FigureLabel::None:
        return {};
    case FigureLabel::SingleLine:
        return {g.label.lines[0]};
    case FigureLabel::Block:
        return {g.label.lines.begin(), g.label.lines.end()};
    }
    // Reached only if kind holds a value outside the enumerators; it keeps the function from
    // ending without a return value.
    return {};
}

// --- labels ------------------------------------------------------------------------------------

struct LabelCase {
    const char* name;
    SHAPE shape;
    // Image pixels per unit of length: a 50 pixel line at 10 reads 5.000.
    float pixelsPerUnit;
    std::string_view unit;
    std::vector<std::string> lines;
    // Expected label position in image coordinates. For a rectangle it is the top-left corner
    // whichever way the figure was dragged, and for concentric circles it is the last rim that is
    // set.
    Point2D anchor;
};

TEST(FigureLabels, TextsAndAnchors)
{
    // Worked values: the line (0,0)-(30,40) is 50 pixels long, so 5.000 at scale 10. The rectangle
    // is 30 by 40 pixels, giving 3 x 4 and area 12. Concentric radii 30 and 45 at scale 3 give 10
    // and 15, and D is their difference, 5. The arms through (-10,1) and (-10,-1) enclose
    // 2*atan(0.1) = 11.421 degrees, so a result near 349 would mean the wrap at the negative x
    // axis was not folded back. The arm 0.0001 below the first gives 0.00057 degrees, printed as
    // 0.001.
    const std::vector<LabelCase> cases = {
        {"line", makeShape(OprLine, {0, 0}, {30, 40}), 10.0f, "mm", {"5.000mm"}, {0, 0}},
        {"line in micrometres", makeShape(OprLine, {0, 0}, {30, 40}), 10.0f, "μm", {"5.000μm"}, {0, 0}},
        // float32 arithmetic gives 41.623 where double would give 41.622.
        {"line float32 rounding", makeShape(OprLine, {0, 0}, {1, 154}), 3.7f, "mm", {"41.623mm"}, {0, 0}},
        {"rectangle", makeShape(OprRectangle, {10, 20}, {40, 60}), 10.0f, "mm",
         {"3.000x4.000mm", "S:12.000mm^2", ""}, {10, 20}},
        {"rectangle drawn up-left", makeShape(OprRectangle, {40, 60}, {10, 20}), 10.0f, "mm",
         {"3.000x4.000mm", "S:12.000mm^2", ""}, {10, 20}},
        {"parallel lines", makeShape(OprParallelLines, {100, 100}, {300, 100}, {200, 150}), 10.0f,
         "mm", {"5.000mm"}, {200, 150}},
        {"circle", makeShape(OprCircle, {100, 100}, {100, 130}), 10.0f, "mm",
         {"R:3.000mm", "C:18.850mm", "S:28.274mm^2"}, {100, 100}},
        // Circumference rounded to float32 before the division: 166.419, not 166.420.
        {"circle float32 rounding", makeShape(OprCircle, {200, 200}, {298, 200}), 3.7f, "mm",
         {"R:26.486mm", "C:166.419mm", "S:2203.934mm^2"}, {200, 200}},
        // The label states the truncated radius 3 although the raster radius is 4.
        {"circle label radius truncated", makeShape(OprCircle, {100, 100}, {102, 103}), 1.0f, "mm",
         {"R:3.000mm", "C:18.850mm", "S:28.274mm^2"}, {100, 100}},
        {"concentric, second rim unset", makeShape(OprConcentricCircles, {100, 100}, {130, 100}),
         3.0f, "mm", {"R1:10.000mm"}, {130, 100}},
        {"concentric, both rims", makeShape(OprConcentricCircles, {100, 100}, {130, 100}, {145, 100}),
         3.0f, "mm", {"R1:10.000mm", "R2:15.000mm", "D:5.000mm"}, {145, 100}},
        {"angle, uncalibrated", makeShape(OprAngle, {0, 0}, {10, 0}, {0, 10}), -1.0f, "mm",
         {"90.000°"}, {0, 0}},
        {"angle just below the first arm", makeShape(OprAngle, {0, 0}, {10, 0}, {10, -0.0001}),
         -1.0f, "mm", {"0.001°"}, {0, 0}},
        {"angle across the negative x axis", makeShape(OprAngle, {0, 0}, {-10, 1}, {-10, -1}), -1.0f,
         "mm", {"11.421°"}, {0, 0}},
        {"straight angle", makeShape(OprAngle, {50, 50}, {60, 50}, {40, 50}), -1.0f, "mm",
         {"180.000°"}, {50, 50}},
    };
    for (const LabelCase& c : cases) {
        // The trace names the failing row, and the EXPECT checks let the remaining rows run.
        SCOPED_TRACE(c.name);
        const FigureGeometry g = figureGeometry(c.shape, context(c.pixelsPerUnit, c.unit));
        EXPECT_EQ(labelLines(g), c.lines);
        EXPECT_EQ(g.label.anchor, c.anchor);
    }
}

// Calibration may only switch the label on or off; it must not move a line or a circle. Angles are
// left out because they are labelled in degrees without any scale.
TEST(FigureLabels, UncalibratedFiguresHaveNoLabelButTheSameFigure)
{
    const std::vector<SHAPE> shapes = {
        makeShape(OprLine, {0, 0}, {30, 40}),
        makeShape(OprRectangle, {10, 20}, {40, 60}),
        makeShape(OprParallelLines, {100, 100}, {300, 100}, {200, 150}),
        makeShape(OprCircle, {100, 100}, {100, 130}),
        makeShape(OprConcentricCircles, {100, 100}, {130, 100}, {145, 100}),
    };
    for (const SHAPE& s : shapes) {
        SCOPED_TRACE(s.type);
        // Zero counts as uncalibrated just like a negative scale, which also keeps it from being
        // used as a divisor.
        for (float uncalibrated : {-1.0f, 0.0f}) {
            const FigureGeometry plain = figureGeometry(s, context(uncalibrated));
            const FigureGeometry labelled = figureGeometry(s, context(10.0f));
            EXPECT_EQ(plain.label.kind, FigureLabel::None);
            EXPECT_EQ(plain.segments, labelled.segments);
            EXPECT_EQ(plain.circles, labelled.circles);
        }
    }
}

// Sweeps the second arm through four full turns in 15 degree steps, so it passes every quadrant
// and both directions of the x axis.
TEST(FigureLabels, AngleStaysWithinZeroTo180)
{
    for (int deg = -720; deg <= 720; deg += 15) {
        const double r = deg * M_PI / 180.0;
        const float value = angleDegrees({0, 0}, {100, 0}, {100 * std::cos(r), 100 * std::sin(r)});
        SCOPED_TRACE(deg);
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 180.0f);
        // The % operator keeps the sign of the left operand, so 360 is added before the second
        // remainder: -90 becomes 270, and the next check folds that to an expected 90.
        const int folded = ((deg % 360) + 360) % 360;
        // The tolerance absorbs the rounding of cos, sin and the float result; at 180 degrees the
        // computed arm is not exactly on the axis.
        EXPECT_NEAR(value, folded <= 180 ? folded : 360 - folded, 1e-3);
    }
}

TEST(FigureLabels, ThreeDecimalsPrefixUnitAndSuffix)
{
    // The suffix follows the unit, so an area is written as mm^2 with the unit text itself
    // unchanged.
    EXPECT_EQ(formatMeasureLabel("S:", 12.0f, "mm", "^2"), "S:12.000mm^2");
    EXPECT_EQ(formatMeasureLabel("", 0.0005, "mm"), "0.001mm"); // nearest of 0.0005 (just above)
    EXPECT_EQ(formatDegreesLabel(11.4212), "11.421°");
}

// --- decorations -------------------------------------------------------------------------------

TEST(FigureDecorations, LineBarsAndFrames)
{
    // A horizontal line makes the end bars vertical, so their half-length can be read straight
    // from the y values.
    const SHAPE line = makeShape(OprLine, {100, 100}, {200, 100});
    struct Case {
        const char* name;
        DrawContext ctx;
        std::vector<Segment> decorations;
    };
    // The expected frames come from the same helper the geometry uses. The checks at the end of
    // the test pin that helper's own output, so the comparison does not rest on itself.
    std::vector<Segment> selectedFrames, hoverFrames;
    appendSmallFrame(selectedFrames, {100, 100}, true);
    appendSmallFrame(selectedFrames, {200, 100}, true);
    appendSmallFrame(hoverFrames, {100, 100}, false);
    appendSmallFrame(hoverFrames, {200, 100}, false);
    // Bars reach 18 pixels to each side once the line is finished (82 to 118) and 38 while it is
    // being drawn (62 to 138). Selecting or hovering replaces the bars with frames, and selection
    // wins when both apply.
    const std::vector<Case> cases = {
        {"finished", context(), {{{100, 82}, {100, 118}}, {{200, 82}, {200, 118}}}},
        {"being drawn", beingDrawn(context()), {{{100, 62}, {100, 138}}, {{200, 62}, {200, 138}}}},
        {"selected", selected(context()), selectedFrames},
        {"hovered", hovered(context()), hoverFrames},
        {"selected and hovered", hovered(selected(context())), selectedFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FigureGeometry g = lineGeometry(line, c.ctx);
        // Must stop the test here: front() and begin() + 1 below are undefined on an empty vector.
        ASSERT_FALSE(g.segments.empty());
        // The measured line itself comes first and the decorations follow, whatever the state.
        EXPECT_EQ(g.segments.front(), (Segment{{100, 100}, {200, 100}}));
        EXPECT_EQ(std::vector<Segment>(g.segments.begin() + 1, g.segments.end()), c.decorations);
    }
    // Two ends times three squares times four sides.
    EXPECT_EQ(selectedFrames.size(), 24u); // three nested squares per end
    EXPECT_EQ(selectedFrames[0], (Segment{{95, 95}, {95, 105}}));
    // The fourth side returns to the corner where the first began, so each square is closed; this
    // first one lies 5 pixels from the end point.
    EXPECT_EQ(selectedFrames[3], (Segment{{105, 95}, {95, 95}}));
}

TEST(FigureDecorations, EndBarsAreTruncatedPerpendiculars)
{
    std::vector<Segment> bars;
    // 18 * 0.8 = 14.4 and 18 * 0.6 = 10.8 are both cut, not rounded, to 14 and 10. Each bar then
    // runs from the end point plus (-14, 10) to the end point plus (14, -10).
    appendLineAuxLine(bars, {0, 0}, {30, 40}, 18); // sin 0.8, cos 0.6: s = 14, c = 10
    const std::vector<Segment> expected = {{{-14, 10}, {14, -10}}, {{16, 50}, {44, 30}}};
    EXPECT_EQ(bars, expected);
    // The append functions add to what is there, so the vector is emptied before the next case.
    bars.clear();
    appendLineAuxLine(bars, {10, 10}, {10, 50}, 18); // vertical line: horizontal bars
    EXPECT_EQ(bars, (std::vector<Segment>{{{-8, 10}, {28, 10}}, {{-8, 50}, {28, 50}}}));
}

TEST(FigureDecorations, SmallTriangle)
{
    std::vector<Segment> t;
    // The given point is the apex. With true the base lies 4 pixels to its left, from y 26 to y
    // 34, and the three segments run round the outline back to the apex.
    appendSmallTriangle(t, {50, 30}, true, 4);
    EXPECT_EQ(t, (std::vector<Segment>{{{50, 30}, {46, 26}}, {{46, 26}, {46, 34}}, {{46, 34}, {50, 30}}}));
    t.clear();
    // With false the triangle is mirrored, so the base is at x = 50 + 6.
    appendSmallTriangle(t, {50, 30}, false, 6);
    EXPECT_EQ(t.front(), (Segment{{50, 30}, {56, 24}}));
}

TEST(FigureGeometry, ParallelLinesFootConnectorAndSecondLine)
{
    // P = (200, 150) projects onto the base at F = (200, 100). The second line is as long as the
    // base and centred on P, which gives x from 100 to 300.
    const SHAPE s = makeShape(OprParallelLines, {100, 100}, {300, 100}, {200, 150});
    const FigureGeometry g = parallelLinesGeometry(s, context());
    const std::vector<Segment> expected = {
        {{100, 100}, {300, 100}}, {{200, 150}, {200, 100}}, {{100, 150}, {300, 150}}};
    EXPECT_EQ(g.segments, expected);
    // hitRects is optional, and dereferencing it while empty is undefined, hence the assertion
    // before the indexing.
    ASSERT_TRUE(g.hitRects);
    EXPECT_EQ((*g.hitRects)[0], handleRect({200, 100})); // the foot F
    EXPECT_EQ((*g.hitRects)[1], handleRect({200, 150}));

    // Vertical base.
    const SHAPE v = makeShape(OprParallelLines, {100, 100}, {100, 201}, {160, 120});
    // The base is 101 pixels long and its half, 50.5, is cut to 50. The second line therefore runs
    // from 120 - 50 to 120 + 50.
    EXPECT_EQ(parallelLinesGeometry(v, context()).segments,
              (std::vector<Segment>{{{100, 100}, {100, 201}}, {{160, 120}, {100, 120}},
                                    {{160, 70}, {160, 170}}}));

    // A slanted base (0,0)-(100,100) and P = (0, 100): the foot (50, 50) is computed as
    // 49.99... and truncated toward zero; the distance is 100/sqrt(2).
    const SHAPE d = makeShape(OprParallelLines, {0, 0}, {100, 100}, {0, 100});
    const FigureGeometry dg = parallelLinesGeometry(d, context(1.0f));
    // Guards the indexing of the second and third segments below.
    ASSERT_EQ(dg.segments.size(), 3u);
    EXPECT_EQ(dg.segments[1], (Segment{{0, 100}, {49, 49}}));
    EXPECT_EQ(dg.segments[2], (Segment{{-50, 50}, {50, 150}}));
    // The label uses the distance before the foot is truncated. Measured to the drawn foot (49,
    // 49) it would be sqrt(49*49 + 51*51) = 70.725.
    EXPECT_EQ(labelLines(dg), std::vector<std::string>{"70.711mm"});

    // While the base is dragged out only the base is drawn and the hit areas stay as they were.
    const FigureGeometry drawing = parallelLinesGeometry(s, beingDrawn(context(10.0f)));
    EXPECT_EQ(drawing.segments.size(), 1u);
    EXPECT_FALSE(drawing.hitRects);
    EXPECT_EQ(drawing.label.kind, FigureLabel::None);
    // Once opr2 carries the tool, the third point is live and the figure has the same segments as
    // a finished one.
    EXPECT_EQ(parallelLinesGeometry(s, beingDrawn(context(), OprParallelLines)).segments, expected);
}

TEST(FigureGeometry, ArrowHeads)
{
    struct Case {
        Point2D tail, tip;
        // Both run from the barb's outer end to the tip. In the axis cases left is the barb with
        // the smaller x, or the smaller y for a horizontal arrow, regardless of which way the
        // arrow points.
        Segment left, right;
    };
    const std::vector<Case> cases = {
        {{100, 100}, {100, 50}, {{87, 74}, {100, 50}}, {{113, 74}, {100, 50}}},   // up
        {{100, 100}, {102, 150}, {{89, 126}, {102, 150}}, {{115, 126}, {102, 150}}}, // down, |dx| <= 3
        {{100, 100}, {50, 100}, {{74, 87}, {50, 100}}, {{74, 113}, {50, 100}}},   // left
        {{100, 100}, {150, 97}, {{126, 84}, {150, 97}}, {{126, 110}, {150, 97}}}, // right, |dy| <= 3
        // 45 degrees: base = tip - (17, 17), a = b = 10.
        {{0, 0}, {100, 100}, {{73, 93}, {100, 100}}, {{93, 73}, {100, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tip.x << "," << c.tip.y);
        const FigureGeometry g = arrowGeometry(makeShape(OprArrow, c.tail, c.tip), context());
        // The order is fixed: shaft, left barb, right barb.
        EXPECT_EQ(g.segments, (std::vector<Segment>{{c.tail, c.tip}, c.left, c.right}));
        EXPECT_EQ(g.label.kind, FigureLabel::None);
    }
}

// Coinciding first and second points make a figure degenerate even when a third point is set, as
// in the angle and concentric cases. Selected and calibrated is the state that would otherwise add
// the most segments.
TEST(FigureGeometry, ClickWithoutMovementDrawsNothingAndCannotBeHit)
{
    const std::vector<SHAPE> shapes = {
        makeShape(OprRectangle, {50, 50}, {50, 50}),
        makeShape(OprAngle, {50, 50}, {50, 50}, {80, 80}),
        makeShape(OprCircle, {50, 50}, {50, 50}),
        makeShape(OprConcentricCircles, {50, 50}, {50, 50}, {80, 80}),
    };
    // Taken by value because drawShape writes vertices and hit rectangles into the shape it is
    // given.
    for (SHAPE s : shapes) {
        SCOPED_TRACE(s.type);
        drawShape(s, selected(context(10.0f)));
        EXPECT_EQ(s.lines.count, 0);
        EXPECT_EQ(s.points.count, 0);
        // Probes the click position itself, where a handle would lie if one had been stored.
        EXPECT_FALSE(s.hits({50, 50}));
    }
    SHAPE pencil = makeShape(OprPencil, {50, 50});
    // A single path point is what a press without a drag leaves behind; there is no second point
    // to form a segment.
    pencil.path.append({50, 50});
    drawShape(pencil, selected(context()));
    EXPECT_FALSE(pencil.hits({50, 50}));
}

TEST(FigureGeometry, AngleStagesAndRectangleFrames)
{
    // The third point equals the second, which is the state right after the first arm is released
    // and before the pointer moves again.
    const SHAPE angle = makeShape(OprAngle, {0, 0}, {10, 0}, {10, 0});
    // First arm being drawn: one segment, hit areas untouched.
    const FigureGeometry arm = angleGeometry(angle, beingDrawn(context()));
    EXPECT_EQ(arm.segments.size(), 1u);
    EXPECT_FALSE(arm.hitRects);
    // Waiting for the third point, which still sits on the first arm's end: hit areas, no label.
    const FigureGeometry waiting = angleGeometry(angle, beingDrawn(context(), OprAngle));
    EXPECT_EQ(waiting.segments.size(), 1u);
    EXPECT_TRUE(waiting.hitRects);
    EXPECT_EQ(waiting.label.kind, FigureLabel::None);

    const SHAPE rect = makeShape(OprRectangle, {10, 20}, {40, 60});
    EXPECT_EQ(rectangleGeometry(rect, context()).segments.size(), 4u);
    const FigureGeometry sel = rectangleGeometry(rect, selected(context()));
    // Each of the four corners gets three nested squares of four sides, 12 segments, on top of the
    // four rectangle sides.
    EXPECT_EQ(sel.segments.size(), 4u + 4u * 12u);
    // Entries 2 and 3 are the corners that mix coordinates: first (pt1.x, pt2.y), then (pt2.x,
    // pt1.y). Code that reacts to a particular handle depends on this order.
    EXPECT_EQ((*sel.hitRects)[2], handleRect({10, 60}));
    EXPECT_EQ((*sel.hitRects)[3], handleRect({40, 20}));
}

TEST(FigureGeometry, TextNoteBox)
{
    SHAPE note = makeShape(OprText, {20, 30});
    note.text = std::make_shared<const std::string>("ab");
    // A narrow note still gets a 104-pixel box; the box outline shows only when selected/hovered.
    const FigureGeometry plain = textNoteGeometry(note, context(), TextSize{40, 22});
    // The width falls back to the minimum, 20 + 104 = 124, while the height follows the text with
    // a margin of 4: 30 + 22 + 4 = 56.
    EXPECT_EQ(plain.noteBottomRight, (Point2D{124, 56}));
    EXPECT_TRUE(plain.segments.empty());
    // The whole box is one hit area, so a note can be picked anywhere inside it and not just at
    // its corners.
    EXPECT_EQ((*plain.hitRects)[0], (Rect2D{20, 30, 104, 26}));
    EXPECT_EQ(labelLines(plain), std::vector<std::string>{"ab"});
    // Four outline sides plus one four-sided frame at each of the four corners.
    EXPECT_EQ(textNoteGeometry(note, hovered(context()), TextSize{40, 22}).segments.size(), 4u + 16u);

    const FigureGeometry wide = textNoteGeometry(note, context(), TextSize{250, 22});
    // Above the minimum the width is the text plus the same margin: 20 + 250 + 4 = 274.
    EXPECT_EQ(wide.noteBottomRight, (Point2D{274, 56}));
}

// --- circles -----------------------------------------------------------------------------------

TEST(CircleFigures, RasterRadiusAgainstLabelRadius)
{
    struct Case {
        Point2D centre, rim;
        // raster is the radius that is drawn, measured the one the label reports; they come from
        // the same points but are rounded differently.
        int32_t raster, measured;
    };
    // The offset from centre to rim is truncated per axis before the length is taken. The rim
    // (97.5, 96.5) gives (-2.5, -3.5), cut to (-2, -3), with length 3.6: raster 4, measured 3. An
    // offset of (0.5, 0.5) becomes (0, 0), so both radii are 0.
    const std::vector<Case> cases = {
        {{100, 100}, {100, 130}, 30, 30},
        {{100, 100}, {130.9, 100}, 30, 30},
        {{100, 100}, {103, 104}, 5, 5},
        {{100, 100}, {102, 103}, 4, 3}, // sqrt(13) = 3.6: rounded to 4, stated as 3
        {{100, 100}, {97.5, 96.5}, 4, 3},
        {{100, 100}, {100.5, 100.5}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rim.x << "," << c.rim.y);
        EXPECT_EQ(circleRasterRadius(c.centre, c.rim), c.raster);
        EXPECT_EQ(circleMeasuredRadius(c.centre, c.rim), c.measured);
    }
}

TEST(CircleFigures, MidpointRaster)
{
    const ClipSpace clip{640, 480};
    struct Case {
        Point2D rim;
        int32_t vertices;
    };
    // Radii 1, 100 and 0. The counts are multiples of eight, one point per octant for each step:
    // 568 = 71 * 8. Radius 0 plots nothing at all.
    for (const Case& c : std::vector<Case>{{{101, 100}, 8}, {{200, 100}, 568}, {{100, 100}, 0}}) {
        MyDataArray<PointVertex> points;
        drawCircleRaster(points, clip, {100, 100}, c.rim, {1, 0, 0, 1});
        EXPECT_EQ(points.count, c.vertices);
    }

    // Every raster pixel lies within half a pixel of the circle, and the set is symmetric.
    std::vector<std::pair<int, int>> offsets;
    rasterCircle(30, [&](int32_t x, int32_t y) { offsets.emplace_back(x, y); });
    // The set drops pixels plotted more than once, as can happen where octants meet, and makes the
    // symmetry lookups simple.
    std::set<std::pair<int, int>> unique(offsets.begin(), offsets.end());
    for (auto [x, y] : unique) {
        EXPECT_NEAR(std::hypot(x, y), 30.0, 1.0) << x << "," << y;
        // Mirroring x and swapping the axes together generate all eight symmetries, so these two
        // lookups are enough.
        EXPECT_TRUE(unique.count({-x, y}) && unique.count({y, x}));
    }

    // The vertices are the mapped image points c + offset, in plot order.
    MyDataArray<PointVertex> points;
    // The centre's fraction of 0.5 must survive into the vertices; only the offsets are whole
    // numbers.
    drawCircleRaster(points, clip, {100.5, 50}, {100.5, 80}, {1, 1, 1, 1});
    // Equal counts are required before indexing both sequences with the same k.
    ASSERT_EQ(size_t(points.count), offsets.size());
    for (size_t k = 0; k < offsets.size(); ++k)
        EXPECT_EQ(points[int32_t(k)].position,
                  clip.map(100.5 + offsets[k].first, 50.0 + offsets[k].second));
}

TEST(CircleFigures, ConcentricSecondRimOnTopRowOrLeftColumnCountsAsUnset)
{
    // One coordinate at zero is enough to discard the point, even though the other is a valid
    // position; (-1, -1) is discarded by the same rule.
    for (Point2D q : {Point2D{0, 50}, Point2D{50, 0}, Point2D{-1, -1}}) {
        SCOPED_TRACE(testing::Message() << q.x << "," << q.y);
        const SHAPE s = makeShape(OprConcentricCircles, {100, 100}, {130, 100}, q);
        const FigureGeometry g = concentricCirclesGeometry(s, context(3.0f));
        EXPECT_EQ(g.circles, (std::vector<CircleOutline>{{{100, 100}, {130, 100}}}));
        // Without a second rim, the radius line and handle 1 belong to the first rim. With both
        // rims set, as checked after the loop, they move to the second.
        EXPECT_EQ(g.segments.front(), (Segment{{100, 100}, {130, 100}}));
        EXPECT_EQ(labelLines(g), std::vector<std::string>{"R1:10.000mm"});
        EXPECT_EQ((*g.hitRects)[1], handleRect({130, 100}));
    }
    const SHAPE both = makeShape(OprConcentricCircles, {100, 100}, {130, 100}, {100, 145});
    const FigureGeometry g = concentricCirclesGeometry(both, hovered(context()));
    EXPECT_EQ(g.segments.front(), (Segment{{100, 100}, {100, 145}}));
    EXPECT_EQ(g.circles.size(), 2u);
    EXPECT_EQ((*g.hitRects)[1], handleRect({100, 145}));
}

TEST(CircleFigures, CentreAlwaysFramed)
{
    const SHAPE s = makeShape(OprCircle, {100, 100}, {100, 130});
    // One radius line plus a frame of four sides at the centre. Hovering adds a single frame at
    // the rim, and selection puts three nested frames, 12 segments, at each place.
    EXPECT_EQ(circleGeometry(s, context()).segments.size(), 1u + 4u);
    EXPECT_EQ(circleGeometry(s, hovered(context())).segments.size(), 1u + 4u + 4u);
    EXPECT_EQ(circleGeometry(s, selected(context())).segments.size(), 1u + 12u + 12u);
}

// --- vertex emission ---------------------------------------------------------------------------

// Records what the draw routine asks the text engine for.
class RecordingText final : public OverlayText {
public:
    // Owns copies of the text, because the string_view arguments may refer to storage that is gone
    // when the test inspects the call.
    struct Call {
        std::vector<std::string> lines;
        Point2D anchor;
        bool up;
        Color4 color;
    };
    std::vector<Call> calls;

    void addTextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                              std::string_view text, Point2D anchor, bool up,
                              const Color4& color) override
    {
        // A single line is recorded as a one-element list, so the size of lines tells which of the
        // two functions was called.
        calls.push_back({{std::string(text)}, anchor, up, color});
        // Exactly one point per call lets the test predict the count and find the label's position
        // among the shape's points.
        points.append({clip.map(anchor), color}); // one marker pixel per label
    }
    void add3TextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                               std::string_view t1, std::string_view t2, std::string_view t3,
                               Point2D anchor, bool up, const Color4& color) override
    {
        calls.push_back({{std::string(t1), std::string(t2), std::string(t3)}, anchor, up, color});
        points.append({clip.map(anchor), color});
    }
    TextSize getTextSize(std::string_view text) override
    {
        // Ten units per character makes note widths easy to predict: 21 characters measure 210.
        return {text.empty() ? 60.0 : 10.0 * double(text.size()), 20.0};
    }
};

TEST(DrawShape, EmitsMappedSegmentsCirclePixelsThenLabel)
{
    RecordingText text;
    DrawContext ctx = context(10.0f);
    ctx.lineColor = {1, 0, 0, 1};
    ctx.textColor = {0, 1, 0, 1};
    // The context holds only a pointer, so text is declared first and outlives every draw that
    // uses it.
    ctx.text = &text;

    SHAPE circle = makeShape(OprCircle, {100, 100}, {100, 130});
    drawShape(circle, ctx);
    // Computed again from the same shape and context as the reference; drawShape must emit these
    // segments unchanged and in this order.
    const FigureGeometry g = circleGeometry(circle, ctx);
    // Each segment becomes two consecutive vertices, so segment k occupies positions 2k and 2k +
    // 1.
    ASSERT_EQ(size_t(circle.lines.count), g.segments.size() * 2);
    for (size_t k = 0; k < g.segments.size(); ++k) {
        EXPECT_EQ(circle.lines[int32_t(2 * k)], ctx.clip.vertex(g.segments[k].from, ctx.lineColor));
        EXPECT_EQ(circle.lines[int32_t(2 * k + 1)], ctx.clip.vertex(g.segments[k].to, ctx.lineColor));
    }
    MyDataArray<PointVertex> ring;
    drawCircleRaster(ring, ctx.clip, {100, 100}, {100, 130}, ctx.lineColor);
    // The ring's pixels plus the single marker that the recording engine adds for the label.
    ASSERT_EQ(circle.points.count, ring.count + 1);
    EXPECT_EQ(circle.points[0], ring[0]);
    EXPECT_EQ(circle.points[ring.count].color, ctx.textColor); // label after the ring
    // The three label lines arrive in one block call, not in three separate ones.
    ASSERT_EQ(text.calls.size(), 1u);
    EXPECT_FALSE(text.calls[0].up);
    EXPECT_EQ(text.calls[0].lines.size(), 3u);
    EXPECT_EQ(circle.hitRects[0], handleRect({100, 100}));

    // The note box comes from the measured text; pt2 is recomputed at every draw.
    SHAPE note = makeShape(OprText, {10, 10});
    note.text = std::make_shared<const std::string>("a very long note here");
    drawShape(note, ctx);
    // The 21 character text is 210 wide, above the minimum, so both sides are text size plus the
    // margin of 4.
    EXPECT_EQ(note.pt2, (Point2D{10 + 210 + 4, 10 + 20 + 4}));
    SHAPE empty = makeShape(OprText, {10, 10});
    drawShape(empty, ctx);
    EXPECT_EQ(empty.pt2, (Point2D{114, 34}));
    // A note without text still gets a box of minimum width, but nothing is sent to the point
    // array.
    EXPECT_EQ(empty.points.count, 0);

    // Unknown types draw nothing.
    SHAPE unknown = makeShape(42, {0, 0}, {10, 10});
    drawShape(unknown, ctx);
    EXPECT_EQ(unknown.lines.count + unknown.points.count, 0);
}

} // namespace
} // namespace lumavue
