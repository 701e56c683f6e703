// Each camera failure the window can meet, brought about through the virtual microscope's
// menu with real key presses, shown on the picture and in the status text, and recovered.

#include "app/AppDelegate.h"
#include "app/CaptureStatus.h"
#include "app/PreviewWindowController.h"
#include "devices/MicroscopeInfo.h"
#include "platform/virtual/VirtualMicroscope.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

AppOptions options(const QString &settingsFile, AppOptions::VirtualMode mode)
{
    AppOptions o;
    o.virtualMode = mode;
    o.settingsFile = settingsFile;
    return o;
}

void press(QWidget *window, Qt::Key key)
{
    QTest::keyClick(window, key, Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

class CameraFailureWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // The message on the picture and in the status text.
    static bool showsEverywhere(PreviewWindowController *w, const QString &text)
    {
        return w->pictureMessage()->isVisible() && w->pictureMessage()->text() == text
            && w->fpsText()->text() == text;
    }
    static bool showsNothing(PreviewWindowController *w)
    {
        return !w->pictureMessage()->isVisible() && w->captureStatus()->message().isEmpty();
    }
};

TEST_F(CameraFailureWindowTest, StalledCorruptAndUnpluggedCamerasAreShownAndRecover)
{
    AppDelegate delegate(options(dir.filePath("Lumavue.conf"), AppOptions::VirtualMode::On));
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << "menu shortcuts need the active window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->framesDelivered() > 5; }, 8000));
    EXPECT_TRUE(showsNothing(window));
    QSignalSpy messages(window->captureStatus(), &CaptureStatus::messageChanged);

    // A camera that goes quiet: reported after three seconds, restarted once, and the message
    // stays until pictures come again.
    press(window, Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsEverywhere(window, "No picture from the microscope"); }, 6000));
    EXPECT_TRUE(window->isCapturing());
    QTest::qWait(1500);
    EXPECT_TRUE(showsEverywhere(window, "No picture from the microscope"));
    const uint64_t beforeResume = window->framesDelivered();
    press(window, Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsNothing(window); }, 3000));
    EXPECT_GT(window->framesDelivered(), beforeResume);

    // One corrupt frame is dropped and the picture goes on; a run of them is reported.
    press(window, Qt::Key_X);
    const uint64_t afterOne = window->framesDelivered();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->framesDelivered() > afterOne + 5; }, 3000));
    EXPECT_TRUE(showsNothing(window));
    messages.clear();
    for (int i = 0; i < 35; ++i)
        press(window, Qt::Key_X);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() >= 2; }, 6000));
    EXPECT_EQ(messages.at(0).at(0).toString(),
              "The microscope sends pictures Lumavue cannot read (damaged MJPEG frames)");
    EXPECT_EQ(messages.at(1).at(0).toString(), "") << "the next good frame ends it";

    // Unplugged: the message stays over the last picture until another capture starts.
    press(window, Qt::Key_U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsEverywhere(window, "Microscope disconnected"); }, 3000));
    EXPECT_FALSE(window->isCapturing());
    EXPECT_GT(window->previewView()->originWidth(), 0) << "the last picture is kept";
    QTest::qWait(2000);
    EXPECT_TRUE(showsEverywhere(window, "Microscope disconnected"));
    const uint64_t beforePlug = window->framesDelivered();
    press(window, Qt::Key_U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->framesDelivered() > beforePlug + 3; }, 6000));
    EXPECT_TRUE(showsNothing(window));
    window->close();
}

TEST_F(CameraFailureWindowTest, NoMicroscopeAtStartGivesAHint)
{
    AppDelegate delegate(options(dir.filePath("Lumavue.conf"), AppOptions::VirtualMode::Off));
    delegate.applicationDidFinishLaunching();
    if (!delegate.catalogue().microscopes().empty())
        GTEST_SKIP() << "this machine has a microscope";
    PreviewWindowController *window = delegate.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->pictureMessage()->isVisible(); }, 5000));
    EXPECT_EQ(window->pictureMessage()->text(), "No microscope found. Connect one to a USB port.");
    EXPECT_EQ(window->pictureMessage()->accessibleName(), "Camera status");
    window->close();
}
