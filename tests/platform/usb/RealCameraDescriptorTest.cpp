// Three real webcams' descriptor bytes, decoded through a fake sysfs tree and checked against
// what two independent decoders say about them (the shared descriptor folder, read at test
// time; the test skips when it is absent).

#include "FakeUsbSysfs.h"
#include "FrameListing.h"
#include "UvcTreeQuery.h"
#include "../../usbprobe/ProbeTestSupport.h"

#include "platform/usb/LinuxUsbBus.h"
#include "usbprobe/BusProber.h"
#include "usbprobe/ProbeText.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// The build has to define LUMAVUE_SHARED_DIR as a path string.
const std::filesystem::path kSharedDescriptors = std::filesystem::path(LUMAVUE_SHARED_DIR) / "usb-descriptors";

// The parameter is the base name that a camera's .hex and .facts.json files share.
class RealCamera : public testing::TestWithParam<const char *>
{
};

// A file that cannot be opened gives an empty string, not an error, so the test checks that both
// files exist before it reads them.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The facts hold some numbers as JSON numbers and others as strings. Base 0 lets the prefix choose
// the radix, so "0x10" gives 16; text that is no number gives 0.
int jsonNumber(const QJsonValue &v)
{
    return v.isString() ? int(v.toString().toUInt(nullptr, 0)) : v.toInt();
}

} // namespace

