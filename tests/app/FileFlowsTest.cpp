// Photos, movies, the side panel and the options dialog, end to end: the whole application
// with the virtual microscope in a real window under Xvfb.

#include "app/AppDelegate.h"
#include "app/FileFlows.h"
#include "app/FileSavedWindowController.h"
#include "app/PanelViewController.h"
#include "app/PreviewWindowController.h"
#include "app/WindowCommands.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "preview/ui/RecordWindowController.h"
#include "settings/Preferences.h"
#include "settings/ui/OptionsWindowController.h"

#include "../preview/movie/MovieProbe.h"
#include "AppTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumavue;
using lumavue::testing::haveFfprobe;
using lumavue::testing::probeMovie;
using lumavue::testing::showActive;
using lumavue::testing::VirtualMicroscopeTest;
using lumavue::testing::waitFor;

namespace {

// A check box takes clicks on its indicator and title only, at its left.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Within `radius` pixels of (x, y), is there a pixel close to `colour`?
bool hasColourNear(const QImage &image, QPoint at, QRgb colour, int radius = 3)
{
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
            if (!image.valid(x, y))
                continue;
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40
                && std::abs(qBlue(p) - qBlue(colour)) < 40)
                return true;
        }
    return false;
}

class FileFlowsTest : public VirtualMicroscopeTest {
protected:
    void SetUp() override
    {
        folder = dir.filePath("photos");
        QDir().mkpath(folder);
    }

    // Launches with the virtual microscope and waits for its picture.
    void launch(bool withFolder = true)
    {
        start();
        ASSERT_TRUE(showActive(window));
        flows = window->fileFlows();
        flows->setAlert([this](const QString &, const QString &text) { alerts << text; });
        flows->setUrlOpener([this](const QString &path) { opened << path; });
        if (withFolder)
            delegate->preferences().url = folder;
        ASSERT_TRUE(waitFor([&] { return window->isCapturing() && window->previewView()->drawnFrameCount() > 3; }, 8000));
    }
    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    void waitForPhotos() { ASSERT_TRUE(waitFor([&] { return flows->photosInFlight() == 0; }, 5000)); }

    // Runs the record dialog: Start at once, `during` while it records, Stop after `seconds`.
    void record(double seconds, std::function<void()> during = {})
    {
        QTimer::singleShot(300, [this, seconds, during] {
            RecordWindowController *dialog = flows->recordWindowController();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->startBtn()->accessibleName(), QStringLiteral("Start"));
            QTest::mouseClick(dialog->startBtn(), Qt::LeftButton);
            if (during)
                QTimer::singleShot(int(seconds * 500), during);
            QTimer::singleShot(int(seconds * 1000), [this] {
                RecordWindowController *d = flows->recordWindowController();
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->closeBtn()->text(), QStringLiteral("Stop"));
                QTest::mouseClick(d->closeBtn(), Qt::LeftButton);
            });
        });
        window->commands()->recordDidClick();
    }

    QString folder;
    FileFlows *flows = nullptr;
    QStringList alerts;
    QStringList opened;
};

} // namespace

