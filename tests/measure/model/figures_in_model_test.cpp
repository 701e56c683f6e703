// The shape model driven with the shipping figure routines and text placement; only the text
// engine underneath is replaced, by one that lights a fixed pixel column per character.

#include "ModelTestSupport.h"

#include "measure/PointerInteraction.h"
#include "measure/ShapeModel.h"
#include "measure/TextPlacement.h"
#include "measure/TextRasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lumavue {
namespace {

using namespace testing_support;

// Lights five pixels per character, one column every six pixels, so the number of lit pixels grows
// with the length of the label. That makes it visible in the point runs when a label becomes
// shorter.
class ColumnPerCharacterRasteriser final : public TextRasteriser {
public:
    TextSize inkSize(const std::string& text) override
    {
        // The width of 6 per character matches the column spacing used in drawLine.
        return TextSize{6.0 * double(text.size()), 10.0};
    }
    TextBitmapView drawLine(const std::string& text, const Color4& colour) override
    {
        // The buffer is reused for every line, so pixels of the previous text must be cleared
        // first.
        std::fill(m_pixels.begin(), m_pixels.end(), 0);
        // kBaselineY counts from the bottom of the bitmap while rows are stored from the top,
        // hence the flip.
        const int baselineRow = kBitmapHeight - 1 - kBaselineY;
        for (size_t k = 0; k < text.size(); ++k) {
            const int column = kOriginX + 6 * int(k);
            for (int row = baselineRow - 4; row <= baselineRow; ++row) {
                std::uint8_t* px = &m_pixels[size_t(row * kBitmapWidth + column) * 4];
                px[0] = std::uint8_t(colour[0] * 255);
                px[1] = std::uint8_t(colour[1] * 255);
                px[2] = std::uint8_t(colour[2] * 255);
                px[3] = 255;
            }
        }
        // The view points into m_pixels, so its contents last only until the next drawLine.
        return TextBitmapView{m_pixels.data(), kBitmapWidth, kBitmapHeight, kBitmapWidth * 4};
    }

private:
    std::vector<std::uint8_t> m_pixels =
        std::vector<std::uint8_t>(size_t(kBitmapWidth) * kBitmapHeight * 4);
};

class FiguresInModelTest : public ::testing::Test {
protected:
    FiguresInModelTest()
    {
        model.setTextureSize(1280, 960);
        model.setOverlayText(&text);
        // At one pixel per unit the labels state pixel lengths directly, and a positive scale is
        // needed for them to appear at all.
        model.setCalibration(1.0f, 0);
        OverlayStyle style;
        style.lineColor = RgbColor{1.0f, 0.0f, 0.0f};
        style.textColor = RgbColor{0.0f, 1.0f, 0.0f};
        model.setStyle(style);
    }

    // Runs a complete press, drag and release, using one point for both the view and the screen
    // position.
    void gesture(int32_t tool, Point2D from, Point2D to)
    {
        model.setOperation(tool);
        pointer.mouseDown(PointerEvent{from, from});
        pointer.mouseDragged(PointerEvent{to, to});
        pointer.mouseUp(PointerEvent{to, to});
    }

    // Members are built in this order and the later ones are given the earlier ones, so rasteriser
    // and model must stay ahead of text and pointer.
    ColumnPerCharacterRasteriser rasteriser;
    TextPlacement text{rasteriser};
    ShapeModel model; // the shipping figure routines
    struct : PointerViewport {
        // Step 2 is the 1:1 step, at which gestures create and select shapes.
        int32_t zoomStep() const override { return 2; }
        Point2D viewLocation() const override { return {}; }
        void offsetLocationTo(float, float) override {}
        void viewLocationDidChange(Point2D) override {}
    } viewport;
    PointerInteraction pointer{model, viewport};
};

TEST_F(FiguresInModelTest, ShrinkingACircleShortensItsRunsAndKeepsTheOthersExact)
{
    gesture(OprLine, {100, 100}, {300, 100});
    gesture(OprCircle, {600, 400}, {700, 400}); // radius 100: R:100.000mm, C:628.319mm, ...
    gesture(OprLine, {100, 800}, {130, 840});
    expectRunsExact(model, 0, 0);
    const auto lastPoints = all(model.shapes()[2].points);
    // A copy, because the redraw below overwrites the shape in the model.
    const SHAPE before = model.shapes()[1];
    ASSERT_GT(before.points.count, 0);

    // Changing the point alone leaves the shared arrays as they were; the redraw that follows
    // splices the new runs in.
    model.shapeAt(1)->pt2 = Point2D{605, 400}; // radius 5: R:5.000mm, C:31.416mm, ...
    model.redrawSelectedShape(1);

    const SHAPE& after = model.shapes()[1];
    EXPECT_LT(after.points.count, before.points.count);
    // The following shape's run must close up to the shortened one, while its vertices stay
    // identical.
    EXPECT_EQ(model.shapes()[2].points.pos, after.points.pos + after.points.count);
    EXPECT_EQ(all(model.shapes()[2].points), lastPoints);
    expectRunsExact(model, 0, 0);

    // A full rebuild reproduces exactly what the splices built.
    const auto lines = all(model.totalLines());
    const auto points = all(model.totalPoints());
    model.redrawLinesAndPoints();
    EXPECT_EQ(all(model.totalLines()), lines);
    EXPECT_EQ(all(model.totalPoints()), points);
}

TEST_F(FiguresInModelTest, SelectingAndDeletingWithTheRealHitRectangles)
{
    gesture(OprRectangle, {100, 100}, {200, 150});
    gesture(OprCircle, {600, 400}, {650, 400});
    model.setOperation(OprDrag);
    // Taken before the selection, so the later growth can only come from the frames.
    const int32_t unselected = model.totalLines().count;

    // Five pixels from the rim (650, 400) on each axis, so the press lands inside the handle
    // without hitting its centre.
    pointer.mouseDown(PointerEvent{{645, 395}, {645, 395}}); // the rim handle
    pointer.mouseUp(PointerEvent{{645, 395}, {645, 395}});
    ASSERT_EQ(model.iSelectedShape(), 1);
    EXPECT_GT(model.totalLines().count, unselected); // frames at the rim
    expectRunsExact(model, 0, 0);

    ASSERT_TRUE(pointer.keyDown(OverlayKey::Delete));
    ASSERT_EQ(model.shapeCount(), 1);
    EXPECT_EQ(model.shapes()[0].type, OprRectangle);
    expectRunsExact(model, 0, 0);
}

} // namespace
} // namespace lumavue
