// The calibration dialogs driven with real key and mouse events under Xvfb.

#include "calibration/CalibrationListWindowController.h"
#include "calibration/CalibrationWindowController.h"
#include "platform/settings/QSettingsStore.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumavue;

namespace {

// Takes the reports of both dialogs and appends each to a list instead of keeping the last one, so
// a test can check that an action reported exactly once, or not at all, as well as what it
// reported.
struct Recorder : CalibrationDelegate, CalibrationListDelegate {
    struct Call {
        int slot;
        double length;
        int unit;
    };
    void calibrationCompleted(int slot, double length, int unit) override { completed.push_back({slot, length, unit}); }
    void calibrationListCompleted(int slot, bool calibrate) override { listed.push_back({slot, calibrate}); }
    std::vector<Call> completed;
    std::vector<std::pair<int, bool>> listed;
};

// Each test works on a settings file in its own temporary directory, so a slot written by one test
// can't show up in the other. Members are destroyed in reverse order of declaration: the
// preferences go before the stores, and the directory goes last, after the stores whose file lies
// in it.
class CalibrationDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<QSettingsStore>(dir.filePath("Lumavue.conf"));
        Preferences::registerDefaults(*store);
        prefs = std::make_unique<Preferences>(*store);
    }
    // The settings as the next start reads them.
    Preferences reloaded()
    {
        // The second store is a member and not a local, so it still exists while the caller uses
        // the returned Preferences. The next call replaces it, so use each result before calling
        // again, as the tests do within one expression.
        reloadedStore = std::make_unique<QSettingsStore>(dir.filePath("Lumavue.conf"));
        Preferences::registerDefaults(*reloadedStore);
        return Preferences(*reloadedStore);
    }
    QTemporaryDir dir;
    std::unique_ptr<QSettingsStore> store, reloadedStore;
    std::unique_ptr<Preferences> prefs;
    Recorder recorder;
};

TEST_F(CalibrationDialogs, CalibrateDialogOkCancelAndCloseBox)
{
    // The name is set before setEditingItem(4), and the window title must then carry it.
    prefs->calibrations[4].name = "x40";
    CalibrationWindowController dialog(*prefs);
    dialog.setDelegate(&recorder);
    dialog.setEditingItem(4);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Calibrate - x40");
    ASSERT_EQ(dialog.unitFld()->count(), 2);
    EXPECT_EQ(dialog.unitFld()->currentText(), "mm");

    QTest::keyClicks(dialog.lengthFld(), "0.5");
    dialog.unitFld()->setCurrentIndex(1);
    // OK reports the slot, the typed length and the index of the chosen unit, then hides the
    // dialog. The same object is shown again for the two cancelled runs.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    ASSERT_EQ(recorder.completed.size(), 1u);
    EXPECT_EQ(recorder.completed[0].slot, 4);
    EXPECT_DOUBLE_EQ(recorder.completed[0].length, 0.5);
    EXPECT_EQ(recorder.completed[0].unit, 1);
    EXPECT_FALSE(dialog.isVisible());

    // Escape, and the close box, end the run as Cancel.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    ASSERT_EQ(recorder.completed.size(), 2u);
    // A cancelled run still calls the delegate; a length of 0.0 is what tells it from OK.
    EXPECT_DOUBLE_EQ(recorder.completed[1].length, 0.0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.close();
    ASSERT_EQ(recorder.completed.size(), 3u);
    EXPECT_DOUBLE_EQ(recorder.completed[2].length, 0.0);
    EXPECT_EQ(recorder.completed[2].slot, 4);
}

TEST_F(CalibrationDialogs, ListRenamesDeletesAndReportsTheChoice)
{
    // The values agree with each other: 300 pixels over 0.5 mm give 600.0 pixels per unit. The
    // resolution holds the width in the low 16 bits and the height above them, so 1280 + 720 *
    // 65536 reads back as "1280x720".
    prefs->calibrations[2] = CalibrationRecord{"old", 0, 300, 0.5, 1280 + 720 * 65536, 20261218, 600.0};
    prefs->save();
    CalibrationListWindowController list(*prefs);
    list.setDelegate(&recorder);
    list.setEditingItem(12); // outside the list: nothing selected
    list.show();
    list.activateWindow();
    // Waiting for the active window, not just an exposed one, matters here: the name editor is
    // found further down through QApplication::focusWidget(), which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QTableView *table = list.calibrations();
    ASSERT_EQ(table->model()->rowCount(), 10);
    ASSERT_EQ(table->model()->columnCount(), 4);
    EXPECT_EQ(table->model()->headerData(3, Qt::Horizontal).toString(), "RESOLUTION");
    EXPECT_EQ(table->model()->index(2, 1).data().toString(), "600.00");
    EXPECT_EQ(table->model()->index(2, 3).data().toString(), "1280x720");

    // Calibrate with no selection does nothing; Apply reports no slot.
    QTest::mouseClick(list.button("calibrateButton"), Qt::LeftButton);
    EXPECT_TRUE(recorder.listed.empty());
    EXPECT_TRUE(list.isVisible());

    // Rename row 3: double-click the name, type, Return stores and saves at once. A comma cannot
    // be stored and becomes a point.
    const QRect cell = table->visualRect(table->model()->index(3, 0));
    // visualRect() gives viewport coordinates, so the events go to the viewport and not to the
    // table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::qWait(50);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "x10, ring light");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view commits the edit from its event loop
    EXPECT_EQ(prefs->calibrations[3].name, "x10. ring light");
    EXPECT_EQ(reloaded().calibrations[3].name, "x10. ring light");
    EXPECT_EQ(list.editingItem(), 3);

    // Delete empties the selected slot and saves.
    list.setEditingItem(2);
    QTest::mouseClick(list.button("deleteButton"), Qt::LeftButton);
    // A deleted slot equals a default-constructed record. Its ppu of -1.0 marks it as empty, which
    // is why the VALUE cell turns blank.
    EXPECT_EQ(prefs->calibrations[2], CalibrationRecord{});
    EXPECT_EQ(table->model()->index(2, 1).data().toString(), "");
    EXPECT_EQ(reloaded().calibrations[2].ppu, -1.0);

    // Row 2 is still selected after the deletion, and an empty slot can be chosen for calibration.
    // The count of one also confirms that the earlier click without a selection reported nothing.
    QTest::mouseClick(list.button("calibrateButton"), Qt::LeftButton);
    ASSERT_EQ(recorder.listed.size(), 1u);
    EXPECT_EQ(recorder.listed[0], std::make_pair(2, true));
    EXPECT_FALSE(list.isVisible());

    list.show();
    table->clearSelection();
    // Unlike Calibrate, Apply closes the run without a selection too, with -1 in place of a slot.
    QTest::mouseClick(list.button("applyButton"), Qt::LeftButton);
    ASSERT_EQ(recorder.listed.size(), 2u);
    EXPECT_EQ(recorder.listed[1], std::make_pair(-1, false));
}

} // namespace

int main(int argc, char **argv)
{
    // Widgets need a QApplication, so it is built before the tests run and outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
