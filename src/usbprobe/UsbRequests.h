#pragma once

// Standard requests on a device's default pipe, shared by the bus probe and every decoder.
// A null device interface stands for a device that answers nothing: every request fails.

#include "usbprobe/UsbDeviceInterface.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace lumavue {

// Standard request codes (USB 2.0 section 9.4) and the request types (bmRequestType) of the
// reads the probe makes.
namespace usbrequest {
constexpr uint8_t GetDescriptor = 0x06;
constexpr uint8_t GetConfiguration = 0x08;
constexpr uint8_t StandardDeviceIn = 0x80;
constexpr uint8_t StandardInterfaceIn = 0x81;
constexpr uint8_t ClassDeviceIn = 0xA0;
} // namespace usbrequest

namespace usbdesc {
constexpr uint8_t Device = 1;
constexpr uint8_t Configuration = 2;
constexpr uint8_t String = 3;
constexpr uint8_t Interface = 4;
constexpr uint8_t Endpoint = 5;
constexpr uint8_t DeviceQualifier = 6;
constexpr uint8_t OtherSpeedConfiguration = 7;
constexpr uint8_t InterfaceAssociation = 0x0B;
constexpr uint8_t Bos = 0x0F;
constexpr uint8_t Hid = 0x21;
constexpr uint8_t Hub = 0x29;
constexpr uint8_t SuperSpeedHub = 0x2A;
constexpr uint8_t SuperSpeedEndpointCompanion = 0x30;
} // namespace usbdesc

// GET_DESCRIPTOR (0x80, 6, type << 8 | index, 0, buffer size). Without an error slot the
// result is the request's status. With one: success gives 0 and a 0 slot; a failure that still
// transferred the full length gives 0 with the failure left in the slot; any other failure
// gives the failure code. `bytesRead` (optional) receives the bytes transferred.
UsbStatus getDescriptor(UsbDeviceInterface *device, uint8_t type, uint8_t index, std::span<uint8_t> buffer,
                        UsbStatus *errorSlot = nullptr, size_t *bytesRead = nullptr);
// Class GET_DESCRIPTOR to the device (0xA0): bytes transferred, or -1.
int getClassDescriptor(UsbDeviceInterface *device, uint8_t type, uint8_t index, std::span<uint8_t> buffer);
// GET_DESCRIPTOR to an interface (0x81): -1 without a request when `allowed` is false, else bytes
// transferred, or -1.
int getInterfaceDescriptor(UsbDeviceInterface *device, uint8_t type, uint8_t index, uint16_t wIndex,
                           std::span<uint8_t> buffer, bool allowed);
// GET_CONFIGURATION: the configuration value, or -1.
int getCurrentConfiguration(UsbDeviceInterface *device);
// String descriptor `index` in `language` (0 means US English): asks for the 2-byte header,
// then for bLength bytes. Returns the bytes received, 0 for a bLength of 0, or -1.
int getStringDescriptor(UsbDeviceInterface *device, uint8_t index, std::span<uint8_t> buffer, uint16_t language = 0);
// Open, suspend or resume, close: 0, or the first failing status (each failure is logged).
UsbStatus suspendDevice(UsbDeviceInterface *device, bool suspend);

// The text of string descriptor `index`, or nothing when the index is 0 or fewer than 3 bytes
// arrive. Non-ASCII and control characters are written as \uXXXX; at most 255 characters.
std::optional<std::string> stringText(UsbDeviceInterface *device, uint8_t index);
// Text from a device (UTF-8) made safe for terminals and logs the same way: ASCII printable
// characters stay, everything else becomes \uXXXX; at most 255 characters.
std::string escapedDeviceText(std::string_view utf8);
// "\"text\"" for a readable string, else "0x00" (what callers compare against).
std::string stringForIndex(uint8_t index, UsbDeviceInterface *device);

// The next interface descriptor after `previous` (an offset into `configuration`), or after the
// configuration header when there is none, within wTotalLength. Success sets `found`. Fails with
// BadArgument when `configuration` is not a configuration descriptor or `previous` is not an
// interface descriptor inside it, and with InterfaceNotFound when none follows or a descriptor
// of length 0 is met.
UsbStatus findNextInterfaceDescriptor(std::span<const uint8_t> configuration, std::optional<size_t> previous,
                                      size_t &found);

} // namespace lumavue
