// Feeds arbitrary bytes to the probe as one device's answers: the first byte picks the speed,
// the next 18 are the device descriptor, the rest is what the device returns for
// configurations, other-speed configurations, the device qualifier, BOS, hub and HID report
// descriptors and strings. The whole per-device probe runs on it (configuration walk, the
// standard decoders and every class decoder: video, HID with its report parser, DFU, smart
// card, audio, hub, communications, mass storage, BOS; string handling), then the text and
// dictionary forms are built.

#include "usbprobe/BusProber.h"
#include "usbprobe/DecodeVideoInterfaceDescriptor.h"
#include "usbprobe/UsbDeviceInterface.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace lumavue;

namespace {

class FuzzedDevice : public UsbDeviceInterface
{
public:
    FuzzedDevice(const uint8_t *data, size_t size)
    {
        m_speed = size > 0 ? data[0] & 3 : 0;
        const uint8_t *rest = size > 0 ? data + 1 : data;
        const size_t restSize = size > 0 ? size - 1 : 0;
        m_device.assign(rest, rest + std::min<size_t>(restSize, 18));
        m_device.resize(18, 0);
        if (restSize > 18)
            m_body.assign(rest + 18, rest + restSize);
        // Keep the number of configurations small so one input stays quick.
        m_device[17] = uint8_t(m_device[17] & 3);
        // The qualifier mirrors the device descriptor, with at most one other-speed configuration.
        m_qualifier = {10, 6, m_device[2], m_device[3], m_device[4], m_device[5], m_device[6], m_device[7],
                       uint8_t(m_device[17] & 1), 0};
    }

    std::string registryName() const override { return "Fuzzed Device"; }
    UsbStatus getLocationID(uint32_t &id) override
    {
        id = 0x01200000;
        return usbstatus::Success;
    }
    UsbStatus getDeviceSpeed(uint8_t &speed) override
    {
        speed = m_speed;
        return usbstatus::Success;
    }
    UsbStatus getDeviceAddress(uint16_t &address) override
    {
        address = 2;
        return usbstatus::Success;
    }
    UsbStatus getPortInformation(uint32_t &bits) override
    {
        bits = portbits::Connected | portbits::Enabled;
        return usbstatus::Success;
    }
    UsbStatus getNumberOfConfigurations(uint8_t &count) override
    {
        count = m_device[17];
        return usbstatus::Success;
    }
    UsbStatus getConfiguration(uint8_t &value) override
    {
        value = 1;
        return usbstatus::Success;
    }
    UsbStatus getConfigurationDescriptor(uint8_t, std::span<const uint8_t> &descriptor) override
    {
        descriptor = m_body;
        return usbstatus::Success;
    }
    UsbStatus deviceRequest(UsbDeviceRequest &request) override
    {
        request.bytesTransferred = 0;
        const uint8_t type = uint8_t(request.wValue >> 8);
        std::span<const uint8_t> source = type == 1 ? std::span<const uint8_t>(m_device)
                                        : type == 6 ? std::span<const uint8_t>(m_qualifier)
                                                    : std::span<const uint8_t>(m_body);
        if (request.bRequest == 0x08) {
            if (request.data.empty())
                return usbstatus::Overrun;
            request.data[0] = 1;
            request.bytesTransferred = 1;
            return usbstatus::Success;
        }
        if (source.empty())
            return usbstatus::PipeStalled;
        const size_t n = std::min(source.size(), request.data.size());
        std::copy_n(source.begin(), n, request.data.begin());
        request.bytesTransferred = uint32_t(n);
        return usbstatus::Success;
    }
    UsbStatus open() override { return usbstatus::Success; }
    UsbStatus suspend(bool) override { return usbstatus::Success; }
    UsbStatus close() override { return usbstatus::Success; }

private:
    uint8_t m_speed = 0;
    std::vector<uint8_t> m_device;
    std::vector<uint8_t> m_body;
    std::vector<uint8_t> m_qualifier;
};

class OneDeviceBus : public UsbBus
{
public:
    OneDeviceBus(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override
    {
        std::vector<std::unique_ptr<UsbDeviceInterface>> list;
        list.push_back(std::make_unique<FuzzedDevice>(m_data, m_size));
        return list;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("lumavue.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OneDeviceBus bus(data, size);
    BusProber prober(bus, true);
    const BusProber::DeviceList *devices = prober.findDevices();
    if (!devices)
        return 0;
    for (const auto &device : *devices) {
        const std::string text = device->description();
        const QVariantMap dictionary = device->dictionaryVersionOfMe();
        (void)text;
        (void)dictionary;
    }
    if (size >= 16)
        (void)DecodeVideoInterfaceDescriptor::guidText(std::span<const uint8_t>(data, 16));
    return 0;
}
