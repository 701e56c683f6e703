/*
 * Sends control requests to a USB device and turns the answers into byte counts, status codes or
 * printable text. The descriptor and configuration reads all pass through one helper, which fills
 * in the request, caps its length and limits the reported byte count to the buffer. String texts
 * take a longer path: a two-step read, UTF-16 decoding, then escaping to ASCII. Suspending calls
 * the device interface directly, between an open and a close. The interface search sends nothing;
 * it walks a configuration descriptor the caller has already read.
 */
#include "usbprobe/UsbRequests.h"

#include "core/Log.h"
#include "usbprobe/ProbeText.h"

#include <QString>

#include <algorithm>
#include <array>

namespace lumavue {

namespace {

constexpr uint16_t kEnglishUS = 0x0409;

UsbStatus request(UsbDeviceInterface *device, uint8_t requestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                  std::span<uint8_t> buffer, size_t &transferred)
{
    transferred = 0;
    if (!device)
        return usbstatus::NoDevice;
    UsbDeviceRequest req;
    req.bmRequestType = requestType;
    req.bRequest = bRequest;
    req.wValue = wValue;
    req.wIndex = wIndex;
    // wLength is a 16-bit field in a USB setup packet, so one request can ask for at most 65535
    // bytes.
    req.data = buffer.first(std::min<size_t>(buffer.size(), 0xFFFF));
    const UsbStatus status = device->deviceRequest(req);
    // A device interface may not report more than the buffer holds.
    transferred = std::min<size_t>(req.bytesTransferred, req.data.size());
    return status;
}

} // namespace

UsbStatus getDescriptor(UsbDeviceInterface *device, uint8_t type, uint8_t index, std::span<uint8_t> buffer,
                        UsbStatus *errorSlot, size_t *bytesRead)
{
    size_t transferred = 0;
    const UsbStatus status =
        request(device, usbrequest::StandardDeviceIn, usbrequest::GetDescriptor, uint16_t(type << 8 | index), 0, buffer, transferred);
    if (bytesRead)
        *bytesRead = transferred;
    if (!errorSlot)
        return status;
    *errorSlot = status;
    if (status == usbstatus::Success)
        return usbstatus::Success;
    // An 18-byte buffer filled completely under an Overrun status returns Success and leaves
    // 0xE00002E8 in the slot; with only 8 bytes transferred, Overrun itself is returned.
    if (transferred == buffer.size())
        return usbstatus::Success;
    return status;
}

int getClassDescriptor(UsbDeviceInterface *device, uint8_t type, uint8_t index, std::span<uint8_t> buffer)
{
    size_t transferred = 0;
    if (request(device, usbrequest::ClassDeviceIn, usbrequest::GetDescriptor, uint16_t(type << 8 | index), 0, buffer, transferred) != usbstatus::Success)
        return -1;
    return int(transferred);
}

int getInterfaceDescriptor(UsbDeviceInterface *device, uint8_t type, uint8_t index, uint16_t wIndex,
                           std::span<uint8_t> buffer, bool allowed)
{
    if (!allowed)
        return -1;
    size_t transferred = 0;
    if (request(device, usbrequest::StandardInterfaceIn, usbrequest::GetDescriptor, uint16_t(type << 8 | index), wIndex, buffer, transferred)
        != usbstatus::Success)
        return -1;
    return int(transferred);
}

int getCurrentConfiguration(UsbDeviceInterface *device)
{
    uint8_t value = 0;
    size_t transferred = 0;
    // A success that carries no byte would leave `value` at 0, which is also what an unconfigured
    // device reports, so it counts as a failure.
    if (request(device, usbrequest::StandardDeviceIn, usbrequest::GetConfiguration, 0, 0, std::span<uint8_t>(&value, 1), transferred) != usbstatus::Success
        || transferred < 1)
        return -1;
    return value;
}

int getStringDescriptor(UsbDeviceInterface *device, uint8_t index, std::span<uint8_t> buffer, uint16_t language)
{
    if (language == 0)
        language = kEnglishUS;
    if (buffer.size() < 2)
        return -1;
    size_t transferred = 0;
    const uint16_t wValue = uint16_t(0x0300 | index);
    const UsbStatus status = request(device, usbrequest::StandardDeviceIn, usbrequest::GetDescriptor, wValue, language, buffer.first(2), transferred);
    // Some devices answer the short header request with the whole string and report an overrun.
    if (status != usbstatus::Success && status != usbstatus::Overrun)
        return -1;
    if (transferred < 1)
        return -1;
    // Only the first byte, bLength, is used from the header. It caps the second request, which
    // overwrites the buffer from its start and, unlike the first, fails on an overrun.
    const size_t length = buffer[0];
    if (length == 0)
        return 0;
    if (request(device, usbrequest::StandardDeviceIn, usbrequest::GetDescriptor, wValue, language, buffer.first(std::min(length, buffer.size())),
                transferred)
        != usbstatus::Success)
        return -1;
    return int(transferred);
}

UsbStatus suspendDevice(UsbDeviceInterface *device, bool suspend)
{
    if (!device)
        return usbstatus::NoDevice;
    UsbStatus status = device->open();
    if (status != usbstatus::Success) {
        qCWarning(lcUsb, "Probix: opening power/control in sysfs failed 0x%x", status);
        return status;
    }
    status = device->suspend(suspend);
    if (status != usbstatus::Success) {
        qCWarning(lcUsb, "Probix: writing power/control in sysfs failed  0x%x", status);
        // The status of this close is dropped, so the caller sees why the suspend failed.
        device->close();
        return status;
    }
    status = device->close();
    if (status != usbstatus::Success) {
        qCWarning(lcUsb, "Probix: releasing power/control in sysfs failed  0x%x", status);
        return status;
    }
    return usbstatus::Success;
}

namespace {

std::string escapedUtf16(std::u16string_view units)
{
    constexpr size_t kMaxCharacters = 255;
    std::string text;
    for (const char16_t unit : units) {
        // Escape control characters too: the texts end up on terminals and in logs.
        const bool plain = unit >= 0x20 && unit < 0x7F;
        // Each UTF-16 unit is escaped by itself, so a character outside the basic plane becomes
        // two escapes. The limit counts output characters: an escape takes 6, so 42 of them (252)
        // fit and a 43rd is left out whole.
        const std::string piece = plain ? std::string(1, char(unit)) : formatText("\\u%04x", unsigned(unit));
        if (text.size() + piece.size() > kMaxCharacters)
            break;
        text += piece;
    }
    return text;
}

} // namespace

std::string escapedDeviceText(std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return escapedUtf16(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())));
}

