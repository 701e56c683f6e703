/*
 * Checks the dialog that picks a microscope and a capture resolution, using a fake device list and
 * a delegate that records requests instead of capturing. The fixture lists two devices and has the
 * catalogue read them; a test then builds a dialog on that catalogue, works its widgets and looks
 * at what the delegate received. The catalogue is the shared state: a current microscope or a
 * changed device list is put there before the dialog is built or refreshed.
 */
#include "core/FourCC.h"
#include "devices/ui/MicroscopeWindowController.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

// Qt needs one QApplication before a widget is created, so the first call makes it and later calls
// return the same object. The platform variable must be set before construction to run without a
// display. argc and argv are static because QApplication keeps referring to them.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "devices_microscope_dialog_test";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *instance = new QApplication(argc, argv);
    return *instance;
}

// Two scopes made with the same pid differ in their id alone, so the lists must keep equal models
// apart.
CaptureDeviceDescription scope(std::string id, int pid)
{
    const uint32_t mjpg = fourCC('d', 'm', 'b', '1');
    return CaptureDeviceDescription{std::move(id),
                                    "UVC Camera VendorID_1507 ProductID_" + std::to_string(pid),
                                    "Scope " + std::to_string(pid),
                                    kTransportTypeUSB,
                                    true,
                                    {{mjpg, 640, 480, 1, 30}, {mjpg, 1280, 720, 1, 30}, {mjpg, 1920, 1080, 1, 30}}};
}

struct ListedDevices : CaptureDeviceProvider {
    std::vector<CaptureDeviceDescription> listed;
    std::vector<CaptureDeviceDescription> devices() override { return listed; }
    std::unique_ptr<CaptureDevice> openDevice(const std::string &, std::string *) override { return nullptr; }
};

struct StartedCaptures : MicroscopeWindowDelegate {
    std::vector<std::pair<MicroscopePtr, ResolutionPtr>> calls;
    // Keeps the pair it was handed, so a test can check both the number of starts and what was
    // asked for.
    void startCaptureSession(const MicroscopePtr &m, const ResolutionPtr &r) override { calls.emplace_back(m, r); }
};

struct MicroscopeDialog : ::testing::Test {
    void SetUp() override
    {
        app();
        devices.listed = {scope("a", 61738), scope("b", 61738)};
        catalogue.initializeMicroscopes();
        ASSERT_EQ(catalogue.microscopes().size(), 2u);
    }
    // Declared before the catalogue, which is constructed from it; members are built in this order
    // and destroyed in reverse.
    ListedDevices devices;
    MicroscopeCatalogue catalogue{devices};
    StartedCaptures started;
};

} // namespace

TEST_F(MicroscopeDialog, OpensOnTheCurrentMicroscopeAndItsResolution)
{
    const MicroscopePtr second = catalogue.microscopes()[1];
    second->currResolution = second->resolutions[2];
    catalogue.setCurrentMicroscope(second);
    MicroscopeWindowController dialog(catalogue);
    EXPECT_EQ(dialog.microscopeFld()->count(), 2);
    EXPECT_EQ(dialog.microscopeFld()->currentIndex(), 1);
    EXPECT_EQ(dialog.resolutionFld()->currentText(), QStringLiteral("1920x1080"));

    // A microscope that never captured offers its default resolution.
    dialog.microscopeFld()->setCurrentIndex(0);
    // Called directly, so the check does not depend on which combo box signal runs the handler.
    dialog.onSelMicroscope();
    EXPECT_EQ(dialog.resolutionFld()->currentText(), QStringLiteral("1280x720"));
}

TEST_F(MicroscopeDialog, PreferredResolutionRules)
{
    MicroscopeInfo m;
    // Each call makes a new object. The later res(1280, 720) is therefore matched by its size and
    // not by its pointer.
    auto res = [](int w, int h) { return std::make_shared<Resolution>(Resolution{fourCC('d', 'm', 'b', '1'), w, h, 0}); };
    m.resolutions = {res(640, 480), res(1280, 720), res(1280, 720), res(1920, 1080)};
    EXPECT_EQ(preferredResolutionIndex(m), 2) << "no current, no default: the middle";
    m.defResolution = m.resolutions[1];
    EXPECT_EQ(preferredResolutionIndex(m), 1) << "the first entry of the default's size";
    m.currResolution = res(1280, 720);
    EXPECT_EQ(preferredResolutionIndex(m), 2) << "the last entry of the current size";
    m.currResolution = res(800, 600);
    EXPECT_EQ(preferredResolutionIndex(m), 1) << "an unknown current size falls back to the default";
    m.resolutions.clear();
    EXPECT_EQ(preferredResolutionIndex(m), -1);
}

TEST_F(MicroscopeDialog, OkStartsTheChosenCaptureEvenUnchanged)
{
    catalogue.setCurrentMicroscope(catalogue.microscopes()[0]);
    MicroscopeWindowController dialog(catalogue);
    dialog.setDelegate(&started);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    ASSERT_EQ(started.calls.size(), 1u);
    EXPECT_EQ(started.calls[0].first, catalogue.microscopes()[0]);
    EXPECT_EQ(started.calls[0].second->width, 1280);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(MicroscopeDialog, UnpluggingRebuildsTheListsAndAnEmptyCatalogueStartsNothing)
{
    MicroscopeWindowController dialog(catalogue);
    dialog.setDelegate(&started);
    // The order matters: the device list shrinks first, the catalogue then hears of the
    // disconnection, and the dialog reads the catalogue last.
    devices.listed.pop_back();
    catalogue.onMicroscopeDisconnected();
    dialog.refreshMicroscopes();
    EXPECT_EQ(dialog.microscopeFld()->count(), 1);
    devices.listed.clear();
    catalogue.onMicroscopeDisconnected();
    dialog.refreshMicroscopes();
    EXPECT_EQ(dialog.microscopeFld()->count(), 0);
    EXPECT_EQ(dialog.resolutionFld()->count(), 0);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_TRUE(started.calls.empty());

    // Cancel and the close box end the run without starting anything.
    MicroscopeWindowController other(catalogue);
    other.setDelegate(&started);
    other.show();
    // QDialog turns closing a visible dialog into a rejection, so it is shown first.
    other.close();
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(other.result(), QDialog::Rejected);
    EXPECT_TRUE(started.calls.empty());
}
