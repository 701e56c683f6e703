// The whole application with the virtual microscope, in a real window under Xvfb.

#include "app/AppDelegate.h"
#include "app/PreviewContainerView.h"
#include "app/PreviewWindowController.h"
#include "app/WindowCommands.h"
#include "core/FourCC.h"
#include "devices/MicroscopeInfo.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "settings/Preferences.h"

#include "AppTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;
using lumavue::testing::virtualMicroscopeOptions;
using lumavue::testing::waitFor;

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString settingsFile() const { return dir.filePath("Lumavue.conf"); }
};

TEST_F(MainWindowTest, CaptureFollowsTheTimerAndHotPlug)
{
    AppDelegate delegate(virtualMicroscopeOptions(settingsFile()));
    QElapsedTimer sinceLoad;
    delegate.applicationDidFinishLaunching();
    sinceLoad.start();
    PreviewWindowController *window = delegate.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->findChild<QWidget *>("PanelViewController")->width(), 250);
    EXPECT_EQ(window->fpsText()->geometry(), QRect(15, 18, 150, 19));

    // Nothing is captured before the first 1.5-second tick.
    QTest::qWait(std::max<int>(0, 1200 - int(sinceLoad.elapsed())));
    EXPECT_EQ(window->framesDelivered(), 0u);
    EXPECT_FALSE(window->isCapturing());

    ASSERT_TRUE(waitFor([&] { return window->framesDelivered() > 5; }, 6000)) << "frames arrive after the tick";
    EXPECT_GE(sinceLoad.elapsed(), 1500);
    VirtualMicroscope *vm = delegate.virtualMicroscope();
    ASSERT_NE(delegate.catalogue().currentMicroscope(), nullptr);
    EXPECT_EQ(delegate.catalogue().currentMicroscope()->uniqueID, vm->uniqueID());
    // No remembered microscope: the first one at the middle of [640x480, 1280x720, 1920x1080].
    EXPECT_EQ(delegate.catalogue().currentMicroscope()->currResolution->width, 1280);
    EXPECT_TRUE(waitFor([&] { return window->previewView()->originWidth() == 1280; }, 3000));

    // The settings remember the microscope and the resolution.
    {
        QSettings stored(settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(stored.value("uniqueID").toString().toStdString(), vm->uniqueID());
        EXPECT_EQ(stored.value("width").toInt(), 1280);
        EXPECT_EQ(stored.value("height").toInt(), 720);
        EXPECT_EQ(uint32_t(stored.value("videoType").toInt()), kPixelFormatMJPEG);
    }

    // A hidden window gets no frames; showing it again resumes them.
    window->hide();
    ASSERT_TRUE(waitFor([&] { return !window->wndExposed(); }, 3000));
    QTest::qWait(100);
    const uint64_t whileHidden = window->framesDelivered();
    QTest::qWait(300);
    EXPECT_EQ(window->framesDelivered(), whileHidden);
    EXPECT_TRUE(window->isCapturing()) << "the session keeps running";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(waitFor([&] { return window->framesDelivered() > whileHidden + 3; }, 3000));

    // Unplugging the current microscope stops the capture.
    vm->unplug();
    ASSERT_TRUE(waitFor([&] { return !window->isCapturing(); }, 3000));
    EXPECT_EQ(delegate.catalogue().currentMicroscope(), nullptr);
    EXPECT_TRUE(delegate.catalogue().microscopes().empty());
    const uint64_t afterUnplug = window->framesDelivered();
    QTest::qWait(300);
    EXPECT_EQ(window->framesDelivered(), afterUnplug);

    // Plugging it back in starts the capture again, at the remembered resolution.
    vm->plugIn();
    ASSERT_TRUE(waitFor([&] { return window->framesDelivered() > afterUnplug + 3; }, 5000));
    ASSERT_NE(delegate.catalogue().currentMicroscope(), nullptr);
    EXPECT_EQ(delegate.catalogue().currentMicroscope()->currResolution->width, 1280);

    window->close();
    EXPECT_FALSE(window->isCapturing());
}

