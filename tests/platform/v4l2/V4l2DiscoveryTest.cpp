#include "FakeV4l2Io.h"
#include "LogCapture.h"

#include "core/FourCC.h"
#include "core/UsbIdentity.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/V4l2Discovery.h"
#include "platform/v4l2/V4l2Formats.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using namespace lumavue;
using namespace lumavue::test;

namespace {

// A sysfs tree in a temporary folder, laid out as the kernel does: class/video4linux/videoN
// links to the node directory under the device, whose "device" link names the interface.
class FakeSysfs {
public:
    FakeSysfs()
    {
        // The process ID keeps test processes running side by side apart, and the serial number
        // separates several trees made by one process.
        m_root = fs::temp_directory_path() / ("lumavue-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++));
        // videoNode() puts its links here, and creating a symlink does not create missing parent
        // folders.
        fs::create_directories(m_root / "class" / "video4linux");
    }
    ~FakeSysfs()
    {
        // The error_code overload is used because an exception leaving a destructor would end the
        // test program. remove_all deletes symlinks without following them, so the "device" links
        // that point back up the tree do no harm.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::string root() const { return m_root.string(); }

    // A USB device directory (path below devices/) with the given attribute files.
    void usbDevice(const std::string &path, const std::map<std::string, std::string> &attributes)
    {
        const fs::path dir = m_root / "devices" / path;
        // Missing parents are created as well, but without attribute files. A hub therefore has an
        // identity only if it gets its own usbDevice() call.
        fs::create_directories(dir);
        // Each value ends in a newline, as in real sysfs, so the reader has to strip it before
        // values such as a devpath of "2.3" compare equal.
        for (const auto &[name, value] : attributes)
            std::ofstream(dir / name) << value << "\n";
    }

    // A video node under an interface (or platform device) directory below devices/.
    void videoNode(const std::string &name, const std::string &parent)
    {
        const fs::path parentDir = m_root / "devices" / parent;
        const fs::path nodeDir = parentDir / "video4linux" / name;
        fs::create_directories(nodeDir);
        std::ofstream(nodeDir / "name") << "sysfs " << name << "\n";
        // A relative link target is resolved from the folder that holds the link. From
        // <parent>/video4linux/videoN the target is "../..", which is the interface directory
        // itself.
        fs::create_directory_symlink(fs::relative(parentDir, nodeDir), nodeDir / "device");
        // This target is relative to class/video4linux, so it climbs two levels and comes down
        // again through devices/. The node directory has to exist already for the link to lead
        // anywhere.
        fs::create_directory_symlink(fs::relative(nodeDir, m_root / "class" / "video4linux"),
                                     m_root / "class" / "video4linux" / name);
    }

private:
    fs::path m_root;
    static inline int s_serial = 0;
};

// One discrete size at one frame rate, enough for a node to be listed as a capture device with
// exactly one format.
FakeFormat mjpegFormat()
{
    FakeFormat f;
    f.v4l2Code = V4L2_PIX_FMT_MJPEG;
    f.sizes = {{V4L2_FRMSIZE_TYPE_DISCRETE, 640, 480, {}}};
    f.intervals = {{1, 30}};
    return f;
}

// Path of the root hub of bus 1 below devices/, the prefix for the USB devices that the tests
// place on that bus.
const char *kUsbHub = "pci0000:00/0000:00:14.0/usb1";

} // namespace

// Each pair is checked in both directions, so a code translated on the way in comes back unchanged
// on the way out. RGB24 and H264 are spelled out letter by letter.
TEST(V4l2Formats, PixelFormatCodesMapAtTheBoundaryOnly)
{
    struct Case {
        uint32_t v4l2;
        uint32_t system;
    } cases[] = {
        {V4L2_PIX_FMT_MJPEG, kPixelFormatMJPEG},
        {V4L2_PIX_FMT_NV12, kPixelFormatNV12},
        {V4L2_PIX_FMT_YUYV, kPixelFormatYUYV},
        {V4L2_PIX_FMT_RGB24, fourCC('R', 'G', 'B', '3')},
        {V4L2_PIX_FMT_H264, fourCC('H', '2', '6', '4')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(fourCCToString(c.system));
        EXPECT_EQ(systemPixelFormat(c.v4l2), c.system);
        EXPECT_EQ(v4l2PixelFormat(c.system), c.v4l2);
    }
}

TEST(V4l2Formats, EnumeratesDiscreteStepwiseContinuousAndUnknownFormats)
{
    FakeV4l2Io io;
    FakeNode &n = io.addNode("/dev/video0");
    FakeFormat mjpeg;
    mjpeg.v4l2Code = V4L2_PIX_FMT_MJPEG;
    mjpeg.sizes = {{V4L2_FRMSIZE_TYPE_DISCRETE, 1920, 1080, {}}, {V4L2_FRMSIZE_TYPE_DISCRETE, 640, 480, {}}};
    mjpeg.intervals = {{1, 15}, {1, 30}, {1, 5}}; // not sorted: the fastest must still win
    FakeFormat yuyv;
    yuyv.v4l2Code = V4L2_PIX_FMT_YUYV;
    // The six numbers are minimum, maximum and step of the width, then the same for the height.
    // 1024x768 fits because (1024-320)/16 = 44 and (768-240)/16 = 33 are whole, while (600-240)/16
    // = 22.5 rules out 800x600.
    yuyv.sizes = {{V4L2_FRMSIZE_TYPE_STEPWISE, 0, 0, {320, 1280, 16, 240, 960, 16}}};
    yuyv.intervals = {{1, 25}, {1, 5}};
    // The two intervals are now the ends of a range instead of a list, and the shortest one, 1/25
    // s, is the expected result.
    yuyv.stepwiseIntervals = true;
    FakeFormat nv12;
    nv12.v4l2Code = V4L2_PIX_FMT_NV12;
    // No intervals are given, so the sizes must still be listed, with a frame interval of 0/0.
    nv12.sizes = {{V4L2_FRMSIZE_TYPE_CONTINUOUS, 0, 0, {640, 1920, 1, 480, 1080, 1}}};
    FakeFormat rgb;
    rgb.v4l2Code = V4L2_PIX_FMT_RGB24;
    rgb.sizes = {{V4L2_FRMSIZE_TYPE_DISCRETE, 640, 480, {}}};
    rgb.intervals = {{1, 10}};
    n.formats = {mjpeg, yuyv, nv12, rgb};

    // enumerateFormats() works on a descriptor that the caller opened, and the caller closes it
    // afterwards.
    const int fd = io.open("/dev/video0", 0);
    const std::vector<DeviceFormat> formats = enumerateFormats(io, fd);
    io.close(fd);

    struct Expected {
        uint32_t pixelFormat;
        int w, h;
        uint32_t num, den;
    };
    // Order matters: formats stay in the order the node reports them, discrete sizes likewise, and
    // sizes picked out of a range go from small to large.
    const Expected expected[] = {
        {kPixelFormatMJPEG, 1920, 1080, 1, 30},
        {kPixelFormatMJPEG, 640, 480, 1, 30},
        // 800x600 is off the 16-line grid that starts at 240.
        {kPixelFormatYUYV, 640, 480, 1, 25},
        {kPixelFormatYUYV, 1024, 768, 1, 25},
        {kPixelFormatYUYV, 1280, 720, 1, 25},
        {kPixelFormatYUYV, 1280, 960, 1, 25},
        // Continuous up to 1920x1080; 1600x1200 is too tall. No intervals: 0/0.
        {kPixelFormatNV12, 640, 480, 0, 0},
        {kPixelFormatNV12, 800, 600, 0, 0},
        {kPixelFormatNV12, 1024, 768, 0, 0},
        {kPixelFormatNV12, 1280, 720, 0, 0},
        {kPixelFormatNV12, 1280, 960, 0, 0},
        {kPixelFormatNV12, 1920, 1080, 0, 0},
        {fourCC('R', 'G', 'B', '3'), 640, 480, 1, 10},
    };
    // This must be fatal, because the loop below indexes expected[] by the number of formats
    // returned.
    ASSERT_EQ(formats.size(), std::size(expected));
    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(describeFormat(formats[i]));
        EXPECT_EQ(formats[i].pixelFormat, expected[i].pixelFormat);
        EXPECT_EQ(formats[i].width, expected[i].w);
        EXPECT_EQ(formats[i].height, expected[i].h);
        EXPECT_EQ(formats[i].frameIntervalNumerator, expected[i].num);
        EXPECT_EQ(formats[i].frameIntervalDenominator, expected[i].den);
    }
}

TEST(V4l2Discovery, ListsCaptureNodesWithTheirUsbIdentity)
{
    FakeSysfs sys;
    // The root hub gets a complete identity on purpose, so that a search climbing too far up the
    // tree would find one and be noticed.
    sys.usbDevice(kUsbHub, {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"busnum", "1"}, {"devpath", "0"}});
    // A microscope behind a hub: capture node, metadata node, and a second capture interface.
    const std::string scope = std::string(kUsbHub) + "/1-2/1-2.3";
    sys.usbDevice(std::string(kUsbHub) + "/1-2", {{"idVendor", "05e3"}, {"idProduct", "0610"}, {"busnum", "1"}, {"devpath", "2"}});
    sys.usbDevice(scope, {{"idVendor", "05e3"}, {"idProduct", "f12a"}, {"busnum", "1"}, {"devpath", "2.3"},
                          {"product", "USB Microscope"}});
    sys.videoNode("video0", scope + "/1-2.3:1.0");
    sys.videoNode("video1", scope + "/1-2.3:1.0");
    // This node belongs to the same USB device as video0 and so has the same unique ID. The
    // microscope must be listed once, not twice.
    sys.videoNode("video12", scope + "/1-2.3:1.2");
    // Not on USB.
    sys.videoNode("video2", "platform/vivid.0");
    // A USB device whose directory lacks busnum and devpath: the walk must not climb on to the
    // root hub and borrow its identity.
    sys.usbDevice(std::string(kUsbHub) + "/1-4", {{"idVendor", "1bcf"}, {"idProduct", "0b09"}});
    sys.videoNode("video3", std::string(kUsbHub) + "/1-4/1-4:1.0");
    // A node we may not open.
    sys.usbDevice(std::string(kUsbHub) + "/1-5", {{"idVendor", "1224"}, {"idProduct", "2a25"}, {"busnum", "1"}, {"devpath", "5"}});
    sys.videoNode("video4", std::string(kUsbHub) + "/1-5/1-5:1.0");

