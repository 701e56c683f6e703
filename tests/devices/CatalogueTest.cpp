/*
 * Follows a device from its model text to an entry in the catalogue. The text yields vendor and
 * product numbers, the accepted table decides whether the device is wanted and gives its family
 * flag, and its formats become a resolution list with a default. The catalogue tests then join
 * these steps over a device list that can change between scans. A catalogue has to be initialized
 * before changes are reported, because each later scan is compared with the entries it already
 * holds.
 */
#include "core/FourCC.h"
#include "devices/MicroscopeInfo.h"

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

// The last two values are the same for every format, so only type and size can explain a
// difference between cases.
DeviceFormat fmt(uint32_t type, int w, int h) { return DeviceFormat{type, w, h, 1, 30}; }

// Describes a USB device with video, which the catalogue accepts if its IDs are on the list. Tests
// for a refusal change one property of the result afterwards.
CaptureDeviceDescription usbDevice(std::string id, std::string model, std::vector<DeviceFormat> formats)
{
    return CaptureDeviceDescription{std::move(id), std::move(model), "Scope", kTransportTypeUSB, true,
                                    std::move(formats)};
}

// The device list as the platform reports it; tests change it between scans like plugging does.
struct ListedDevices : CaptureDeviceProvider {
    // The catalogue is built on this object and asks it again at each scan, so assigning a new
    // list here is enough to simulate plugging and unplugging.
    std::vector<CaptureDeviceDescription> listed;
    std::vector<CaptureDeviceDescription> devices() override { return listed; }
    std::unique_ptr<CaptureDevice> openDevice(const std::string &, std::string *) override { return nullptr; }
};

// Turns the shared pointers into plain tuples, so lists compare by content instead of by address.
std::vector<std::tuple<uint32_t, int, int, int>> sizes(const std::vector<ResolutionPtr> &list)
{
    std::vector<std::tuple<uint32_t, int, int, int>> out;
    for (const auto &r : list)
        out.emplace_back(r->type, r->width, r->height, r->interpolated);
    return out;
}

} // namespace

// Numbers are read up to the first character that doesn't belong: "-7x" gives -7, and "abc" gives
// 0 instead of a failure. The valid text is 40 characters long, so 59 more reach the limit of 99
// and 60 more exceed it.
TEST(ParseModelID, Table)
{
    struct Case {
        std::string text;
        std::optional<std::pair<int32_t, int32_t>> ids;
    } cases[] = {
        {"UVC Camera VendorID_1507 ProductID_61738", std::pair{1507, 61738}},
        {"UVC Camera VendorID_1374 ProductID_41371", std::pair{1374, 41371}},
        {"UVC Camera VendorID_ 12 ProductID_-7x", std::nullopt}, // first space ends the vendor part early
        {"UVC Camera VendorID_12 ProductID_-7x", std::pair{12, -7}},
        {"UVC Camera VendorID_abc ProductID_", std::pair{0, 0}},
        {"USB Camera VendorID_1507 ProductID_61738", std::nullopt},
        {"UVC Camera VendorID_1507", std::nullopt},
        {"UVC Camera VendorID_1507 Product_61738", std::nullopt},
        {"UVC Camera VendorID_1507 ProductID_61738" + std::string(59, ' '), std::pair{1507, 61738}}, // 99 characters fit
        {"UVC Camera VendorID_1507 ProductID_61738" + std::string(60, 'x'), std::nullopt}, // 100 do not
        {"UVC Camera VendorID_1507 ProductID_6173\xC3\xA9", std::nullopt},                  // not ASCII
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseModelID(c.text), c.ids) << c.text;
}

// No value means the device isn't accepted, while 0 is an accepted device of the ordinary family,
// so callers must not treat the two alike. For vendor 1374 the checks sit on both edges, 41312 and
// 41371, and just outside them.
TEST(AcceptedTable, FamilyFlag)
{
    EXPECT_EQ(acceptedStrange(1374, 41371), 1);
    EXPECT_EQ(acceptedStrange(1374, 41312), 1);
    EXPECT_EQ(acceptedStrange(1374, 41372), std::nullopt);
    EXPECT_EQ(acceptedStrange(1374, 41311), std::nullopt);
    EXPECT_EQ(acceptedStrange(1507, 61738), 0);
    EXPECT_EQ(acceptedStrange(7119, 2825), 0);
    EXPECT_EQ(acceptedStrange(1507, 61740), std::nullopt);
}

