#include "preview/view/PreviewView.h"

#include "TestFrames.h"
#include "measure/ClipSpace.h"
#include "measure/Shape.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace lumavue;
using namespace lumavue::testframes;

namespace {

struct RecordingDelegate : PreviewViewLocationDelegate {
    int zoomChanges = 0, zoomPosChanges = 0;
    QPointF lastLocation;
    std::string calls; // one letter per call: F frame, L location, Z zoom, P zoom position
    void previewViewFrameDidChange() override { calls += 'F'; }
    void previewViewLocationDidChange(QPointF p) override { calls += 'L'; lastLocation = p; }
    void previewViewZoomDidChange() override { calls += 'Z'; ++zoomChanges; }
    void previewViewZoomPosDidChange() override { calls += 'P'; ++zoomPosChanges; }
};

QApplication &app()
{
    static int argc = 1;
    static char name[] = "preview_view_render_test";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

bool near(QRgb actual, uint32_t expected, int tolerance = 2)
{
    return std::abs(qRed(actual) - int(expected >> 16 & 0xff)) <= tolerance
        && std::abs(qGreen(actual) - int(expected >> 8 & 0xff)) <= tolerance
        && std::abs(qBlue(actual) - int(expected & 0xff)) <= tolerance;
}

// Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
uint32_t quadrant(int x, int y, int w, int h)
{
    if (y < h / 2)
        return x < w / 2 ? bgra(255, 0, 0) : bgra(0, 255, 0);
    return x < w / 2 ? bgra(0, 0, 255) : bgra(255, 255, 255);
}

class PreviewViewRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        container = std::make_unique<QWidget>();
        container->resize(1000, 800);
        view = new PreviewView(container.get());
        view->setLocationDelegate(&delegate);
        container->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(container.get()));
    }
    void TearDown() override
    {
        view->setLocationDelegate(nullptr);
        container.reset();
    }

    // Pushes a frame from a thread of its own, as the capture queue does, and waits until a
    // refresh has drawn it.
    bool push(const VideoFramePtr &frame)
    {
        const int before = view->drawnFrameCount();
        std::thread capture([&] { view->updateVideoFrame(frame); });
        capture.join();
        return QTest::qWaitFor([&] { return view->drawnFrameCount() > before; }, 3000);
    }
    // Waits for the next refresh that draws a picture.
    bool redraw()
    {
        const int before = view->drawnFrameCount();
        view->refresh();
        return QTest::qWaitFor([&] { return view->drawnFrameCount() > before; }, 3000);
    }

    RecordingDelegate delegate;
    std::unique_ptr<QWidget> container;
    PreviewView *view = nullptr;
};

} // namespace

