// Real non-video devices' descriptor bytes (serial and network adapters, a modem, a wireless
// HID receiver, a Bluetooth dongle, composite example firmware), decoded through a fake sysfs
// tree and checked against what two independent decoders say about them; and the audio and
// HID descriptors of the three webcams. The shared descriptor folders are read at test time;
// the tests skip when they are absent.

#include "ClassDescriptorOracle.h"
#include "FakeUsbSysfs.h"
#include "../../usbprobe/ProbeTestSupport.h"

#include "platform/usb/LinuxUsbBus.h"
#include "usbprobe/BusProber.h"
#include "usbprobe/DecodeCommClassDescriptor.h"
#include "usbprobe/ProbeText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

using namespace lumavue;
using namespace lumavue::test;

namespace {

const std::filesystem::path kShared = std::filesystem::path(LUMAVUE_SHARED_DIR);

// Accepts a number in either JSON form: base 0 reads "0x0b95" as hex because of its prefix, and a
// plain 9 is taken as it stands. The anonymous namespace keeps this function apart from the one
// with the same name in the webcam test.
unsigned jsonNumber(const QJsonValue &v)
{
    return v.isString() ? v.toString().toUInt(nullptr, 0) : unsigned(v.toInt());
}

std::string bcdText(const QJsonValue &v)
{
    // "2.10" as lsusb prints bcdUSB becomes 0x0210.
    const QStringList parts = v.toString().split('.');
    // The part behind the dot is appended as text because its digits are already the wanted hex
    // digits; only the major number is padded. value(1) gives an empty string when there is no
    // dot, where an index would be out of range.
    return formatText("0x%02X%s", parts[0].toUInt(), parts.value(1).toStdString().c_str());
}

// The bytes of every raw dump below `node`, one entry per run of dump lines, depth first.
void rawDumps(const OutlineViewNode *node, std::vector<std::vector<uint8_t>> &dumps)
{
    // Remembers whether the previous child was a dump line, so that the first dump line after
    // another node opens a new entry whatever its offset.
    bool inRun = false;
    for (const auto &c : node->children()) {
        if (c->name().rfind("Raw Descriptor (hex)", 0) == 0) {
            // Each descriptor's dump starts again at offset 0000.
            if (!inRun || c->value().rfind("0000: ", 0) == 0)
                dumps.emplace_back();
            inRun = true;
            // A value such as "0010: 05 24" starts with an offset, which must not be parsed as
            // data. If there were no colon, npos + 1 would wrap to 0 and the whole value would be
            // taken.
            const std::string bytes = c->value().substr(c->value().find(':') + 1);
            const auto parsed = hexBytes(bytes);
            dumps.back().insert(dumps.back().end(), parsed.begin(), parsed.end());
            continue;
        }
        // Another kind of node ends the run. Its own dumps are added before those of its later
        // siblings, which keeps the list in tree order.
        inRun = false;
        rawDumps(c.get(), dumps);
    }
}

// The parameter is the base name of a device's files; its ending also decides the speed at which
// the device is added.
class RealDevice : public testing::TestWithParam<const char *>
{
};

// Checks one decoded configuration against its facts. A failed ASSERT returns from this function
// only, so the calling test goes on with its next step. The bytes are those of the whole device,
// not of this configuration, because the facts count their offsets from the start of the dump.
void expectConfiguration(const OutlineViewNode *config, const QJsonObject &facts, const QJsonArray &interfaces,
                         const QJsonArray &associations, const std::vector<uint8_t> &bytes)
{
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(child(config, "Illegal Descriptor:"), nullptr);
    EXPECT_EQ(valueOf(config, "Length (and contents):"), std::to_string(facts["wTotalLength"].toInt()));
    EXPECT_EQ(valueOf(config, "Number of Interfaces:"), std::to_string(facts["bNumInterfaces"].toInt()));
    EXPECT_EQ(valueOf(config, "Configuration Value:"), std::to_string(facts["bConfigurationValue"].toInt()));
    // The first four characters are the raw value, such as "0x80"; the explanation that follows it
    // is not compared.
    EXPECT_EQ(valueOf(config, "Attributes:").substr(0, 4), formatText("0x%02X", jsonNumber(facts["bmAttributes"])));
    // The facts write "100mA" where the tree writes "100 mA".
    EXPECT_EQ(valueOf(config, "MaxPower:"), facts["MaxPower"].toString().replace("mA", " mA").toStdString());

    const auto associationNodes = childrenContaining(config, "Interface Association");
    ASSERT_EQ(associationNodes.size(), size_t(associations.size()));
    for (qsizetype a = 0; a < associations.size(); ++a) {
        const QJsonObject iad = associations[a].toObject();
        EXPECT_EQ(valueOf(associationNodes[size_t(a)], "First Interface"), std::to_string(iad["bFirstInterface"].toInt()));
        EXPECT_EQ(valueOf(associationNodes[size_t(a)], "Interface Count"), std::to_string(iad["bInterfaceCount"].toInt()));
    }

    const auto interfaceNodes = childrenContaining(config, "Interface #");
    ASSERT_EQ(interfaceNodes.size(), size_t(interfaces.size()));
    for (qsizetype i = 0; i < interfaces.size(); ++i) {
        const QJsonObject expected = interfaces[i].toObject();
        const OutlineViewNode *interface = interfaceNodes[size_t(i)];
        SCOPED_TRACE(interface->name());
        EXPECT_EQ(interface->name().rfind(formatText("Interface #%d - ", expected["bInterfaceNumber"].toInt()), 0), 0u);
        EXPECT_EQ(valueOf(interface, "Alternate Setting"), std::to_string(expected["bAlternateSetting"].toInt()));
        EXPECT_EQ(valueOf(interface, "Number of Endpoints"), std::to_string(expected["bNumEndpoints"].toInt()));
        // Only the class number at the start is compared, because the text goes on after it.
        EXPECT_EQ(valueOf(interface, "Interface Class:").rfind(std::to_string(expected["bInterfaceClass"].toInt()), 0), 0u);

        const auto endpoints = childrenContaining(interface, "Endpoint 0x");
        const QJsonArray expectedEndpoints = expected["endpoints"].toArray();
        ASSERT_EQ(endpoints.size(), size_t(expectedEndpoints.size()));
        // Class-specific descriptors that are shown raw, in the order they come.
        std::vector<std::vector<uint8_t>> expectedDumps;
        // Cuts a descriptor out of the device's bytes and adds it to the expected dumps. It is
        // called first for the interface's own descriptors and then for those of each endpoint in
        // turn, the order in which rawDumps walks the tree.
        auto expectRaw = [&](const QJsonObject &cs) {
            const size_t offset = size_t(cs["offset"].toInt());
            const size_t length = size_t(cs["bLength"].toInt());
            const QString block = cs["lsusb_block"].toString();
            if (block.startsWith("HID"))
                return; // decoded field by field, checked against lsusb below
            // An offset of 27 and a length of 5 copy bytes 27 to 31, so both numbers must stay
            // within the dump.
            expectedDumps.emplace_back(bytes.begin() + long(offset), bytes.begin() + long(offset + length));
        };
        for (const QJsonValue &cs : expected["class_specific"].toArray()) {
            const QJsonObject o = cs.toObject();
            expectRaw(o);
            // A CDC descriptor is checked in two ways: its bytes are expected among the dumps, and
            // a node with the name of its subtype must exist. The name comes from the decoder
            // itself, so this proves that the node is there, not that its wording is right.
            if (o["lsusb_block"].toString().startsWith("CDC")) {
                EXPECT_NE(child(interface, DecodeCommClassDescriptor::functionalDescriptorName(
                                               uint8_t(o["bDescriptorSubtype"].toInt()))),
                          nullptr)
                    << o["lsusb_block"].toString().toStdString();
            }
        }
        for (qsizetype e = 0; e < expectedEndpoints.size(); ++e) {
            const QJsonObject ep = expectedEndpoints[e].toObject();
            const OutlineViewNode *node = endpoints[size_t(e)];
            EXPECT_EQ(node->name().rfind(formatText("Endpoint 0x%02X - ", jsonNumber(ep["bEndpointAddress"])), 0), 0u);
            EXPECT_EQ(valueOf(node, "Attributes:").rfind(formatText("0x%02X  (", unsigned(ep["bmAttributes"].toInt())), 0), 0u);
            const unsigned type = unsigned(ep["bmAttributes"].toInt()) & 3;
            const std::string packet = valueOf(node, "Max Packet Size:");
            const unsigned raw = jsonNumber(ep["wMaxPacketSize"]);
            // The form of the text decides the check. A hex value also carries the split into
            // packet size and transactions, so 0x1400 has to read "0x1400  (1024 x 3 "; a plain
            // value has to equal the raw number.
            if (packet.rfind("0x", 0) == 0)
                EXPECT_EQ(packet.rfind(formatText("0x%04x  (%d x %d ", raw, ep["packet_bytes"].toInt(),
                                                  ep["transactions_per_microframe"].toInt()), 0),
                          0u)
                    << packet;
            else
                EXPECT_EQ(packet, std::to_string(raw));
            const std::string interval = valueOf(node, "Polling Interval:");
            // Type 0 is a control endpoint, for which no interval text is required.
            if (type != 0) {
                EXPECT_EQ(interval.rfind(std::to_string(ep["bInterval"].toInt()) + " ", 0), 0u) << interval;
            }
            for (const QJsonValue &cs : ep["class_specific"].toArray())
                expectRaw(cs.toObject());
        }
        std::vector<std::vector<uint8_t>> tree;
        rawDumps(interface, tree);
        // Comparing the whole lists also catches a dump that the facts do not name, a missing one
        // and a wrong order.
        EXPECT_EQ(tree, expectedDumps);
    }
}

} // namespace

