/*
 * Walks the devices of a USB bus and builds one BusProbeDevice record for each. findDevices()
 * empties the list, then processDevice() appends a record and fills it step by step: identity,
 * port state, endpoint totals, then the device, BOS, configuration, hub and qualifier descriptors.
 * A failed read of location, speed or address is only logged, but without port information or a
 * device descriptor the record ends early with the reason in its description. A sleeping device is
 * woken only if the setting allows it, and one that was woken is suspended again on both ways out.
 */
#include "usbprobe/BusProber.h"

#include "core/Log.h"
#include "usbprobe/DecodeBOSDescriptor.h"
#include "usbprobe/DecodeConfigurationDescriptor.h"
#include "usbprobe/DecodeDeviceDescriptor.h"
#include "usbprobe/DescriptorDecoder.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbDeviceInterface.h"
#include "usbprobe/UsbRequests.h"

#include <array>

namespace lumavue {

BusProber::BusProber(UsbBus &bus, bool wakeSuspendedDevices)
    : m_bus(bus), m_wakeSuspendedDevices(wakeSuspendedDevices)
{
}

const BusProber::DeviceList *BusProber::findDevices()
{
    // The list owns the records, so pointers into an earlier scan become invalid here, even if the
    // enumeration below fails and null is returned.
    _devices.clear();
    auto interfaces = m_bus.devices();
    if (!interfaces) {
        qCWarning(lcUsb, "Probix: error in -refresh at listing the USB devices in sysfs");
        return nullptr;
    }
    int deviceNumber = 0;
    for (auto &deviceInterface : *interfaces) {
        if (!deviceInterface)
            continue;
        // The platform's name for the device comes from the device too (the kernel keeps the
        // product string of a device that now sleeps or stays silent): escaped like any string.
        std::string name = escapedDeviceText(deviceInterface->registryName());
        if (name.empty())
            name = "Unknown Device";
        processDevice(*deviceInterface, deviceNumber++, name);
    }
    return &_devices;
}

void BusProber::processDevice(UsbDeviceInterface &deviceInterface, int /*deviceNumber*/, const std::string &usbName)
{
    // The record joins the list before anything is read, so a device that fails later is still
    // listed. The reference stays valid when the vector grows, because the vector holds pointers
    // to the records.
    _devices.push_back(std::make_unique<BusProbeDevice>());
    BusProbeDevice &device = *_devices.back();

    uint32_t locationID = 0;
    uint8_t speed = 0;
    uint16_t address = 0;
    if (deviceInterface.getLocationID(locationID) == usbstatus::Success) {
        device.setLocationID(locationID);
    } else {
        locationID = 0;
        qCWarning(lcUsb, "Probix: reading busnum and devpath from sysfs failed");
    }
    if (deviceInterface.getDeviceSpeed(speed) == usbstatus::Success) {
        device.setSpeed(speed);
    } else {
        speed = 0xFF;
        qCWarning(lcUsb, "Probix: reading speed from sysfs failed");
    }
    if (deviceInterface.getDeviceAddress(address) == usbstatus::Success) {
        device.setAddress(address);
    } else {
        // The local falls back to 0 for the name text below, while the record keeps its initial
        // 0xFFFF.
        address = 0;
        qCWarning(lcUsb, "Probix: reading devnum from sysfs failed");
    }
    // Whatever is not Super, High or Full reads as Low, and that includes the 0xFF set after a
    // failed read.
    const char *speedWord = speed == usbspeed::Super ? "Super"
                          : speed == usbspeed::High  ? "High"
                          : speed == usbspeed::Full  ? "Full"
                                                     : "Low";
    device.setDeviceName(formatText("%s Speed device @ %d (0x%08X): .............................................",
                                    speedWord, int(address), locationID));

    uint32_t portInfo = 0;
    // `error` is carried on from here: a failure skips the descriptor read further down and
    // becomes the reason shown in the device description.
    UsbStatus error = deviceInterface.getPortInformation(portInfo);
    if (error != usbstatus::Success) {
        device.addProperty("Port Information:", formatText("%s (0x%x)", ioReturnName(error), error), 0);
        qCWarning(lcUsb, "Probix: reading the port attributes from sysfs for device @%8x failed with %s", locationID, ioReturnName(error));
        portInfo = 0;
    } else {
        device.setPortInfo(portInfo);
        printPortInfo(portInfo, device);
    }
    getAndPrintNumberOfEndpoints(deviceInterface, device, portInfo);

    // Three cases follow. A device that is awake keeps `error` at Success and is read; a sleeping
    // one that may be woken takes the result of the resume request; a sleeping one that may not be
    // woken gets NotResponding, which skips the read and leaves it asleep.
    const bool suspended = error == usbstatus::Success && (portInfo & portbits::Suspended);
    bool woken = false;
    if (error == usbstatus::Success && suspended) {
        if (m_wakeSuspendedDevices) {
            error = suspendDevice(&deviceInterface, false);
            woken = error == usbstatus::Success;
        } else {
            error = usbstatus::NotResponding;
        }
    }
    std::array<uint8_t, 18> deviceDescriptor{};
    UsbStatus descriptorError = usbstatus::Success;
    if (error == usbstatus::Success)
        error = getDescriptor(&deviceInterface, usbdesc::Device, 0, deviceDescriptor, &descriptorError);
    if (error != usbstatus::Success) {
        if (suspended)
            device.setDeviceDescription(usbName + " (Device is suspended)");
        else
            device.setDeviceDescription(formatText("%s (did not respond to inquiry - %s (0x%x))", usbName.c_str(),
                                                   ioReturnName(error), error));
        // This return bypasses the suspend call at the end of the function, so a woken device has
        // to be put back to sleep here.
        if (woken)
            suspendDevice(&deviceInterface, true);
        return;
    }

    DecodeDeviceDescriptor::decodeBytes(deviceDescriptor, device, &deviceInterface, woken);
    // getDescriptor() can succeed and still report a problem through descriptorError. The bytes
    // are decoded all the same, and the note is added afterwards because it extends the
    // description that stands once decoding is done.
    if (descriptorError != usbstatus::Success)
        device.setDeviceDescription(formatText("%s - Gave an error getting descriptor - %s (0x%x)",
                                               device.deviceDescription().c_str(), ioReturnName(descriptorError),
                                               descriptorError));

    // Only the fixed 5-byte BOS header is read here. A failure adds no node, as the rest of the
    // report does not depend on it.
    if (speed == usbspeed::Super) {
        std::array<uint8_t, 5> bos{};
        if (getDescriptor(&deviceInterface, usbdesc::Bos, 0, bos) == usbstatus::Success)
            DecodeBOSDescriptor::decodeBytes(bos, device, &deviceInterface);
    }

    // Negative means that the request failed and 0 that the device is unconfigured; only these two
    // get a line of their own here. The value is also handed on with the configurations.
    const int currentConfig = getCurrentConfiguration(&deviceInterface);
    if (currentConfig <= 0)
        device.addProperty("Current configuration:",
                           currentConfig < 0 ? std::string("failed to get configuration")
                                             : formatText("%d (unconfigured)", currentConfig),
                           0);

    // Byte 17 of the device descriptor is bNumConfigurations, the number of indexes to ask for.
    readConfigurations(deviceInterface, device, deviceDescriptor[17], currentConfig, false);

    // Byte 4 is bDeviceClass, and 9 is the hub class.
    if (deviceDescriptor[4] == 9) {
        // USB 2.0 hubs describe themselves with type 0x29 (up to 11 bytes for 15 ports),
        // SuperSpeed hubs with type 0x2A (12 bytes).
        const uint8_t hubType = speed == usbspeed::Super ? usbdesc::SuperSpeedHub : usbdesc::Hub;
        std::array<uint8_t, 12> hub{};
        const int received = getClassDescriptor(&deviceInterface, hubType, 0,
                                                std::span<uint8_t>(hub).first(hubType == usbdesc::Hub ? 11 : 12));
        // Only the bytes that arrived are decoded, since a hub descriptor's length depends on its
        // port count. Zero or a negative result adds nothing.
        if (received > 0)
            DescriptorDecoder::decodeBytes(std::span<const uint8_t>(hub).first(size_t(received)), device,
                                           &deviceInterface, nullptr, false, false);
    }

    // The qualifier describes a high-speed device as it would be at full speed. The release starts
    // at 0 in the record and is not set in this function, so the test relies on the device
    // descriptor having been decoded above.
    if (speed == usbspeed::High && device.usbRelease() >= 0x0200) {
        std::array<uint8_t, 10> qualifier{};
        if (getDescriptor(&deviceInterface, usbdesc::DeviceQualifier, 0, qualifier) == usbstatus::Success) {
            DescriptorDecoder::decodeBytes(qualifier, device, &deviceInterface, nullptr, false, false);
            // Byte 8 is the number of configurations at the other speed. The device is not running
            // at that speed, so -1 is passed for the current configuration.
            if (qualifier[8] != 0)
                readConfigurations(deviceInterface, device, qualifier[8], -1, true);
        }
    }

    if (woken)
        suspendDevice(&deviceInterface, true);
}

void BusProber::readConfigurations(UsbDeviceInterface &deviceInterface, BusProbeDevice &device, unsigned count,
                                   int currentConfig, bool otherSpeed)
{
    const uint8_t type = otherSpeed ? usbdesc::OtherSpeedConfiguration : usbdesc::Configuration;
    // A failed index does not end the loop. Both callers pass a count taken from one byte, so the
    // cast to uint8_t loses nothing.
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t index = uint8_t(i);
        std::array<uint8_t, 4> header{};
        if (getDescriptor(&deviceInterface, type, index, header) == usbstatus::Success) {
            DecodeConfigurationDescriptor::decodeBytes(header, device, &deviceInterface, index, currentConfig, otherSpeed);
            continue;
        }
        // Some devices refuse a 4-byte read of the header but answer an 8-byte one: report
        // the failure, then try again with 8 bytes.
        header = {0, 4, 0, 0};
        // A length of 0 stands for the failed read, and the second byte carries the size that was
        // asked for: 4 here, 8 if the retry fails too. An index whose first read fails therefore
        // goes to the decoder twice.
        DecodeConfigurationDescriptor::decodeBytes(header, device, &deviceInterface, index, currentConfig, otherSpeed);
        std::array<uint8_t, 8> longer{};
        if (getDescriptor(&deviceInterface, type, index, longer) == usbstatus::Success)
            header = {longer[0], longer[1], longer[2], longer[3]};
        else
            header = {0, 8, 0, 0};
        DecodeConfigurationDescriptor::decodeBytes(header, device, &deviceInterface, index, currentConfig, otherSpeed);
    }
}

