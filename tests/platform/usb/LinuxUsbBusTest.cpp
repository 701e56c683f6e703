/*
 * Runs the Linux USB bus, the prober and the probe command on a fake sysfs tree instead of real
 * hardware. A test writes device directories, may install handlers that answer live requests for
 * one bus and device number, then lets a BusProber build its text tree and checks names and values
 * in it. Files and handlers are put in place before the probe runs. The device and node pointers
 * under test are borrowed from the prober's list, so the prober has to stay alive until the last
 * check.
 */
#include "FakeUsbSysfs.h"
#include "UvcTreeQuery.h"
#include "../../usbprobe/ProbeTestSupport.h"

#include "platform/usb/LinuxUsbBus.h"
#include "platform/usb/UsbProbeCommand.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"
#include "usbprobe/BusProber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// A USB 2.0 root hub: Linux Foundation 1d6b:0002, strings 3 / 2 / 1.
const char *kRootHub = "12 01 00 02 09 00 01 40 6B 1D 02 00 01 06 03 02 01 01"
                       " 09 02 19 00 01 01 00 E0 00  09 04 00 00 01 09 00 00 00  07 05 81 03 04 00 0C";

// Joins the device descriptor and one configuration, the layout of a sysfs descriptors file. A
// count above 1 changes only what the device announces: the bytes still hold a single
// configuration, which gives a test a device whose cache is incomplete.
std::vector<uint8_t> cameraBytes(unsigned numConfigurations = 1)
{
    auto bytes = VirtualMicroscopeDescriptors::deviceDescriptor();
    // Byte 17, the last of the 18-byte device descriptor, is bNumConfigurations.
    bytes[17] = uint8_t(numConfigurations);
    const auto config = VirtualMicroscopeDescriptors::configurationDescriptor();
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

// Finds a device by where it is plugged in, so that a test need not rely on list positions. The
// result is null when no device has that location and otherwise belongs to the list.
const BusProbeDevice *deviceAt(const BusProber::DeviceList &devices, uint32_t locationID)
{
    for (const auto &d : devices)
        if (d->locationID() == locationID)
            return d.get();
    return nullptr;
}

// A null device gives a null section, so a failed lookup is not dereferenced here.
const OutlineViewNode *section(const BusProbeDevice *device, const std::string &name)
{
    return device ? child(&device->rootNode(), name) : nullptr;
}

// GoogleTest builds a new fixture for each test, so handlers and recorded openings do not carry
// over from one test to the next.
class LinuxUsbBusTest : public testing::Test
{
protected:
    FakeUsbSysfs sysfs;
    FakeLiveTransport transport;

    // Both devices sit on bus 1: the root hub is device number 1 and the camera, on port 2, is
    // device number 5. Live handlers are keyed by the same pairs, {1, 1} and {1, 5}.
    void addRootHubAndCamera()
    {
        sysfs.addDevice("usb1", hexBytes(kRootHub), 1, 1, "480",
                        {{"product", "EHCI Host Controller"}, {"manufacturer", "Linux 6.1 ehci_hcd"},
                         {"serial", "0000:00:1d.0"}, {"removable", "unknown"}});
        sysfs.addDevice("1-2", cameraBytes(), 1, 5, "480",
                        {{"product", "Microscope"}, {"manufacturer", "Lumavue"}, {"port/connect_type", "hotplug"}});
        // The scan has to pass over these two directories; if either were taken for a device, the
        // count of 3 in the enumeration test would fail.
        std::filesystem::create_directories(sysfs.root() / "1-2:1.0"); // an interface, not a device
        std::filesystem::create_directories(sysfs.root() / "not-a-device");
    }
};

} // namespace

