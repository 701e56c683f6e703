/*
 * Drives the recording dialog headless, with the tests playing the part of both the timer and the
 * recorder. The fixture backs the preferences with a temporary ini file, and started() opens a
 * dialog and clicks its start button. Tests then feed status changes and timer ticks by hand and
 * read the outcome from the widgets and from the start and stop counts in Calls.
 */
#include "platform/settings/QSettingsStore.h"
#include "preview/ui/RecordWindowController.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

QApplication &app()
{
    // QApplication keeps a reference to argc and needs argv for its whole life, so both are
    // static. The instance is never deleted, and later calls return the same one.
    static int argc = 1;
    static char name[] = "preview_record_dialog_test";
    static char *argv[] = {name, nullptr};
    // Has to come before the QApplication is constructed, since Qt picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

struct Calls : RecordWindowDelegate {
    int starts = 0;
    int stops = 0;
    void startRecord(RecordWindowController *) override { ++starts; }
    void stopRecord() override { ++stops; }
};

struct RecordDialog : ::testing::Test {
    void SetUp() override
    {
        app();
        store = std::make_unique<QSettingsStore>(dir.filePath("settings.ini"));
        Preferences::registerDefaults(*store);
        prefs = std::make_unique<Preferences>(*store);
    }
    std::unique_ptr<RecordWindowController> started(int maxRecord)
    {
        prefs->maxRecord = maxRecord;
        auto dialog = std::make_unique<RecordWindowController>(*prefs);
        dialog->setDelegate(&calls);
        dialog->show();
        QTest::mouseClick(dialog->startBtn(), Qt::LeftButton);
        return dialog;
    }
    // Members are destroyed in reverse order, so the preferences and the store go before the
    // directory holding their file.
    QTemporaryDir dir;
    std::unique_ptr<QSettingsStore> store;
    std::unique_ptr<Preferences> prefs;
    Calls calls;
};

} // namespace

TEST(RecordTime, Format)
{
    // Elapsed time counts tenths of a second. Minutes appear only above 600, so 600 is still
    // "60.0"; 7545 is 754.5 s, or 12 min 34.5 s.
    const std::pair<int, const char *> cases[] = {
        {0, "0.0"}, {1, "0.1"}, {599, "59.9"}, {600, "60.0"}, {601, "1:00.1"}, {7545, "12:34.5"},
    };
    for (auto [elapsed, text] : cases)
        EXPECT_EQ(RecordWindowController::fmtSeconds(elapsed), QString::fromLatin1(text)) << elapsed;
}

TEST_F(RecordDialog, TheTimeRunsFromTheFirstWrittenFrameAndTheLimitStopsIt)
{
    auto dialog = started(30);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_FALSE(dialog->startBtn()->isEnabled());
    EXPECT_FALSE(dialog->limitFld()->isEnabled());
    EXPECT_EQ(dialog->closeBtn()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(dialog->limitFld()->currentIndex(), 1);

    // No frame written yet: the time stands still.
    for (int i = 0; i < 5; ++i)
        dialog->timerAction();
    EXPECT_EQ(dialog->elapsed(), -1);
    EXPECT_EQ(dialog->secondsFld()->text(), QStringLiteral("0.0"));

    dialog->recordStatusDidChange(4); // only 5 counts
    EXPECT_EQ(dialog->elapsed(), -1);
    dialog->recordStatusDidChange(5);
    dialog->timerAction();
    EXPECT_EQ(dialog->secondsFld()->text(), QStringLiteral("0.1"));
    // The 30 s limit equals 300 ticks and has to be exceeded: at 300 the recording still runs, and
    // the next tick ends it.
    while (dialog->elapsed() < 300)
        dialog->timerAction();
    EXPECT_TRUE(dialog->started());
    EXPECT_EQ(dialog->secondsFld()->text(), QStringLiteral("30.0"));
    dialog->timerAction(); // elapsed 301
    EXPECT_FALSE(dialog->started());
    EXPECT_EQ(calls.stops, 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(RecordDialog, LimitsBelowTenSecondsAndNoLimitNeverStop)
{
    for (int limit : {0, 5}) {
        auto dialog = started(limit);
        EXPECT_EQ(dialog->limitFld()->currentIndex(), 0) << limit;
        dialog->recordStatusDidChange(5);
        // 5000 ticks are 500 s, far past the 50 ticks that a 5 s limit would allow.
        for (int i = 0; i < 5000; ++i)
            dialog->timerAction();
        EXPECT_TRUE(dialog->started()) << limit;
        EXPECT_EQ(dialog->secondsFld()->text(), QStringLiteral("8:20.0"));
        dialog->reject();
    }
    // The counter is shared by both rounds, so one stop from each reject() gives 2.
    EXPECT_EQ(calls.stops, 2);
}

TEST_F(RecordDialog, ClosingTheWindowStopsARecordingExactlyOnce)
{
    auto dialog = started(60);
    dialog->recordStatusDidChange(5);
    dialog->close(); // the window's close control
    EXPECT_EQ(calls.stops, 1);
    dialog->closeBtnClicked();
    EXPECT_EQ(calls.stops, 1);

    // Closing without a recording stops nothing.
    RecordWindowController idle(*prefs);
    idle.setDelegate(&calls);
    idle.show();
    QTest::mouseClick(idle.closeBtn(), Qt::LeftButton);
    EXPECT_EQ(calls.stops, 1);
    EXPECT_EQ(calls.starts, 1);
}

TEST_F(RecordDialog, ChoosingALimitStoresIt)
{
    RecordWindowController dialog(*prefs);
    dialog.limitFld()->setCurrentIndex(3);
    dialog.limitBtnClicked();
    EXPECT_EQ(prefs->maxRecord, 600);
    // A second Preferences built from the same store shows that the choice reached the store, not
    // just the field in memory.
    EXPECT_EQ(Preferences(*store).maxRecord, 600);
}
