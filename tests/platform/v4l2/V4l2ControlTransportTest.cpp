// UVC control requests through the V4L2 control API, against a scripted driver behind the
// ioctl seam: which control each selector reaches, value translation, answer widths, controls
// the driver lacks or rejects, and a camera that does not answer.

#include "FakeV4l2Io.h"
#include "LogCapture.h"

#include "camera/UVCController.h"
#include "platform/v4l2/V4l2ControlTransport.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

constexpr const char *kNode = "/dev/video4";
// Unit numbers handed to the transport when it is opened. Requests carry one of them, and a unit
// that was not given, such as 2, must be refused.
constexpr uint8_t kCT = 1, kPU = 3;

// Each initialiser lists type, minimum, maximum, step, default, flags, current value, skipped menu
// items and set error. Gain is left out on purpose of the tests that expect an unsupported
// control.
std::shared_ptr<FakeV4l2Io> driver()
{
    auto io = std::make_shared<FakeV4l2Io>();
    FakeNode &n = io->addNode(kNode);
    // The current value -10 differs from the default 0, so a mix-up of the two would show; being
    // negative, it also tests sign handling.
    n.controls[V4L2_CID_BRIGHTNESS] = {V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0, -10, {}, 0};
    n.controls[V4L2_CID_CONTRAST] = {V4L2_CTRL_TYPE_INTEGER, 0, 95, 1, 32, V4L2_CTRL_FLAG_READ_ONLY, 40, {}, 0};
    n.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1, 0, 1, {}, 0};
    n.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600,
                                                      V4L2_CTRL_FLAG_INACTIVE, 4600, {}, 0};
    n.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, 1, {}, 0};
    // uvcvideo's auto-exposure menu: manual and aperture priority only.
    n.controls[V4L2_CID_EXPOSURE_AUTO] = {V4L2_CTRL_TYPE_MENU, 0, 3, 1, 3, 0, 3, {0, 2}, 0};
    n.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 156, 0, 156, {}, 0};
    return io;
}

std::unique_ptr<V4l2ControlTransport> open(const std::shared_ptr<FakeV4l2Io> &io,
                                           std::chrono::milliseconds timeout = V4l2ControlTransport::kRequestTimeout)
{
    return V4l2ControlTransport::open(io, kNode, {kCT, kPU, 0}, timeout);
}

struct Answer {
    int length;
    std::vector<uint8_t> bytes;
};

// Sends one request with a buffer of the given length and cuts the result to the length returned.
// A failure, -1, gives empty bytes, so an answer shorter than the buffer can be told from a full
// one.
Answer get(UVCControlTransport &t, uint8_t request, uint8_t unit, uint8_t selector, size_t length)
{
    std::vector<uint8_t> data(length, 0);
    const int n = t.controlRequest({request, unit, selector, 0}, data);
    data.resize(size_t(std::max(n, 0)));
    return {n, data};
}

} // namespace

TEST(V4l2ControlTransport, AnswersGetRequestsInTheUvcForm)
{
    auto io = driver();
    auto t = open(io);
    ASSERT_NE(t, nullptr);
    struct Case {
        const char *what;
        uint8_t request, unit, selector;
        size_t length;
        int expectedLength;
        std::vector<uint8_t> expected;
    };
    // Multi-byte answers are little-endian: -10 is 0xFFF6, sent as F6 FF, and 6500 is 0x1964, sent
    // as 64 19. In GetInfo, bit 0 means readable, bit 1 writable and bit 2 disabled by an
    // automatic mode, hence 0x07 for white balance. Exposure modes are single bits: driver menu 1
    // is 0x01 and menu 3 is 0x08. GetRes combines the modes on offer, 0x01 + 0x08 = 0x09, because
    // menu items 0 and 2 are skipped.
    const Case cases[] = {
        {"brightness is signed, two bytes", uvcrequest::GetCur, kPU, 0x02, 2, 2, {0xF6, 0xFF}},
        {"brightness minimum", uvcrequest::GetMin, kPU, 0x02, 2, 2, {0xC0, 0xFF}},
        {"readable and writable", uvcrequest::GetInfo, kPU, 0x02, 1, 1, {0x03}},
        {"read-only", uvcrequest::GetInfo, kPU, 0x03, 1, 1, {0x01}},
        {"inactive while automatic", uvcrequest::GetInfo, kPU, 0x0A, 1, 1, {0x07}},
        {"power line answers its 1-byte field", uvcrequest::GetCur, kPU, 0x05, 2, 1, {0x01}},
        {"white balance answers its 2-byte field", uvcrequest::GetMax, kPU, 0x0A, 4, 2, {0x64, 0x19}},
        {"driver menu 3 is aperture priority", uvcrequest::GetCur, kCT, 0x02, 1, 1, {0x08}},
        {"default mode translated too", uvcrequest::GetDef, kCT, 0x02, 1, 1, {0x08}},
        {"modes offered", uvcrequest::GetRes, kCT, 0x02, 1, 1, {0x09}},
        {"auto-exposure mode has no range", uvcrequest::GetMin, kCT, 0x02, 1, -1, {}},
        {"exposure in 100 us, four bytes", uvcrequest::GetDef, kCT, 0x04, 4, 4, {156, 0, 0, 0}},
        {"gain not exposed by the driver", uvcrequest::GetInfo, kPU, 0x04, 1, -1, {}},
        {"scanning mode has no V4L2 control", uvcrequest::GetInfo, kCT, 0x01, 1, -1, {}},
        {"unit 2 is not this camera's processing unit", uvcrequest::GetInfo, 2, 0x02, 1, -1, {}},
        {"a buffer shorter than the field", uvcrequest::GetCur, kPU, 0x02, 1, -1, {}},
    };
    for (const Case &c : cases) {
        const Answer a = get(*t, c.request, c.unit, c.selector, c.length);
        EXPECT_EQ(a.length, c.expectedLength) << c.what;
        // For a refused request only the length of -1 matters.
        if (c.expectedLength > 0) {
            EXPECT_EQ(a.bytes, c.expected) << c.what;
        }
    }
}