void BusProber::printPortInfo(uint32_t portInfo, BusProbeDevice &device)
{
    using namespace portbits;
    // Paired states print one word or the other, while lone flags print only when set. With just
    // Connected and Enabled set, the lines are Not Captive, External Device, Connected and
    // Enabled.
    device.addProperty("Port Information:", formatText("0x%04x", portInfo), 0);
    if (portInfo & RootHub)
        device.addProperty("", (portInfo & BuiltInRootHub) ? "Built-in Root Hub" : "Remote or Expansion slot Root Hub", 1);
    device.addProperty("", (portInfo & Captive) ? "Captive" : "Not Captive", 1);
    if (portInfo & AttachedToRootHub)
        device.addProperty("", "Attached to Root Hub", 1);
    device.addProperty("", (portInfo & Internal) ? "Internal Device" : "External Device", 1);
    device.addProperty("", (portInfo & Connected) ? "Connected" : "Unplugged", 1);
    device.addProperty("", (portInfo & Enabled) ? "Enabled" : "Disabled", 1);
    const std::pair<uint32_t, const char *> flags[] = {
        {Thunderbolt, "On Thunderbolt"}, {Suspended, "Suspended"}, {InReset, "Reset"},
        {Overcurrent, "Overcurrent"},    {TestMode, "Test Mode"},  {Remote, "Remote"},
        {ExternalPort, "Connected to External Port"},
    };
    for (const auto &[bit, text] : flags) {
        if (portInfo & bit)
            device.addProperty("", text, 1);
    }
}