TEST_F(LinuxUsbBusTest, EnumeratesDevicesWithIdentityPortStateAndCachedDescriptors)
{
    addRootHubAndCamera();
    // Port 10 must come after port 2, while plain string order would put "1-10" before "1-2". The
    // value "fixed" is what makes this device Captive and Internal in its port entries.
    sysfs.addDevice("1-10", cameraBytes(), 1, 9, "12", {{"removable", "fixed"}});
    // No handler is installed on the transport in this test, so what is shown has to come from the
    // files.
    LinuxUsbBus bus(sysfs.root(), &transport);
    BusProber prober(bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 3u);
    // The top byte of a location ID is the bus number and the next hex digit the root port: port 2
    // of bus 1 gives 0x01200000 and port 10 gives 0x01A00000. The root hub has no port digit.
    EXPECT_EQ((*devices)[0]->locationID(), 0x01000000u);
    EXPECT_EQ((*devices)[1]->locationID(), 0x01200000u);
    EXPECT_EQ((*devices)[2]->locationID(), 0x01A00000u);

    const BusProbeDevice *hub = (*devices)[0].get();
    EXPECT_EQ(hub->deviceName(), "High Speed device @ 1 (0x01000000): .............................................");
    EXPECT_EQ(valueOf(section(hub, "Port Information:"), ""), "Built-in Root Hub");
    EXPECT_EQ(section(hub, "Port Information:")->value(), "0x0618");
    EXPECT_EQ(entries(section(hub, "Port Information:")),
              (std::vector<std::string>{"Built-in Root Hub", "Not Captive", "External Device", "Connected", "Enabled"}));
    // Nobody may open the devices: the kernel's cached strings stand in for the device's own.
    EXPECT_EQ(hub->deviceDescription(), "Hub device: \"EHCI Host Controller\"");
    // The number in front is the string index from the device descriptor, here 3; the quoted text
    // is the content of the manufacturer file.
    EXPECT_EQ(valueOf(section(hub, "Device Descriptor"), "Manufacturer String:"), "3 \"Linux 6.1 ehci_hcd\"");
    EXPECT_EQ(valueOf(section(hub, "Device Descriptor"), "Serial Number String:"), "1 \"0000:00:1d.0\"");
    EXPECT_NE(section(hub, "Configuration Descriptor (current config)"), nullptr);

    const BusProbeDevice *camera = (*devices)[1].get();
    EXPECT_EQ(camera->speed(), usbspeed::High);
    EXPECT_EQ(camera->address(), 5);
    // ExternalPort comes from the "hotplug" connect type, which only the camera has; the device on
    // port 10 lists no such entry.
    EXPECT_EQ(camera->portInfo(), portbits::AttachedToRootHub | portbits::Connected | portbits::Enabled | portbits::ExternalPort);
    EXPECT_EQ(entries(section(camera, "Port Information:")),
              (std::vector<std::string>{"Not Captive", "Attached to Root Hub", "External Device", "Connected", "Enabled",
                                        "Connected to External Port"}));
    EXPECT_EQ(camera->vendorID(), 1507u);
    // The total includes endpoint zero, so the configuration itself adds 2.
    EXPECT_EQ(valueOf(section(camera, "Number Of Endpoints (includes EP0):"),
                      "Total Endpoints for Configuration 1 (current):"),
              "3");
    // No live access: no device qualifier, no strings beyond the cached ones.
    EXPECT_EQ(section(camera, "Device Qualifier Descriptor"), nullptr);
    // The descriptor names string 3 as the serial number, but no serial file was written for the
    // camera, so the index is kept and the text reads "(none)".
    EXPECT_EQ(valueOf(section(camera, "Device Descriptor"), "Serial Number String:"), "3 (none)");

    const BusProbeDevice *builtIn = (*devices)[2].get();
    EXPECT_EQ(builtIn->speed(), usbspeed::Full);
    EXPECT_EQ(entries(section(builtIn, "Port Information:")),
              (std::vector<std::string>{"Captive", "Attached to Root Hub", "Internal Device", "Connected", "Enabled"}));

    const UvcEntityIDs ids = uvcEntityIDs(camera->dictionaryVersionOfMe());
    EXPECT_EQ(ids.terminalID, 1);
    EXPECT_EQ(ids.processingUnitID, 5);

    // A missing root gives a null list, so callers must test the pointer before they use it. The
    // probe command has a message of its own for this case.
    LinuxUsbBus missing(sysfs.root() / "absent", nullptr);
    BusProber nothing(missing);
    EXPECT_EQ(nothing.findDevices(), nullptr);
}