    auto io = std::make_shared<FakeV4l2Io>();
    io->addNode("/fakedev/video0").formats = {mjpegFormat()};
    io->node("/fakedev/video0").card = "USB Microscope: Camera";
    FakeNode &meta = io->addNode("/fakedev/video1");
    // The node can stream, but only metadata and no video, so it must not show up as a camera.
    meta.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    io->addNode("/fakedev/video12").formats = {mjpegFormat()};
    io->addNode("/fakedev/video2").formats = {mjpegFormat()};
    // An empty card name forces the fallback to the "name" file in sysfs.
    io->node("/fakedev/video2").card = "";
    io->addNode("/fakedev/video3").formats = {mjpegFormat()};
    // Errors are reported as negative errno values.
    io->addNode("/fakedev/video4").openError = -EACCES;

    LogCapture log;
    V4l2DeviceProvider provider(io, sys.root(), "/fakedev");
    const std::vector<CaptureDeviceDescription> devices = provider.devices();

    // Of six nodes three remain: video0, video2 and video3. video1 carries metadata, video12
    // repeats video0's device, and video4 cannot be opened.
    ASSERT_EQ(devices.size(), 3u);
    const CaptureDeviceDescription &scopeDevice = devices[0];
    // The location has the bus number in its top byte and then one hex digit per port, so bus 1
    // with devpath 2.3 gives 0x01230000. Vendor and product follow as four hex digits each.
    EXPECT_EQ(scopeDevice.uniqueID, captureUniqueID(0x01230000, 0x05e3, 0xf12a));
    EXPECT_EQ(scopeDevice.uniqueID, "0x0123000005e3f12a");
    // The model ID has the same numbers in decimal: 0x05e3 is 1507 and 0xf12a is 61738.
    EXPECT_EQ(scopeDevice.modelID, "UVC Camera VendorID_1507 ProductID_61738");
    EXPECT_EQ(scopeDevice.transportType, kTransportTypeUSB);
    EXPECT_EQ(scopeDevice.localizedName, "USB Microscope: Camera");
    EXPECT_TRUE(scopeDevice.hasVideo);
    ASSERT_EQ(scopeDevice.formats.size(), 1u);
    EXPECT_EQ(scopeDevice.formats[0].pixelFormat, kPixelFormatMJPEG);