void BusProber::getAndPrintNumberOfEndpoints(UsbDeviceInterface &deviceInterface, BusProbeDevice &device,
                                             uint32_t /*portInfo*/)
{
    device.addProperty("Number Of Endpoints (includes EP0):", "", 0);
    uint8_t configurations = 1;
    UsbStatus status = deviceInterface.getNumberOfConfigurations(configurations);
    if (status != usbstatus::Success) {
        device.addProperty("Got error from GetNumberOfConfigurations", formatText("(0x%x)(%s)", status, ioReturnName(status)), 1);
        return;
    }
    uint8_t configurationValue = 0;
    int currentIndex = 0;
    bool unconfigured = false;
    // The "(current)" mark takes configuration values to count up from 1 in index order, so value
    // 2 marks index 1. If the read fails, index 0 keeps the mark.
    if (deviceInterface.getConfiguration(configurationValue) == usbstatus::Success) {
        if (configurationValue == 0)
            unconfigured = true;
        else
            currentIndex = configurationValue - 1;
    }
    for (int i = 0; i < configurations; ++i) {
        std::span<const uint8_t> configuration;
        status = deviceInterface.getConfigurationDescriptor(uint8_t(i), configuration);
        if (status != usbstatus::Success) {
            device.addProperty(formatText("Got error from GetConfigurationDescriptor(%d)", i),
                               formatText("(0x%x)(%s)", status, ioReturnName(status)), 1);
            // The first unreadable configuration ends the section; totals already added stay.
            return;
        }
        // Endpoint 0, plus per interface the largest endpoint count among its alternate settings.
        int count = 1;
        int runInterface = -1;
        int runMaximum = 0;
        std::optional<size_t> previous;
        size_t found = 0;
        while (findNextInterfaceDescriptor(configuration, previous, found) == usbstatus::Success) {
            previous = found;
            // Bytes 2 to 4 hold the interface number, alternate setting and endpoint count, so an
            // entry too short for them is passed over. `previous` has already moved on, which
            // keeps the search from starting at the same place again.
            if (found + 5 > configuration.size() || configuration[found] < 5)
                continue;
            const int number = configuration[found + 2];
            const int alternate = configuration[found + 3];
            const int endpoints = configuration[found + 4];
            // A run is a stretch of descriptors with the same interface number, and its maximum is
            // added once the number changes. Interface 0 with alternates of 0 and 1 endpoints,
            // then interface 1 with 2, gives 1 + 1 + 2 = 4.
            if (number != runInterface) {
                count += runMaximum;
                runInterface = number;
                runMaximum = endpoints;
            } else if (alternate == 0) {
                runMaximum = endpoints;
            } else if (endpoints > runMaximum) {
                runMaximum = endpoints;
            }
        }
        // No change of number closes the last run, so it is added here. Without any interface the
        // total stays 1, for endpoint 0.
        count += runMaximum;
        const char *state = unconfigured ? "(unconfigured)" : i == currentIndex ? "(current)" : "";
        device.addProperty(formatText("Total Endpoints for Configuration %d %s:", i + 1, state), formatText("%d", count), 1);
    }
}

} // namespace lumavue