TEST_F(LinuxUsbBusTest, LiveRequestsGoThroughTheTransportOnlyForWhatIsNotCached)
{
    addRootHubAndCamera();
    // Counts live reads of the device (type 1) and configuration (type 2) descriptors. It has to
    // stay 0, because the tree already holds both.
    int liveDescriptorReads = 0;
    transport.devices[{1, 5}] = [&](UsbDeviceRequest &r) -> UsbStatus {
        // In a GET_DESCRIPTOR request (0x06) the high byte of wValue is the descriptor type and
        // the low byte the index, so 0x0302 asks for string 2.
        const uint8_t type = uint8_t(r.wValue >> 8);
        if (r.bRequest == 0x06 && (type == 1 || type == 2))
            ++liveDescriptorReads;
        // String 2 is the product name. The live answer has to replace the cached "Microscope" in
        // the device description, while the other strings stall.
        if (r.bRequest == 0x06 && type == 3 && (r.wValue & 0xFF) == 2)
            return reply(r, stringDescriptor(u"Live Name"));
        // Types 6 (device qualifier) and 7 (other-speed configuration) are not in the fake tree,
        // so their sections can appear only through these answers.
        if (r.bRequest == 0x06 && type == 6)
            return reply(r, VirtualMicroscopeDescriptors::deviceQualifier());
        if (r.bRequest == 0x06 && type == 7)
            return reply(r, VirtualMicroscopeDescriptors::configurationDescriptor(true));
        // A stall is how a USB device refuses a request. The prober has to carry on after it: the
        // serial number stays "(none)" and the other sections are still built.
        return usbstatus::PipeStalled;
    };
    // A USB 2.0 hub answers for its class descriptor under type 0x29 (0x2A is SuperSpeed's).
    transport.devices[{1, 1}] = [&](UsbDeviceRequest &r) -> UsbStatus {
        // 0xA0 marks a class request that reads from the device itself. A request for type 0x2A
        // would miss this condition and stall, and the hub section would then be absent.
        if (r.bmRequestType == 0xA0 && r.wValue == 0x2900)
            return reply(r, hexBytes("09 29 04 09 00 32 64 00 FF"));
        return usbstatus::PipeStalled;
    };
    LinuxUsbBus bus(sysfs.root(), &transport);
    BusProber prober(bus);
    const BusProbeDevice *hub = deviceAt(*prober.findDevices(), 0x01000000);
    ASSERT_NE(hub, nullptr);
    // The hub descriptor is a section of the device, after its configuration.
    const OutlineViewNode *hubSection = section(hub, "Hub Descriptor");
    ASSERT_NE(hubSection, nullptr);
    EXPECT_EQ(hub->rootNode().children().back().get(), hubSection);
    // The third byte of the reply, 04, is the port count, and its last byte, FF, is the power
    // control mask.
    EXPECT_EQ(valueOf(hubSection, "Number of Ports:"), "0x04");
    EXPECT_EQ(valueOf(hubSection, "Port Power Control Mask (byte):"), "0xff");
    // Uses the list filled by the first call, so the opening count at the end covers a single
    // probe.
    const BusProbeDevice *camera = deviceAt(prober.devices(), 0x01200000);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->deviceDescription(), "Miscellaneous/Common Class device: \"Live Name\"");
    EXPECT_EQ(valueOf(section(camera, "Device Descriptor"), "Serial Number String:"), "3 (none)");
    EXPECT_NE(section(camera, "Device Qualifier Descriptor"), nullptr);
    const OutlineViewNode *otherSpeed = section(camera, "Other Speed Configuration Descriptor");
    ASSERT_NE(otherSpeed, nullptr);
    // At full speed the streaming endpoint takes one 1023-byte packet per frame.
    const OutlineViewNode *streaming = child(otherSpeed, "Interface #1 - Video/Streaming (#1)");
    // The "(#1)" in the interface name is its alternate setting.
    EXPECT_EQ(valueOf(child(streaming, "Endpoint 0x81 - Isochronous Input"), "Max Packet Size:"), "1023");
    EXPECT_EQ(liveDescriptorReads, 0);
    // One opening has to serve all live requests to the camera; opening it again for each request
    // would leave more entries here.
    EXPECT_EQ(std::count(transport.opened.begin(), transport.opened.end(), std::make_pair(1, 5)), 1);
}

