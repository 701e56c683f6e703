// A long run of the whole application with the virtual microscope: unplug and plug, stall and
// resume, corrupt frames, resolution and filter switches, figures drawn and deleted, all through
// the real widgets. Not part of the test suite; scripts/soak runs it (under ASan) for as long as
// LUMAVUE_SOAK_SECONDS says and it checks that the memory stays put and the picture is live.

#include "app/AppDelegate.h"
#include "app/CaptureStatus.h"
#include "app/PreviewWindowController.h"
#include "app/WindowCommands.h"
#include "devices/MicroscopeInfo.h"
#include "measure/ShapeModel.h"
#include "platform/virtual/VirtualMicroscope.h"

#include "AppTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <string>

using namespace lumavue;

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

QAction *actionNamed(QWidget *window, const QString &text)
{
    for (QAction *a : window->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

void press(QWidget *w, Qt::Key key) { QTest::keyClick(w, key, Qt::ControlModifier | Qt::ShiftModifier); }

} // namespace

int main(int argc, char **argv)
{
    lumavue::testing::useOpenGL33CoreByDefault();
    QApplication app(argc, argv);
    const int seconds = qEnvironmentVariableIntValue("LUMAVUE_SOAK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("LUMAVUE_SOAK_SECONDS")
        : 60;

    QTemporaryDir dir;
    AppDelegate delegate(lumavue::testing::virtualMicroscopeOptions(dir.filePath("Lumavue.conf")));
    delegate.applicationDidFinishLaunching();
    PreviewWindowController *window = delegate.mainWindow();
    VirtualMicroscope *vm = delegate.virtualMicroscope();
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor([&] { return window->framesDelivered() > 10; }, 10000)) {
        std::fprintf(stderr, "soak: no picture at start\n");
        return 1;
    }
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("soak: the window did not become active; key events may not arrive");
    PreviewView *view = window->previewView();
    QRandomGenerator random(12345);
    const QStringList filters = {"&No Filter", "&Monochrome", "&Invert Colours", "&False Colour",
                                 "Mirror &Horizontally", "Mirror &Vertically"};

    // Memory is measured after a warm-up that has been through every action once or more.
    const int warmUp = std::min(300, seconds / 5);
    long baseline = -1;
    long actions = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000) {
        if (baseline < 0 && clock.elapsed() > qint64(warmUp) * 1000) {
            baseline = residentKiB();
            std::fprintf(stderr, "soak: baseline RSS %ld KiB after %d s\n", baseline, warmUp);
        }
        ++actions;
        switch (random.bounded(8)) {
        case 0: // unplug, wait, plug in again
            press(window, Qt::Key_U);
            QTest::qWait(int(random.bounded(300, 1500)));
            if (!vm->isPluggedIn())
                press(window, Qt::Key_U);
            break;
        case 1: // stall past the watchdog, then resume
            press(window, Qt::Key_S);
            QTest::qWait(int(random.bounded(500, 4500)));
            if (!vm->isSendingPictures())
                press(window, Qt::Key_S);
            break;
        case 2: // a few corrupt frames, sometimes a whole run
            for (int i = int(random.bounded(random.bounded(4) == 0 ? 40 : 3)); i >= 0; --i)
                press(window, Qt::Key_X);
            break;
        case 3: { // another resolution
            const MicroscopePtr current = delegate.catalogue().currentMicroscope();
            if (current && !current->resolutions.empty()) {
                const ResolutionPtr r = current->resolutions[random.bounded(int(current->resolutions.size()))];
                const QString label = QStringLiteral("%1x%2%3").arg(r->width).arg(r->height).arg(
                    r->interpolated ? QStringLiteral(" (upscaled)") : QString());
                if (QAction *a = actionNamed(window, label))
                    a->trigger();
            }
            break;
        }
        case 4: // a filter
            if (QAction *a = actionNamed(window, filters[random.bounded(int(filters.size()))]))
                a->trigger();
            break;
        case 5: // a figure drawn with the mouse
            if (window->isCapturing()) {
                window->commands()->changeOperation(1 + int(random.bounded(9)));
                const QPoint from(int(random.bounded(50, 400)), int(random.bounded(50, 300)));
                const QPoint to = from + QPoint(int(random.bounded(20, 200)), int(random.bounded(20, 200)));
                QTest::mousePress(view, Qt::LeftButton, {}, from);
                for (int i = 1; i <= 6; ++i)
                    QTest::mouseMove(view, from + (to - from) * i / 6);
                QTest::mouseRelease(view, Qt::LeftButton, {}, to);
                // A text note opens its entry dialog; close it like a user would.
                QTest::qWait(50);
                if (QWidget *modal = QApplication::activeModalWidget())
                    QTest::keyClick(modal, Qt::Key_Escape);
            }
            break;
        case 6: // figures deleted
            window->commands()->changeOperation(0);
            if (random.bounded(2) == 0)
                view->removeAllShapes();
            QTest::keyClick(view, Qt::Key_Delete);
            break;
        default:
            QTest::qWait(int(random.bounded(100, 800)));
            break;
        }
        QTest::qWait(30);
    }

    // Back to a healthy camera: the picture must be live at the end.
    if (!vm->isPluggedIn())
        vm->plugIn();
    vm->setSendingPictures(true);
    const uint64_t before = window->framesDelivered();
    const bool live = QTest::qWaitFor(
        [&] { return window->framesDelivered() > before + 30 && window->captureStatus()->message().isEmpty(); },
        15000);
    const long end = residentKiB();
    const double growth = baseline > 0 ? 100.0 * double(end - baseline) / double(baseline) : 0.0;
    std::fprintf(stderr, "soak: %ld actions in %d s; RSS %ld -> %ld KiB (%+.2f %%); picture %s\n", actions,
                 seconds, baseline, end, growth, live ? "live" : "NOT live");
    window->close();
    return live && growth < 5.0 ? 0 : 1;
}
