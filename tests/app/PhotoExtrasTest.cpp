// Photo features beyond the plain photo, end to end with the virtual microscope: a time-lapse
// (across an unplug), the scale bar burnt into photos, and Capture Sharpest's photo being named
// and listed like any other.

#include "app/AppDelegate.h"
#include "app/CalibrationCoordinator.h"
#include "app/FileFlows.h"
#include "app/FocusAidController.h"
#include "app/MeasurementExportFlow.h"
#include "app/PreviewWindowController.h"
#include "app/TimeLapseWindowController.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include "AppTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;
using lumavue::testing::showActive;
using lumavue::testing::VirtualMicroscopeTest;
using lumavue::testing::waitFor;

namespace {

// The fixture starts the application through VirtualMicroscopeTest, then points photo saving at a
// new folder inside the test's temporary directory and waits for a live picture. The tests act
// through the window, the file flows and the virtual microscope, and then check the files that
// appear in the folder. Messages that would go to the user land in alerts, so a test can assert
// that there were none or print them when it fails.
class PhotoExtrasTest : public VirtualMicroscopeTest {
protected:
    // The order matters: start() comes before window and delegate are used, and the alert handler
    // and folder are set before a test can save a photo. A failed ASSERT here makes GoogleTest
    // skip the test body, so the tests can rely on flows being set and on frames having been
    // drawn.
    void SetUp() override
    {
        folder = dir.filePath("photos");
        QDir().mkpath(folder);
        start();
        ASSERT_TRUE(showActive(window));
        flows = window->fileFlows();
        flows->setAlert([this](const QString &, const QString &text) { alerts << text; });
        delegate->preferences().url = folder;
        ASSERT_TRUE(waitFor([&] { return window->isCapturing() && window->previewView()->drawnFrameCount() > 3; }, 8000));
    }
    // Sorted by name, so files that share a base name come back in the order of their extensions:
    // csv, jpg, svg.
    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QString folder;
    // Borrowed from the window, not owned; null until SetUp has run.
    FileFlows *flows = nullptr;
    QStringList alerts;
};

} // namespace