TEST_F(LinuxUsbBusTest, FailingHeaderReadIsReportedThenRetriedWithEightBytes)
{
    // The device has two configurations but the kernel cached only the first; the second must be
    // read live, and the device refuses 4-byte reads of it.
    sysfs.addDevice("1-3", cameraBytes(2), 1, 7, "480", {{"product", "Two configs"}});
    auto second = VirtualMicroscopeDescriptors::configurationDescriptor();
    // The value 2 marks this copy, so the checks below can tell the live configuration from the
    // cached one.
    second[5] = 2; // bConfigurationValue
    transport.devices[{1, 7}] = [&](UsbDeviceRequest &r) -> UsbStatus {
        // 0x0201 is the configuration type with index 1, the second configuration. A 4-byte read
        // fails the size test and falls through to the stall, while a read of 8 bytes or more is
        // answered.
        if (r.bRequest == 0x06 && r.wValue == 0x0201 && r.data.size() >= 8)
            return reply(r, second);
        return usbstatus::PipeStalled;
    };
    LinuxUsbBus bus(sysfs.root(), &transport);
    BusProber prober(bus);
    const BusProbeDevice *device = prober.findDevices()->front().get();
    std::vector<std::pair<std::string, std::string>> configs;
    for (const auto &c : device->rootNode().children())
        if (c->name().find("Configuration Descriptor") != std::string::npos)
            configs.emplace_back(c->name(), c->value());
    // The failed header read leaves a node of its own, so two configurations give three entries:
    // the cached one, the error and the one read live.
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[0].first, "Configuration Descriptor (current config)");
    EXPECT_EQ(configs[1], std::make_pair(std::string("Configuration Descriptor"),
                                         std::string("Device gave an error when asked for first 4 bytes of descriptor")));
    EXPECT_EQ(configs[2], std::make_pair(std::string("Configuration Descriptor"), std::string()));
    EXPECT_EQ(valueOf(device->rootNode().childAtIndex(int(device->rootNode().childrenCount()) - 1), "Configuration Value:"), "2");
    // The endpoint summary carries its own error line for the second configuration, whose index is
    // 1 because it counts from zero.
    EXPECT_EQ(valueOf(section(device, "Number Of Endpoints (includes EP0):"), "Got error from GetConfigurationDescriptor(1)"),
              "(0xe0004056)(kIOUSBConfigNotFound)");
}

