// The UVC controller over a scripted camera at the transport seam: request coding, value
// decoding, clamping, write lengths and the order of requests.

#include "FakeUVCTransport.h"

#include "camera/UVCController.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

constexpr uint8_t kCT = 1; // camera terminal
constexpr uint8_t kPU = 5; // processing unit, deliberately not the default 2

std::vector<uint8_t> le16(int v)
{
    return {uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF)};
}

// A camera with brightness, power line (1-byte answers), auto exposure, exposure time and auto
// white balance.
std::unique_ptr<FakeUVCTransport> typicalCamera()
{
    auto t = std::make_unique<FakeUVCTransport>(0);
    t->addControl(kPU, 0x02, le16(0), le16(-64), le16(64), le16(0));              // brightness
    t->addControl(kPU, 0x05, {1}, {0}, {2}, {1});                                // power line, 1 byte
    t->addControl(kCT, 0x02, {8}, {}, {}, {8});                                  // auto-exposure mode
    t->addControl(kCT, 0x04, {166, 0, 0, 0}, {3, 0, 0, 0}, {0xFF, 7, 0, 0}, {166, 0, 0, 0}); // exposure
    t->addControl(kPU, 0x0B, {1}, {}, {}, {1});                                  // auto white balance
    return t;
}

struct Camera {
    std::shared_ptr<std::vector<SentRequest>> log;
    std::unique_ptr<UVCController> controller;

    std::vector<SentRequest> sets() const
    {
        std::vector<SentRequest> out;
        for (const SentRequest &s : *log)
            if (s.isSet())
                out.push_back(s);
        return out;
    }
};

Camera open(std::unique_ptr<FakeUVCTransport> transport)
{
    Camera c{transport->log, nullptr};
    c.controller = UVCController::initWithTransport(0x01200000, std::move(transport), kCT, kPU);
    c.log->clear();
    return c;
}

} // namespace

TEST(UVCController, DecodesAnswersWithTheSignAndMaskRules)
{
    struct Case {
        const char *what;
        uint8_t info;
        std::vector<uint8_t> cur;
        bool supported;
        int64_t value;
    };
    const Case cases[] = {
        {"signed two bytes F6 FF", 0x03, {0xF6, 0xFF}, true, -10},
        {"positive", 0x03, {0x10, 0x00}, true, 16},
        {"GET and SET plus auto-update bits", 0x0F, {0x05, 0x00}, true, 5},
        {"GET only", 0x01, {0xF6, 0xFF}, false, 0},
        {"SET only", 0x02, {0xF6, 0xFF}, false, 0},
    };
    for (const Case &c : cases) {
        auto t = std::make_unique<FakeUVCTransport>();
        t->addControl(kPU, 0x02, c.cur, le16(-64), le16(64), le16(0), c.info);
        Camera cam = open(std::move(t));
        EXPECT_EQ(cam.controller->brightSupported(), c.supported) << c.what;
        EXPECT_EQ(cam.controller->bright(), c.value) << c.what;
        if (!c.supported) {
            const UVCParam &p = cam.controller->param(UVCParamID::bright);
            EXPECT_EQ(p.actualSize, -1) << c.what;
            EXPECT_EQ(p.def, -1) << c.what;
            EXPECT_EQ(cam.controller->minBright(), 0) << c.what;
        }
    }

    // An unsigned control keeps the top bit as magnitude; the unguarded exposure range of an
    // unsupported control reads -1.
    auto t = std::make_unique<FakeUVCTransport>();
    t->addControl(kPU, 0x03, {0xFF, 0xFF}, {0, 0}, {0xFF, 0xFF}, {0x20, 0});
    Camera cam = open(std::move(t));
    EXPECT_EQ(cam.controller->contrast(), 65535);
    EXPECT_EQ(cam.controller->minExposureTime(), -1);
    EXPECT_EQ(cam.controller->maxWhiteBalance(), -1);
    EXPECT_EQ(cam.controller->minGain(), 0);
}

TEST(UVCController, AsksEachControlInOrderAtItsUnit)
{
    auto t = typicalCamera();
    auto log = t->log;
    auto controller = UVCController::initWithTransport(0x01200000, std::move(t), kCT, kPU);

    std::vector<std::pair<uint8_t, size_t>> brightness;
    std::vector<uint8_t> exposureUnits;
    size_t panTiltRequests = 0;
    for (const SentRequest &s : *log) {
        if (s.request.selector == 0x02 && s.request.unitID == kPU)
            brightness.emplace_back(s.request.request, s.length);
        if (s.request.selector == 0x04 && s.request.unitID == kCT)
            exposureUnits.push_back(s.request.unitID);
        if (s.request.selector == 0x0D && s.request.unitID == kCT)
            ++panTiltRequests;
    }
    const std::vector<std::pair<uint8_t, size_t>> expected = {
        {uvcrequest::GetInfo, 1}, {uvcrequest::GetCur, 2}, {uvcrequest::GetMin, 2},
        {uvcrequest::GetMax, 2},  {uvcrequest::GetDef, 2},
    };
    EXPECT_EQ(brightness, expected);
    EXPECT_EQ(exposureUnits.size(), 5u); // exposure time goes to the camera terminal
    EXPECT_EQ(panTiltRequests, 1u);      // 8 bytes: only GET_INFO, then unsupported
    for (const SentRequest &s : *log) {
        EXPECT_NE(s.request.request, uvcrequest::GetRes);
        EXPECT_EQ(s.request.interfaceNumber, 0);
    }
    // Controls are read in field order: the first request is scanning mode's GET_INFO.
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->front().request.selector, 0x01);
    EXPECT_EQ(log->front().request.unitID, kCT);
}

