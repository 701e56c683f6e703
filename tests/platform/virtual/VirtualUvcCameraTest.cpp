// The virtual microscope's simulated UVC camera: it answers at its descriptor's unit IDs with
// realistic ranges, and its controls change the picture it sends.

#include "camera/UVCController.h"
#include "core/FourCC.h"
#include "core/VideoFrame.h"
#include "platform/convert/FrameConverter.h"
#include "platform/virtual/VirtualFrameSource.h"
#include "platform/virtual/VirtualMicroscope.h"

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

std::unique_ptr<UVCController> controllerFor(const VirtualMicroscope &microscope, int terminal = 1, int unit = 5)
{
    auto pipe = microscope.openControlPipe();
    if (!pipe)
        return nullptr;
    return UVCController::initWithTransport(microscope.locationID(),
                                            std::make_unique<UVCUsbTransport>(std::move(pipe), 0), terminal, unit);
}

struct Means {
    double luma = 0, blue = 0, red = 0;
};

// Mean luma and the mean of the blue and red channels of the frame the source makes now.
Means measure(const VirtualCameraControls &controls, uint32_t pixelFormat = kPixelFormatMJPEG)
{
    VirtualFrameSource source;
    const DeviceFormat format{pixelFormat, 320, 240, 1, 30};
    std::string error;
    EXPECT_TRUE(source.configure(format, &error)) << error;
    source.setCameraControls(controls);
    VirtualFrameSource::WireFrame wire;
    EXPECT_TRUE(source.produceFrame(0.0, false, &wire, &error)) << error;
    FrameConverter converter;
    VideoFrame frame;
    EXPECT_TRUE(converter.convert(format.pixelFormat, format.width, format.height, wire.data, wire.size,
                                  wire.bytesPerLine, frame, &error))
        << error;
    Means m;
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t *row = frame.row(y);
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t *p = row + 4 * x;
            m.blue += p[0];
            m.red += p[2];
            m.luma += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
        }
    }
    const double n = double(frame.width) * frame.height;
    return {m.luma / n, m.blue / n, m.red / n};
}

} // namespace

TEST(VirtualUvcCamera, AnswersAtItsOwnUnitIDs)
{
    VirtualMicroscope microscope;
    auto c = controllerFor(microscope);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->brightSupported());
    EXPECT_EQ(c->minBright(), -64);
    EXPECT_EQ(c->maxBright(), 64);
    EXPECT_TRUE(c->gainSupported());
    EXPECT_EQ(c->param(UVCParamID::powerLine).actualSize, 1);
    EXPECT_EQ(c->param(UVCParamID::whiteBalance).actualSize, 2);
    EXPECT_EQ(c->autoExposureMode(), 8);
    EXPECT_TRUE(c->autoWhiteBalance());
    EXPECT_TRUE(c->exposureTimeSupported());
    EXPECT_FALSE(c->interlacedSupported());
    EXPECT_TRUE(c->setBright(-65)); // below the minimum: the minimum is sent
    EXPECT_EQ(c->bright(), -64);

    // The processing unit is 5: requests to the default ID 2 stall, so every image control
    // reads as unsupported while the camera terminal still answers.
    auto wrong = controllerFor(microscope, 1, 2);
    EXPECT_FALSE(wrong->brightSupported());
    EXPECT_TRUE(wrong->exposureTimeSupported());

    VirtualMicroscope::Options options;
    options.cameraHasGain = false;
    VirtualMicroscope noGain(options);
    auto g = controllerFor(noGain);
    EXPECT_FALSE(g->gainSupported());
    EXPECT_TRUE(g->contrastSupported());
}

TEST(VirtualUvcCamera, ForgetsItsSettingsWhenReplugged)
{
    VirtualMicroscope microscope;
    auto c = controllerFor(microscope);
    EXPECT_TRUE(c->setBright(40));
    microscope.unplug();
    EXPECT_FALSE(c->setBright(30)); // the handle died with the cable
    EXPECT_EQ(microscope.openControlPipe(), nullptr);
    microscope.plugIn();
    auto again = controllerFor(microscope);
    EXPECT_EQ(again->bright(), 0);
}

TEST(VirtualUvcCamera, ControlsChangeThePicture)
{
    const VirtualCameraControls defaults;
    for (uint32_t pixelFormat : {kPixelFormatMJPEG, kPixelFormatYUYV}) {
        const Means base = measure(defaults, pixelFormat);
        auto with = [&](auto change) {
            VirtualCameraControls c;
            change(c);
            return measure(c, pixelFormat);
        };
        EXPECT_GT(with([](auto &c) { c.brightness = 40; }).luma, base.luma + 15);
        EXPECT_LT(with([](auto &c) { c.brightness = -40; }).luma, base.luma - 15);
        EXPECT_GT(with([](auto &c) { c.gain = 60; }).luma, base.luma + 10);
        EXPECT_GT(with([](auto &c) { c.gamma = 200; }).luma, base.luma + 10);
        // Manual exposure sets the level; metering modes ignore the exposure time.
        EXPECT_LT(with([](auto &c) { c.autoExposureMode = 1; c.exposureTime = 40; }).luma, base.luma - 20);
        EXPECT_NEAR(with([](auto &c) { c.exposureTime = 40; }).luma, base.luma, 0.5);
        // A manual white balance below the light's temperature casts blue, above it yellow.
        const Means cool = with([](auto &c) { c.autoWhiteBalance = 0; c.whiteBalance = 2800; });
        const Means warm = with([](auto &c) { c.autoWhiteBalance = 0; c.whiteBalance = 6500; });
        EXPECT_GT(cool.blue - cool.red, base.blue - base.red + 20);
        EXPECT_LT(warm.blue - warm.red, base.blue - base.red - 20);
        const Means grey = with([](auto &c) { c.saturation = 0; });
        EXPECT_LT(std::abs(grey.blue - grey.red), std::abs(base.blue - base.red));
    }
}
