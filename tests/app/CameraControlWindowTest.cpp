// Camera control end to end: the whole application with the virtual microscope in a real
// window under Xvfb, the control panel driven with real mouse and key events, the picture's
// luminance read back from the preview.

#include "app/AppDelegate.h"
#include "app/CameraControlCoordinator.h"
#include "app/PreviewWindowController.h"
#include "camera/ui/ControlPanelWindowController.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "preview/view/PreviewView.h"

#include "AppTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;
using lumavue::testing::VirtualMicroscopeApp;
using lumavue::testing::waitFor;

namespace {

double meanLuma(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int n = 0;
    for (int y = 0; y < rgb.height(); y += 4) {
        const QRgb *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 4, ++n)
            sum += 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
    }
    return n ? sum / n : -1;
}

// The luminance of the picture on screen once a few new frames have been drawn.
double settledLuma(PreviewWindowController *window)
{
    const int drawn = window->previewView()->drawnFrameCount();
    waitFor([&] { return window->previewView()->drawnFrameCount() > drawn + 4; }, 3000);
    return meanLuma(window->previewView()->composedPicture());
}

// Drags a slider's handle to its right end with the mouse.
void dragToMaximum(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    for (int x = handle.center().x(); x <= slider->width() + 20; x += 10)
        QTest::mouseMove(slider, QPoint(x, handle.center().y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 20, handle.center().y()));
}

struct App : VirtualMicroscopeApp {
    explicit App(bool cameraHasGain = true)
    {
        AppOptions o;
        o.virtualOptions.cameraHasGain = cameraHasGain;
        start(o);
    }

    bool waitForCamera() const
    {
        return waitFor([&] { return window->framesDelivered() > 5 && window->cameraControl()->hasController(); }, 8000);
    }

    ControlPanelWindowController *openPanel() const
    {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        ControlPanelWindowController *panel = window->cameraControl()->controlPanel();
        if (panel && QTest::qWaitForWindowExposed(panel))
            return panel;
        return nullptr;
    }
};

} // namespace

TEST(CameraControlWindow, ThePanelDrivesTheVirtualMicroscopesPicture)
{
    App app;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window));
    ASSERT_TRUE(app.waitForCamera());
    ControlPanelWindowController *panel = app.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->brightness_()->accessibleName(), "Brightness");
    EXPECT_EQ(panel->autoExposure_()->accessibleName(), "Auto exposure");
    // The camera meters its exposure and balances white itself at first.
    EXPECT_TRUE(panel->autoExposure_()->isChecked());
    EXPECT_FALSE(panel->exposure_()->isEnabled());
    EXPECT_TRUE(panel->autoWhiteBalance_()->isChecked());
    EXPECT_TRUE(panel->gain_()->isEnabled());

    const double before = settledLuma(app.window);
    ASSERT_GT(before, 0);
    dragToMaximum(panel->brightness_());
    EXPECT_EQ(app.window->cameraControl()->uvcController()->bright(), 64);
    const double brighter = settledLuma(app.window);
    EXPECT_GT(brighter, before + 20);

    QTest::mouseClick(panel->defaultsButton(), Qt::LeftButton);
    EXPECT_EQ(panel->brightness_()->value(), 0);
    EXPECT_NEAR(settledLuma(app.window), before, 3.0);

    // Remembered per microscope: a replugged camera starts at its defaults and gets the user's
    // value back as soon as it captures again; the panel follows the new device.
    dragToMaximum(panel->brightness_());
    VirtualMicroscope *vm = app.delegate->virtualMicroscope();
    vm->unplug();
    ASSERT_TRUE(waitFor([&] { return !app.window->isCapturing(); }, 3000));
    EXPECT_FALSE(panel->brightness_()->isEnabled()) << "no device: nothing to control";
    EXPECT_FALSE(panel->defaultsButton()->isEnabled());
    vm->plugIn();
    ASSERT_TRUE(app.waitForCamera());
    EXPECT_EQ(app.window->cameraControl()->uvcController()->bright(), 64);
    EXPECT_TRUE(panel->brightness_()->isEnabled());
    EXPECT_EQ(panel->brightness_()->value(), 64);
    EXPECT_GT(settledLuma(app.window), before + 20);

    app.window->close();
}

TEST(CameraControlWindow, ACameraWithoutGainDisablesOnlyThatSlider)
{
    App app(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window));
    ASSERT_TRUE(app.waitForCamera());
    ControlPanelWindowController *panel = app.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->gain_()->isEnabled());
    for (int i = 0; i < ControlPanelWindowController::SliderCount; ++i) {
        if (i != ControlPanelWindowController::Gain && i != ControlPanelWindowController::Exposure
            && i != ControlPanelWindowController::WhiteBalance) {
            EXPECT_TRUE(panel->slider(ControlPanelWindowController::Slider(i))->isEnabled()) << i;
        }
    }
    // Unticking auto exposure hands the exposure slider to the user.
    QTest::mouseClick(panel->autoExposure_(), Qt::LeftButton);
    EXPECT_FALSE(panel->autoExposure_()->isChecked());
    EXPECT_TRUE(panel->exposure_()->isEnabled());
    EXPECT_EQ(app.window->cameraControl()->uvcController()->autoExposureMode(), 1);
    app.window->close();
}