TEST_F(PhotoExtrasTest, TimeLapseTakesItsPhotosOnScheduleAcrossAnUnplug)
{
    TimeLapseWindowController *tl = window->timeLapseWndController();
    ASSERT_NE(tl, nullptr);
    // File > Time-lapse... by its key opens the dialog.
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return tl->isVisible(); }, 2000));

    // Every 1 second, 3 photos, started with a real click.
    tl->intervalFld()->setValue(1);
    tl->intervalUnitFld()->setCurrentIndex(0);
    QTest::mouseClick(tl->countMode(), Qt::LeftButton);
    tl->countFld()->setValue(3);
    ASSERT_TRUE(tl->startButton()->isEnabled());
    QTest::mouseClick(tl->startButton(), Qt::LeftButton);
    // Checked without a wait, so the click itself has to start the schedule.
    ASSERT_TRUE(tl->scheduler().isActive());
    EXPECT_FALSE(tl->startButton()->isEnabled());
    EXPECT_TRUE(tl->stopButton()->isEnabled());
    EXPECT_TRUE(tl->intervalFld()->isEnabled() == false) << "the plan is fixed while it runs";

    // After the first photo, the cable is pulled for a while, then the microscope comes back.
    ASSERT_TRUE(waitFor([&] { return tl->scheduler().progress(0).taken >= 1; }, 3000));
    VirtualMicroscope *vm = delegate->virtualMicroscope();
    vm->unplug();
    ASSERT_TRUE(waitFor([&] { return tl->scheduler().state() == TimeLapseState::WaitingForMicroscope; }, 3000));
    EXPECT_TRUE(tl->progressText()->text().contains("Waiting for the microscope"))
        << tl->progressText()->text().toStdString();
    // Longer than the 1-second interval, so at least one due time falls inside the unplugged
    // stretch whatever the phase of the schedule. The check for missed photos below depends on
    // this.
    QTest::qWait(1500);
    vm->plugIn();
    ASSERT_TRUE(waitFor([&] { return tl->scheduler().state() == TimeLapseState::Finished; }, 15000))
        << tl->progressText()->text().toStdString() << " " << alerts.join('\n').toStdString();

    // The scheduler being finished does not by itself mean the last file is written, so the photos
    // in flight have to drain before the folder is read.
    ASSERT_TRUE(waitFor([&] { return flows->photosInFlight() == 0; }, 5000));
    const QStringList photos = tl->photosOfRun();
    ASSERT_EQ(photos.size(), 3) << alerts.join('\n').toStdString();
    // Together with the three photos above, this shows that a missed photo does not use up one of
    // the three asked for: the run goes on until three are really taken.
    EXPECT_GE(tl->scheduler().progress(0).missed, 1) << "the photos due while unplugged were missed";
    for (const QString &name : photos) {
        EXPECT_TRUE(flows->savedFiles().contains(name)) << "listed like any other photo";
        const QImage photo(QDir(folder).filePath(name));
        EXPECT_FALSE(photo.isNull()) << name.toStdString();
        // Anchored at both ends: 8, 6 and 3 digits joined by underscores, then .jpg. A name with
        // an added suffix, such as a counter before the extension, would fail.
        EXPECT_TRUE(QRegularExpression(R"(^\d{8}_\d{6}_\d{3}\.jpg$)").match(name).hasMatch()) << name.toStdString();
    }
    // Two photos with the same name would leave fewer than three files here.
    EXPECT_EQ(filesInFolder().size(), 3) << "nothing overwritten, nothing extra";
    EXPECT_TRUE(tl->progressText()->text().contains("Photos taken: 3 of 3"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(PhotoExtrasTest, ScaleBarIsBurntIntoPhotosOfACalibratedPictureOnly)
{
    Preferences &prefs = delegate->preferences();
    prefs.imagePNG = 1; // lossless, so pixels compare exactly
    ASSERT_TRUE(flows->saveImageFile());
    // Each photo is waited for before the next is requested, so savedFiles() holds them in the
    // order taken: index 0 plain, 1 option on but uncalibrated, 2 calibrated.
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 1; }, 5000));

    // Option on but uncalibrated: no bar.
    prefs.scaleBarOnPhotos = true;
    // Corner 0 has to be the bottom-right one, because that is where differing() looks for the
    // bar.
    prefs.scaleBarCorner = 0;
    ASSERT_TRUE(flows->saveImageFile());
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 2; }, 5000));

    window->calibration()->calibrateFromSpecimenScale();
    ASSERT_GT(window->previewView()->pixelsPerUnit(), 0.0f);
    QTest::qWait(300);
    ASSERT_TRUE(flows->saveImageFile());
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 3; }, 5000));
    ASSERT_TRUE(waitFor([&] { return flows->photosInFlight() == 0; }, 5000));

    const QImage plain(QDir(folder).filePath(flows->savedFiles()[0]));
    const QImage uncalibrated(QDir(folder).filePath(flows->savedFiles()[1]));
    const QImage barred(QDir(folder).filePath(flows->savedFiles()[2]));
    ASSERT_FALSE(barred.isNull());
    // Count the pixels that differ from the plain photo per quadrant: the bar lives in the
    // bottom-right one. (The drifting particle moves, so a few pixels elsewhere differ too.)
    auto differing = [&](const QImage &a, const QImage &b, bool bottomRight) {
        // Every second pixel is sampled in both directions, so the count is about a quarter of the
        // pixels that really differ: the limit of 2000 below stands for some 8000 pixels. Both
        // images must have the same size, since b is read at a's coordinates.
        int n = 0;
        const int w = a.width(), h = a.height();
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                // The corner is the last quarter of each axis. At 1280 x 720 that means x > 960
                // and y > 540, roughly 14,000 of the 230,400 samples.
                const bool inCorner = x > w * 3 / 4 && y > h * 3 / 4;
                // With bottomRight false the same test selects everything outside the corner. A
                // grey difference of 40 or less is ignored.
                if (inCorner == bottomRight && qGray(a.pixel(x, y)) != qGray(b.pixel(x, y))
                    && std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40)
                    ++n;
            }
        return n;
    };
    EXPECT_LT(differing(plain, uncalibrated, true), 50) << "uncalibrated: no bar";
    EXPECT_GT(differing(plain, barred, true), 2000) << "the bar and its backing in the corner";
    EXPECT_LT(differing(plain, barred, false), 400) << "the rest of the photo unchanged";
    EXPECT_FALSE(window->previewView()->composedPicture().isNull());
    // The option is still on and the picture calibrated at this point, so a bar drawn into the
    // live picture would show up in this count.
    EXPECT_LT(differing(plain, window->previewView()->composedPicture().convertToFormat(QImage::Format_RGB32), true), 50)
        << "the live picture carries no bar";
}