TEST_F(FileFlowsTest, SpaceTakesAFullSizePhotoWithTheFiguresAtOneToOne)
{
    launch(false);
    Preferences &prefs = delegate->preferences();
    prefs.imagePNG = 1;
    prefs.lineColor = {1.0f, 0.0f, 1.0f};
    window->applyOverlayStyle();

    // The first photo asks for a folder, then is taken without a second command.
    int prompts = 0;
    flows->setFolderChooser([&](QWidget *, const QString &message) {
        ++prompts;
        EXPECT_EQ(message, QStringLiteral("Choose path to save image and video files"));
        return folder;
    });

    PreviewView *view = window->previewView();
    window->commands()->changeOperation(1); // the line tool works at the 1:1 step
    ASSERT_EQ(view->ratio(), 2);
    const QPoint from(view->width() / 2 - 120, view->height() / 2);
    const QPoint to(view->width() / 2 + 120, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    const QPoint middle = view->widgetToPicture(QPointF(view->width() / 2, view->height() / 2)).toPoint();
    QTest::qWait(200);

    QTest::keyClick(window, Qt::Key_Space);

    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 1; }, 5000));
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(prefs.url.has_value());
    const QString name = flows->savedFiles()[0];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}_\\d{3}\\.png$")).match(name).hasMatch()) << name.toStdString();
    const QImage atOneToOne(QDir(folder).filePath(name));
    ASSERT_FALSE(atOneToOne.isNull());
    EXPECT_EQ(atOneToOne.size(), QSize(1280, 720));
    EXPECT_TRUE(hasColourNear(atOneToOne, middle, qRgb(255, 0, 255))) << "the line is in the photo";

    // Announced, and listed in the side panel with its icon and preview.
    FileSavedWindowController *notice = flows->fileSavedWindowController();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->fileNameFld()->text(), name);
    PanelViewController *panel = window->panelViewController();
    ASSERT_EQ(panel->files()->rowCount(), 1);
    EXPECT_EQ(panel->files()->item(0, 0)->text(), name);
    EXPECT_FALSE(panel->files()->item(0, 0)->icon().isNull());
    panel->files()->selectRow(0);
    EXPECT_EQ(panel->editingItem(), 0);
    ASSERT_FALSE(panel->image()->pixmap().isNull());
    panel->onFileDblClickeds();
    EXPECT_EQ(opened, QStringList{QDir(folder).filePath(name)});

    // At zoom step 4 the photo still has the full size but no figures.
    view->zoomTo(4);
    EXPECT_EQ(panel->ratioText()->text(), QStringLiteral("150%"));
    QTest::qWait(300);
    QTest::mouseClick(panel->pictureButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 2; }, 5000));
    const QImage zoomed(QDir(folder).filePath(flows->savedFiles()[1]));
    EXPECT_EQ(zoomed.size(), QSize(1280, 720));
    EXPECT_FALSE(hasColourNear(zoomed, middle, qRgb(255, 0, 255)));

    // The options dialog's colours reach the figures at once.
    view->zoomTo(2);
    delegate->preferencesClicked();
    OptionsWindowController *options = delegate->optionsWindowController();
    ASSERT_NE(options, nullptr);
    options->lineColorFld()->setColor(QColor(0, 255, 0));
    QTest::mouseClick(options->okButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->optionsWindowController(), nullptr);
    QTest::qWait(300);
    ASSERT_TRUE(flows->saveImageFile());
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 3; }, 5000));
    const QImage green(QDir(folder).filePath(flows->savedFiles()[2]));
    EXPECT_TRUE(hasColourNear(green, middle, qRgb(0, 255, 0)));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(FileFlowsTest, ACancelledFolderPromptWritesNothing)
{
    launch(false);
    flows->setFolderChooser([](QWidget *, const QString &) { return QString(); });
    flows->getPathAndSaveImage();
    QTest::qWait(300);
    EXPECT_FALSE(delegate->preferences().url.has_value());
    EXPECT_TRUE(flows->savedFiles().isEmpty());

    // The folder command without a folder opens the options dialog.
    flows->folderDidClick();
    EXPECT_NE(delegate->optionsWindowController(), nullptr);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FileFlowsTest, TheRecordDialogRecordsAMovieThatPlays)
{
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    launch();
    record(3.3);
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 1; }, 10000)) << alerts.join('\n').toStdString();
    const QString movie = flows->savedFiles()[0];
    EXPECT_TRUE(movie.endsWith(".mp4"));
    EXPECT_EQ(flows->fileSavedWindowController()->fileNameFld()->text(), movie);
    // The movie and its still; only the movie is listed.
    QString still = movie;
    still.replace(".mp4", ".png");
    EXPECT_EQ(filesInFolder(), (QStringList{movie, still}));
    EXPECT_FALSE(QImage(QDir(folder).filePath(still)).isNull());

    const auto probe = probeMovie(QDir(folder).filePath(movie).toStdString());
    ASSERT_TRUE(probe.readable);
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
    // About 3.3 s of camera frames were handed over (97 on a quiet machine). An overloaded
    // machine drops some rather than holding up the capture; every frame written is in the file.
    const MovieRecorder &recorder = window->previewView()->movieRecorder();
    EXPECT_EQ(uint64_t(probe.frames), recorder.framesWritten());
    EXPECT_GE(recorder.framesWritten() + recorder.framesDropped(), 45u);
    EXPECT_LE(probe.frames, 105);

    // Renaming in the side panel renames the movie and its still on disk.
    PanelViewController *panel = window->panelViewController();
    ASSERT_EQ(panel->files()->rowCount(), 1);
    panel->files()->item(0, 0)->setText(QStringLiteral("reflow"));
    EXPECT_EQ(flows->savedFiles()[0], QStringLiteral("reflow.mp4"));
    EXPECT_EQ(panel->files()->item(0, 0)->text(), QStringLiteral("reflow.mp4"));
    EXPECT_EQ(filesInFolder(), (QStringList{"reflow.mp4", "reflow.png"}));
    // A name that is taken is refused: list and disk stay as they are.
    QFile taken(QDir(folder).filePath("taken.mp4"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    panel->files()->item(0, 0)->setText(QStringLiteral("taken"));
    EXPECT_EQ(flows->savedFiles()[0], QStringLiteral("reflow.mp4"));
    EXPECT_EQ(panel->files()->item(0, 0)->text(), QStringLiteral("reflow.mp4"));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(filesInFolder(), (QStringList{"reflow.mp4", "reflow.png", "taken.mp4"}));
}

TEST_F(FileFlowsTest, UnpluggingWhileRecordingStillLeavesAPlayableMovie)
{
    if (!haveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    launch();
    record(3.0, [this] { delegate->virtualMicroscope()->unplug(); });
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 1; }, 10000)) << alerts.join('\n').toStdString();
    EXPECT_FALSE(window->isCapturing());
    const auto probe = probeMovie(QDir(folder).filePath(flows->savedFiles()[0]).toStdString());
    ASSERT_TRUE(probe.readable);
    // Every frame recorded before the camera went is in the movie (how many depends on the
    // machine's load).
    const uint64_t written = window->previewView()->movieRecorder().framesWritten();
    EXPECT_GT(written, 0u);
    EXPECT_EQ(uint64_t(probe.frames), written);
    EXPECT_LE(probe.frames, 60);
}

