/*
 * Runs the prober against fake buses that hand out scripted devices, then checks the outline tree
 * and the texts each record ends up with. The two section printers are called directly on an empty
 * record, while the other tests go through findDevices(), which asks the bus for its devices and
 * yields one record for each. The scripted bytes are the only input, so the expected values can be
 * worked out from them by hand.
 */
#include "ProbeTestSupport.h"

#include "usbprobe/BusProber.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// Little-endian fields: vendor 34 12 reads as 0x1234. The product string index is 2 and the
// manufacturer and serial indexes are 0, so string 2 is the only one a script has to supply.
const char *kDevice = "12 01 00 02 00 00 00 40 34 12 78 56 00 01 00 02 00 01";
// Interface 0 alt 0 with one endpoint, interface 1 alt 0 without, interface 1 alt 1 with one.
const char *kConfiguration = "09 02 2E 00 02 01 00 80 32"
                             " 09 04 00 00 01 FF 00 00 00  07 05 81 03 08 00 04"
                             " 09 04 01 00 00 FF 00 00 00"
                             " 09 04 01 01 01 FF 00 00 00  07 05 82 01 00 01 01";

// Gives its device away on the first call. A later call returns an empty list, which still counts
// as a successful enumeration, unlike the nullopt of NoBus.
class OneDeviceBus : public UsbBus
{
public:
    std::unique_ptr<UsbDeviceInterface> next;
    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
    {
        std::vector<std::unique_ptr<UsbDeviceInterface>> list;
        if (next)
            list.push_back(std::move(next));
        return list;
    }
};

class NoBus : public UsbBus
{
public:
    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override { return std::nullopt; }
};

// Keys are descriptor type and index. The string's index has to match the product index in
// kDevice, or "Widget" would not be found.
std::unique_ptr<ScriptedUsbDevice> scriptedDevice()
{
    auto usb = std::make_unique<ScriptedUsbDevice>();
    usb->descriptors[{1, 0}] = hexBytes(kDevice);
    usb->descriptors[{2, 0}] = hexBytes(kConfiguration);
    usb->descriptors[{3, 2}] = stringDescriptor(u"Widget");
    return usb;
}

} // namespace

TEST(BusProber, PortInformationSection)
{
    // The first five entries are either/or answers, so each value prints one side of every pair.
    // The seven others, such as "Suspended", appear only when they apply.
    BusProbeDevice device;
    BusProber::printPortInfo(0x0618, device);
    const OutlineViewNode *port = child(&device.rootNode(), "Port Information:");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->value(), "0x0618");
    EXPECT_EQ(entries(port), (std::vector<std::string>{"Built-in Root Hub", "Not Captive", "External Device", "Connected",
                                                       "Enabled"}));
    BusProbeDevice other;
    BusProber::printPortInfo(0x3AE7, other);
    EXPECT_EQ(entries(child(&other.rootNode(), "Port Information:")),
              (std::vector<std::string>{"Remote or Expansion slot Root Hub", "Captive", "Attached to Root Hub",
                                        "Internal Device", "Unplugged", "Disabled", "On Thunderbolt", "Suspended",
                                        "Reset", "Overcurrent", "Remote", "Connected to External Port"}));
}

TEST(BusProber, EndpointCountTakesTheLargestAlternateSetting)
{
    ScriptedUsbDevice usb;
    usb.descriptors[{2, 0}] = hexBytes(kConfiguration);
    BusProbeDevice device;
    // Interface 0 gives 1, interface 1 gives the larger of 0 and 1, and EP0 adds 1, making 3.
    // Looking at alternate setting 0 alone would give 2.
    BusProber::getAndPrintNumberOfEndpoints(usb, device, 0);
    const OutlineViewNode *section = child(&device.rootNode(), "Number Of Endpoints (includes EP0):");
    EXPECT_EQ(valueOf(section, "Total Endpoints for Configuration 1 (current):"), "3");

    // Configuration value 0 means unconfigured in USB. The label changes but the count does not.
    usb.configurationValue = 0;
    BusProbeDevice unconfigured;
    BusProber::getAndPrintNumberOfEndpoints(usb, unconfigured, 0);
    EXPECT_EQ(valueOf(child(&unconfigured.rootNode(), "Number Of Endpoints (includes EP0):"),
                      "Total Endpoints for Configuration 1 (unconfigured):"),
              "3");
}

