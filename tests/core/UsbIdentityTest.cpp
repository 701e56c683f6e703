/*
 * Checks how a USB position becomes a number, how that number travels inside a device's text ID,
 * and how it is read back. The bus fills the top byte and each port tier takes one hex digit below
 * it, so "1-2.3" gives 0x01230000. Six tiers and ports up to 15 fit; positions beyond that share a
 * number and need a longer key.
 */
#include "core/UsbIdentity.h"

#include <gtest/gtest.h>

using namespace lumavue;

TEST(UsbIdentity, LocationFromSysfsName)
{
    const std::pair<const char *, std::optional<uint32_t>> cases[] = {
        {"1-2.3", 0x01230000u},
        {"usb1", 0x01000000u},
        {"3-1", 0x03100000u},
        {"2-1.4.2.1", 0x02142100u},
        {"1-1.2.3.4.5.6.7", 0x01123456u}, // tiers beyond the sixth do not fit
        {"1-16", 0x01F00000u},            // ports above 15 clamp to one nibble
        {"255-1", 0xFF100000u},
        {"1-2.3:1.0", std::nullopt},      // an interface, not a device
        {"256-1", std::nullopt},
        {"x-1", std::nullopt},
        {"usbx", std::nullopt},
        {"1-", std::nullopt},
        {"1-1a", std::nullopt},
        {"1-1..2", std::nullopt},
        {"1-2.", std::nullopt},
        {"1-0", std::nullopt},
        {"-1", std::nullopt},
    };
    // Names that aren't a plain device position must give no value at all, since 0 would look like
    // a location.
    for (auto [name, id] : cases)
        EXPECT_EQ(locationIDFromSysfsName(name), id) << name;
    EXPECT_EQ(locationIDFromPorts(1, "0"), 0x01000000u);
}

TEST(UsbIdentity, UniqueIDCarriesTheLocationBack)
{
    // The text is "0x", eight digits of location, then four each for vendor and product. Reading
    // back drops the first two and last eight characters, which is why 17 characters still leave
    // seven digits and 16 give nothing.
    const std::string id = captureUniqueID(0x01230000, 0x05E3, 0xF12A);
    EXPECT_EQ(id, "0x0123000005e3f12a");
    EXPECT_EQ(id.size(), 18u);
    EXPECT_EQ(locationIDFromUniqueID(id), 0x01230000u);
    EXPECT_EQ(captureModelText(0x05E3, 0xF12A), "UVC Camera VendorID_1507 ProductID_61738");

    const std::pair<const char *, std::optional<uint32_t>> cases[] = {
        {"0x1234567ABCDEFGH", 0x1234567u},   // 17 characters: 7 middle characters
        {"0x123456ABCDEFGH", std::nullopt},  // 16: no location
        {"0x12z4567ABCDEFGH", 0x12u},        // stops at the first non-hex character
        {"0xFF10000005e3f12a", 0xFF100000u},
    };
    for (auto [text, loc] : cases)
        EXPECT_EQ(locationIDFromUniqueID(text), loc) << text;
}

// Devices the 32-bit layout cannot tell apart keep the layout but get distinct keys.
TEST(UsbIdentity, DevicesBeyondTheLayoutGetDistinctKeys)
{
    // A position that fits gets the plain 18-character ID, with no suffix.
    EXPECT_EQ(usbDeviceKey(1, "2.3", 0x05E3, 0xF12A), "0x0123000005e3f12a");
    EXPECT_EQ(usbDeviceKey(1, "1.2.3.4.5.6", 0x05E3, 0xF12A), "0x0112345605e3f12a");
    const std::string deep1 = usbDeviceKey(1, "1.1.1.1.1.1.1", 0x05E3, 0xF12A);
    const std::string deep2 = usbDeviceKey(1, "1.1.1.1.1.1.2", 0x05E3, 0xF12A);
    const std::string port16 = usbDeviceKey(1, "16", 0x05E3, 0xF12A);
    const std::string port17 = usbDeviceKey(1, "17", 0x05E3, 0xF12A);
    EXPECT_NE(deep1, deep2);
    EXPECT_NE(port16, port17);
    // Port 16 is clamped to f, as port 17 is, so the real path is appended to keep them apart. The
    // location can still be read from the longer key.
    EXPECT_EQ(port16, "0x01f0000005e3f12a@1-16");
    EXPECT_EQ(locationIDFromUniqueID(deep1), 0x01111111u);
    EXPECT_EQ(locationIDFromUniqueID(port17), 0x01F00000u);
    EXPECT_FALSE(portPathFitsLocationID("1.1.1.1.1.1.1"));
    EXPECT_TRUE(portPathFitsLocationID("15.15"));
}
