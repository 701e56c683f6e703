// The control panel against a scripted camera at the transport seam (offscreen): what opening
// shows, the order of writes when an automatic mode is turned off, the defaults button, and a
// panel without a camera.

#include "../FakeUVCTransport.h"

#include "camera/ui/ControlPanelWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// The log is shared with the transport, which the controller owns. Requests can therefore still be
// checked after the transport has been moved away.
struct Camera {
    std::shared_ptr<std::vector<SentRequest>> log;
    std::shared_ptr<UVCController> controller;

    // Leaves out the unit, so selector 0x02 can mean the exposure mode or the brightness. The
    // length tells them apart: the mode has one byte, the brightness two.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sets() const
    {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
        for (const SentRequest &s : *log)
            if (s.isSet())
                out.emplace_back(s.request.selector, s.bytes);
        return out;
    }
};

// Auto-exposure mode `mode`, exposure time, brightness; auto white balance when `withAwb`.
Camera camera(uint8_t mode, bool withAwb = true)
{
    auto t = std::make_unique<FakeUVCTransport>();
    // The current mode comes from the test, while the default is 8 for every camera built here.
    t->addControl(1, 0x02, {mode}, {}, {}, {8});
    t->addControl(1, 0x04, {100, 0, 0, 0}, {3, 0, 0, 0}, {0xFF, 7, 0, 0}, {166, 0, 0, 0});
    // Current value 5, range -64 to 64, default 0. Current and default differ here and in the
    // exposure time (100 and 166), so a test can tell which of them a slider shows.
    t->addControl(2, 0x02, {5, 0}, {0xC0, 0xFF}, {0x40, 0}, {0, 0});
    t->addControl(2, 0x0A, {0xF8, 0x11}, {0xF0, 0x0A}, {0x64, 0x19}, {0xF8, 0x11});
    // Currently off but on by default, so pressing the defaults button has a visible effect.
    if (withAwb)
        t->addControl(2, 0x0B, {0}, {}, {}, {1});
    Camera c{t->log, nullptr};
    c.controller = UVCController::initWithTransport(0x01200000, std::move(t));
    // Drops the requests made during creation; what remains in the log comes from the panel.
    c.log->clear();
    return c;
}

} // namespace

// Modes 8 and 2 both count as automatic and tick the box, while 1 is manual. The exposure slider
// is enabled only in the manual case, yet shows the camera's current 100 in all three.
TEST(ControlPanel, OpeningShowsTheCamerasModes)
{
    struct Case {
        uint8_t mode;
        bool ticked;
    };
    for (const Case c : {Case{8, true}, Case{2, true}, Case{1, false}}) {
        Camera cam = camera(c.mode);
        ControlPanelWindowController panel;
        panel.setUvcController(cam.controller);
        EXPECT_EQ(panel.autoExposure_()->isChecked(), c.ticked) << int(c.mode);
        EXPECT_EQ(panel.exposure_()->isEnabled(), !c.ticked) << int(c.mode);
        EXPECT_EQ(panel.exposure_()->value(), 100);
        EXPECT_EQ(panel.brightness_()->minimum(), -64);
        EXPECT_EQ(panel.brightness_()->value(), 5);
        EXPECT_FALSE(panel.gain_()->isEnabled()); // this camera has no gain
        EXPECT_FALSE(panel.autoWhiteBalance_()->isChecked());
        EXPECT_TRUE(panel.whiteBalance_()->isEnabled());
        EXPECT_TRUE(cam.sets().empty()) << "opening writes nothing";
    }
}

// The mode has to go first, because a camera may refuse an exposure time while it still controls
// exposure itself. The time sent is the 100 shown by the slider.
TEST(ControlPanel, TurningAutoExposureOffWritesTheModeThenTheExposure)
{
    Camera cam = camera(8);
    ControlPanelWindowController panel;
    panel.setUvcController(cam.controller);
    panel.autoExposure_()->setChecked(false);
    // setChecked only changes the box here; the handler is called by hand, as a click would do.
    panel.autoExposureAct();
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected = {{0x02, {1}}, {0x04, {100, 0, 0, 0}}};
    EXPECT_EQ(cam.sets(), expected);
    EXPECT_TRUE(panel.exposure_()->isEnabled());
}

// Starts in manual mode with brightness moved to 30, so each expected value differs from the one
// before the button. Without auto white balance its box stays clear and the manual slider stays
// usable.
TEST(ControlPanel, DefaultsTickOnlyTheModesTheCameraHas)
{
    for (bool withAwb : {true, false}) {
        Camera cam = camera(1, withAwb);
        ControlPanelWindowController panel;
        panel.setUvcController(cam.controller);
        panel.brightness_()->setValue(30);
        panel.defaultsAct();
        EXPECT_TRUE(panel.autoExposure_()->isChecked());
        EXPECT_FALSE(panel.exposure_()->isEnabled());
        EXPECT_EQ(panel.autoWhiteBalance_()->isChecked(), withAwb);
        EXPECT_EQ(panel.whiteBalance_()->isEnabled(), !withAwb);
        EXPECT_EQ(panel.brightness_()->value(), 0);
        EXPECT_EQ(panel.exposure_()->value(), 166);
        // The mode ends at 2 although the control's own default is 8, so the button does more than
        // restore the stored default.
        EXPECT_EQ(cam.controller->autoExposureMode(), 2);
    }
}

TEST(ControlPanel, WithoutACameraEverythingIsDisabledAndNothingIsSent)
{
    Camera cam = camera(8);
    ControlPanelWindowController panel;
    panel.setUvcController(cam.controller);
    panel.setUvcController(nullptr); // the device went away
    for (int i = 0; i < ControlPanelWindowController::SliderCount; ++i)
        EXPECT_FALSE(panel.slider(ControlPanelWindowController::Slider(i))->isEnabled());
    EXPECT_FALSE(panel.autoExposure_()->isEnabled());
    EXPECT_FALSE(panel.defaultsButton()->isEnabled());
    // Disabled widgets block clicks but not direct calls, so the handlers themselves must cope
    // with having no controller.
    panel.sliderAct(ControlPanelWindowController::Brightness);
    panel.autoExposureAct();
    panel.defaultsAct();
    EXPECT_TRUE(cam.sets().empty());
}

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to be set
    // first. The application must in turn exist before a test creates a widget.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