// The same sleeping device is probed twice: first with waking turned off, then with it turned on
// while a thread plays the kernel's part. The inner block ends the first bus and prober before the
// second pair is made.
TEST_F(LinuxUsbBusTest, SuspendedDeviceIsWokenOnlyWhenAskedAndPutBackToSleep)
{
    const auto dir = sysfs.addDevice("1-2", cameraBytes(), 1, 5, "480",
                                     {{"product", "Microscope"}, {"power/runtime_status", "suspended"}});
    {
        LinuxUsbBus bus(sysfs.root(), &transport);
        BusProber prober(bus, false);
        const BusProbeDevice *device = prober.findDevices()->front().get();
        // The product name can still be shown because it comes from a file; the sleeping device
        // has no device descriptor section.
        EXPECT_EQ(device->deviceDescription(), "Microscope (Device is suspended)");
        EXPECT_EQ(section(device, "Device Descriptor"), nullptr);
        EXPECT_NE(section(device, "Number Of Endpoints (includes EP0):"), nullptr);
        EXPECT_EQ(FakeUsbSysfs::read(dir / "power" / "control"), "auto");
    }

    // Stands in for the kernel: a device whose power control turns "on" resumes.
    std::atomic<bool> stop = false;
    // Records that "on" was written at some moment. The final "auto" cannot show this, since the
    // file also held "auto" at the start. It is atomic because the thread writes it while the test
    // runs.
    std::atomic<bool> sawOn = false;
    // The lambda refers to local variables, so the thread must be joined before the test returns.
    // A fatal assertion ahead of the join would leave the function with a joinable thread, and its
    // destructor ends the process.
    std::thread kernel([&] {
        while (!stop) {
            if (FakeUsbSysfs::read(dir / "power" / "control") == "on") {
                sawOn = true;
                FakeUsbSysfs::write(dir / "power" / "runtime_status", "active");
            }
            // The pause keeps the loop from spinning while "on" is still noticed within a few
            // milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    LinuxUsbBus bus(sysfs.root(), &transport);
    BusProber prober(bus, true);
    const BusProbeDevice *device = prober.findDevices()->front().get();
    // The thread may stop only once findDevices has returned, because until then the probe depends
    // on it to report the device as active.
    stop = true;
    kernel.join();
    EXPECT_TRUE(sawOn);
    // The description keeps "(Suspended)" to tell how the device was found, although it was awake
    // while it was read.
    EXPECT_EQ(device->deviceDescription(), "Miscellaneous/Common Class device: \"Microscope\" (Suspended)");
    EXPECT_NE(section(device, "Configuration Descriptor (current config)"), nullptr);
    // With "auto" back in place the kernel may suspend the device again; "on" would keep it awake
    // after the probe.
    EXPECT_EQ(FakeUsbSysfs::read(dir / "power" / "control"), "auto");
}

TEST_F(LinuxUsbBusTest, ProbeCommandPrintsEveryDeviceAndTheVirtualMicroscopeLast)
{
    addRootHubAndCamera();
    std::ostringstream out;
    // The options start with the sysfs root and the switch that adds the virtual microscope. The
    // result is used as an exit code, so 0 means success.
    EXPECT_EQ(runUsbProbe({sysfs.root(), true, false}, out), 0);
    const std::string text = out.str();
    const size_t hub = text.find("High Speed device @ 1 (0x01000000): ");
    const size_t camera = text.find("High Speed device @ 5 (0x01200000): ");
    // The virtual microscope and the root hub both have address 1, so only the location ID tells
    // their headings apart.
    const size_t virtualMicroscope = text.find("High Speed device @ 1 (0xFF100000): ");
    // npos is the largest size_t value, so a missing later heading would pass the order checks
    // below; these assertions rule that out first.
    ASSERT_NE(hub, std::string::npos);
    ASSERT_NE(camera, std::string::npos);
    ASSERT_NE(virtualMicroscope, std::string::npos);
    EXPECT_LT(hub, camera);
    EXPECT_LT(camera, virtualMicroscope);
    EXPECT_NE(text.find("Miscellaneous/Common Class device: \"Virtual Microscope (demo)\"\n"), std::string::npos);
    EXPECT_NE(text.find("                Terminal ID   1\n"), std::string::npos);

    std::ostringstream failed;
    EXPECT_EQ(runUsbProbe({sysfs.root() / "absent", false, false}, failed), 1);
    EXPECT_EQ(failed.str(), "No USB devices could be listed: the USB bus could not be read.\n");
    std::ostringstream onlyVirtual;
    // A bus that cannot be read fails the command only if nothing else can be listed. With the
    // virtual microscope turned on, the same missing root returns 0.
    EXPECT_EQ(runUsbProbe({sysfs.root() / "absent", true, false}, onlyVirtual), 0);
    EXPECT_NE(onlyVirtual.str().find("(0xFF100000)"), std::string::npos);

    // A copy of a tree is read, never written: its sleeping devices stay asleep.
    const auto sleeper = sysfs.addDevice("1-4", cameraBytes(), 1, 8, "480",
                                         {{"product", "Sleeper"}, {"power/runtime_status", "suspended"}});
    std::ostringstream copy;
    EXPECT_EQ(runUsbProbe({sysfs.root(), false, true}, copy), 0);
    EXPECT_NE(copy.str().find("   Sleeper (Device is suspended)\n"), std::string::npos);
    EXPECT_EQ(FakeUsbSysfs::read(sleeper / "power" / "control"), "auto");
}

TEST_F(LinuxUsbBusTest, SuperSpeedDeviceWithCompanionsAndCachedBos)
{
    // A USB 3.2 storage device: bulk endpoints of 1024 bytes with companions, 896 mA.
    const auto bytes = hexBytes("12 01 20 03 00 00 00 09 81 07 81 55 00 01 01 02 03 01"
                                " 09 02 2C 00 01 01 00 80 70"
                                " 09 04 00 00 02 08 06 50 00"
                                " 07 05 81 02 00 04 00  06 30 0F 00 00 00"
                                " 07 05 02 02 00 04 00  06 30 0F 00 00 00");
    // A speed of 5000 Mbit/s is shown as Super Speed, and port 1 of bus 2 gives the location ID
    // 0x02100000.
    sysfs.addDevice("2-1", bytes, 2, 2, "5000", {{"product", "Drive"}});
    // The header announces 0x16, or 22, bytes and 2 capabilities: 5 bytes for the header itself,
    // then descriptors of 7 and 10 bytes.
    const auto bos = hexBytes("05 0F 16 00 02  07 10 02 02 00 00 00  0A 10 03 00 0E 00 01 0A FF 07");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the probe reads it.
    std::ofstream(sysfs.root() / "2-1" / "bos_descriptors", std::ios::binary)
        .write(reinterpret_cast<const char *>(bos.data()), std::streamsize(bos.size()));
    // A null transport means no live requests at all, so the BOS section has to come from the
    // file.
    LinuxUsbBus bus(sysfs.root(), nullptr);
    BusProber prober(bus);
    const BusProbeDevice *drive = prober.findDevices()->front().get();
    EXPECT_EQ(drive->deviceName(), "Super Speed device @ 2 (0x02100000): .............................................");
    const OutlineViewNode *bosNode = section(drive, "BOS Descriptor");
    EXPECT_EQ(valueOf(bosNode, "Length (and contents):"), "22");
    EXPECT_EQ(valueOf(bosNode, "Number of Capability Descriptors:"), "2");
    const OutlineViewNode *config = section(drive, "Configuration Descriptor (current config)");
    // SuperSpeed counts bMaxPower in units of 8 mA: 0x70 is 112, and 112 times 8 is 896. The 2 mA
    // units of USB 2.0 would give 224.
    EXPECT_EQ(valueOf(config, "MaxPower:"), "896 mA");
    const OutlineViewNode *storage = child(config, "Interface #0 - Mass Storage/SCSI");
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(valueOf(storage, "Interface Protocol:"), "80   (Bulk Only)");
    const OutlineViewNode *in = child(storage, "Endpoint 0x81 - Bulk Input");
    // The bytes 00 04 are little-endian for 0x0400, which is 1024.
    EXPECT_EQ(valueOf(in, "Max Packet Size:"), "1024");
    EXPECT_EQ(child(in, "Polling Interval:"), nullptr);
    EXPECT_EQ(valueOf(child(in, "SuperSpeed Endpoint Companion"), "bMaxBurst:"), "15");
    EXPECT_EQ(valueOf(child(child(storage, "Endpoint 0x02 - Bulk Output"), "SuperSpeed Endpoint Companion"), "bmAttributes:"),
              "0 (1 MaxStreams)");
}

TEST_F(LinuxUsbBusTest, HidReportDescriptorComesFromTheKernelsCopyWhereADriverOwnsTheInterface)
{
    // A keyboard (interface 0, owned by the kernel's HID driver) and a vendor HID interface 1
    // that no driver has claimed; both announce an 8-byte report descriptor.
    const std::string keyboard = "12 01 10 01 00 00 00 08 6D 04 1C C3 00 01 01 02 00 01"
                                 " 09 02 3B 00 02 01 00 A0 32"
                                 " 09 04 00 00 01 03 01 01 00  09 21 11 01 00 01 22 08 00  07 05 81 03 08 00 0A"
                                 " 09 04 01 00 01 03 00 00 00  09 21 11 01 00 01 22 08 00  07 05 82 03 08 00 0A";
    const auto dir = sysfs.addDevice("1-3", hexBytes(keyboard), 1, 7, "1.5", {{"product", "Keyboard"}});
    // The kernel's HID driver names this directory after bus type, vendor, product and instance,
    // and keeps report_descriptor in it. The vendor and product match the device descriptor above.
    const auto hidDevice = dir / "1-3:1.0" / "0003:046D:C31C.0001";
    std::filesystem::create_directories(hidDevice);
    // The explicit length keeps the final zero byte, at which a plain C string would end. The 8
    // bytes match the length announced in the HID descriptor.
    std::ofstream(hidDevice / "report_descriptor", std::ios::binary) << std::string("\x05\x01\x09\x06\xA1\x01\xC0\x00", 8);
    // The driver link marks interface 0 as claimed. Interface 1 gets its directory without a link
    // and so counts as free.
    std::filesystem::create_directory_symlink(sysfs.root(), dir / "1-3:1.0" / "driver");
    std::filesystem::create_directories(dir / "1-3:1.1");
    std::vector<UsbDeviceRequest> live;
    // Each request gets the same vendor-defined report, so a keyboard usage in the tree can have
    // come only from the file.
    transport.devices[{1, 7}] = [&](UsbDeviceRequest &r) {
        live.push_back(r);
        return reply(r, hexBytes("06 00 FF 09 01 C0 00 00"));
    };

    LinuxUsbBus bus(sysfs.root(), &transport);
    BusProber prober(bus);
    const auto *devices = prober.findDevices();
    ASSERT_TRUE(devices && devices->size() == 1);
    const OutlineViewNode *config = section(devices->front().get(), "Configuration Descriptor (current config)");
    auto report = [&](const char *interface) {
        return child(child(child(childContaining(config, interface), "HID Descriptor"), "Descriptor 1"),
                     "Parsed Report Descriptor:");
    };
    EXPECT_EQ(valueOf(report("Interface #0"), "  Usage "), "(Keyboard) ");
    // The live reply begins with 06 00 FF, a usage page of 0xFF00, which is 65280 in decimal.
    EXPECT_EQ(valueOf(report("Interface #1"), "  Usage Page "), "(Vendor defined 65280) ");
    // Only the free interface was asked.
    std::vector<uint16_t> askedInterfaces;
    // 0x81 is a standard read addressed to an interface, the form used to fetch a report
    // descriptor, with the interface number in wIndex. Other recorded requests are left out.
    for (const auto &r : live)
        if (r.bmRequestType == 0x81)
            askedInterfaces.push_back(r.wIndex);
    EXPECT_EQ(askedInterfaces, std::vector<uint16_t>{1});

    // A copy of the tree reads the kernel's copy the same way and asks nothing.
    live.clear();
    std::ostringstream copy;
    EXPECT_EQ(runUsbProbe({sysfs.root(), false, false}, copy), 0);
    EXPECT_NE(copy.str().find("Usage    (Keyboard) "), std::string::npos);
    EXPECT_TRUE(live.empty());
}

TEST_F(LinuxUsbBusTest, ProbeCommandSaysWhenThereIsNoDeviceAndEscapesKernelNames)
{
    std::ostringstream empty;
    // A tree that can be read but holds no devices also returns 1, with a message that names the
    // root instead of a read failure.
    EXPECT_EQ(runUsbProbe({sysfs.root(), false, false}, empty), 1);
    EXPECT_EQ(empty.str(), "No USB devices found in " + sysfs.root().string() + ".\n");

    // The kernel keeps the product string of a sleeping device; it is the device's own text.
    sysfs.addDevice("1-4", cameraBytes(), 1, 8, "480",
                    {{"product", "Evil\x1b[2J\x07 \xc3\xa9"}, {"power/runtime_status", "suspended"}});
    std::ostringstream out;
    EXPECT_EQ(runUsbProbe({sysfs.root(), false, false}, out), 0);
    EXPECT_NE(out.str().find("   Evil\\u001b[2J\\u0007 \\u00e9 (Device is suspended)\n"), std::string::npos) << out.str();
    // A raw escape byte in the output would be obeyed by a terminal instead of shown.
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);

    // The virtual microscope of the ranged family shows that family's identity.
    UsbProbeOptions ranged;
    // With no readable bus the virtual microscope is the only device listed, so the identity found
    // below must be its own.
    ranged.sysfsRoot = sysfs.root() / "absent";
    ranged.includeVirtualMicroscope = true;
    ranged.virtualFamily = VirtualMicroscopeFamily::Ranged;
    std::ostringstream virtualOut;
    EXPECT_EQ(runUsbProbe(ranged, virtualOut), 0);
    EXPECT_NE(virtualOut.str().find("Device VendorID/ProductID:   0x055E/0xA160\n"), std::string::npos);
}