TEST_F(MainWindowTest, NextStartUsesTheRememberedResolution)
{
    {
        QSettings stored(settingsFile(), QSettings::IniFormat);
        stored.setValue("width", 640);
        stored.setValue("height", 480);
        stored.setValue("videoType", int(kPixelFormatYUYV));
    }
    AppDelegate delegate(virtualMicroscopeOptions(settingsFile()));
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    ASSERT_TRUE(waitFor([&] { return window->framesDelivered() > 2; }, 6000));
    // The catalogue keeps MJPEG only, so a remembered YUYV size falls back to the middle entry.
    EXPECT_EQ(delegate.catalogue().currentMicroscope()->currResolution->type, kPixelFormatMJPEG);
    EXPECT_EQ(delegate.catalogue().currentMicroscope()->currResolution->width, 1280);
    window->close();

    {
        QSettings stored(settingsFile(), QSettings::IniFormat);
        stored.setValue("width", 1920);
        stored.setValue("height", 1080);
        stored.setValue("videoType", int(kPixelFormatMJPEG));
    }
    AppDelegate second(virtualMicroscopeOptions(settingsFile()));
    second.applicationDidFinishLaunching();
    ASSERT_TRUE(waitFor([&] { return second.mainWindow()->framesDelivered() > 2; }, 6000));
    EXPECT_EQ(second.catalogue().currentMicroscope()->currResolution->width, 1920);
    EXPECT_TRUE(waitFor([&] { return second.mainWindow()->previewView()->originWidth() == 1920; }, 3000));
    second.mainWindow()->close();
}

TEST_F(MainWindowTest, RangedFamilyShowsTheFrameRate)
{
    AppOptions options = virtualMicroscopeOptions(settingsFile());
    options.virtualOptions.family = VirtualMicroscopeFamily::Ranged;
    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    ASSERT_TRUE(waitFor([&] { return window->fpsText()->text().contains("fps:"); }, 8000));
    EXPECT_TRUE(window->fpsText()->text().startsWith("1280x720  fps:")) << window->fpsText()->text().toStdString();
    window->close();
}

TEST_F(MainWindowTest, LineDrawnWithTheMouseAppearsInThePicture)
{
    AppDelegate delegate(virtualMicroscopeOptions(settingsFile()));
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    PreviewView *view = window->previewView();
    ASSERT_TRUE(waitFor([&] { return view->bitmapWidth() == 1280 && view->drawnFrameCount() > 2; }, 8000));
    view->zoomTo(2);
    ASSERT_EQ(view->ratio(), 2);

    window->commands()->changeOperation(1); // line
    // Widget positions of two picture pixels (the widget shows the visible part of the frame).
    auto widgetPoint = [&](QPointF picture) {
        return (picture - view->viewLocation() + view->frame().topLeft() - QPointF(view->pos())).toPoint();
    };
    const QPoint from = widgetPoint({300, 200}), to = widgetPoint({500, 200});
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(view, from + (to - from) * i / 10);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_EQ(view->shapeModel().shapeCount(), 1);
    ASSERT_TRUE(waitFor([&] { return view->drawnFrameCount() > 0; }, 1000));
    QTest::qWait(200);

    const QImage picture = view->composedPicture().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // The figure is drawn in the line colour (0, 0.9, 0.9) along row 200 (a line on a pixel edge
    // may land on the row above).
    int lineColoured = 0;
    for (int x = 310; x < 490; ++x) {
        for (int y : {199, 200}) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() < 20 && c.green() > 200 && c.blue() > 200) {
                ++lineColoured;
                break;
            }
        }
    }
    EXPECT_GT(lineColoured, 170);
    // Away from the line the camera picture shows.
    const QColor off = picture.pixelColor(400, 260);
    EXPECT_FALSE(off.red() < 20 && off.green() > 200 && off.blue() > 200);

    // Calibrated from the specimen's known scale, the line carries its length label (as pixels).
    const int unlabelled = view->shapeModel().shapes()[0].points.count;
    QAction *calibrate = nullptr;
    for (QAction *a : window->findChildren<QAction *>())
        if (a->text() == "&Calibrate From Specimen Scale")
            calibrate = a;
    ASSERT_NE(calibrate, nullptr);
    ASSERT_TRUE(calibrate->isEnabled());
    calibrate->trigger();
    EXPECT_FLOAT_EQ(view->pixelsPerUnit(), 500.0f) << "1280x720 shows 500 pixels per mm";
    EXPECT_GT(view->shapeModel().shapes()[0].points.count, unlabelled + 50);

    // Delete removes the selected figure; Delete with nothing selected does nothing visible.
    window->commands()->changeOperation(0);
    QTest::mouseClick(view, Qt::LeftButton, {}, widgetPoint({301, 201})); // on the end handle
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(view->shapeModel().shapeCount(), 0);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(view->shapeModel().shapeCount(), 0);
    window->close();
}

