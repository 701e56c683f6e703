// The focus aid end to end: the virtual microscope's focus wheel, the View menu's keys, the
// status figure, the peaking marks (never in the composed picture) and "Capture Sharpest".

#include "app/AppDelegate.h"
#include "app/FocusAidController.h"
#include "app/PreviewWindowController.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "preview/FocusMeasure.h"
#include "preview/view/PreviewView.h"

#include "AppTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;
using lumavue::testing::virtualMicroscopeOptions;
using lumavue::testing::waitFor;

namespace {

// Waits until the meter has measured `count` more frames: a slow (sanitizer) build makes
// its blurred frames far slower than the stream's nominal rate.
bool waitForMeasurements(FocusMeter &meter, int count)
{
    const uint64_t from = meter.reading().serial;
    return waitFor([&] { return meter.reading().serial >= from + uint64_t(count); }, 8000);
}

// The mean sharpness over a few fresh measurements.
double settledSharpness(FocusMeter &meter)
{
    QTest::qWait(400); // the new blur reaches the stream
    const uint64_t from = meter.reading().serial;
    double sum = 0;
    int n = 0;
    uint64_t last = from;
    waitFor(
        [&] {
            const auto r = meter.reading();
            if (r.serial != last) {
                last = r.serial;
                sum += r.sharpness;
                ++n;
            }
            return n >= 4;
        },
        4000);
    return n ? sum / n : 0.0;
}

} // namespace

TEST(FocusAid, FigureFollowsTheFocusWheelAndPeakingStaysOutOfPhotos)
{
    QTemporaryDir dir;
    const AppOptions options = virtualMicroscopeOptions(dir.filePath("Lumavue.conf"));
    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitFor([&] { return window->framesDelivered() > 5 && window->isCapturing(); }, 8000));
    // Menu keys reach an active window, as for a user.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    FocusAidController *aid = window->focusAid();
    ASSERT_NE(aid, nullptr);
    EXPECT_FALSE(aid->isFocusAidEnabled()) << "off by default";
    EXPECT_FALSE(aid->statusText()->isVisible());

    // View > Focus Aid by its key.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(aid->isFocusAidEnabled());
    ASSERT_TRUE(waitFor([&] { return aid->statusText()->text().startsWith("Sharpness: ") &&
                                      aid->statusText()->text().at(11).isDigit(); }, 4000))
        << aid->statusText()->text().toStdString();
    EXPECT_TRUE(aid->sharpnessBar()->isVisible());
    EXPECT_EQ(QSettings(options.settingsFile, QSettings::IniFormat).value("focusAid").toInt(), 1);

    // On the screen the figure stands above the live picture, not under it: zoomed in, the
    // picture covers the whole preview area, and the label's place shows its dark background.
    window->previewView()->zoomTo(5);
    QTest::qWait(300);
    QLabel *status = aid->statusText();
    const QRect onScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
    const QImage labelArea = status->screen()->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(),
                                                          onScreen.height()).toImage();
    ASSERT_FALSE(labelArea.isNull());
    int dark = 0;
    for (int y = 0; y < labelArea.height(); ++y)
        for (int x = 0; x < labelArea.width(); ++x)
            dark += qGray(labelArea.pixel(x, y)) < 60 ? 1 : 0;
    EXPECT_GT(dark, labelArea.width() * labelArea.height() / 2) << "the label is hidden under the picture";
    window->previewView()->zoomTo(2);

    // Turning the wheel away blurs the picture; back to the sharp position the figure rises.
    FocusMeter &meter = window->previewView()->focusMeter();
    const double sharp = settledSharpness(meter);
    VirtualMicroscope *vm = delegate.virtualMicroscope();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(vm->focusSteps(), 4);
    const double blurred = settledSharpness(meter);
    EXPECT_LT(blurred, sharp * 0.5);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    const double nearer = settledSharpness(meter);
    EXPECT_GT(nearer, blurred);
    EXPECT_LT(nearer, sharp);

    // Peaking marks the sharp picture's edges on the preview only.
    vm->setFocusSteps(0);
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(aid->peakingAction()->isChecked());
    PreviewView *view = window->previewView();
    ASSERT_TRUE(waitFor([&] { return !view->peakingMarks().isNull(); }, 4000));
    auto countMarked = [](const QImage &picture) {
        int marked = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) {
                const QRgb c = picture.pixel(x, y);
                marked += (qRed(c) == 255 && qGreen(c) == 40 && qBlue(c) == 200) ? 1 : 0;
            }
        return marked;
    };
    const QImage shown = view->shownPicture();
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(countMarked(shown), 0) << "peaking colour on the shown picture";
    const QImage photo = view->composedPicture();
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(countMarked(photo), 0) << "no peaking colour in the composed picture";

    // Capture Sharpest keeps the best picture seen while the wheel turns, and hands it over.
    QImage saved;
    aid->setPhotoSaver([&](const QImage &picture) {
        saved = picture;
        return true;
    });
    vm->setFocusSteps(5);
    QTest::qWait(400);
    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(aid->isCapturingSharpest());
    EXPECT_TRUE(aid->statusText()->text().startsWith("Turn the focus"));
    for (int steps : {4, 2, 0, 2, 4}) {
        vm->setFocusSteps(steps);
        EXPECT_TRUE(waitForMeasurements(meter, 3)) << "frames measured at focus step " << steps;
    }
    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier); // ends it early
    EXPECT_FALSE(aid->isCapturingSharpest());
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(window->previewView()->textureWidth(), window->previewView()->textureHeight()));
    VideoFrame asFrame;
    asFrame.allocate(saved.width(), saved.height());
    const QImage rgb32 = saved.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb32.height(); ++y)
        std::memcpy(asFrame.row(y), rgb32.constScanLine(y), size_t(asFrame.bytesPerRow));
    EXPECT_GT(focusMeasure(asFrame), blurred * 1.5) << "the photo is the in-focus picture, not the last one";

    window->close();
}