    const CaptureDeviceDescription &platformDevice = devices[1];
    EXPECT_EQ(platformDevice.transportType, 0u);
    EXPECT_EQ(platformDevice.modelID, "");
    // Without a USB identity the device path serves as the unique ID.
    EXPECT_EQ(platformDevice.uniqueID, "/fakedev/video2");
    EXPECT_EQ(platformDevice.localizedName, "sysfs video2") << "falls back to the sysfs name without a card name";

    const CaptureDeviceDescription &incomplete = devices[2];
    EXPECT_EQ(incomplete.transportType, 0u);
    EXPECT_EQ(incomplete.modelID, "");
    EXPECT_EQ(incomplete.uniqueID, "/fakedev/video3");
    EXPECT_EQ(log.count("lacks a readable idVendor, idProduct, busnum or devpath"), 1);
    EXPECT_EQ(log.count("Could not open /fakedev/video4"), 1);

    EXPECT_EQ(io->openFdCount(), 0) << "every node opened for the scan is closed again";

    std::string error;
    auto device = provider.openDevice("0x0123000005e3f12a", &error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device->uniqueID(), "0x0123000005e3f12a");
    EXPECT_EQ(device->formats().size(), 1u);
    // Exactly one descriptor stays open, owned by the device object, and destroying the object
    // closes it.
    EXPECT_EQ(io->openFdCount(), 1);
    device.reset();
    EXPECT_EQ(io->openFdCount(), 0);