TEST_F(PreviewViewRender, ComposesCameraLinesAndPointsOnlyAtTheOneToOneStep)
{
    ASSERT_TRUE(push(makeFrame(640, 480, [](int x, int y) { return quadrant(x, y, 640, 480); })));
    // 640 x 480 fits the 1000 x 800 container: the preview starts at 100 %, centred.
    EXPECT_EQ(view->ratio(), 2);
    EXPECT_EQ(view->geometry(), QRect(180, 160, 640, 480));
    EXPECT_GE(delegate.zoomChanges, 1);

    QImage picture = view->composedPicture();
    ASSERT_EQ(picture.size(), QSize(640, 480));
    EXPECT_TRUE(near(picture.pixel(5, 5), bgra(255, 0, 0)));
    EXPECT_TRUE(near(picture.pixel(634, 5), bgra(0, 255, 0)));
    EXPECT_TRUE(near(picture.pixel(5, 474), bgra(0, 0, 255)));
    EXPECT_TRUE(near(picture.pixel(634, 474), bgra(255, 255, 255)));

    // Through the measurement tools' clip-space mapping, at pixel centres (a vertex exactly on a
    // pixel corner is the rasteriser's tie): a yellow line along row 200 from x 100 to 300 and a
    // magenta point on pixel (400, 300).
    const ClipSpace clip{640, 480};
    const Color4 yellow{1, 1, 0, 1}, magenta{1, 0, 1, 1};
    const PointVertex lines[] = {clip.vertex({100.5, 200.5}, yellow), clip.vertex({300.5, 200.5}, yellow)};
    const PointVertex points[] = {clip.vertex({400.5, 300.5}, magenta)};
    view->setOverlayVertices(lines, 2, points, 1);
    ASSERT_TRUE(redraw());
    EXPECT_TRUE(view->lastDrawPasses().lines);
    EXPECT_TRUE(view->lastDrawPasses().points);

    picture = view->composedPicture();
    EXPECT_TRUE(near(picture.pixel(200, 200), bgra(255, 255, 0)));
    EXPECT_TRUE(near(picture.pixel(100, 200), bgra(255, 255, 0)));
    EXPECT_TRUE(near(picture.pixel(200, 199), bgra(255, 0, 0)));
    EXPECT_TRUE(near(picture.pixel(200, 201), bgra(255, 0, 0)));
    EXPECT_TRUE(near(picture.pixel(400, 300), bgra(255, 0, 255)));
    // One point is one picture pixel.
    for (QPoint n : {QPoint(399, 300), QPoint(401, 300), QPoint(400, 299), QPoint(400, 301)})
        EXPECT_TRUE(near(picture.pixel(n), bgra(255, 255, 255))) << n.x() << "," << n.y();

    // At 150 % the composed picture carries no overlays.
    view->zoomTo(4);
    ASSERT_TRUE(redraw());
    EXPECT_FALSE(view->lastDrawPasses().lines);
    EXPECT_FALSE(view->lastDrawPasses().points);
    picture = view->composedPicture();
    EXPECT_TRUE(near(picture.pixel(200, 200), bgra(255, 0, 0)));
    EXPECT_TRUE(near(picture.pixel(400, 300), bgra(255, 255, 255)));

    // Back at 1:1 with empty arrays both overlay passes are skipped, and so is the offscreen
    // pass: the view draws the camera picture itself. A read-back still composes the picture.
    view->zoomTo(2);
    view->setOverlayVertices(nullptr, 0, nullptr, 0);
    ASSERT_TRUE(redraw());
    EXPECT_FALSE(view->lastDrawPasses().offscreen);
    EXPECT_FALSE(view->lastDrawPasses().lines);
    EXPECT_FALSE(view->lastDrawPasses().points);
    EXPECT_TRUE(view->lastDrawPasses().view);
    picture = view->composedPicture();
    EXPECT_TRUE(near(picture.pixel(200, 200), bgra(255, 0, 0)));
    EXPECT_TRUE(near(picture.pixel(400, 300), bgra(255, 255, 255)));

    // With overlays, their layer is drawn when they change and re-used by refreshes that change
    // nothing; the view pass lays it over the camera picture without composing the picture
    // first, and shows exactly the composed picture's pixels.
    view->setOverlayVertices(lines, 2, points, 1);
    ASSERT_TRUE(redraw());
    EXPECT_TRUE(view->lastDrawPasses().lines);
    EXPECT_TRUE(view->lastDrawPasses().points);
    EXPECT_FALSE(view->lastDrawPasses().offscreen);
    ASSERT_TRUE(redraw());
    EXPECT_FALSE(view->lastDrawPasses().lines);
    EXPECT_FALSE(view->lastDrawPasses().points);
    EXPECT_TRUE(view->lastDrawPasses().view);
    const QImage composed = view->composedPicture().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(composed.pixel(400, 300), bgra(255, 0, 255)));
    EXPECT_EQ(view->shownPicture(), composed);

    // The layer is only blended where overlays can be: points on the picture's corner pixels
    // still show.
    const PointVertex corners[] = {clip.vertex({0.5, 0.5}, magenta), clip.vertex({639.5, 479.5}, magenta)};
    view->setOverlayVertices(nullptr, 0, corners, 2);
    ASSERT_TRUE(redraw());
    const QImage cornersComposed = view->composedPicture().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(cornersComposed.pixel(0, 0), bgra(255, 0, 255)));
    EXPECT_TRUE(near(cornersComposed.pixel(639, 479), bgra(255, 0, 255)));
    EXPECT_EQ(view->shownPicture(), cornersComposed);
}

