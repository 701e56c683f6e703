/*
 * Checks that reading a sysfs entry ends promptly with a refusal when the entry is a FIFO, an
 * endless device or a file over its limit. The first test calls the readers directly and looks at
 * the error text and the exact size boundary. The second puts the same replacements under one
 * device of a fake tree and runs the whole probe, so a refused read can be followed up to the
 * device's description.
 */
#include "FakeUsbSysfs.h"

#include "platform/usb/LinuxUsbBus.h"
#include "platform/sysfs/SysfsFile.h"
#include "usbprobe/BusProber.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// A descriptors file replaced by what a broken or hostile sysfs copy can hold.
enum class Special { Fifo, DevZero, Oversized };

void replaceWith(const std::filesystem::path &file, Special kind, size_t oversize = kMaxSysfsDescriptorBytes + 1)
{
    // The old entry has to go first: mkfifo and create_symlink fail on an existing path, and
    // writing through a leftover /dev/zero link would never create a regular file.
    std::filesystem::remove(file);
    switch (kind) {
    case Special::Fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
    case Special::DevZero:
        std::filesystem::create_symlink("/dev/zero", file);
        break;
    case Special::Oversized:
        std::ofstream(file, std::ios::binary) << std::string(oversize, '\x01');
        break;
    }
}

} // namespace

TEST(SysfsFile, RefusesWhatIsNotABoundedRegularFile)
{
    FakeUsbSysfs sysfs;
    const auto dir = sysfs.root();
    const struct {
        Special kind;
        const char *why;
    } cases[] = {
        {Special::Fifo, "not a regular file"},      // would block forever without a writer
        {Special::DevZero, "not a regular file"},   // would never end
        {Special::Oversized, "larger than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto file = dir / "descriptors";
        replaceWith(file, c.kind);
        std::string error;
        EXPECT_FALSE(readSysfsFile(file, kMaxSysfsDescriptorBytes, &error));
        EXPECT_EQ(error, c.why);
    }

    const auto attribute = dir / "product";
    FakeUsbSysfs::write(attribute, "Microscope\n");
    EXPECT_EQ(readSysfsAttribute(attribute).value_or("?"), "Microscope");
    // The attribute limit is inclusive: one byte over it is refused, while a file of exactly the
    // limit comes back whole.
    replaceWith(attribute, Special::Oversized, kMaxSysfsAttributeBytes + 1);
    EXPECT_FALSE(readSysfsAttribute(attribute));
    replaceWith(attribute, Special::Oversized, kMaxSysfsAttributeBytes);
    EXPECT_EQ(readSysfsAttribute(attribute).value_or("").size(), kMaxSysfsAttributeBytes);
    EXPECT_FALSE(readSysfsAttribute(dir / "absent"));
}

// The probe goes on past a device whose cache it cannot read; that device shows why.
TEST(SysfsFile, AnUnreadableDeviceIsReportedAndTheOthersAreProbed)
{
    for (Special kind : {Special::Fifo, Special::DevZero, Special::Oversized}) {
        FakeUsbSysfs sysfs;
        const std::vector<uint8_t> hub = {0x12, 0x01, 0x00, 0x02, 0x09, 0x00, 0x01, 0x40, 0x6B, 0x1D,
                                          0x02, 0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00};
        sysfs.addDevice("usb1", hub, 1, 1, "480");
        const auto bad = sysfs.addDevice("1-1", hub, 1, 2, "480");
        replaceWith(bad / "descriptors", kind);
        // The size matters only for Oversized, where an attribute needs its own limit plus one.
        replaceWith(bad / "product", kind, kMaxSysfsAttributeBytes + 1);
        LinuxUsbBus bus(sysfs.root(), nullptr, false);
        BusProber prober(bus);
        const BusProber::DeviceList *devices = prober.findDevices();
        ASSERT_NE(devices, nullptr);
        ASSERT_EQ(devices->size(), 2u);
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ((*devices)[0]->deviceDescription().rfind("Hub device", 0), 0u);
        EXPECT_NE((*devices)[1]->deviceDescription().find("did not respond"), std::string::npos)
            << (*devices)[1]->deviceDescription();
    }
}
