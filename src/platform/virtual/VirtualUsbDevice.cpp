/*
 * Answers USB queries from descriptor bytes that are built once in the constructor and not changed
 * afterwards. The simple getters return fixed facts, while deviceRequest() decodes standard
 * control requests and copies the matching bytes into the caller's buffer. Whatever it does not
 * support ends in a stall, as on a real control pipe. There is no session state, so calls work in
 * any order, with or without open().
 */
#include "platform/virtual/VirtualUsbDevice.h"

#include "core/UsbIdentity.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"
#include "usbprobe/UsbRequests.h"

#include <algorithm>

namespace lumavue {

namespace {

constexpr uint8_t kConfigurationValue = 1;

// Truncates to the caller's buffer and still succeeds. Hosts rely on this: they commonly read the
// first 9 bytes of a configuration descriptor to learn its total length, then ask again for all of
// it.
UsbStatus answer(UsbDeviceRequest &request, std::span<const uint8_t> bytes)
{
    const size_t n = std::min(bytes.size(), request.data.size());
    std::copy_n(bytes.begin(), n, request.data.begin());
    request.bytesTransferred = uint32_t(n);
    return usbstatus::Success;
}

} // namespace

VirtualUsbDevice::VirtualUsbDevice(VirtualMicroscopeFamily family, bool cameraHasGain)
    : m_device(VirtualMicroscopeDescriptors::deviceDescriptor(family)),
      m_qualifier(VirtualMicroscopeDescriptors::deviceQualifier()),
      m_configuration(VirtualMicroscopeDescriptors::configurationDescriptor(false, cameraHasGain)),
      m_otherSpeedConfiguration(VirtualMicroscopeDescriptors::configurationDescriptor(true, cameraHasGain))
{
}

std::string VirtualUsbDevice::registryName() const
{
    // Dereferenced without a check, so string 2 must exist in the descriptor set.
    return *VirtualMicroscopeDescriptors::stringText(2);
}

UsbStatus VirtualUsbDevice::getLocationID(uint32_t &locationID)
{
    locationID = locationIDFromPorts(VirtualMicroscopeDescriptors::kBusNumber, VirtualMicroscopeDescriptors::kPortPath);
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::getDeviceSpeed(uint8_t &speed)
{
    speed = usbspeed::High;
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::getDeviceAddress(uint16_t &address)
{
    address = VirtualMicroscopeDescriptors::kDeviceAddress;
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::getPortInformation(uint32_t &portBits)
{
    portBits = portbits::AttachedToRootHub | portbits::Connected | portbits::Enabled;
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::getNumberOfConfigurations(uint8_t &count)
{
    count = 1;
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::getConfiguration(uint8_t &configurationValue)
{
    configurationValue = kConfigurationValue;
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::getConfigurationDescriptor(uint8_t index, std::span<const uint8_t> &descriptor)
{
    if (index != 0)
        return usbstatus::ConfigNotFound;
    // Hands out a view, not a copy; it is valid only as long as this object lives.
    descriptor = m_configuration;
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::deviceRequest(UsbDeviceRequest &request)
{
    // Cleared first so that a stalled request reports no data.
    request.bytesTransferred = 0;
    if (request.bmRequestType != usbrequest::StandardDeviceIn)
        return usbstatus::PipeStalled;
    if (request.bRequest == usbrequest::GetConfiguration) {
        const uint8_t value = kConfigurationValue;
        return answer(request, std::span<const uint8_t>(&value, 1));
    }
    if (request.bRequest != usbrequest::GetDescriptor)
        return usbstatus::PipeStalled;
    // wValue carries the type in its high byte and the index in its low byte: 0x0302 asks for
    // string 2.
    const uint8_t type = uint8_t(request.wValue >> 8);
    const uint8_t index = uint8_t(request.wValue & 0xFF);
    switch (type) {
    case 0x01:
        return answer(request, m_device);
    case 0x02:
        // There is a single configuration, so only index 0 exists, as in
        // getConfigurationDescriptor().
        return index == 0 ? answer(request, m_configuration) : usbstatus::PipeStalled;
    case 0x06:
        return answer(request, m_qualifier);
    case 0x07:
        return index == 0 ? answer(request, m_otherSpeedConfiguration) : usbstatus::PipeStalled;
    case 0x03: {
        if (index == 0) {
            // Index 0 is the language list: length, descriptor type, then the language ID 0x0409
            // with its low byte first. The language a host names in later string requests is not
            // looked at.
            const uint8_t languages[] = {4, 0x03, 0x09, 0x04}; // US English only
            return answer(request, languages);
        }
        const auto text = VirtualMicroscopeDescriptors::stringText(index);
        if (!text)
            return usbstatus::PipeStalled;
        // The length must fit one byte, which limits a string to 126 characters (2 + 2 * 126 =
        // 254).
        std::vector<uint8_t> descriptor{uint8_t(2 + 2 * text->size()), 0x03};
        for (char c : *text) {
            // A zero high byte makes valid UTF-16LE only from ASCII text.
            descriptor.push_back(uint8_t(c));
            descriptor.push_back(0);
        }
        return answer(request, descriptor);
    }
    default:
        // No BOS (a USB 2.00 device), no other descriptor types.
        return usbstatus::PipeStalled;
    }
}

UsbStatus VirtualUsbDevice::open()
{
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::suspend(bool)
{
    return usbstatus::Success;
}

UsbStatus VirtualUsbDevice::close()
{
    return usbstatus::Success;
}

} // namespace lumavue