TEST_F(PhotoExtrasTest, CaptureSharpestSavesANamedListedPhoto)
{
    FocusAidController *aid = window->focusAid();
    FocusMeter &meter = window->previewView()->focusMeter();
    // Each focus step stays until the meter has measured a few frames of it: a slow
    // (sanitizer) build makes blurred frames far slower than the nominal rate.
    const auto measureAFew = [&] {
        // The serial is read after the focus has been changed, and two newer readings are
        // required: from 10 the wait ends at 12. One alone might still belong to a frame sent
        // before the change.
        const uint64_t from = meter.reading().serial;
        return waitFor([&] { return meter.reading().serial >= from + 2; }, 8000);
    };
    delegate->virtualMicroscope()->setFocusSteps(4);
    aid->captureSharpest();
    ASSERT_TRUE(aid->isCapturingSharpest());
    // The extra 4 lets the starting focus be measured before it changes. Step 0 is neither first
    // nor last, so the sweep passes through it and moves away again before the capture is
    // finished.
    for (int steps : {4, 0, 3}) {
        delegate->virtualMicroscope()->setFocusSteps(steps);
        EXPECT_TRUE(measureAFew()) << "frames measured at focus step " << steps;
    }
    EXPECT_TRUE(aid->finishCaptureSharpest());
    ASSERT_TRUE(waitFor([&] { return flows->savedFiles().size() == 1; }, 5000)) << alerts.join('\n').toStdString();
    const QImage photo(QDir(folder).filePath(flows->savedFiles()[0]));
    // The saved photo has the size of the texture on screen. Which focus step it came from is not
    // checked here.
    EXPECT_EQ(photo.size(), QSize(window->previewView()->textureWidth(), window->previewView()->textureHeight()));
}

namespace {

// RFC 4180 rows (quoted fields may hold commas, doubled quotes and line breaks).
std::vector<QStringList> readCsv(const QString &text)
{
    // A single pass with one state, quoted. A row is stored only when its CR LF is reached, so
    // text after the last CR LF is not returned and empty text gives no rows.
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the closing one, or the first of the pair
            // would end the field. Both characters are consumed and one is kept: "a""b" gives a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Inside quotes, commas and line breaks are plain text. The rectangle's two-line
                // label needs this.
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            // Only CR LF outside quotes ends a row; a lone CR or LF there is kept as part of the
            // field.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

} // namespace

TEST_F(PhotoExtrasTest, ExportAfterDrawingTwoFiguresWritesCsvSvgAndTheMatchingPhoto)
{
    PreviewView *view = window->previewView();
    window->calibration()->calibrateFromSpecimenScale(); // 500 px per mm at 1280 x 720
    ASSERT_FLOAT_EQ(view->pixelsPerUnit(), 500.0f);
    view->zoomTo(2);
    auto widgetPoint = [&](QPointF picture) {
        // Subtracts the pan offset, then converts from the frame's place to the view's own
        // coordinates. There is no scale factor, so it holds only while one picture pixel covers
        // one widget pixel, and it must be called after zoomTo(). With frame and view at the same
        // origin and a pan of (100, 50), picture point (300, 200) becomes (200, 150).
        return (picture - view->viewLocation() + view->frame().topLeft() - QPointF(view->pos())).toPoint();
    };
    auto drag = [&](QPointF a, QPointF b) {
        const QPoint from = widgetPoint(a), to = widgetPoint(b);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        // Ten moves, the last one exactly at the end point; the 250-pixel line advances 25 pixels
        // a step.
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 10);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    };
    // A 250-pixel line (0.5 mm) and a 100 x 50 pixel rectangle, drawn with the mouse by key.
    QTest::keyClick(view, Qt::Key_L);
    drag({300, 200}, {550, 200});
    QTest::keyClick(view, Qt::Key_R);
    drag({600, 300}, {700, 350});
    ASSERT_EQ(view->shapeModel().shapeCount(), 2);