TEST(V4l2ControlTransport, SetsTranslatedValuesAndReportsRejections)
{
    auto io = driver();
    io->withNode(kNode, [](FakeNode &n) { n.controls[V4L2_CID_AUTO_WHITE_BALANCE].setError = -EIO; });
    auto t = open(io);
    // Returns the number of bytes accepted, or -1 when the request is refused.
    auto set = [&](uint8_t unit, uint8_t selector, std::vector<uint8_t> bytes) {
        return t->controlRequest({uvcrequest::SetCur, unit, selector, 0}, bytes);
    };
    EXPECT_EQ(set(kPU, 0x02, {0xFB, 0xFF}), 2); // brightness -5
    EXPECT_EQ(set(kCT, 0x02, {0x01}), 1);       // manual -> driver menu 1
    // UVC modes are single bits, and 0x03 has two of them set.
    EXPECT_EQ(set(kCT, 0x02, {0x03}), -1);      // not a mode
    EXPECT_EQ(set(kPU, 0x02, {0x00, 0x01}), -1); // 256: out of the driver's range
    EXPECT_EQ(set(kPU, 0x0B, {0x00}), -1);      // the driver rejects it
    EXPECT_EQ(set(kPU, 0x03, {0x10, 0x00}), -1); // read-only
    EXPECT_EQ(set(kPU, 0x02, {0x05}), -1);      // wrong length for the field
    const auto writes = io->node(kNode).controlWrites;
    // The fake records only writes it accepted, so this shows both that the values were translated
    // and that none of the five refused requests changed the driver.
    const std::vector<std::pair<uint32_t, int64_t>> expected = {{V4L2_CID_BRIGHTNESS, -5},
                                                                {V4L2_CID_EXPOSURE_AUTO, 1}};
    EXPECT_EQ(writes, expected);
}

TEST(V4l2ControlTransport, TheControllerReadsAndWritesThroughIt)
{
    auto io = driver();
    auto controller = UVCController::initWithTransport(0x01200000, open(io), kCT, kPU);
    EXPECT_EQ(controller->bright(), -10);
    // The driver does report a contrast value, 40, but a control that cannot be written counts as
    // unsupported.
    EXPECT_FALSE(controller->contrastSupported()); // read-only
    EXPECT_FALSE(controller->gainSupported());
    EXPECT_EQ(controller->param(UVCParamID::powerLine).actualSize, 1);
    EXPECT_EQ(controller->param(UVCParamID::whiteBalance).actualSize, 2);
    // The controller sees the UVC mode bit 8, not the driver's menu index 3.
    EXPECT_EQ(controller->autoExposureMode(), 8);
    EXPECT_EQ(controller->maxWhiteBalance(), 6500);
    EXPECT_TRUE(controller->setPowerLine(0));
    EXPECT_TRUE(controller->setAutoExposureMode(1));
    EXPECT_TRUE(controller->setWhiteBalance(3000));
    // These checks read the driver's own values, so a setter that only updated the controller's
    // copy would fail.
    EXPECT_EQ(io->node(kNode).controls[V4L2_CID_POWER_LINE_FREQUENCY].value, 0);
    EXPECT_EQ(io->node(kNode).controls[V4L2_CID_EXPOSURE_AUTO].value, 1);
    EXPECT_EQ(io->node(kNode).controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE].value, 3000);
}

TEST(V4l2ControlTransport, GivesUpOnACameraThatDoesNotAnswer)
{
    auto io = driver();
    // The driver needs 400 ms per control request and the transport is opened with a limit of 50
    // ms, so the first request must time out.
    io->withNode(kNode, [](FakeNode &n) { n.controlDelay = std::chrono::milliseconds(400); });
    LogCapture logs;
    auto t = open(io, std::chrono::milliseconds(50));
    ASSERT_NE(t, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(*t, uvcrequest::GetCur, kPU, 0x02, 2).length, -1);
    EXPECT_EQ(get(*t, uvcrequest::GetInfo, kPU, 0x02, 1).length, -1); // fails at once now
    // The bound lies below the driver's 400 ms delay, so passing it means that neither request
    // waited for the real answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(logs.count("did not answer within 50 ms"), 1);
    t.reset(); // does not wait for the stuck call
}

TEST(V4l2ControlTransport, ANodeThatCannotBeOpenedGivesNoTransport)
{
    auto io = driver();
    // Set before the open call, which must then return null and log the failure once.
    io->withNode(kNode, [](FakeNode &n) { n.openError = -EACCES; });
    LogCapture logs;
    EXPECT_EQ(open(io), nullptr);
    EXPECT_EQ(logs.count("Camera control: cannot open /dev/video4"), 1);
}
