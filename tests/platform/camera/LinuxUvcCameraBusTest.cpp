// The transport chosen per device: V4L2 controls while uvcvideo owns the video-control
// interface, raw class requests (with their exact setup packets) when no driver is bound, and
// a clean failure when the user may not open the device. A sysfs tree laid out as the kernel
// does, a scripted V4L2 driver and a scripted usbfs are the seams.

#include "../usb/FakeUsbSysfs.h"
#include "../v4l2/FakeV4l2Io.h"
#include "../v4l2/LogCapture.h"

#include "camera/UVCController.h"
#include "platform/camera/LinuxUvcCameraBus.h"
#include "platform/camera/ListControlsCommand.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace lumavue;
using namespace lumavue::test;

namespace {

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before any code under test reads it. Each value ends in a newline, as sysfs attributes do.
void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// A sysfs root with devices/usb1/<name>, bus/usb/devices/<name> links and, for a device
// bound to uvcvideo, its capture node in class/video4linux.
class CameraSysfs
{
public:
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    fs::path usbDevices() const { return root() / "bus" / "usb" / "devices"; }

    // The name has the kernel's bus-port form with a one-digit bus, because the port path is cut
    // out from index 2: "1-3" gives devpath "3". The address also numbers the capture node, so
    // address 2 with uvcvideo yields video2.
    void addCamera(const std::string &name, int address, bool uvcvideo)
    {
        const fs::path dir = root() / "devices" / "usb1" / name;
        // The descriptors attribute holds raw bytes, the device descriptor first and the
        // configuration straight after it, hence the binary stream instead of write().
        std::vector<uint8_t> bytes = VirtualMicroscopeDescriptors::deviceDescriptor();
        const auto config = VirtualMicroscopeDescriptors::configurationDescriptor();
        bytes.insert(bytes.end(), config.begin(), config.end());
        fs::create_directories(dir / "power");
        std::ofstream(dir / "descriptors", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        write(dir / "busnum", "1");
        write(dir / "devnum", std::to_string(address));
        write(dir / "devpath", name.substr(2));
        write(dir / "speed", "480");
        write(dir / "bNumConfigurations", "1");
        write(dir / "bConfigurationValue", "1");
        write(dir / "idVendor", "05e3");
        write(dir / "idProduct", "f12a");
        write(dir / "serial", "SN-" + name);
        write(dir / "power" / "runtime_status", "active");
        const fs::path interface = dir / (name + ":1.0");
        fs::create_directories(interface);
        // The directory that will hold the link has to exist before the link is made. Link targets
        // are relative to that directory, so they resolve wherever the temporary root happens to
        // be.
        fs::create_directories(usbDevices());
        fs::create_directory_symlink(fs::relative(dir, usbDevices()), usbDevices() / name);
        // Stopping here leaves an interface directory with neither a driver link nor a video node,
        // which is how a device without a bound driver looks.
        if (!uvcvideo)
            return;
        const fs::path driver = root() / "bus" / "usb" / "drivers" / "uvcvideo";
        fs::create_directories(driver);
        fs::create_directory_symlink(fs::relative(driver, interface), interface / "driver");
        const std::string node = "video" + std::to_string(address);
        const fs::path nodeDir = interface / "video4linux" / node;
        fs::create_directories(nodeDir);
        write(nodeDir / "name", "Fake Camera");
        // This link leads from the node back to its USB interface, so a video node can be matched
        // to the camera it belongs to.
        fs::create_directory_symlink(fs::relative(interface, nodeDir), nodeDir / "device");
        fs::create_directories(root() / "class" / "video4linux");
        fs::create_directory_symlink(fs::relative(nodeDir, root() / "class" / "video4linux"),
                                     root() / "class" / "video4linux" / node);
    }

private:
    // Deletes the whole tree when destroyed, so this object must outlive whatever still reads the
    // paths.
    QTemporaryDir m_dir;
};

// One recorded control request. The length is the size of the data buffer, and the defaulted
// comparison lets a test check a whole sequence at once.
struct SetupPacket {
    uint8_t bmRequestType, bRequest;
    uint16_t wValue, wIndex;
    size_t wLength;
    bool operator==(const SetupPacket &) const = default;
};

// Member order matters: the bus is declared last and so destroyed first, while the usbfs fake it
// points to and the sysfs tree still exist. The request handler captures this, so a fixture has to
// stay where it was built.
struct Fixture {
    CameraSysfs sysfs;
    std::shared_ptr<FakeV4l2Io> v4l2 = std::make_shared<FakeV4l2Io>();
    FakeLiveTransport usbfs;
    std::vector<SetupPacket> classRequests;
    std::unique_ptr<LinuxUvcCameraBus> bus;