    // Vendor and product match the microscope but the location does not, so the whole ID has to
    // agree.
    EXPECT_FALSE(provider.openDevice("0x0999000005e3f12a", &error));
    EXPECT_NE(error.find("No capture device"), std::string::npos);
}

TEST(V4l2Discovery, UsbIdentityForDevicesOnOtherBusesAndRootPorts)
{
    FakeSysfs sys;
    sys.usbDevice("pci0000:00/0000:00:1d.0/usb3/3-1",
                  {{"idVendor", "055e"}, {"idProduct", "a19b"}, {"busnum", "3"}, {"devpath", "1"}, {"product", "Scope"}});
    sys.videoNode("video5", "pci0000:00/0000:00:1d.0/usb3/3-1/3-1:1.0");
    const auto usb = findUsbDevice(sys.root(), "video5");
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->vendorID, 0x055e);
    EXPECT_EQ(usb->productID, 0xa19b);
    EXPECT_EQ(usb->busNumber, 3);
    EXPECT_EQ(usb->portPath, "1");
    EXPECT_EQ(usb->product, "Scope");
    // Bus 3 fills the top byte and port 1 the first digit after it, giving 0x03100000.
    EXPECT_EQ(locationIDFromPorts(usb->busNumber, usb->portPath), 0x03100000u);
    EXPECT_FALSE(findUsbDevice(sys.root(), "video9")) << "a node that does not exist";