TEST_P(RealDevice, MatchesTheReferenceDecoders)
{
    const std::string name = GetParam();
    const auto dir = kShared / "usb-descriptors-other";
    const auto hexPath = dir / (name + ".hex");
    const auto factsPath = dir / (name + ".facts.json");
    if (!std::filesystem::exists(hexPath) || !std::filesystem::exists(factsPath))
        GTEST_SKIP() << "shared descriptor folder not available: " << dir;
    const QJsonObject facts =
        QJsonDocument::fromJson(QByteArray::fromStdString(readTextFile(factsPath.string()))).object();
    // An empty object means that the facts could not be parsed; without this check later lookups
    // would quietly give zeros and empty lists.
    ASSERT_FALSE(facts.isEmpty());
    const std::vector<uint8_t> bytes = hexBytes(readTextFile(hexPath.string()));

    FakeUsbSysfs sysfs;
    // The ending "_hs" marks a high-speed dump, and a name without it is added as a full-speed
    // device. The length is tested first because size() - 3 would wrap around for a shorter name.
    const bool highSpeed = name.size() > 3 && name.compare(name.size() - 3, 3, "_hs") == 0;
    sysfs.addDevice("1-2", bytes, 1, 3, highSpeed ? "480" : "12");
    LinuxUsbBus bus(sysfs.root(), nullptr);
    BusProber prober(bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    ASSERT_TRUE(devices && devices->size() == 1);
    const BusProbeDevice &device = *devices->front();
    const QJsonObject d = facts["device"].toObject();
    EXPECT_EQ(device.vendorID(), jsonNumber(d["idVendor"]));
    EXPECT_EQ(device.productID(), jsonNumber(d["idProduct"]));
    const OutlineViewNode *deviceNode = child(&device.rootNode(), "Device Descriptor");
    // The facts give the version as "2.00" while the tree shows 0x0200, so the text is converted
    // before the comparison.
    EXPECT_EQ(valueOf(deviceNode, "Descriptor Version Number:"), bcdText(d["bcdUSB"]));
    EXPECT_EQ(valueOf(deviceNode, "Device Class:").rfind(std::to_string(d["bDeviceClass"].toInt()), 0), 0u);
    EXPECT_EQ(valueOf(deviceNode, "Device MaxPacketSize:"), std::to_string(d["bMaxPacketSize0"].toInt()));
    EXPECT_EQ(valueOf(deviceNode, "Number of Configurations:"), std::to_string(d["bNumConfigurations"].toInt()));

    // The first configuration is the current one; further ones follow in order.
    const OutlineViewNode *first = child(&device.rootNode(), "Configuration Descriptor (current config)");
    {
        // The block limits this trace to the first configuration; without it, later failures would
        // carry the label as well.
        SCOPED_TRACE("configuration 1");
        expectConfiguration(first, facts["configuration"].toObject(), facts["interfaces"].toArray(),
                            facts["interface_associations"].toArray(), bytes);
    }
    // The search also matches the current configuration, whose name contains the same words. Entry
    // 0 is therefore the one already checked, and entry c + 1 belongs to the facts at c, so c = 0
    // is traced as "configuration 2".
    const auto others = childrenContaining(&device.rootNode(), "Configuration Descriptor");
    const QJsonArray otherFacts = facts["other_configurations"].toArray();
    ASSERT_EQ(others.size(), size_t(1 + otherFacts.size()));
    for (qsizetype c = 0; c < otherFacts.size(); ++c) {
        SCOPED_TRACE("configuration " + std::to_string(c + 2));
        const QJsonObject other = otherFacts[c].toObject();
        expectConfiguration(others[size_t(c + 1)], other["configuration"].toObject(), other["interfaces"].toArray(),
                            other["interface_associations"].toArray(), bytes);
    }

    // Audio and HID descriptors, field by field against lsusb.
    const std::string lsusb = readTextFile((dir / "oracle-output" / (name + ".lsusb.txt")).string());
    // lsusb prints the configurations one after another, but only the first tree is compared here,
    // so the text is cut where the second "Configuration Descriptor:" begins. A device with a
    // single configuration keeps the whole text.
    std::string firstConfiguration = lsusb;
    if (const size_t second = lsusb.find("Configuration Descriptor:", lsusb.find("Configuration Descriptor:") + 1);
        second != std::string::npos)
        firstConfiguration = lsusb.substr(0, second);
    expectClassDescriptorsMatchLsusb(first, firstConfiguration);
}

// Each name needs three files in the folder: the bytes, the facts and the lsusb text under
// oracle-output.
INSTANTIATE_TEST_SUITE_P(SharedDescriptors, RealDevice,
                         testing::Values("asix_ax88772a_0b95_772a_fs", "asix_ax88772a_0b95_772a_hs",
                                         "csr_bluetooth_dongle_0a12_0001", "rapoo_24g_wireless_24ae_2013",
                                         "realtek_rtl8153_axagon_0bda_8153_hs", "simcom_a7672e_1e0e_9011_hs",
                                         "tinyusb_composite_cdc_msc_303a_4001", "tinyusb_midi_303a_4008",
                                         "tinyusb_ncm_303a_4000", "wch_ch340_1a86_7523"));

// A fixture of its own is needed because GoogleTest runs all parameterised tests of a fixture with
// each of its parameter lists; sharing RealDevice would also send the webcams through the test
// above.
class RealCameraClassDescriptors : public testing::TestWithParam<const char *>
{
};

TEST_P(RealCameraClassDescriptors, AudioAndHidMatchLsusb)
{
    const std::string name = GetParam();
    const auto dir = kShared / "usb-descriptors";
    const auto hexPath = dir / (name + ".hex");
    const auto lsusbPath = dir / "oracle-output" / (name + ".lsusb.txt");
    // This test compares with the lsusb text alone, so it needs no facts file and can run where
    // that file is absent.
    if (!std::filesystem::exists(hexPath) || !std::filesystem::exists(lsusbPath))
        GTEST_SKIP() << "shared descriptor folder not available: " << dir;
    FakeUsbSysfs sysfs;
    sysfs.addDevice("1-2", hexBytes(readTextFile(hexPath.string())), 1, 3, "480");
    LinuxUsbBus bus(sysfs.root(), nullptr);
    BusProber prober(bus);
    const BusProber::DeviceList *devices = prober.findDevices();
    ASSERT_TRUE(devices && devices->size() == 1);
    const OutlineViewNode *config = child(&devices->front()->rootNode(), "Configuration Descriptor (current config)");
    // The result must exceed 10 as well, so that a tree in which hardly anything was found to
    // compare does not pass.
    EXPECT_GT(expectClassDescriptorsMatchLsusb(config, readTextFile(lsusbPath.string())), 10);
}

// The prefix is the same as for RealDevice, but full test names also contain the fixture name, so
// the two sets stay distinct.
INSTANTIATE_TEST_SUITE_P(SharedDescriptors, RealCameraClassDescriptors,
                         testing::Values("logitech_c270_046d_0825", "logitech_streamcam_046d_0893",
                                         "anker_powerconf_c200_291a_3369"));
