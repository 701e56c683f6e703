/*
 * Drives the options dialog with simulated clicks and then reads the store again to see what was
 * really saved. Edits in the fields reach the store when OK is clicked, which also emits one
 * notification; Cancel drops them. The folder is the exception, since it is stored as soon as it
 * is chosen. A replaceable folder chooser stands in for the file prompt, so no test waits for a
 * user.
 */
#include "platform/settings/QSettingsStore.h"
#include "settings/PreferencesNotifier.h"
#include "settings/ui/OptionsWindowController.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

QApplication &app()
{
    static int argc = 1;
    static char name[] = "settings_options_dialog_test";
    static char *argv[] = {name, nullptr};
    // Qt picks its platform plugin while the application object is constructed, so this has to be
    // set before; the widgets then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

// Members are destroyed in reverse order: the preferences go before the store they were built on,
// and the store before its folder. Defaults are registered before the preferences load, so a
// missing key has a value.
struct OptionsDialog : ::testing::Test {
    void SetUp() override
    {
        app();
        store = std::make_unique<QSettingsStore>(dir.filePath("settings.ini"));
        Preferences::registerDefaults(*store);
        prefs = std::make_unique<Preferences>(*store);
    }
    // What a fresh load of the store gives.
    Preferences reloaded() { return Preferences(*store); }

    QTemporaryDir dir;
    std::unique_ptr<QSettingsStore> store;
    std::unique_ptr<Preferences> prefs;
};

} // namespace

TEST_F(OptionsDialog, OkStoresTheEditsAndAnnouncesThem)
{
    QSignalSpy spy(&PreferencesNotifier::instance(), &PreferencesNotifier::preferencesDidChange);
    OptionsWindowController dialog(*prefs);
    // Sizes 12 to 48 make 37 entries, and the index is the size minus 12: 26 sits at 14, and index
    // 0 below stores 12.
    EXPECT_EQ(dialog.textSizeFld()->count(), 37);
    EXPECT_EQ(dialog.textSizeFld()->currentText(), QStringLiteral("26"));
    EXPECT_EQ(dialog.textSizeFld()->currentIndex(), 14);
    EXPECT_EQ(dialog.photoFormatFld()->currentText(), QStringLiteral("JPG"));

    dialog.textSizeFld()->setCurrentIndex(0);
    dialog.photoFormatFld()->setCurrentIndex(1);
    dialog.lineColorFld()->setColor(QColor(255, 0, 0));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);

    EXPECT_EQ(spy.count(), 1);
    // The signal carries the dialog that sent it.
    EXPECT_EQ(spy.at(0).at(0).value<QObject *>(), &dialog);
    const Preferences stored = reloaded();
    EXPECT_EQ(stored.textSize, 12);
    EXPECT_EQ(stored.imagePNG, 1);
    EXPECT_FLOAT_EQ(stored.lineColor.red, 1.0f);
    EXPECT_FLOAT_EQ(stored.lineColor.green, 0.0f);

    // OK with nothing changed still saves and still announces.
    OptionsWindowController again(*prefs);
    QTest::mouseClick(again.okButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(OptionsDialog, CancelDropsEditsButKeepsAChosenFolder)
{
    const QString folder = dir.filePath("photos");
    // The folder must exist, because loading ignores a path that is not an existing directory.
    QDir().mkpath(folder);
    QSignalSpy spy(&PreferencesNotifier::instance(), &PreferencesNotifier::preferencesDidChange);
    OptionsWindowController dialog(*prefs);
    QSignalSpy ended(&dialog, &OptionsWindowController::dialogDidEnd);
    dialog.setFolderChooser([&](QWidget *, const QString &message) {
        EXPECT_EQ(message, QStringLiteral("Choose path to save image and video files"));
        return folder;
    });
    // This edit is made before the folder is chosen, so it also shows that storing the folder does
    // not save the other fields.
    dialog.photoFormatFld()->setCurrentIndex(1);
    QTest::mouseClick(dialog.folderFld(), Qt::LeftButton);
    EXPECT_EQ(dialog.folderFld()->text(), folder);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);

    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(spy.count(), 0);
    const Preferences stored = reloaded();
    EXPECT_EQ(stored.imagePNG, 0);
    ASSERT_TRUE(stored.url.has_value());
    EXPECT_EQ(*stored.url, folder);

    // A cancelled folder prompt changes nothing.
    OptionsWindowController second(*prefs);
    // An empty string from the chooser means the prompt was cancelled.
    second.setFolderChooser([](QWidget *, const QString &) { return QString(); });
    QTest::mouseClick(second.folderFld(), Qt::LeftButton);
    EXPECT_EQ(second.folderFld()->text(), folder);
}

TEST_F(OptionsDialog, AStoredPhotoFormatOutOfRangeReadsAsPng)
{
    for (int stored : {-1, 2, 7}) {
        // Set directly on the object, which skips the range check done on loading. The dialog then
        // selects PNG, index 1, and OK replaces the odd value with 1.
        prefs->imagePNG = stored;
        OptionsWindowController dialog(*prefs);
        EXPECT_EQ(dialog.photoFormatFld()->currentIndex(), 1) << stored;
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        EXPECT_EQ(reloaded().imagePNG, 1) << stored;
    }
}