TEST_F(PreviewViewRender, ViewPassIsShiftedByThePanAtTwiceTheSize)
{
    // 16 x 16 blocks, each with its own colour, so a shift by any whole block shows.
    auto block = [](int x, int y) { return bgra(8 * (x / 16), 8 * (y / 16), 128); };
    ASSERT_TRUE(push(makeFrame(640, 480, block)));
    view->zoomTo(5);
    view->offsetLocationTo(200, 100);
    EXPECT_EQ(view->bitmapWidth(), 1280);
    EXPECT_EQ(view->viewLocation(), QPointF(200, 100));
    EXPECT_EQ(delegate.lastLocation, QPointF(200, 100));
    // The widget covers the visible part of the frame: the whole container.
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1000, 800));
    ASSERT_TRUE(redraw());

    const QImage shown = view->shownPicture();
    ASSERT_EQ(shown.size(), QSize(1000, 800));
    // Container point c shows picture pixel (c + pan) / 2; sample block centres.
    for (int by : {3, 10, 20, 27}) {
        for (int bx : {8, 12, 25, 34}) {
            const QPoint c(32 * bx + 16 - 200, 32 * by + 16 - 100);
            ASSERT_TRUE(QRect(0, 0, 1000, 800).contains(c));
            EXPECT_EQ(view->containerToPicture(QPointF(c)), QPointF(16 * bx + 8, 16 * by + 8));
            EXPECT_TRUE(near(shown.pixel(c), block(16 * bx + 8, 16 * by + 8)))
                << "block " << bx << "," << by << " got " << std::hex << shown.pixel(c);
        }
    }
}

TEST_F(PreviewViewRender, SmallerPictureIsCentredAndMapsThroughTheFrameOrigin)
{
    auto block = [](int x, int y) { return bgra(8 * (x / 16), 8 * (y / 16), 128); };
    ASSERT_TRUE(push(makeFrame(640, 480, block)));
    view->zoomTo(0);
    EXPECT_EQ(view->frame(), QRectF(340, 280, 320, 240));
    EXPECT_EQ(view->geometry(), QRect(340, 280, 320, 240));
    ASSERT_TRUE(redraw());
    const QImage shown = view->shownPicture();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    // Widget point w is container point w + (340, 280) and shows picture pixel 2w.
    const QPointF w(100, 60);
    EXPECT_EQ(view->widgetToPicture(w), QPointF(200, 120));
    EXPECT_TRUE(near(shown.pixel(w.toPoint()), block(200, 120), 6));
}