TEST(BusProber, ProbesEveryDeviceInOrder)
{
    OneDeviceBus bus;
    bus.next = scriptedDevice();
    BusProber prober(bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 1u);
    const BusProbeDevice &device = *devices->front();
    EXPECT_EQ(device.deviceName(), "High Speed device @ 4 (0x01200000): .............................................");
    EXPECT_EQ(device.deviceDescription(), "Composite device: \"Widget\"");
    EXPECT_EQ(device.locationID(), 0x01200000u);
    EXPECT_EQ(device.vendorID(), 0x1234u);
    // Collects the top-level names only, in tree order, so a section that moves fails the
    // comparison too.
    const std::vector<std::string> sections = [&] {
        std::vector<std::string> names;
        for (const auto &c : device.rootNode().children())
            names.push_back(c->name());
        return names;
    }();
    // No device qualifier: the scripted device stalls that request, and nothing is added.
    EXPECT_EQ(sections, (std::vector<std::string>{"Port Information:", "Number Of Endpoints (includes EP0):",
                                                  "Device Descriptor", "Configuration Descriptor (current config)"}));
    EXPECT_NE(device.description().find("        Interface #1 - Vendor-specific (#1)   \n"), std::string::npos);

    NoBus none;
    BusProber failing(none);
    EXPECT_EQ(failing.findDevices(), nullptr);
}

TEST(BusProber, SuspendedDevicesAreListedButOnlyWokenWhenAsked)
{
    for (bool wake : {false, true}) {
        SCOPED_TRACE(wake);
        OneDeviceBus bus;
        auto usb = scriptedDevice();
        usb->portBits |= portbits::Suspended;
        // The device is moved into the bus below, so the shared counter is taken first to stay
        // readable afterwards.
        const std::shared_ptr<int> requests = usb->requestCount;
        bus.next = std::move(usb);
        BusProber prober(bus, wake);
        const BusProbeDevice &device = *prober.findDevices()->front();
        // Both sections are expected with and without waking. As the sleeping case also expects
        // zero requests, neither may cost one.
        EXPECT_NE(child(&device.rootNode(), "Port Information:"), nullptr);
        EXPECT_NE(child(&device.rootNode(), "Number Of Endpoints (includes EP0):"), nullptr);
        if (!wake) {
            EXPECT_EQ(device.deviceDescription(), "Scripted (Device is suspended)");
            EXPECT_EQ(child(&device.rootNode(), "Device Descriptor"), nullptr);
            EXPECT_EQ(*requests, 0);
        } else {
            EXPECT_EQ(device.deviceDescription(), "Composite device: \"Widget\" (Suspended)");
            EXPECT_NE(child(&device.rootNode(), "Device Descriptor"), nullptr);
        }
    }
}

TEST(BusProber, DeviceThatDoesNotAnswer)
{
    OneDeviceBus bus;
    auto usb = std::make_unique<ScriptedUsbDevice>();
    // Neither 0 nor a real configuration number, and no descriptors are scripted, so no endpoint
    // count is expected below.
    usb->configurationValue = -1;
    bus.next = std::move(usb);
    BusProber prober(bus);
    const BusProbeDevice &device = *prober.findDevices()->front();
    EXPECT_EQ(device.deviceDescription(),
              "Scripted (did not respond to inquiry - kIOUSBPipeStalled (0xe000404f))");
    EXPECT_EQ(valueOf(child(&device.rootNode(), "Number Of Endpoints (includes EP0):"),
                      "Total Endpoints for Configuration 1 (current):"),
              "<missing>");
}