    Fixture()
    {
        sysfs.addCamera("1-2", 2, true);
        sysfs.addCamera("1-3", 3, false);
        sysfs.addCamera("1-4", 4, false);
        FakeNode &node = v4l2->addNode("/dev/video2");
        // The current value 7 differs from the -3 that the usbfs script reports, so a brightness
        // reading shows which transport supplied it.
        node.controls[V4L2_CID_BRIGHTNESS] = {V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0, 7, {}, 0};
        // 1-3 answers brightness only; 1-4 cannot be opened (no access to usbfs).
        usbfs.devices[{1, 3}] = [this](UsbDeviceRequest &r) {
            // Bits 5 and 6 of bmRequestType give the request type, and 0x20 means class. 0xA1 and
            // 0x21 pass the mask, while a standard request such as 0x80 gives 0 and stalls.
            if ((r.bmRequestType & 0x60) != 0x20)
                return usbstatus::PipeStalled; // standard requests: the cache answers those
            // Recorded before the control is checked, so requests that end in a stall, such as the
            // exposure probe, can be asserted on too.
            classRequests.push_back({r.bmRequestType, r.bRequest, r.wValue, r.wIndex, r.data.size()});
            // The high byte of wValue selects the control (2, brightness). wIndex holds the unit
            // in its high byte and the interface in its low byte, so 0x0500 is unit 5 on interface
            // 0.
            if (r.wValue != 0x0200 || r.wIndex != 0x0500)
                return usbstatus::PipeStalled;
            // Replies are little-endian signed 16-bit values: FD FF is 0xFFFD, or -3, C0 FF is -64
            // and 40 00 is 64. A set request is acknowledged in full but not stored, so a later
            // read would still return -3.
            switch (r.bRequest) {
            case 0x86: return reply(r, {0x03});
            case 0x81: return reply(r, {0xFD, 0xFF});
            case 0x82: return reply(r, {0xC0, 0xFF});
            case 0x83: return reply(r, {0x40, 0x00});
            case 0x87: return reply(r, {0x00, 0x00});
            case 0x01: r.bytesTransferred = uint32_t(r.data.size()); return usbstatus::Success;
            default: return usbstatus::PipeStalled;
            }
        };
        // Device 1-4 has no entry in the map above, so opening it ends with this status.
        usbfs.openFailure = usbstatus::Error;
        LinuxUvcCameraBus::Paths paths;
        paths.usbDevices = sysfs.usbDevices();
        paths.sysRoot = sysfs.root().string();
        // Stays at the real prefix because the fake V4L2 node is registered as /dev/video2.
        paths.devRoot = "/dev";
        bus = std::make_unique<LinuxUvcCameraBus>(paths, v4l2, &usbfs, nullptr);
    }
};

} // namespace

TEST(LinuxUvcCameraBus, FindsTheVideoControlInterfaceInTheDescriptors)
{
    const auto config = VirtualMicroscopeDescriptors::configurationDescriptor();
    const auto units = findVideoControlInterface(config);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->interfaceNumber, 0);
    EXPECT_EQ(units->cameraTerminalID, 1);
    EXPECT_EQ(units->processingUnitID, 5);
    const std::vector<uint8_t> truncated(config.begin(), config.begin() + 30);
    // Nine bytes cover just the configuration header, before any interface descriptor begins.
    EXPECT_FALSE(findVideoControlInterface(std::vector<uint8_t>(config.begin(), config.begin() + 9)));
    EXPECT_TRUE(findVideoControlInterface(truncated)); // the interface is there, its units are not
}

