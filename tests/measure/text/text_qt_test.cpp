#include "measure/TextNotes.h"
#include "measure/TextPlacement.h"
#include "measure/qt/LabelFont.h"
#include "measure/qt/QtTextRasteriser.h"
#include "measure/ui/InputTextWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include <memory>

namespace lumavue {
namespace {

QFont fixedFont()
{
    static const int id =
        QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_GE(id, 0) << "DejaVu Sans (fonts-dejavu-core) is needed for deterministic text tests";
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setWeight(QFont::Light);
    font.setPixelSize(20);
    return font;
}

// Inverse of the clip-space mapping, to read a vertex back as an image pixel.
Point2D imagePoint(const ClipSpace& clip, const PointVertex& v)
{
    return {std::round(v.position[0] * clip.width * 0.5 + clip.width / 2),
            std::round(clip.height / 2 - v.position[1] * clip.height * 0.5)};
}

struct Extent {
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
};

Extent extentOf(const ClipSpace& clip, const MyDataArray<PointVertex>& points, int32_t from = 0,
                int32_t to = -1)
{
    Extent e;
    for (int32_t k = from; k < (to < 0 ? points.count : to); ++k) {
        const Point2D p = imagePoint(clip, points[k]);
        e.minX = std::min(e.minX, p.x), e.maxX = std::max(e.maxX, p.x);
        e.minY = std::min(e.minY, p.y), e.maxY = std::max(e.maxY, p.y);
    }
    return e;
}

class QtTextTest : public testing::Test {
protected:
    QtTextRasteriser raster{fixedFont()};
    TextPlacement placement{raster};
    const ClipSpace clip{640, 480};
    const Color4 colour{1.0f, 0.5f, 0.0f, 1.0f};
};

TEST(LabelFont, LightAtTheSettingsTextSizeInPixels)
{
    for (int size : {12, 26, 48}) {
        const QFont f = labelFont(size);
        EXPECT_EQ(f.pixelSize(), size);
        EXPECT_EQ(f.weight(), QFont::Light);
    }
}

TEST_F(QtTextTest, LineBelowRightOfTheAnchorInTheTextColourOnly)
{
    MyDataArray<PointVertex> points;
    placement.addTextToPointVector(points, clip, "12.345mm", {100, 100}, false, colour);
    ASSERT_GT(points.count, 50);
    const Extent e = extentOf(clip, points);
    EXPECT_GE(e.minX, 100);
    EXPECT_LE(e.minX, 106);
    EXPECT_GE(e.minY, 100); // the glyphs start just below the anchor
    EXPECT_LE(e.minY, 106);
    // Grey anti-aliasing without sub-pixel smoothing: every lit pixel is the text colour scaled
    // towards black by its coverage (no coloured fringes); the glyph cores are the full colour
    // and the edges are shaded.
    int full = 0, shaded = 0;
    for (const PointVertex& v : points) {
        ASSERT_GT(v.color[0], 0.0f);
        EXPECT_NEAR(v.color[1], v.color[0] * 0.5f, 2.0f / 256.0f);
        EXPECT_EQ(v.color[2], 0.0f);
        (v.color[0] > 0.98f ? full : shaded) += 1;
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(shaded, 10);
}

TEST_F(QtTextTest, ANewFontDrawsTheLabelsAgain)
{
    MyDataArray<PointVertex> small, large;
    placement.addTextToPointVector(small, clip, "5.000mm", {100, 100}, false, colour);
    QFont bigger = raster.font();
    bigger.setPixelSize(bigger.pixelSize() * 2);
    raster.setFont(bigger);
    placement.addTextToPointVector(large, clip, "5.000mm", {100, 100}, false, colour);
    EXPECT_GT(extentOf(clip, large).maxX - extentOf(clip, large).minX,
              1.5 * (extentOf(clip, small).maxX - extentOf(clip, small).minX));
    // Setting the same font again keeps what was drawn.
    const uint64_t generation = raster.fontGeneration();
    raster.setFont(raster.font());
    EXPECT_EQ(raster.fontGeneration(), generation);
}

TEST_F(QtTextTest, NearTheRightAndBottomEdgesTheTextMovesLeftAndUp)
{
    MyDataArray<PointVertex> points;
    placement.addTextToPointVector(points, clip, "5.000mm", {630, 470}, false, colour);
    ASSERT_GT(points.count, 0);
    const Extent e = extentOf(clip, points);
    EXPECT_LT(e.maxX, 630);
    EXPECT_LT(e.maxY, 470);
    EXPECT_GE(e.minX, 0);
}

TEST_F(QtTextTest, FlippedBlockIsRightAligned)
{
    MyDataArray<PointVertex> block;
    placement.add3TextToPointVector(block, clip, "R:3.000mm", "C:18.850mm", "S:28.274mm^2",
                                    {630, 100}, false, colour);
    ASSERT_GT(block.count, 0);
    EXPECT_LT(extentOf(clip, block).maxX, 630);

    // The lines are rasterised one after the other; a line's vertex count does not depend on
    // where it is placed, so counting each line alone splits the block.
    const char* lines[3] = {"R:3.000mm", "C:18.850mm", "S:28.274mm^2"};
    std::vector<double> rightEdges;
    int32_t from = 0;
    for (const char* line : lines) {
        MyDataArray<PointVertex> alone;
        placement.addTextLineToPointVector(alone, clip, line, colour, {0, 300},
                                           raster.inkSize(line));
        rightEdges.push_back(extentOf(clip, block, from, from + alone.count).maxX);
        from += alone.count;
    }
    EXPECT_EQ(from, block.count);
    ASSERT_EQ(rightEdges.size(), 3u);
    // Right-aligned: the ink edges agree to within the glyphs' side bearings.
    EXPECT_NEAR(rightEdges[0], rightEdges[1], 3.0);
    EXPECT_NEAR(rightEdges[1], rightEdges[2], 3.0);
}

TEST_F(QtTextTest, EachLineStartsFromAClearBitmap)
{
    // A tall, wide line first, then a short one: the second must come out exactly as it does
    // from a fresh rasteriser, with nothing left of the first.
    QtTextRasteriser fresh(fixedFont());
    TextPlacement freshPlacement(fresh);
    MyDataArray<PointVertex> expected;
    freshPlacement.addTextToPointVector(expected, clip, "1.5mm", {50, 50}, false, colour);

    MyDataArray<PointVertex> scratch;
    QtTextRasteriser big(QtTextRasteriser::overlayFont(120));
    raster.setFont(big.font());
    placement.addTextToPointVector(scratch, clip, "WWWgjq|", {50, 50}, false, colour);
    ASSERT_GT(scratch.count, 1000);
    // An empty line clears the whole bitmap too (scanned here without the ink-row hint).
    const TextBitmapView view = raster.drawLine("", colour);
    MyDataArray<PointVertex> none;
    scanTextBitmap(TextBitmapView{view.data, view.width, view.height, view.bytesPerLine}, none,
                   clip, {0, 300}, 2000);
    EXPECT_EQ(none.count, 0);
    raster.setFont(fixedFont());
    MyDataArray<PointVertex> points;
    placement.addTextToPointVector(points, clip, "1.5mm", {50, 50}, false, colour);
    ASSERT_EQ(points.count, expected.count);
    for (int32_t k = 0; k < points.count; ++k)
        ASSERT_EQ(points[k], expected[k]) << k;

}

TEST_F(QtTextTest, EmptyTextHasTheSampleSize)
{
    const TextSize empty = placement.getTextSize("");
    const TextSize sample = placement.getTextSize(std::string(kEmptyTextSample));
    const TextSize ink = raster.inkSize(std::string(kEmptyTextSample));
    EXPECT_EQ(empty.width, sample.width);
    EXPECT_EQ(empty.height, sample.height);
    EXPECT_EQ(empty.width, ink.width + 8);
    EXPECT_GT(ink.width, 0);
}

TEST_F(QtTextTest, TextLargerThanTheBitmapIsClipped)
{
    const std::string longText(400, 'W');
    QtTextRasteriser big(QtTextRasteriser::overlayFont(300));
    TextPlacement bigPlacement(big);
    MyDataArray<PointVertex> points;
    bigPlacement.addTextToPointVector(points, ClipSpace{8000, 2000}, longText, {0, 1000}, false,
                                      colour);
    ASSERT_GT(points.count, 0);
    const Extent e = extentOf(ClipSpace{8000, 2000}, points);
    EXPECT_LE(e.maxX - e.minX, TextRasteriser::kBitmapWidth);
    EXPECT_LE(e.maxY - e.minY, TextRasteriser::kBitmapHeight);
}

// --- the text tool ------------------------------------------------------------------------------

class NoteDelegate final : public InputTextDelegate {
public:
    explicit NoteDelegate(ShapeModel& model) : m_model(model) {}
    void inputTextDidChange(const QString& text, bool canceled) override
    {
        setInputText(m_model, text.toStdString(), canceled ? InputTextCanceled : InputTextEdited);
    }

private:
    ShapeModel& m_model;
};

class TextToolTest : public QtTextTest {
protected:
    void SetUp() override
    {
        model.setTextureSize(640, 480);
        model.setOverlayText(&placement);
        // An existing figure, to check that the note is added after it and removed cleanly.
        model.setOperation(OprLine);
        model.newShape({10, 10}).pt2 = {60, 10};
        model.setIDrawingShape(ShapeModel::kNone);
        model.redrawLinesAndPoints();
        linesBefore = model.totalLines().count;
        pointsBefore = model.totalPoints().count;
    }

    // Runs the dialog modally, as the toolbar does, performing `actions` inside the modal loop.
    void runTextTool(const std::function<void(InputTextWindowController&)>& actions)
    {
        setInputText(model, "", InputTextStart);
        InputTextWindowController dialog;
        dialog.setInputTextDelegate(&delegate);
        QTimer::singleShot(0, &dialog, [&] { actions(dialog); });
        QTimer::singleShot(5000, &dialog, [&] { dialog.done(QDialog::Rejected); }); // safety net
        dialog.exec();
    }

    const SHAPE& note() const { return model.shapes().back(); }

    ShapeModel model;
    NoteDelegate delegate{model};
    int32_t linesBefore = 0;
    int32_t pointsBefore = 0;
};

TEST_F(TextToolTest, TypeAndOkKeepsTheSelectedNote)
{
    runTextTool([](InputTextWindowController& d) {
        // Screen readers name every control of the dialog.
        EXPECT_EQ(d.textFld()->accessibleName(), "Note text");
        EXPECT_EQ(d.okButton()->accessibleName(), "OK");
        EXPECT_EQ(d.cancelButton()->accessibleName(), "Cancel");
        QTest::keyClicks(d.textFld(), "abc");
        d.okButton()->click();
    });
    ASSERT_EQ(model.shapeCount(), 2);
    EXPECT_EQ(note().type, OprText);
    ASSERT_TRUE(note().text);
    EXPECT_EQ(*note().text, "abc");
    EXPECT_EQ(note().pt1, (Point2D{330, 202}));
    EXPECT_EQ(model.iSelectedShape(), 1);
    EXPECT_EQ(model.getCurrOperation(), OprDrag);
    EXPECT_GT(note().points.count, 0);
    // The note's runs sit right after the line's in the view-wide arrays.
    EXPECT_EQ(note().lines.pos, linesBefore);
    EXPECT_EQ(note().points.pos, pointsBefore);
    EXPECT_EQ(model.totalPoints().count, pointsBefore + note().points.count);
}

TEST_F(TextToolTest, TypeAndCancelRemovesTheNote)
{
    runTextTool([](InputTextWindowController& d) {
        QTest::keyClicks(d.textFld(), "abc");
        d.cancelButton()->click();
    });
    EXPECT_EQ(model.shapeCount(), 1);
    EXPECT_EQ(model.totalLines().count, linesBefore);
    EXPECT_EQ(model.totalPoints().count, pointsBefore);
    EXPECT_EQ(model.iSelectedShape(), ShapeModel::kNone);
}

TEST_F(TextToolTest, CloseBoxWithoutTypingKeepsThePlaceholder)
{
    runTextTool([](InputTextWindowController& d) { d.close(); });
    ASSERT_EQ(model.shapeCount(), 2);
    ASSERT_TRUE(note().text);
    EXPECT_EQ(*note().text, kTextNotePlaceholder);
    // Selected, so its box (4 sides and 4 three-pixel corner frames) is drawn.
    EXPECT_EQ(note().lines.count, 2 * (4 + 4 * 12));
}

TEST_F(TextToolTest, EscapeWorksAsCancel)
{
    runTextTool([](InputTextWindowController& d) {
        QTest::keyClicks(d.textFld(), "x");
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(model.shapeCount(), 1);
}

} // namespace
} // namespace lumavue

int main(int argc, char** argv)
{
    // Headless and deterministic: offscreen platform, fixed font loaded from its file.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