TEST(UVCController, WritesClampedValuesWithTheAnsweredLength)
{
    Camera cam = open(typicalCamera());
    UVCController &c = *cam.controller;

    EXPECT_TRUE(c.setBright(500)); // above max: max is stored and sent
    EXPECT_EQ(c.bright(), 64);
    EXPECT_TRUE(c.setBright(-5));
    EXPECT_TRUE(c.setPowerLine(2)); // answered with 1 byte: written with 1 byte
    EXPECT_TRUE(c.setAutoExposureMode(3)); // invalid: re-sends the stored mode
    EXPECT_TRUE(c.setAutoExposureMode(8));
    EXPECT_TRUE(c.setAutoWhiteBalance(true));
    EXPECT_FALSE(c.setGain(10)); // unsupported: nothing sent, but the clamped value is kept
    EXPECT_EQ(c.param(UVCParamID::gain).val, -1);

    const auto sets = cam.sets();
    ASSERT_EQ(sets.size(), 6u);
    EXPECT_EQ(sets[0].bytes, (std::vector<uint8_t>{64, 0}));
    EXPECT_EQ(sets[1].bytes, (std::vector<uint8_t>{0xFB, 0xFF}));
    EXPECT_EQ(sets[2].bytes, (std::vector<uint8_t>{2}));
    EXPECT_EQ(sets[3].bytes, (std::vector<uint8_t>{8}));
    EXPECT_EQ(sets[3].request.unitID, kCT);
    EXPECT_EQ(sets[4].bytes, (std::vector<uint8_t>{8}));
    EXPECT_EQ(sets[5].bytes, (std::vector<uint8_t>{1}));
    EXPECT_EQ(sets[5].request.unitID, kPU);
    EXPECT_EQ(sets[5].request.selector, 0x0B);
}

TEST(UVCController, ClampLetsMaxWinAndFailedWritesKeepTheValue)
{
    auto t = std::make_unique<FakeUVCTransport>();
    t->addControl(kPU, 0x04, le16(5), le16(10), le16(4), le16(5)); // gain with min > max
    t->setFails = true;
    Camera cam = open(std::move(t));
    EXPECT_FALSE(cam.controller->setGain(0));
    EXPECT_EQ(cam.controller->gain(), 4);
}

TEST(UVCController, ResetWritesEverySupportedControlInFieldOrder)
{
    Camera cam = open(typicalCamera());
    cam.controller->setBright(30);
    cam.log->clear();
    cam.controller->resetParamsToDefaults();
    const auto sets = cam.sets();
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> got;
    for (const SentRequest &s : sets)
        got.emplace_back(s.request.selector, s.bytes);
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected = {
        {0x02, {8}},            // auto-exposure mode
        {0x04, {166, 0, 0, 0}}, // exposure time
        {0x02, {0, 0}},         // brightness
        {0x05, {1}},            // power line
        {0x0B, {1}},            // auto white balance
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(cam.controller->bright(), 0);
}

TEST(UVCController, FlagsAndScanningModeFollowTheirStoredValues)
{
    auto t = typicalCamera();
    t->addControl(kCT, 0x01, {1}); // scanning mode: progressive
    Camera cam = open(std::move(t));
    UVCController &c = *cam.controller;
    EXPECT_TRUE(c.interlacedSupported());
    EXPECT_FALSE(c.interlaced());
    c.setInterlaced(true);
    EXPECT_TRUE(c.interlaced());
    EXPECT_EQ(cam.sets().back().bytes, (std::vector<uint8_t>{0}));
    EXPECT_TRUE(c.autoWhiteBalance());
    c.setAutoWhiteBalance(false);
    EXPECT_FALSE(c.autoWhiteBalance());
    EXPECT_EQ(c.autoExposureMode(), 8);
    // Without a transport nothing is supported and nothing is sent.
    auto none = UVCController::initWithTransport(0x01200000, nullptr);
    EXPECT_FALSE(none->brightSupported());
    EXPECT_FALSE(none->setBright(1));
    EXPECT_EQ(none->autoExposureMode(), 0);
}