    MeasurementExportFlow *exporter = window->measurementExport();
    ASSERT_NE(exporter, nullptr);
    exporter->setAlert([this](const QString &, const QString &text) { alerts << text; });
    bool asked = false;
    // The assignment both records that the question was asked and answers yes.
    exporter->setPhotoQuestion([&] { return asked = true; });
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(asked) << alerts.join('\n').toStdString();
    // The photo is saved asynchronously, so the wait covers both the photos in flight and the
    // arrival of all three files.
    ASSERT_TRUE(waitFor([&] { return flows->photosInFlight() == 0 && filesInFolder().size() == 3; }, 5000))
        << filesInFolder().join(' ').toStdString();

    // One moment, one name: photo, table and drawing share the base name.
    const QStringList files = filesInFolder();
    const QString base = QFileInfo(files[0]).completeBaseName();
    EXPECT_EQ(files, (QStringList{base + ".csv", base + ".jpg", base + ".svg"}));
    EXPECT_TRUE(flows->savedFiles().contains(base + ".jpg"));

    QFile csvFile(QDir(folder).filePath(base + ".csv"));
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const auto rows = readCsv(QString::fromUtf8(csvFile.readAll()));
    ASSERT_EQ(rows.size(), 3u);
    const QStringList &header = rows[0];
    // A missing column gives index -1, for which value() returns an empty string, so the
    // comparison fails instead of reading out of range.
    auto at = [&](size_t row, const char *column) { return rows[row].value(header.indexOf(column)); };
    EXPECT_EQ(at(1, "kind"), "line");
    EXPECT_EQ(at(1, "value 1"), "0.500");
    EXPECT_EQ(at(1, "unit 1"), "mm");
    EXPECT_EQ(at(1, "pixels 1"), "250.000");
    EXPECT_EQ(at(1, "label"), "0.500mm");
    EXPECT_EQ(at(2, "kind"), "rectangle");
    // At 500 pixels per mm, 100 x 50 pixels are 0.2 x 0.1 mm, and the area is 5000 / (500 x 500) =
    // 0.02 square mm.
    EXPECT_EQ(at(2, "label"), "0.200x0.100mm\nS:0.020mm^2");
    EXPECT_EQ(at(2, "pixels 3"), "5000.000");
    EXPECT_EQ(at(2, "pixels per unit"), "500");
    EXPECT_EQ(at(2, "picture width"), "1280");
    EXPECT_EQ(at(2, "picture height"), "720");

    QFile svgFile(QDir(folder).filePath(base + ".svg"));
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svgFile);
    int figures = 0;
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("g") && xml.attributes().value("id").startsWith(QLatin1String("figure-")))
            ++figures;
        if (xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    // The loop also ends on malformed XML, so this check tells a complete document from one that
    // broke off.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(figures, 2);
    // The rectangle's two label lines run together because the text of child elements is joined
    // without a separator.
    EXPECT_EQ(texts, (QStringList{"0.500mm", "0.200x0.100mmS:0.020mm^2"}));

    // Without the photo, a second export gets its own name and never overwrites the first.
    exporter->setPhotoQuestion([] { return false; });
    // Moves the second export to a later moment, so that it does not arrive at the first one's
    // name.
    QTest::qWait(5);
    const QStringList second = exporter->exportMeasurements();
    ASSERT_EQ(second.size(), 2);
    EXPECT_NE(second[0], base + ".csv");
    // Three files from the first export plus a table and a drawing; an overwritten file would make
    // the total smaller.
    EXPECT_EQ(filesInFolder().size(), 5);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}