TEST_F(MainWindowTest, SlidersPanAZoomedPicture)
{
    AppDelegate delegate(virtualMicroscopeOptions(settingsFile()));
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    PreviewView *view = window->previewView();
    // The first frame sets the picture size; the view then picks its starting step.
    ASSERT_TRUE(waitFor([&] { return view->bitmapWidth() == 1280; }, 8000));
    const QWidget *container = window->containerView();
    QSlider *h = window->horizontalSlider();
    QSlider *v = window->verticalSlider();

    view->zoomTo(0); // 640 x 360: smaller than the container, no sliders
    EXPECT_TRUE(h->isHidden());
    EXPECT_TRUE(v->isHidden());
    EXPECT_EQ(h->maximum(), 0);

    view->zoomTo(5); // 2560 x 1440: larger in both directions
    const int W = container->width(), H = container->height();
    ASSERT_LT(W, 2560);
    ASSERT_LT(H, 1440);
    EXPECT_FALSE(h->isHidden());
    EXPECT_FALSE(v->isHidden());
    EXPECT_EQ(h->maximum(), 2560 - W);
    EXPECT_EQ(v->maximum(), 1440 - H);
    EXPECT_EQ(h->geometry(), QRect(W - 180, 10, 140, 20));
    EXPECT_EQ(v->geometry(), QRect(W - 30, 30, 20, 140));

    // The horizontal value is the pan offset; the vertical slider grows upwards.
    h->setValue(300);
    EXPECT_DOUBLE_EQ(view->viewLocation().x(), 300.0);
    v->setValue(v->maximum() - 200);
    EXPECT_DOUBLE_EQ(view->viewLocation().y(), 200.0);
    view->offsetLocationTo(100, 50);
    EXPECT_EQ(h->value(), 100);
    EXPECT_EQ(v->value(), v->maximum() - 50);
    window->close();
}

TEST_F(MainWindowTest, VgaMicroscopeShowsTheUpscaledResolutionsAndTheZoomSignal)
{
    {
        QSettings stored(settingsFile(), QSettings::IniFormat);
        stored.setValue("width", 1920);
        stored.setValue("height", 1080);
        stored.setValue("videoType", int(kPixelFormatMJPEG));
    }
    AppOptions options = virtualMicroscopeOptions(settingsFile());
    options.virtualOptions.formats = VirtualMicroscopeFormats::VgaOnly;
    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    PreviewView *view = window->previewView();

    // [640x480, 1280x960 upscaled, 1920x1080 upscaled]: the remembered upscaled size is used,
    // captured at 640 x 480 and shown at 1920 x 1080.
    ASSERT_TRUE(waitFor([&] { return view->bitmapWidth() > 0 && view->drawnFrameCount() > 2; }, 8000));
    const MicroscopePtr current = delegate.catalogue().currentMicroscope();
    ASSERT_EQ(current->resolutions.size(), 3u);
    EXPECT_EQ(current->currResolution, current->resolutions[2]);
    EXPECT_EQ(view->originWidth(), 640);
    EXPECT_EQ(view->fakeWidth(), 1920);
    EXPECT_EQ(view->textureWidth(), 1920);
    EXPECT_EQ(view->textureHeight(), 1080);
    EXPECT_EQ(view->composedPicture().size(), QSize(1920, 1080));

    // The zoom-signal frame steps the digital zoom and is never shown.
    const uint64_t drawn = view->drawnFrameCount();
    delegate.virtualMicroscope()->sendZoomSignal();
    ASSERT_TRUE(waitFor([&] { return view->zoomPos() == 1; }, 3000));
    // The zoom step is posted before the next camera frame reaches the screen.
    EXPECT_TRUE(waitFor([&] { return view->drawnFrameCount() > int(drawn); }, 3000));

    // Switching to the other upscaled size restarts the capture at 1280 x 960.
    QAction *choice = nullptr;
    for (QAction *a : window->findChildren<QAction *>())
        if (a->text() == "1280x960 (upscaled)")
            choice = a;
    ASSERT_NE(choice, nullptr);
    choice->trigger();
    ASSERT_TRUE(waitFor([&] { return view->textureWidth() == 1280 && view->bitmapWidth() > 0; }, 5000));
    EXPECT_EQ(view->textureHeight(), 960);
    EXPECT_EQ(view->zoomPos(), 0) << "a new capture starts without digital zoom";
    EXPECT_EQ(delegate.preferences().resolution.width, 1280);
    window->close();
}