TEST_P(RealCamera, MatchesTheReferenceDecoders)
{
    const std::string name = GetParam();
    const auto hexPath = kSharedDescriptors / (name + ".hex");
    const auto factsPath = kSharedDescriptors / (name + ".facts.json");
    if (!std::filesystem::exists(hexPath) || !std::filesystem::exists(factsPath))
        GTEST_SKIP() << "shared descriptor folder not available: " << kSharedDescriptors;

    // Malformed JSON gives an empty object without an error, which the next assertion catches.
    const QJsonObject facts = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(factsPath))).object();
    ASSERT_FALSE(facts.isEmpty());
    FakeUsbSysfs sysfs;
    sysfs.addDevice("1-2", hexBytes(readFile(hexPath)), 1, 3, "480");
    // Without a transport, the tree can be built only from the bytes in the fake sysfs.
    LinuxUsbBus bus(sysfs.root(), nullptr);
    BusProber prober(bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->size(), 1u);
    const BusProbeDevice &device = *devices->front();
    EXPECT_EQ(device.vendorID(), uint32_t(jsonNumber(facts["device"]["idVendor"])));
    EXPECT_EQ(device.productID(), uint32_t(jsonNumber(facts["device"]["idProduct"])));

    // The comparison covers the first video function and, further down, its first streaming
    // interface.
    const QJsonObject video = facts["video_summary"].toArray()[0].toObject();
    const UvcEntityIDs ids = uvcEntityIDs(device.dictionaryVersionOfMe());
    EXPECT_EQ(ids.terminalID, video["camera_terminal"]["bTerminalID"].toInt());
    EXPECT_EQ(ids.processingUnitID, video["processing_unit"]["bUnitID"].toInt());

    const OutlineViewNode *config = child(&device.rootNode(), "Configuration Descriptor (current config)");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(child(config, "Illegal Descriptor:"), nullptr);
    EXPECT_EQ(valueOf(config, "Length (and contents):"), std::to_string(facts["configuration"]["wTotalLength"].toInt()));

    // Every interface and alternate setting, in order, with its endpoints.
    const auto interfaces = childrenContaining(config, "Interface #");
    const QJsonArray expectedInterfaces = facts["interfaces"].toArray();
    // The loop below uses one index for both lists, so their sizes must agree before it starts.
    ASSERT_EQ(interfaces.size(), size_t(expectedInterfaces.size()));
    for (qsizetype i = 0; i < expectedInterfaces.size(); ++i) {
        const QJsonObject expected = expectedInterfaces[i].toObject();
        const int number = expected["bInterfaceNumber"].toInt();
        const int alternate = expected["bAlternateSetting"].toInt();
        const OutlineViewNode *interface = interfaces[size_t(i)];
        // The " - " at the end of the prefix keeps interface 1 from matching "Interface #10".
        const std::string prefix = formatText("Interface #%d - ", number);
        SCOPED_TRACE(interface->name());
        // rfind with position 0 looks only at the start of the string, so a result of 0 means that
        // the name begins with the prefix.
        EXPECT_EQ(interface->name().rfind(prefix, 0), 0u);
        // Setting 0 must carry no such mark, while setting 3, for example, must show "(#3)".
        EXPECT_EQ(interface->name().find(formatText("(#%d)", alternate)) != std::string::npos, alternate != 0);
        const auto endpoints = childrenContaining(interface, "Endpoint 0x");
        const QJsonArray expectedEndpoints = expected["endpoints"].toArray();
        ASSERT_EQ(endpoints.size(), size_t(expectedEndpoints.size()));
        for (qsizetype e = 0; e < expectedEndpoints.size(); ++e) {
            const QJsonObject ep = expectedEndpoints[e].toObject();
            const unsigned address = unsigned(jsonNumber(ep["bEndpointAddress"]));
            const unsigned attributes = unsigned(ep["bmAttributes"].toInt());
            const unsigned maxPacket = unsigned(jsonNumber(ep["wMaxPacketSize"]));
            const OutlineViewNode *node = endpoints[size_t(e)];
            EXPECT_EQ(node->name().rfind(formatText("Endpoint 0x%02X - ", address), 0), 0u);
            EXPECT_EQ(valueOf(node, "Attributes:").rfind(formatText("0x%02X  (", attributes), 0), 0u);
            // The two low bits of bmAttributes are the transfer type, 1 for isochronous and 3 for
            // interrupt. An asynchronous isochronous endpoint with 0x05 gives 5 & 3 = 1 and so
            // counts as periodic.
            const bool periodic = (attributes & 3) == 1 || (attributes & 3) == 3;
            const std::string packet = valueOf(node, "Max Packet Size:");
            // At high speed a periodic endpoint's wMaxPacketSize also holds extra transactions in
            // bits 11 and 12: 0x1400 means 1024 bytes, three times per microframe. Its text
            // therefore starts with the raw hex value, while other endpoints show a plain decimal
            // size.
            if (periodic)
                EXPECT_EQ(packet.rfind(formatText("0x%04x  (", maxPacket), 0), 0u) << packet;
            else
                EXPECT_EQ(packet, std::to_string(maxPacket));
            // The added space keeps an interval of 1 from matching a text that starts with 16.
            EXPECT_EQ(valueOf(node, "Polling Interval:").rfind(std::to_string(ep["bInterval"].toInt()) + " ", 0), 0u);
        }
    }

    // Every format, frame size, default interval and listed interval.
    const QJsonObject streamingFacts = video["streaming"].toArray()[0].toObject();
    // A name without "(#n)" is that of alternate setting 0, where the format and frame descriptors
    // are found.
    const OutlineViewNode *streaming =
        child(config, formatText("Interface #%d - Video/Streaming", streamingFacts["bInterfaceNumber"].toInt()));
    ASSERT_NE(streaming, nullptr);
    const auto formats = listFormats(*streaming);
    const QJsonArray expectedFormats = streamingFacts["formats"].toArray();
    ASSERT_EQ(formats.size(), size_t(expectedFormats.size()));
    for (qsizetype f = 0; f < expectedFormats.size(); ++f) {
        const QJsonObject format = expectedFormats[f].toObject();
        const QString subtype = format["subtype"].toString();
        // A subtype other than these two is expected to be shown as "Frame-Based".
        const std::string kind = subtype == "FORMAT_MJPEG"         ? "MJPEG"
                               : subtype == "FORMAT_UNCOMPRESSED" ? "Uncompressed"
                                                                  : "Frame-Based";
        EXPECT_EQ(formats[size_t(f)].kind, kind);
        std::vector<ListedFrame> expectedFrames;
        for (const QJsonValue &v : format["frames"].toArray()) {
            const QJsonObject frame = v.toObject();
            // "1280x720" gives 1280 and 720; a size without an "x" would leave no second element
            // to read.
            const QStringList size = frame["size"].toString().split('x');
            ListedFrame expected{size[0].toUInt(), size[1].toUInt(), uint32_t(frame["dwDefaultFrameInterval"].toInt()), {}};
            for (const QJsonValue &interval : frame["intervals"].toArray())
                expected.intervals.push_back(uint32_t(interval.toInt()));
            expectedFrames.push_back(expected);
        }
        // The defaulted == of ListedFrame compares the size, the default interval and the interval
        // list in order, so a missing, extra or swapped interval fails here.
        EXPECT_EQ(formats[size_t(f)].frames, expectedFrames) << subtype.toStdString();
    }
}

// A further camera needs its files in the shared folder and its base name in this list.
INSTANTIATE_TEST_SUITE_P(SharedDescriptors, RealCamera,
                         testing::Values("logitech_c270_046d_0825", "logitech_streamcam_046d_0893",
                                         "anker_powerconf_c200_291a_3369"));