// One pixel format is chosen first, and only its sizes are kept, so the 1280x720 YUYV entry in the
// last case doesn't stop the interpolated sizes from being added. The default is the middle entry,
// the lower one for an even count: index 1 of three, index 0 of two. In the equal-area case,
// 1280x960 and 1600x768 both have 1228800 pixels, so the sort must be stable.
TEST(ResolutionList, Table)
{
    const uint32_t M = kPixelFormatMJPEG, N = kPixelFormatNV12, Y = kPixelFormatYUYV, H264 = fourCC('H', '2', '6', '4');
    using Sizes = std::vector<std::tuple<uint32_t, int, int, int>>;
    struct Case {
        const char *what;
        std::vector<DeviceFormat> formats;
        Sizes expected;
        int defaultIndex; // -1: no default
    } cases[] = {
        {"lone 640x480 gets two interpolated sizes", {fmt(Y, 640, 480)},
         {{Y, 640, 480, 0}, {Y, 1280, 960, 1}, {Y, 1920, 1080, 1}}, 1},
        {"MJPEG chosen over YUYV, ascending",
         {fmt(Y, 640, 480), fmt(Y, 1280, 720), fmt(M, 1920, 1080), fmt(M, 640, 480), fmt(M, 1280, 720)},
         {{M, 640, 480, 0}, {M, 1280, 720, 0}, {M, 1920, 1080, 0}}, 1},
        {"NV12 over YUYV", {fmt(Y, 800, 600), fmt(N, 1280, 720), fmt(N, 640, 480)},
         {{N, 640, 480, 0}, {N, 1280, 720, 0}}, 0},
        {"duplicates and small sizes dropped",
         {fmt(M, 320, 240), fmt(M, 1280, 720), fmt(M, 1280, 720), fmt(M, 640, 400), fmt(M, 1600, 1200)},
         {{M, 1280, 720, 0}, {M, 1600, 1200, 0}}, 0},
        {"all too small", {fmt(M, 320, 240)}, {}, -1},
        {"two unknown formats leave nothing", {fmt(H264, 1280, 720), fmt(fourCC('G', 'R', 'E', 'Y'), 640, 480)}, {},
         -1},
        {"one unknown format is kept", {fmt(H264, 1280, 720), fmt(H264, 1920, 1080)},
         {{H264, 1280, 720, 0}, {H264, 1920, 1080, 0}}, 0},
        {"equal areas keep device order", {fmt(M, 1280, 960), fmt(M, 1600, 768), fmt(M, 1920, 1080)},
         {{M, 1280, 960, 0}, {M, 1600, 768, 0}, {M, 1920, 1080, 0}}, 1},
        {"largest is 640x480 after sorting: interpolated added",
         {fmt(M, 640, 480), fmt(Y, 1280, 720)}, {{M, 640, 480, 0}, {M, 1280, 960, 1}, {M, 1920, 1080, 1}}, 1},
    };
    for (const Case &c : cases) {
        std::vector<ResolutionPtr> list;
        buildResolutionList(c.formats, list);
        EXPECT_EQ(sizes(list), c.expected) << c.what;
        ResolutionPtr def = middleResolution(list);
        // The index is tested first because -1 can't be used on the list, which is empty in those
        // cases. Otherwise the pointers are compared: the default must be the list's own entry,
        // not an equal copy.
        if (c.defaultIndex < 0)
            EXPECT_EQ(def, nullptr) << c.what;
        else
            EXPECT_EQ(def, list[size_t(c.defaultIndex)]) << c.what;
    }
}

