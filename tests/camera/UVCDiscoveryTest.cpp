// Camera terminal and processing unit discovery: the dictionary walk on hand-made trees, the
// whole creation on a fake sysfs tree, and the real cameras' descriptors.

#include "FakeUVCTransport.h"
#include "../platform/usb/FakeUsbSysfs.h"
#include "../platform/v4l2/LogCapture.h"
#include "../usbprobe/ProbeTestSupport.h"

#include "camera/UVCController.h"
#include "camera/UVCDiscovery.h"
#include "platform/usb/LinuxUsbBus.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QVariantList>

#include <fstream>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// Builds a branch entry of the tree. The value stays empty, because the cases below vary just the
// name and the children.
QVariantMap node(const QString &name, QVariantList children)
{
    return {{"nodeName", name}, {"nodeValue", QString()}, {"children", children}};
}

// A leaf has no "nodeName" or "children"; its label is itself the map key. The walk therefore
// meets children of two shapes and has to look up the label as a key.
QVariantMap leaf(const QString &name, const QString &value)
{
    return {{name, value}};
}

// The walk has to recognise this node by its name. One case below uses "Audio/Control" in its
// place to show that another interface is passed over.
QVariantMap control(QVariantList units)
{
    return node("Interface #0 - Video/Control", units);
}

// The configurations sit one level down, under "nodeData", so a map without that key, such as the
// empty tree below, leads nowhere.
QVariantMap device(QVariantList configurations)
{
    return {{"nodeData", node("Camera", configurations)}};
}

// The key is a parameter because its exact spelling matters: "Terminal ID" is read, while
// "Terminal ID:" with a colon is not. The length leaf comes first, so the ID can't be found by
// position alone.
QVariantMap terminal(const QString &key, const QString &id)
{
    return node("VDC (Control) Input Terminal", {leaf("Length:", "18"), leaf(key, id)});
}

// The first child is a bare string instead of a map, so the walk must step over such entries to
// reach the ID. Unlike the terminal's key, this one ends in a colon.
QVariantMap processingUnit(const QString &id)
{
    return node("VDC (Control) Processing Unit", {QString("bare text"), leaf("Unit ID:", id)});
}

// The bus under camera control: a sysfs tree for the probe, devices with a scripted transport.
class FakeCameraBus : public UVCCameraBus
{
public:
    explicit FakeCameraBus(const std::filesystem::path &root) : m_bus(root, nullptr) {}

    UsbBus &probeBus() override { return m_bus; }
    // Each call builds new device objects in the order of `locations`. They keep a plain pointer
    // to this bus, so the bus must outlive them.
    std::optional<std::vector<std::unique_ptr<UVCCameraDevice>>> cameraDevices() override
    {
        std::vector<std::unique_ptr<UVCCameraDevice>> list;
        for (uint32_t location : locations)
            list.push_back(std::make_unique<Device>(location, this));
        return list;
    }

    std::vector<uint32_t> locations;
    // One transport serves the whole bus, and the first open takes it away. A test has to fill it
    // again before another creation that needs a transport.
    std::unique_ptr<FakeUVCTransport> transport;

private:
    struct Device : UVCCameraDevice {
        Device(uint32_t location, FakeCameraBus *bus) : location(location), bus(bus) {}
        UsbStatus getLocationID(uint32_t &l) override
        {
            l = location;
            return usbstatus::Success;
        }
        // Moves the transport out of the bus, whichever device is opened. A second open without a
        // refill reports Success but returns null.
        std::unique_ptr<UVCControlTransport> openControlInterface(UsbStatus &status) override
        {
            status = usbstatus::Success;
            return std::move(bus->transport);
        }
        uint32_t location;
        FakeCameraBus *bus;
    };
    LinuxUsbBus m_bus;
};

} // namespace