std::optional<std::string> stringText(UsbDeviceInterface *device, uint8_t index)
{
    if (index == 0)
        return std::nullopt;
    // bLength is one byte, so 256 bytes hold the longest string descriptor.
    std::array<uint8_t, 256> buffer{};
    const int received = getStringDescriptor(device, index, buffer, 0);
    if (received < 3)
        return std::nullopt;
    // Two header bytes come off and an odd last byte is dropped: 10 bytes give 4 units, 3 bytes
    // give none and so an empty text.
    const size_t units = (size_t(received) - 2) / 2;
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = char16_t(buffer[2 + 2 * i] | buffer[3 + 2 * i] << 8);
        if (unit == 0)
            break; // a terminating NUL ends the text as it would in C
        text += unit;
    }
    return escapedUtf16(text);
}

std::string stringForIndex(uint8_t index, UsbDeviceInterface *device)
{
    const auto text = stringText(device, index);
    if (!text)
        return "0x00";
    return "\"" + *text + "\"";
}

UsbStatus findNextInterfaceDescriptor(std::span<const uint8_t> configuration, std::optional<size_t> previous,
                                      size_t &found)
{
    if (configuration.size() < 4 || configuration[1] != usbdesc::Configuration)
        return usbstatus::BadArgument;
    // A partly read configuration is searched only as far as its bytes go, whatever wTotalLength
    // says.
    const size_t total = std::min<size_t>(configuration.size(), size_t(configuration[2] | configuration[3] << 8));
    size_t offset;
    if (previous) {
        // A zero length here would start the search at `previous` again and return the same
        // interface.
        if (*previous + 2 > total || configuration[*previous + 1] != usbdesc::Interface || configuration[*previous] == 0)
            return usbstatus::BadArgument;
        offset = *previous + configuration[*previous];
    } else {
        if (configuration[0] == 0)
            return usbstatus::InterfaceNotFound;
        offset = configuration[0];
    }
    // Steps from descriptor to descriptor by length. With a 9-byte header, a 9-byte interface at 9
    // and a 7-byte endpoint at 18, `previous` 9 starts at 18 and tries 25 next. `found` is written
    // only on success.
    while (offset + 2 <= total) {
        const uint8_t length = configuration[offset];
        if (length == 0)
            return usbstatus::InterfaceNotFound;
        if (offset + length > total)
            return usbstatus::InterfaceNotFound;
        if (configuration[offset + 1] == usbdesc::Interface) {
            found = offset;
            return usbstatus::Success;
        }
        offset += length;
    }
    return usbstatus::InterfaceNotFound;
}

} // namespace lumavue
