// A machine whose OpenGL stops short of 3.3 core: the preview must stay a grey area with a log
// line, not take the application down. Mesa is asked for OpenGL 3.0 before the first context.
#include "preview/view/PreviewView.h"

#include "TestFrames.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumavue;

TEST(PreviewViewWithoutGl33, ShowsTheViewGreyAndKeepsRunning)
{
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "130", 1);
    static int argc = 1;
    static char name[] = "preview_view_without_gl33_test";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QWidget container;
    container.resize(640, 480);
    auto *view = new PreviewView(&container);
    view->setGeometry(0, 0, 640, 480);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    view->updateVideoFrame(testframes::solidFrame(640, 480, testframes::bgra(255, 255, 255)));
    view->refresh();
    QTest::qWait(500);
    if (view->drawnFrameCount() > 0)
        GTEST_SKIP() << "the driver gave OpenGL 3.3 core despite the override";

    EXPECT_TRUE(view->composedPicture().isNull());
    const QPoint centre = view->mapToGlobal(QPoint(320, 240));
    const QImage shown = container.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
    ASSERT_FALSE(shown.isNull());
    // The view's grey (a tenth of full scale), not the white frame nor an undrawn black.
    EXPECT_NEAR(qRed(shown.pixel(0, 0)), 26, 2);
    EXPECT_NEAR(qGreen(shown.pixel(0, 0)), 26, 2);
    EXPECT_NEAR(qBlue(shown.pixel(0, 0)), 26, 2);
}
