// The toolbar, menus and the calibration workflow end to end: the whole application with the
// virtual microscope in a real window under Xvfb, driven with real mouse and key events.

#include "app/AppDelegate.h"
#include "app/CalibrationCoordinator.h"
#include "app/MainToolbar.h"
#include "app/PreviewWindowController.h"
#include "app/WindowCommands.h"
#include "calibration/CalibrationListWindowController.h"
#include "calibration/CalibrationWindowController.h"
#include "measure/ShapeGeometry.h"
#include "platform/settings/QSettingsStore.h"
#include "platform/virtual/VirtualSlide.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include "AppTestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumavue;
using lumavue::testing::VirtualMicroscopeTest;
using lumavue::testing::waitFor;

namespace {

class ToolbarCalibration : public VirtualMicroscopeTest {
protected:
    void SetUp() override
    {
        start();
        view = window->previewView();
        toolbar = window->commands()->toolbar();
    }
    bool waitForPicture()
    {
        return waitFor([&] { return view->bitmapWidth() == 1280 && view->drawnFrameCount() > 2; }, 8000);
    }
    // Widget position of a picture pixel at the 1:1 step.
    QPoint widgetPoint(QPointF picture) const
    {
        return (picture - view->viewLocation() + view->frame().topLeft() - QPointF(view->pos())).toPoint();
    }
    void drag(QPointF from, QPointF to)
    {
        const QPoint a = widgetPoint(from), b = widgetPoint(to);
        QTest::mouseMove(view, a);
        QTest::mousePress(view, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(view, a + (b - a) * i / 8);
        QTest::mouseRelease(view, Qt::LeftButton, {}, b);
    }
    void click(SegmentedControl *control, int tag) { QTest::mouseClick(control->segment(tag), Qt::LeftButton); }
    QAction *action(const char *name) const { return window->findChild<QAction *>(QString::fromLatin1(name)); }

    PreviewView *view = nullptr;
    MainToolbar *toolbar = nullptr;
};

TEST_F(ToolbarCalibration, ToolbarMenusAndEnablingRules)
{
    // What a screen reader finds under the toolbar: 19 buttons named by their English tooltips.
    QStringList names;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (!node)
            return;
        // Momentary segments are push buttons; the others toggle.
        const QAccessible::Role role = node->role();
        if (role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton)
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window->findChild<QToolBar *>("LumavueToolbar")));
    EXPECT_EQ(names.size(), 20) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains(QString())) << "every control has a name";
    EXPECT_TRUE(names.contains("Show/hide crosshair"));
    QStringList ordered;
    for (int item = 0; item < MainToolbar::ItemCount; ++item)
        for (int tag = 0; tag < toolbar->control(MainToolbar::Item(item))->segmentCount(); ++tag)
            ordered << toolbar->control(MainToolbar::Item(item))->segment(tag)->accessibleName();
    EXPECT_EQ(ordered, (QStringList{"Take a photo", "Record a video", "Open folder", "Settings", "Microscope controls",
                                    "Calibrate", "Show/hide crosshair", "Line", "Parallel", "Circle", "Concentric",
                                    "Rectangle", "Angle", "Pencil", "Stop measure", "Arrow", "Text",
                                    "Delete last shape", "Delete all shapes"}));
    EXPECT_EQ(toolbar->segPhoto()->tracking(), SegmentedControl::Tracking::Momentary);
    EXPECT_EQ(toolbar->segDrawing()->tracking(), SegmentedControl::Tracking::SelectOne);
    EXPECT_EQ(toolbar->segText()->tracking(), SegmentedControl::Tracking::SelectAny);
    EXPECT_EQ(toolbar->segDrawing()->segment(7)->toolTip(), "Stop measure");

    // Tooltips follow the settings' language; images and accessible names do not.
    delegate->preferences().lang = 1;
    window->preferencesDidChange();
    EXPECT_EQ(toolbar->segPhoto()->segment(0)->toolTip(), "拍照");
    EXPECT_EQ(toolbar->segDrawing()->segment(6)->toolTip(), "随意画");
    EXPECT_EQ(toolbar->segPhoto()->segment(0)->accessibleName(), "Take a photo");
    EXPECT_EQ(toolbar->segPhoto()->imageName(0), "Photo");
    delegate->preferences().lang = 0;
    window->preferencesDidChange();
    EXPECT_EQ(toolbar->segPhoto()->segment(0)->toolTip(), "Take a photo");

    // No capture yet: rule-3 items are disabled, the microscope and folder items are not.
    window->commands()->updateCaptureActions();
    EXPECT_FALSE(action("lineDidClick")->isEnabled());
    EXPECT_FALSE(action("ctrlPanelDidClick")->isEnabled());
    EXPECT_TRUE(action("microscopeDidClick")->isEnabled());
    EXPECT_TRUE(action("folderDidClick")->isEnabled());
    // The calibrate segment without a picture says why instead of acting.
    click(toolbar->segCalib(), 0);
    EXPECT_EQ(window->calibration()->calibrationListWndController(), nullptr);
    EXPECT_FALSE(window->calibrationStatus()->text().isEmpty());

    ASSERT_TRUE(waitForPicture());
    EXPECT_TRUE(action("lineDidClick")->isEnabled());

    // Drawing segments 0..7 select operations 1..7 and then drag.
    for (int tag = 0; tag < 8; ++tag) {
        click(toolbar->segDrawing(), tag);
        EXPECT_EQ(view->getCurrOperation(), tag == 7 ? 0 : tag + 1) << tag;
    }
    // The arrow segment toggles the arrow tool; from the line tool it switches to the arrow.
    click(toolbar->segText(), 0);
    EXPECT_EQ(view->getCurrOperation(), 9);
    click(toolbar->segText(), 0);
    EXPECT_EQ(view->getCurrOperation(), 0);
    action("lineDidClick")->trigger();
    click(toolbar->segText(), 0);
    EXPECT_EQ(view->getCurrOperation(), 9);
    action("dragDidClick")->trigger();
    EXPECT_EQ(view->getCurrOperation(), 0);

    // Menu items set the tools in table order.
    const std::pair<const char *, int> tools[] = {{"lineDidClick", 1}, {"line2DidClick", 2}, {"circleDidClick", 3},
                                                  {"circle2DidClick", 4}, {"rectangleDidClick", 5},
                                                  {"angleDidClick", 6}, {"pencilDidClick", 7}, {"dragDidClick", 0}};
    for (auto [name, op] : tools) {
        action(name)->trigger();
        EXPECT_EQ(view->getCurrOperation(), op) << name;
    }

    // The crosshair segment twice turns the crosshair on and off; Grid from the menu replaces it.
    click(toolbar->segScales(), 0);
    EXPECT_EQ(view->getCurrScale(), 1);
    click(toolbar->segScales(), 0);
    EXPECT_EQ(view->getCurrScale(), 0);
    action("crosshairDidClick")->trigger();
    action("gridDidClick")->trigger();
    EXPECT_EQ(view->getCurrScale(), 2);
    action("concentricDidClick")->trigger();
    EXPECT_EQ(view->getCurrScale(), 3);
    action("concentricDidClick")->trigger();
    EXPECT_EQ(view->getCurrScale(), 0);

    // Delete segments: last, then all.
    action("lineDidClick")->trigger();
    for (int k = 0; k < 3; ++k)
        drag({200.0 + 100 * k, 600}, {260.0 + 100 * k, 600});
    ASSERT_EQ(view->shapeModel().shapeCount(), 3);
    click(toolbar->segDelete(), 0);
    EXPECT_EQ(view->shapeModel().shapeCount(), 2);
    click(toolbar->segDelete(), 1);
    EXPECT_EQ(view->shapeModel().shapeCount(), 0);

    // Keys: Delete with nothing selected does nothing; any other key is consumed quietly.
    action("lineDidClick")->trigger();
    drag({200, 600}, {300, 600});
    action("dragDidClick")->trigger();
    QTest::keyClick(window, Qt::Key_Delete);
    EXPECT_EQ(view->shapeModel().shapeCount(), 1);
    QTest::mouseClick(view, Qt::LeftButton, {}, widgetPoint({200, 600}));
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_EQ(view->shapeModel().shapeCount(), 0);
    QTest::keyClick(window, Qt::Key_X);

    // While the calibrate dialog is open the capture condition fails: rule-3 items are disabled,
    // the microscope and folder items are not.
    window->calibration()->showCalibrationWindow(0);
    ASSERT_TRUE(window->calibration()->isCalibrateDialogOpen());
    EXPECT_FALSE(window->isCapturing());
    for (const char *name : {"shutterDidClick", "recordDidClick", "segCalibDidClick", "crosshairDidClick",
                             "gridDidClick", "concentricDidClick", "lineDidClick", "line2DidClick",
                             "circleDidClick", "circle2DidClick", "rectangleDidClick", "angleDidClick",
                             "pencilDidClick", "textDidClick", "dragDidClick", "deleteLastDidClick",
                             "deleteAllDidClick"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    EXPECT_TRUE(action("microscopeDidClick")->isEnabled());
    EXPECT_TRUE(action("folderDidClick")->isEnabled());
    // Its close box works as Cancel: the picture leaves calibration mode.
    window->calibration()->calibrationWndController()->close();
    EXPECT_FALSE(window->calibration()->isCalibrateDialogOpen());
    EXPECT_EQ(view->showCalibrationLine(), 0);
    EXPECT_TRUE(action("lineDidClick")->isEnabled());
}

TEST_F(ToolbarCalibration, CalibrateOnTheMicrometerThenMeasureTheDisc)
{
    ASSERT_TRUE(waitForPicture());
    window->activateWindow();

    // Toolbar Calibrate -> the list with slot 0 selected -> Calibrate.
    click(toolbar->segCalib(), 0);
    CalibrationListWindowController *list = window->calibration()->calibrationListWndController();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(list->editingItem(), 0);
    QTest::mouseClick(list->button("calibrateButton"), Qt::LeftButton);
    CalibrationWindowController *dialog = window->calibration()->calibrationWndController();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(view->showCalibrationLine(), 1);
    ASSERT_EQ(view->ratio(), 2);

    // Drag both handles onto the micrometer's 0 and 1 mm marks.
    const int W = 1280, H = 720, row = H / 2;
    const double zero = specimenToPixel({specimen::kScaleLeftMm, 0}, W, H).x;
    const double one = specimenToPixel({specimen::kScaleLeftMm + 1.0, 0}, W, H).x;
    const CalibrationLine start = view->calibrationLine();
    drag({start.left + 0.5, row + 20.5}, {zero + 0.5, row + 25.5});
    drag({start.right + 0.5, row - 20.5}, {one + 0.5, row - 30.5});
    EXPECT_EQ(view->calibrationLine().left, int(zero));
    EXPECT_EQ(view->calibrationLine().right, int(one));

    // Type the length and press OK.
    dialog->activateWindow();
    QTest::keyClicks(dialog->lengthFld(), "1");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_EQ(view->showCalibrationLine(), 0);
    EXPECT_NEAR(view->pixelsPerUnit(), 500.0f, 5.0f);
    EXPECT_EQ(view->unit(), "mm");
    EXPECT_EQ(view->getCurrScale(), 1) << "the crosshair shows the new scale";

    // The list comes back with the new values.
    list = window->calibration()->calibrationListWndController();
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel *model = list->calibrations()->model();
    EXPECT_EQ(model->index(0, 1).data().toString().left(3), "500");
    EXPECT_EQ(model->index(0, 2).data().toString(), "mm");
    EXPECT_EQ(model->index(0, 3).data().toString(), "1280x720");
    QTest::mouseClick(list->button("closeButton"), Qt::LeftButton);

    // The slot is in the settings file.
    {
        QSettingsStore stored(dir.filePath("Lumavue.conf"));
        Preferences::registerDefaults(stored);
        Preferences again(stored);
        EXPECT_EQ(again.calibration, 0);
        EXPECT_EQ(again.calibrations[0].pixels, int(one) - int(zero));
        EXPECT_DOUBLE_EQ(again.calibrations[0].length, 1.0);
        EXPECT_EQ(again.calibrations[0].resolution, 1280 + 720 * 65536);
    }

    // The composed picture shows the crosshair: the vertical axis in the grid colour.
    ASSERT_TRUE(waitFor([&] { return view->drawnFrameCount() > 0; }, 1000));
    QTest::qWait(200);
    const QImage picture = view->composedPicture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(1280, 720));
    const RGBColor grid = delegate->preferences().gridColor;
    const auto isGrid = [&](QColor c) {
        return std::abs(c.redF() - grid.red) < 0.1 && std::abs(c.greenF() - grid.green) < 0.1
            && std::abs(c.blueF() - grid.blue) < 0.1;
    };
    int axis = 0;
    for (int y = 20; y < 700; y += 10)
        axis += isGrid(picture.pixelColor(640, y)) || isGrid(picture.pixelColor(639, y)) ? 1 : 0;
    EXPECT_GT(axis, 60);
    EXPECT_EQ(view->scalePixels(), 100);
    EXPECT_FLOAT_EQ(view->scaleLen(), 0.2f);

    // A circle over the 0.50 mm disc reads 0.25 mm radius (within 1 %).
    const SpecimenPoint centre =
        specimenToPixel({specimen::kCircleCentreXMm, specimen::kCircleCentreYMm}, W, H);
    const SpecimenPoint rim = specimenToPixel(
        {specimen::kCircleCentreXMm + specimen::kCircleDiameterMm / 2, specimen::kCircleCentreYMm}, W, H);
    click(toolbar->segDrawing(), 2);
    drag({centre.x + 0.5, centre.y + 0.5}, {rim.x + 0.5, centre.y + 0.5});
    ASSERT_EQ(view->shapeModel().shapeCount(), 1);
    DrawContext context;
    context.clip = view->shapeModel().clipSpace();
    context.shapeIndex = 0;
    context.pixelsPerUnit = view->pixelsPerUnit();
    context.unit = "mm";
    const FigureGeometry figure = figureGeometry(view->shapeModel().shapes()[0], context);
    const std::string radius = figure.label.lines[0];
    ASSERT_EQ(radius.substr(0, 2), "R:") << radius;
    EXPECT_NEAR(std::stod(radius.substr(2)), 0.250, 0.0025) << radius;
}

} // namespace