// Runs the walk on its own, without a bus. An ID that isn't found ends up as 1 for the terminal
// and 2 for the unit, so the cases use other numbers wherever an ID should be read.
TEST(UVCDiscovery, ReadsTheFirstTerminalAndUnitOfTheFirstConfiguration)
{
    struct Case {
        const char *what;
        QVariantMap tree;
        int terminal, unit;
    };
    // Its ID is 7 and the input terminal beside it has 9, both under the key with a colon. Neither
    // is read, so that case expects terminal 1, while unit 6 is still found.
    const QVariantMap outputTerminal = node("VDC (Control) Output Terminal", {leaf("Terminal ID:", "7")});
    // Two cases show that the walk stops early. With the video interface in the second
    // configuration, terminal 3 is ignored and the result is 1 and 2. When the first input
    // terminal has no ID, the 8 of the next one isn't used either. That case also reads "12 (a
    // note)" as 12, so text after the number is dropped.
    const Case cases[] = {
        {"terminal 3, unit 5",
         device({node("Configuration Descriptor (current config)",
                      {control({terminal("Terminal ID", "3"), processingUnit("5")})})}),
         3, 5},
        {"no processing unit",
         device({node("Configuration Descriptor (current config)", {control({terminal("Terminal ID", "4")})})}), 4, 2},
        {"an output terminal's \"Terminal ID:\" is not taken",
         device({node("Configuration Descriptor (current config)",
                      {control({node("VDC (Control) Input Terminal", {leaf("Terminal ID:", "9")}), outputTerminal,
                                processingUnit("6")})})}),
         1, 6},
        {"only the second configuration holds the interface",
         device({node("Configuration Descriptor (current config)", {node("Interface #0 - Audio/Control", {})}),
                 node("Configuration Descriptor (other config)", {control({terminal("Terminal ID", "3")})})}),
         1, 2},
        {"only the first input terminal is examined",
         device({node("Configuration Descriptor (current config)",
                      {control({node("VDC (Control) Input Terminal", {leaf("Length:", "8")}),
                                terminal("Terminal ID", "8"), processingUnit("12 (a note)")})})}),
         1, 12},
        {"an empty tree", QVariantMap(), 1, 2},
    };
    for (const Case &c : cases) {
        // A new object for each case keeps IDs found in one tree from passing as results of the
        // next.
        UVCUnitIDs ids;
        readUnitIDs(c.tree, ids);
        EXPECT_EQ(ids.inputTerminalID, c.terminal) << c.what;
        EXPECT_EQ(ids.processingUnitID, c.unit) << c.what;
    }
}

// Follows creation from the location ID through the descriptors to the first write. Unit 5 differs
// from the fallback 2, so a failed discovery can't pass by luck.
TEST(UVCDiscovery, CreationAddressesTheUnitsFoundInTheDescriptors)
{
    FakeUsbSysfs sysfs;
    std::vector<uint8_t> bytes = VirtualMicroscopeDescriptors::deviceDescriptor();
    const auto config = VirtualMicroscopeDescriptors::configurationDescriptor();
    // The fake device takes one block of bytes, the device descriptor followed directly by the
    // configuration.
    bytes.insert(bytes.end(), config.begin(), config.end());
    sysfs.addDevice("1-1", bytes, 1, 2, "480");
    // Both devices have the same descriptors, so only the location tells them apart: "1-1" is
    // 0x01100000 and "1-2" is 0x01200000. The list given to the bus below must use the same
    // numbers.
    sysfs.addDevice("1-2", bytes, 1, 3, "480");

    FakeCameraBus bus(sysfs.root());
    bus.locations = {0x01100000, 0x01200000};
    bus.transport = std::make_unique<FakeUVCTransport>(0);
    // The minimum C0 FF is 0xFFC0 in little-endian order, which is -64 as a signed 16-bit value.
    bus.transport->addControl(5, 0x02, {0, 0}, {0xC0, 0xFF}, {0x40, 0}, {0, 0});
    bus.transport->addControl(1, 0x04, {166, 0, 0, 0}, {3, 0, 0, 0}, {0xFF, 7, 0, 0}, {166, 0, 0, 0});
    // Keep the log now: creation moves the transport out of the bus, and `bus.transport` is null
    // afterwards.
    auto log = bus.transport->log;

    // Must exist before the controller is created, since the messages counted below are written
    // during creation.
    LogCapture logs;
    auto controller = UVCController::initWithLocationID(0x01200000, bus);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->inputTerminalID(), 1);
    EXPECT_EQ(controller->processingUnitID(), 5);
    EXPECT_TRUE(controller->brightSupported());
    EXPECT_EQ(controller->minBright(), -64);
    EXPECT_TRUE(controller->exposureTimeSupported());
    EXPECT_EQ(logs.count("Found device"), 1);
    EXPECT_EQ(logs.count("unitIDString is 5"), 1);
    controller->setBright(3);
    // The last request is the brightness write, which shows that the discovered unit is used for
    // writing as well as for the first reads.
    EXPECT_EQ(log->back().request.unitID, 5);

    // No device with the location ID: nothing, with the ID in upper-case hexadecimal.
    bus.transport = std::make_unique<FakeUVCTransport>(0);
    EXPECT_EQ(UVCController::initWithLocationID(0x01AB0000, bus), nullptr);
    // The number is printed without its leading zero, so 0x01AB0000 appears as 1AB0000.
    EXPECT_EQ(logs.count("ERR: couldn't create UVCController with locationID 1AB0000"), 1);
}