    // A pipe where an attribute should be (a saved or hostile tree) is refused, not waited on.
    sys.usbDevice("pci0000:00/0000:00:1d.0/usb3/3-2", {{"idProduct", "a19b"}, {"busnum", "3"}, {"devpath", "2"}});
    const fs::path pipe = fs::path(sys.root()) / "devices/pci0000:00/0000:00:1d.0/usb3/3-2/idVendor";
    // Opening a pipe for reading normally blocks until a writer appears, so a reader that simply
    // opened the attribute would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    sys.videoNode("video6", "pci0000:00/0000:00:1d.0/usb3/3-2/3-2:1.0");
    EXPECT_FALSE(findUsbDevice(sys.root(), "video6"));
}

// Two identical microscopes that the location ID cannot tell apart (too deep, or on ports
// above 15) are both listed and both open.
TEST(V4l2Discovery, MicroscopesBeyondTheLocationLayoutAreAllListed)
{
    FakeSysfs sys;
    // Six hubs in a row put a microscope at the seventh port level, while the location ID has only
    // six port digits. Both deep microscopes therefore get 0x01111111.
    const std::string hubs = std::string(kUsbHub) + "/1-1/1-1.1/1-1.1.1/1-1.1.1.1/1-1.1.1.1.1/1-1.1.1.1.1.1";
    const struct {
        std::string dir, devpath;
    } scopes[] = {
        {hubs + "/1-1.1.1.1.1.1.1", "1.1.1.1.1.1.1"},
        {hubs + "/1-1.1.1.1.1.1.2", "1.1.1.1.1.1.2"},
        {std::string(kUsbHub) + "/1-16", "16"},
        {std::string(kUsbHub) + "/1-17", "17"},
    };
    auto io = std::make_shared<FakeV4l2Io>();
    int n = 0;
    for (const auto &s : scopes) {
        sys.usbDevice(s.dir, {{"idVendor", "05e3"}, {"idProduct", "f12a"}, {"busnum", "1"}, {"devpath", s.devpath}});
        const std::string node = "video" + std::to_string(n++);
        // The last path component names the interface, so ".../1-16" gets the interface directory
        // ".../1-16/1-16:1.0".
        sys.videoNode(node, s.dir + "/" + s.dir.substr(s.dir.rfind('/') + 1) + ":1.0");
        io->addNode("/fakedev/" + node).formats = {mjpegFormat()};
    }
    // A malformed devpath gives no USB identity.
    sys.usbDevice(std::string(kUsbHub) + "/1-3", {{"idVendor", "05e3"}, {"idProduct", "f12a"}, {"busnum", "1"}, {"devpath", "3a"}});
    sys.videoNode("video9", std::string(kUsbHub) + "/1-3/1-3:1.0");
    io->addNode("/fakedev/video9").formats = {mjpegFormat()};

    V4l2DeviceProvider provider(io, sys.root(), "/fakedev");
    const auto devices = provider.devices();
    ASSERT_EQ(devices.size(), 5u);
    std::set<std::string> ids;
    for (const auto &d : devices)
        ids.insert(d.uniqueID);
    // A set drops duplicates, so five entries prove that all five IDs differ.
    EXPECT_EQ(ids.size(), 5u);
    // The shortened location is made unique by appending "@", the bus and the full port path.
    EXPECT_EQ(devices[0].uniqueID, "0x0111111105e3f12a@1-1.1.1.1.1.1.1");
    EXPECT_EQ(devices[4].uniqueID, "/fakedev/video9");
    for (const auto &d : devices) {
        std::string error;
        auto device = provider.openDevice(d.uniqueID, &error);
        ASSERT_TRUE(device) << error;
        EXPECT_EQ(device->uniqueID(), d.uniqueID);
    }
}