TEST(Catalogue, AcceptsOnlyUsbVideoDevicesOnTheList)
{
    ListedDevices devices;
    devices.listed = {
        usbDevice("0x011000000000000a", "UVC Camera VendorID_1507 ProductID_61738", {fmt(kPixelFormatMJPEG, 640, 480)}),
        usbDevice("0x012000000000000b", "UVC Camera VendorID_1507 ProductID_61740", {}),
        usbDevice("0x013000000000000c", "UVC Camera VendorID_1374 ProductID_41320", {}),
    };
    // Its IDs are those of the accepted first device, so only the transport type can be the reason
    // for leaving it out.
    CaptureDeviceDescription builtIn = usbDevice("builtin", "UVC Camera VendorID_1507 ProductID_61738", {});
    builtIn.transportType = 0;
    CaptureDeviceDescription audioOnly = usbDevice("audio", "UVC Camera VendorID_1507 ProductID_61739", {});
    audioOnly.hasVideo = false;
    devices.listed.push_back(builtIn);
    devices.listed.push_back(audioOnly);

    MicroscopeCatalogue catalogue(devices);
    catalogue.initializeMicroscopes();
    ASSERT_EQ(catalogue.microscopes().size(), 2u);
    EXPECT_EQ(catalogue.microscopes()[0]->uniqueID, "0x011000000000000a");
    EXPECT_EQ(catalogue.microscopes()[0]->strange, 0);
    // The device offers only 640x480. Two interpolated sizes are added, and the middle of the
    // three is 1280x960.
    EXPECT_EQ(catalogue.microscopes()[0]->defResolution->width, 1280);
    EXPECT_EQ(catalogue.microscopes()[1]->strange, 1);
    // A device without formats is still catalogued, so code that uses the default resolution must
    // expect null.
    EXPECT_EQ(catalogue.microscopes()[1]->defResolution, nullptr);
}

// Walks one catalogue through a series of scans, each building on the entries left by the one
// before, so the order of the steps matters.
TEST(Catalogue, HotPlugDiffs)
{
    ListedDevices devices;
    const auto a = usbDevice("A", "UVC Camera VendorID_1507 ProductID_61738", {fmt(kPixelFormatMJPEG, 1280, 720)});
    const auto b = usbDevice("B", "UVC Camera VendorID_4644 ProductID_10789", {fmt(kPixelFormatMJPEG, 640, 480)});
    const auto c = usbDevice("C", "UVC Camera VendorID_6975 ProductID_8194", {fmt(kPixelFormatYUYV, 640, 480)});
    const auto other = usbDevice("X", "UVC Camera VendorID_1 ProductID_2", {});

    MicroscopeCatalogue catalogue(devices);
    catalogue.initializeMicroscopes();
    EXPECT_TRUE(catalogue.microscopes().empty());

    devices.listed = {a};
    MicroscopePtr added = catalogue.onMicroscopeConnected();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->uniqueID, "A");
    // Marks this entry. If a later scan rebuilt it instead of keeping it, the choice made here
    // would be lost.
    added->currResolution = added->resolutions[0];

    devices.listed = {a, other};
    EXPECT_EQ(catalogue.onMicroscopeConnected(), nullptr) << "a device not on the list is not catalogued";
    EXPECT_EQ(catalogue.microscopes().size(), 1u);
    EXPECT_EQ(catalogue.microscopes()[0], added) << "existing entries are left exactly as they are";
    EXPECT_NE(catalogue.microscopes()[0]->currResolution, nullptr);

    // B is listed before A, but A keeps its place because it was known already. New devices are
    // appended in listed order, giving A, B, C.
    devices.listed = {b, a, c};
    added = catalogue.onMicroscopeConnected();
    ASSERT_EQ(catalogue.microscopes().size(), 3u);
    EXPECT_EQ(added->uniqueID, "C") << "the last one appended is returned";
    EXPECT_EQ(catalogue.microscopes()[1]->uniqueID, "B");

    // B and C vanish in the same scan. Both entries are removed, but only one is returned, so a
    // caller can't learn of every loss from the return value.
    devices.listed = {a};
    MicroscopePtr removed = catalogue.onMicroscopeDisconnected();
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->uniqueID, "B") << "the removed entry nearest the start";
    ASSERT_EQ(catalogue.microscopes().size(), 1u);

    // The list hasn't changed since the last scan, so the result is null and A stays.
    EXPECT_EQ(catalogue.onMicroscopeDisconnected(), nullptr) << "nothing catalogued went away";
    devices.listed = {};
    EXPECT_EQ(catalogue.onMicroscopeDisconnected()->uniqueID, "A");
    EXPECT_TRUE(catalogue.microscopes().empty());
}