TEST(LinuxUvcCameraBus, UsesV4l2ControlsWhileUvcvideoOwnsTheInterface)
{
    Fixture f;
    // The location ID carries the bus in its top byte and the port in the next hex digit: 1-2
    // becomes 0x01200000.
    auto controller = UVCController::initWithLocationID(0x01200000, *f.bus);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->processingUnitID(), 5);
    EXPECT_TRUE(controller->brightSupported());
    EXPECT_EQ(controller->bright(), 7);
    EXPECT_FALSE(controller->gainSupported());
    EXPECT_EQ(controller->serialNumber(), "SN-1-2");
    EXPECT_TRUE(controller->setBright(-3));
    EXPECT_EQ(f.v4l2->node("/dev/video2").controls[V4L2_CID_BRIGHTNESS].value, -3);
    EXPECT_TRUE(f.usbfs.opened.empty()) << "the driver stays in charge";
}

TEST(LinuxUvcCameraBus, SendsRawClassRequestsWhenNoDriverIsBound)
{
    Fixture f;
    auto controller = UVCController::initWithLocationID(0x01300000, *f.bus);
    ASSERT_NE(controller, nullptr);
    // Checks sign extension: read as unsigned, the reply would be 65533.
    EXPECT_EQ(controller->bright(), -3);
    // Exposure time goes to the camera terminal (wIndex 1 << 8), the image controls to unit 5.
    EXPECT_TRUE(std::any_of(f.classRequests.begin(), f.classRequests.end(), [](const SetupPacket &s) {
        return s.bRequest == 0x86 && s.wValue == 0x0400 && s.wIndex == 0x0100 && s.wLength == 1;
    }));
    controller->setBright(-5);
    std::vector<SetupPacket> brightness;
    std::copy_if(f.classRequests.begin(), f.classRequests.end(), std::back_inserter(brightness),
                 [](const SetupPacket &s) { return s.wValue == 0x0200 && s.wIndex == 0x0500; });
    // The order is info, current, minimum, maximum, default, then one set. The single 0x81 entry
    // shows that calling bright() above costs no extra read.
    const std::vector<SetupPacket> expected = {
        {0xA1, 0x86, 0x0200, 0x0500, 1}, {0xA1, 0x81, 0x0200, 0x0500, 2}, {0xA1, 0x82, 0x0200, 0x0500, 2},
        {0xA1, 0x83, 0x0200, 0x0500, 2}, {0xA1, 0x87, 0x0200, 0x0500, 2}, {0x21, 0x01, 0x0200, 0x0500, 2},
    };
    EXPECT_EQ(brightness, expected);
}

TEST(LinuxUvcCameraBus, ADeviceTheUserCannotOpenLeavesEveryControlUnsupported)
{
    Fixture f;
    LogCapture logs;
    auto controller = UVCController::initWithLocationID(0x01400000, *f.bus);
    ASSERT_NE(controller, nullptr);
    EXPECT_FALSE(controller->hasInterface());
    EXPECT_FALSE(controller->brightSupported());
    // A count of one means the failed open is reported once, not again for each control.
    EXPECT_EQ(logs.count("Camera control: cannot open USB device 1-4 for control requests"), 1);
    EXPECT_EQ(logs.count("/dev/bus/usb/001/004"), 1);
    EXPECT_EQ(logs.count("CameraControl Error: Couldn\u2019t create a control interface for the interface"), 1);
}

TEST(ListControlsCommand, ASavedTreeGivesTheIDsOnlyALiveCameraItsControls)
{
    CameraSysfs sysfs;
    sysfs.addCamera("1-3", 3, false);
    ListControlsOptions saved;
    // This option takes the USB devices directory itself, not the sysfs root above it.
    saved.sysfsRoot = sysfs.usbDevices();
    std::ostringstream out;
    EXPECT_EQ(runListControls(saved, out), 0);
    EXPECT_NE(out.str().find("Location ID: 0x01300000\n  Camera terminal ID: 1\n  Processing unit ID: 5\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("Controls"), std::string::npos);

    // The virtual microscope can be reached: each of the 24 controls is listed.
    VirtualMicroscope microscope;
    ListControlsOptions live;
    live.virtualMicroscope = &microscope;
    std::ostringstream all;
    EXPECT_EQ(runListControls(live, all), 0);
    const std::string text = all.str();
    const size_t at = text.find("Location ID: 0xff100000");
    ASSERT_NE(at, std::string::npos) << text;
    // Searching from the virtual microscope's own heading keeps an entry printed earlier for
    // another camera from satisfying the check.
    EXPECT_NE(text.find("bright                 unit     0x02: min -64 max 64 default 0 current 0 (2 bytes)", at),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("scanningMode           not supported", at), std::string::npos);
}