TEST_F(PreviewViewRender, IntakeRebuildsOnSizeChangeAndHidesZoomSignalFrames)
{
    int rebuilds = 0;
    view->setOverlayRebuildHandler([&] { ++rebuilds; });

    ASSERT_TRUE(push(solidFrame(640, 480, bgra(255, 0, 0))));
    EXPECT_EQ(view->composedPicture().size(), QSize(640, 480));

    // A new format: the composed picture is re-made at the new size, and the starting step is
    // chosen again (1280 x 720 in 1000 x 800 starts at 75 %).
    ASSERT_TRUE(push(solidFrame(1280, 720, bgra(0, 255, 0))));
    QImage picture = view->composedPicture();
    ASSERT_EQ(picture.size(), QSize(1280, 720));
    EXPECT_TRUE(near(picture.pixel(640, 360), bgra(0, 255, 0)));
    EXPECT_EQ(view->textureWidth(), 1280);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->ratio() == 1; }, 2000));
    EXPECT_EQ(view->bitmapWidth(), 960);

    // Back to 640 x 480, then a zoom-signal frame: it steps the digital zoom, the overlays are
    // rebuilt and the delegate told on the GUI thread, and the picture stays green.
    ASSERT_TRUE(push(solidFrame(640, 480, bgra(0, 255, 0))));
    // Each size change rebuilt the overlays for the new picture size.
    EXPECT_EQ(rebuilds, 3);
    std::thread capture([&] { view->updateVideoFrame(zoomSignalFrame()); });
    capture.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.zoomPosChanges == 1; }, 2000));
    EXPECT_EQ(rebuilds, 4);
    EXPECT_EQ(view->zoomPos(), 1);
    picture = view->composedPicture();
    EXPECT_TRUE(near(picture.pixel(320, 30), bgra(0, 255, 0)));

    // Frames below 640 x 480 are never drawn.
    view->stopPreview();
    EXPECT_EQ(view->ratio(), -1);
    EXPECT_EQ(view->bitmapWidth(), 0);
    EXPECT_EQ(view->zoomPos(), 0);
    const int drawn = view->drawnFrameCount();
    std::thread small([&] { view->updateVideoFrame(solidFrame(320, 240, bgra(0, 0, 255))); });
    small.join();
    view->refresh();
    QTest::qWait(200);
    EXPECT_EQ(view->drawnFrameCount(), drawn);
    EXPECT_TRUE(view->composedPicture().isNull());
    EXPECT_EQ(view->textureWidth(), 320);
}

TEST_F(PreviewViewRender, FiguresDrawnAndDraggedWithThePointerShowAsComposed)
{
    ASSERT_TRUE(push(makeFrame(640, 480, [](int x, int y) { return quadrant(x, y, 640, 480); })));
    ASSERT_EQ(view->ratio(), 2);
    // The display refreshes between pointer events, as it does while a user drags.
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(view, from + (to - from) * i / 8);
            redraw();
        }
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    };
    auto shownAsComposed = [&] {
        if (!redraw())
            return false;
        return view->shownPicture() == view->composedPicture().convertToFormat(QImage::Format_RGB32);
    };
    // A line near the top left, then one near the bottom right: the second only adds vertices
    // at the arrays' tail, and must show all the same.
    view->changeOperation(OprLine);
    drag({40, 40}, {200, 90});
    EXPECT_TRUE(shownAsComposed());
    drag({420, 380}, {600, 450});
    EXPECT_TRUE(shownAsComposed());
    // Dragging the first figure somewhere new edits its run in the middle of the arrays: only
    // the area it left and reached is drawn again, and the result is the picture a redraw of
    // every vertex gives.
    view->changeOperation(OprDrag);
    drag({120, 65}, {320, 265});
    EXPECT_TRUE(shownAsComposed());
    EXPECT_EQ(view->shapeModel().shapeCount(), 2);
    const QImage edited = view->composedPicture();
    const MyDataArray<PointVertex> &lines = view->shapeModel().totalLines();
    const MyDataArray<PointVertex> &points = view->shapeModel().totalPoints();
    const std::vector<PointVertex> lineCopy(lines.data, lines.data + lines.count);
    const std::vector<PointVertex> pointCopy(points.data, points.data + points.count);
    view->setOverlayVertices(lineCopy.data(), int(lineCopy.size()), pointCopy.data(), int(pointCopy.size()));
    ASSERT_TRUE(redraw());
    EXPECT_EQ(view->composedPicture(), edited);
}

