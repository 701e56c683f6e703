#pragma once

// Small helpers shared by the shape model and pointer tests: a figure routine whose vertex counts
// follow the shape's points (so a test can make a run grow or shrink), a text engine that emits
// one point per character, and a check of the run layout of the view-wide arrays.

#include "measure/ClipSpace.h"
#include "measure/ShapeDraw.h"
#include "measure/ShapeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lumavue::testing_support {

inline Rect2D handleAt(Point2D p)
{
    return Rect2D{p.x - 6, p.y - 6, 13, 13};
}

// Segment pt1 -> pt2; a "label" of one point per whole pixel of |pt2.x - pt1.x| (so moving the
// rim changes the label's length); one extra segment while selected or hovered; handles at pt1
// and pt2. Shapes with pt2 unset draw nothing and keep their hit rectangles.
inline void drawTestFigure(SHAPE& shape, const DrawContext& context)
{
    if (shape.pt2 == kUnsetPoint)
        return;
    const Color4 colour = context.lineColor;
    addLineToLineVector(shape.lines, context.clip, shape.pt1, shape.pt2, colour);
    if (context.isSelected() || context.isHovered())
        addLineToLineVector(shape.lines, context.clip, shape.pt2, shape.pt1, colour);
    if (isThreePointOperation(shape.type) && shape.pt3 != kUnsetPoint)
        addLineToLineVector(shape.lines, context.clip, shape.pt1, shape.pt3, colour);
    const int n = int(std::abs(shape.pt2.x - shape.pt1.x));
    for (int i = 0; i < n; ++i)
        addPointToPointVector(shape.points, context.clip, Point2D{shape.pt1.x + i, shape.pt1.y},
                              context.textColor);
    shape.hitRects = {handleAt(shape.pt1), handleAt(shape.pt2), Rect2D{}, Rect2D{}};
}

// One point per character at the anchor, so a label's vertex count is its length.
class CharacterPointText final : public OverlayText {
public:
    void addTextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                              std::string_view text, Point2D anchor, bool up,
                              const Color4& color) override
    {
        EXPECT_FALSE(up);
        calls.emplace_back(text);
        for (size_t i = 0; i < text.size(); ++i)
            addPointToPointVector(points, clip, Point2D{anchor.x + double(i), anchor.y}, color);
    }
    void add3TextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                               std::string_view text1, std::string_view text2,
                               std::string_view text3, Point2D anchor, bool up,
                               const Color4& color) override
    {
        addTextToPointVector(points, clip, text1, anchor, up, color);
        addTextToPointVector(points, clip, text2, Point2D{anchor.x, anchor.y + 20}, up, color);
        if (!text3.empty())
            addTextToPointVector(points, clip, text3, Point2D{anchor.x, anchor.y + 40}, up, color);
    }
    TextSize getTextSize(std::string_view text) override
    {
        return TextSize{double(text.size()) * 10 + 8, 28};
    }

    std::vector<std::string> calls;
};

inline std::vector<PointVertex> slice(const MyDataArray<PointVertex>& a, int32_t from, int32_t n)
{
    return std::vector<PointVertex>(a.data + from, a.data + from + n);
}

inline std::vector<PointVertex> all(const MyDataArray<PointVertex>& a)
{
    return slice(a, 0, a.count);
}

// The layout invariant: the prefix, then every shape's own vertices in list order, each run
// contiguous and exactly equal to the shape's own arrays, and nothing after the last run.
inline void expectRunsExact(const ShapeModel& model, int32_t prefixLines, int32_t prefixPoints)
{
    int32_t lines = prefixLines;
    int32_t points = prefixPoints;
    for (int32_t k = 0; k < model.shapeCount(); ++k) {
        SCOPED_TRACE(testing::Message() << "shape " << k);
        const SHAPE& shape = model.shapes()[size_t(k)];
        ASSERT_EQ(shape.lines.pos, lines);
        ASSERT_EQ(shape.points.pos, points);
        ASSERT_LE(lines + shape.lines.count, model.totalLines().count);
        ASSERT_LE(points + shape.points.count, model.totalPoints().count);
        EXPECT_EQ(slice(model.totalLines(), lines, shape.lines.count), all(shape.lines));
        EXPECT_EQ(slice(model.totalPoints(), points, shape.points.count), all(shape.points));
        lines += shape.lines.count;
        points += shape.points.count;
    }
    EXPECT_EQ(model.totalLines().count, lines);
    EXPECT_EQ(model.totalPoints().count, points);
}

} // namespace lumavue::testing_support