TEST_F(FileFlowsTest, TheSidePanelFollowsTheCapture)
{
    AppOptions options;
    options.virtualOptions.pluggedIn = false;
    start(options);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PanelViewController *panel = window->panelViewController();
    ASSERT_TRUE(waitFor([&] { return window->timerCount() >= 2; }, 5000));

    // No microscope.
    EXPECT_EQ(panel->device()->count(), 1);
    EXPECT_EQ(panel->device()->currentText(), QStringLiteral("Click to open"));
    EXPECT_EQ(panel->resolution()->count(), 0);
    EXPECT_FALSE(panel->ratio()->isEnabled());
    EXPECT_FALSE(panel->mono()->isEnabled());
    EXPECT_EQ(panel->ratioText()->text(), QStringLiteral("100%"));

    // Plugged in: the capture starts at the remembered 640 x 480... or the middle entry.
    delegate->virtualMicroscope()->plugIn();
    ASSERT_TRUE(waitFor([&] { return window->isCapturing() && window->previewView()->bitmapWidth() > 0; }, 5000));
    EXPECT_EQ(panel->device()->currentText(), QString::fromStdString(delegate->catalogue().currentMicroscope()->name));
    const QString started = panel->resolution()->currentText();
    EXPECT_TRUE(panel->mono()->isEnabled());

    // Exclusive filters.
    clickBox(panel->mono());
    EXPECT_EQ(window->previewView()->filterCode(), 1);
    clickBox(panel->invert());
    EXPECT_FALSE(panel->mono()->isChecked());
    EXPECT_TRUE(panel->invert()->isChecked());
    EXPECT_EQ(window->previewView()->filterCode(), 2);
    clickBox(panel->invert());
    EXPECT_EQ(window->previewView()->filterCode(), 0);
    clickBox(panel->horz());
    EXPECT_EQ(window->previewView()->filterCode(), 51);

    // The zoom slider.
    panel->ratio()->setValue(4);
    EXPECT_EQ(window->previewView()->ratio(), 4);
    EXPECT_EQ(panel->ratioText()->text(), QStringLiteral("150%"));

    // Choosing the resolution in use does nothing; another restarts the capture, which resets
    // the filter the boxes show.
    const MicroscopePtr before = delegate->catalogue().currentMicroscope();
    const ResolutionPtr inUse = before->currResolution;
    panel->resolution()->setCurrentIndex(panel->resolution()->currentIndex());
    panel->onResolution();
    QTest::qWait(200);
    EXPECT_EQ(delegate->catalogue().currentMicroscope()->currResolution, inUse);
    const int other = panel->resolution()->currentText() == QStringLiteral("1920x1080") ? 0 : 2;
    panel->resolution()->setCurrentIndex(other);
    const QString wanted = panel->resolution()->currentText();
    panel->onResolution();
    ASSERT_TRUE(waitFor(
        [&] {
            const MicroscopePtr now = delegate->catalogue().currentMicroscope();
            return now && now->currResolution != inUse && window->previewView()->bitmapWidth() > 0;
        },
        5000));
    EXPECT_EQ(panel->resolution()->currentText(), wanted);
    EXPECT_NE(wanted, started);
    EXPECT_EQ(window->previewView()->filterCode(), 0);
    EXPECT_FALSE(panel->horz()->isChecked());
}

TEST(FileSavedNotice, ClosesAbout3_8SecondsAfterTheLastName)
{
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    FileSavedWindowController notice(&parent);
    EXPECT_EQ(notice.elapsed(), -1);
    notice.setFileName(QStringLiteral("first.jpg"));
    notice.setParentWindow(&parent);
    notice.show();
    EXPECT_EQ(notice.elapsed(), 1);
    EXPECT_TRUE(notice.timerRunning());
    // Ticks are driven by hand here; a second file 2 s later starts the count again.
    for (int tick = 0; tick < 20; ++tick)
        notice.timerTriggered();
    notice.setFileName(QStringLiteral("second.jpg"));
    EXPECT_EQ(notice.fileNameFld()->text(), QStringLiteral("second.jpg"));
    for (int tick = 0; tick < 37; ++tick)
        notice.timerTriggered();
    EXPECT_TRUE(notice.isVisible());
    notice.timerTriggered(); // the 38th tick after the second name
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(notice.elapsed(), 0);
    EXPECT_FALSE(notice.timerRunning());
    // Reused for the next file.
    notice.setFileName(QStringLiteral("third.jpg"));
    notice.show();
    EXPECT_TRUE(notice.timerRunning());
}