// The surface lives in the view's native window; moved into another window, the view keeps
// drawing into a surface of its own there.
TEST_F(PreviewViewRender, ViewMovedToAnotherWindowKeepsDrawing)
{
    ASSERT_TRUE(push(solidFrame(640, 480, bgra(255, 0, 0))));
    auto other = std::make_unique<QWidget>();
    other->resize(900, 700);
    view->setParent(other.get());
    view->show();
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    view->windowDidResize();
    ASSERT_TRUE(push(solidFrame(640, 480, bgra(0, 255, 0))));
    const QImage shown = view->shownPicture();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(near(shown.pixel(shown.width() / 2, shown.height() / 2), bgra(0, 255, 0)));
    // Back where it came from before its new window goes.
    view->setParent(container.get());
    view->show();
    other.reset();
    ASSERT_TRUE(push(solidFrame(640, 480, bgra(0, 0, 255))));
    EXPECT_TRUE(near(view->composedPicture().pixel(5, 5), bgra(0, 0, 255)));
}

TEST_F(PreviewViewRender, DelegateCallsAndMeasurementStateFollowTheGeometry)
{
    // Before the first frame a zoom only stores the step and reports nothing.
    view->zoomTo(4);
    EXPECT_EQ(view->ratio(), 4);
    EXPECT_EQ(delegate.calls, "");

    ASSERT_TRUE(push(solidFrame(1280, 960, bgra(0, 0, 255))));
    EXPECT_EQ(delegate.calls, "FZ"); // the starting step
    delegate.calls.clear();

    view->offsetLocationTo(10, 20);
    EXPECT_EQ(delegate.calls, "L");
    container->resize(900, 700);
    view->windowDidResize();
    EXPECT_EQ(delegate.calls, "LFL");
    delegate.calls.clear();

    // Reticles and calibrations switch to the 1:1 step.
    view->zoomTo(4);
    view->changeScale(2);
    EXPECT_EQ(view->ratio(), 2);
    EXPECT_EQ(view->getCurrScale(), 2);
    EXPECT_EQ(delegate.calls, "FZFZ");

    const struct { float ppu; int unit; float expectedPpu; const char *expectedUnit; } calibrations[] = {
        {12.5f, 0, 12.5f, "mm"}, {-5.0f, 1, 12.5f, "μm"}, {-1.0f, 0, -1.0f, "mm"}, {3.0f, 7, 3.0f, "μm"},
    };
    for (const auto &c : calibrations) {
        view->zoomTo(0);
        view->setCalibration(c.ppu, c.unit);
        EXPECT_EQ(view->pixelsPerUnit(), c.expectedPpu);
        EXPECT_EQ(view->unit(), QString::fromUtf8(c.expectedUnit));
        EXPECT_EQ(view->ratio(), 2);
    }
    view->stopPreview();
    EXPECT_EQ(view->pixelsPerUnit(), -1.0f);
}

// The flips are drawn through the camera pass's texture coordinates. The composed picture (what
// a photo saves) must hold exactly the pixels of the frame mirrored on the CPU, with the overlays
// on top of it, not mirrored.
TEST_F(PreviewViewRender, MirrorsInTextureCoordinatesComposeTheMirroredPicture)
{
    const int w = 640, h = 480;
    auto noise = [](int x, int y) {
        const uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        return 0xff000000u | ((v ^ (v >> 13)) & 0xffffff);
    };
    const ClipSpace clip{w, h};
    const PointVertex point = clip.vertex({10.5, 20.5}, {1, 0, 1, 1});
    view->setOverlayVertices(nullptr, 0, &point, 1);
    const struct { int code; bool leftRight, topBottom; } cases[] = {
        {51, true, false}, {52, false, true}, {0, false, false}};
    for (const auto &c : cases) {
        view->usingFilter(c.code);
        ASSERT_TRUE(push(makeFrame(w, h, noise))) << c.code;
        const QImage picture = view->composedPicture();
        ASSERT_EQ(picture.size(), QSize(w, h));
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (x == 10 && y == 20)
                    continue;
                const uint32_t expected = noise(c.leftRight ? w - 1 - x : x, c.topBottom ? h - 1 - y : y);
                wrong += picture.pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << "filter " << c.code;
        EXPECT_EQ(picture.pixel(10, 20), 0xffff00ffu) << "overlay stays where it was drawn, filter " << c.code;
    }
}
