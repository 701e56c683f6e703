/*
 * Probes the built-in virtual microscope through the real BusProber and checks the decoded result
 * as a camera client would see it. VirtualBus supplies the single device, and the prober turns its
 * descriptors into a node tree. The test then walks that tree twice: once in dictionary form for
 * the entity IDs, and once node by node for the control interface, the streaming formats and the
 * endpoints. The expected strings include the decoder's exact wording, so a change in either the
 * descriptors or the formatting shows up here.
 */
#include "FrameListing.h"
#include "UvcTreeQuery.h"
#include "../../usbprobe/ProbeTestSupport.h"

#include "core/UsbIdentity.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"
#include "platform/virtual/VirtualUsbDevice.h"
#include "usbprobe/BusProber.h"

#include <gtest/gtest.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

class VirtualBus : public UsbBus
{
public:
    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
    {
        // The list is filled with push_back because a unique_ptr cannot be copied out of an
        // initializer list. Each call builds a new device, owned by the caller.
        std::vector<std::unique_ptr<UsbDeviceInterface>> list;
        list.push_back(std::make_unique<VirtualUsbDevice>());
        return list;
    }
};

} // namespace

TEST(VirtualMicroscopeUsb, DecodesAsARealisticUvcCamera)
{
    VirtualBus bus;
    BusProber prober(bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 1u);
    const BusProbeDevice &device = *devices->front();
    EXPECT_EQ(device.locationID(), locationIDFromPorts(255, "1"));
    EXPECT_EQ(device.vendorID(), 1507u);
    EXPECT_EQ(device.productID(), 61738u);
    EXPECT_EQ(device.deviceDescription(), "Miscellaneous/Common Class device: \"Virtual Microscope (demo)\"");

    const UvcEntityIDs ids = uvcEntityIDs(device.dictionaryVersionOfMe());
    // The IDs are optionals, and an empty one never equals a number, so a missing terminal or unit
    // fails here too.
    EXPECT_EQ(ids.terminalID, 1);
    EXPECT_EQ(ids.processingUnitID, 5);

    const OutlineViewNode *config = child(&device.rootNode(), "Configuration Descriptor (current config)");
    ASSERT_NE(config, nullptr);
    // The raw dump covers the whole configuration: no walk ended early, nothing left over.
    EXPECT_EQ(valueOf(config, "Length (and contents):"),
              std::to_string(VirtualMicroscopeDescriptors::configurationDescriptor().size()));
    EXPECT_EQ(child(config, "Illegal Descriptor:"), nullptr);
    EXPECT_EQ(config->value(), "");
    // Looked up by position, so a node inserted earlier among the configuration's children breaks
    // this check.
    EXPECT_EQ(config->childAtIndex(5)->name(), "Interface Association");
    EXPECT_EQ(config->childAtIndex(5)->value(), "Video/Interface Collection");

    const OutlineViewNode *control = child(config, "Interface #0 - Video/Control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(valueOf(child(control, "VDC (Control) Header"), "Specification Version Number:"), "01.0");
    EXPECT_EQ(valueOf(child(control, "VDC (Control) Output Terminal"), "Terminal ID:"), "3");
    const OutlineViewNode *interrupt = child(control, "Endpoint 0x83 - Interrupt Input");
    // At high speed the interval is an exponent: 2^(8-1) = 128 microframes of 125 µs each, which
    // makes 16 ms.
    EXPECT_EQ(valueOf(interrupt, "Polling Interval:"), "8 (128 microframes (16 msecs) )");
    EXPECT_NE(child(control, "VDC Specific Interrupt Endpoint"), nullptr);

    const OutlineViewNode *streaming = child(config, "Interface #1 - Video/Streaming");
    ASSERT_NE(streaming, nullptr);
    const auto formats = listFormats(*streaming);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].kind, "MJPEG");
    EXPECT_EQ(formats[1].kind, "Uncompressed");
    // Returns the frame sizes in listed order and, on the way, checks that each frame offers
    // exactly one interval. Intervals are in 100 ns units, so 333333 is about 33.3 ms, or 30
    // frames per second.
    auto sizes = [](const ListedFormat &f) {
        std::vector<std::pair<unsigned, unsigned>> s;
        for (const auto &frame : f.frames) {
            s.emplace_back(frame.width, frame.height);
            EXPECT_EQ(frame.defaultInterval, 333333u);
            EXPECT_EQ(frame.intervals, std::vector<uint32_t>{333333u});
        }
        return s;
    };
    using Sizes = std::vector<std::pair<unsigned, unsigned>>;
    EXPECT_EQ(sizes(formats[0]), (Sizes{{640, 480}, {1280, 720}, {1920, 1080}}));
    EXPECT_EQ(sizes(formats[1]), (Sizes{{640, 480}, {1280, 720}}));
    EXPECT_EQ(valueOf(child(streaming, "VDC (Streaming) Uncompressed Format Descriptor"), "Format GUID:"),
              "32595559-0000-0010-8000-00aa00389b71");

    const OutlineViewNode *alternate = child(config, "Interface #1 - Video/Streaming (#1)");
    // The low 11 bits of 0x1400 give 1024 bytes, and bits 11 and 12 hold 2 additional
    // transactions, so 3 per microframe.
    EXPECT_EQ(valueOf(child(alternate, "Endpoint 0x81 - Isochronous Input"), "Max Packet Size:"),
              "0x1400  (1024 x 3  transactions opportunities per microframe)");
    EXPECT_NE(child(&device.rootNode(), "Device Qualifier Descriptor"), nullptr);
    EXPECT_NE(child(&device.rootNode(), "Other Speed Configuration Descriptor"), nullptr);
}