// The wanted location is in the list, so this isn't the case of a missing device tested above. The
// sysfs root doesn't exist, and creation has to return null instead of a controller.
TEST(UVCDiscovery, AnUnreadableBusFailsCreation)
{
    FakeCameraBus bus("/nonexistent/lumavue-sysfs");
    bus.locations = {0x01200000};
    EXPECT_EQ(UVCController::initWithLocationID(0x01200000, bus), nullptr);
}

// Compares discovery on recorded descriptors with the IDs in the facts file beside each one.
TEST(UVCDiscovery, FindsTheRealCamerasUnits)
{
    const std::filesystem::path dir = std::filesystem::path(LUMAVUE_SHARED_DIR) / "usb-descriptors";
    for (const char *name : {"logitech_c270_046d_0825", "logitech_streamcam_046d_0893", "anker_powerconf_c200_291a_3369"}) {
        const auto hexPath = dir / (std::string(name) + ".hex");
        const auto factsPath = dir / (std::string(name) + ".facts.json");
        // The skip returns from the whole test, so one missing file also leaves out the cameras
        // after it.
        if (!std::filesystem::exists(hexPath) || !std::filesystem::exists(factsPath))
            GTEST_SKIP() << "shared descriptor folder not available: " << dir;
        std::ifstream hexIn(hexPath), factsIn(factsPath);
        const std::string hex((std::istreambuf_iterator<char>(hexIn)), std::istreambuf_iterator<char>());
        const std::string factsText((std::istreambuf_iterator<char>(factsIn)), std::istreambuf_iterator<char>());
        // Only the first entry of "video_summary" is compared. A missing JSON key reads as 0
        // through toInt, so a wrong key would show up as an expected ID of 0.
        const QJsonObject video = QJsonDocument::fromJson(QByteArray::fromStdString(factsText))
                                      .object()["video_summary"].toArray()[0].toObject();

        FakeUsbSysfs sysfs;
        sysfs.addDevice("1-4", hexBytes(hex), 1, 9, "480");
        // The same camera is plugged in twice and the second one, at 0x01500000, is wanted, so the
        // search has to pass a device with equal descriptors.
        sysfs.addDevice("1-5", hexBytes(hex), 1, 10, "480");
        LinuxUsbBus bus(sysfs.root(), nullptr);
        // The scope may change how much of the bus is probed, but both scopes must give the same
        // IDs.
        for (DiscoveryScope scope : {DiscoveryScope::WholeBus, DiscoveryScope::WantedDeviceOnly}) {
            const std::optional<UVCUnitIDs> ids = discoverUnitIDs(bus, 0x01500000, scope);
            ASSERT_TRUE(ids) << name;
            EXPECT_EQ(ids->inputTerminalID, video["camera_terminal"]["bTerminalID"].toInt()) << name;
            EXPECT_EQ(ids->processingUnitID, video["processing_unit"]["bUnitID"].toInt()) << name;
        }
    }
}
