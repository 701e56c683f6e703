#pragma once

// The USB bus as Linux shows it: enumeration, identity, port state and the kernel's cached
// descriptors from sysfs (readable by any user), live requests through a UsbLiveTransport.

#include "platform/usb/UsbLiveTransport.h"
#include "usbprobe/UsbDeviceInterface.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumavue {

// One device directory of a sysfs USB tree ("1-2.3", "usb1").
class LinuxUsbDevice : public UsbDeviceInterface
{
public:
    // `transport` may be null: then every request that the kernel's cache cannot answer fails.
    // Without `powerControl` the device is never woken or put to sleep.
    LinuxUsbDevice(std::filesystem::path directory, UsbLiveTransport *transport, bool powerControl = true);
    ~LinuxUsbDevice() override;

    const std::filesystem::path &directory() const { return m_directory; }

    std::string registryName() const override;
    UsbStatus getLocationID(uint32_t &locationID) override;
    UsbStatus getDeviceSpeed(uint8_t &speed) override;
    UsbStatus getDeviceAddress(uint16_t &address) override;
    UsbStatus getPortInformation(uint32_t &portBits) override;
    UsbStatus getNumberOfConfigurations(uint8_t &count) override;
    UsbStatus getConfiguration(uint8_t &configurationValue) override;
    UsbStatus getConfigurationDescriptor(uint8_t index, std::span<const uint8_t> &descriptor) override;
    UsbStatus deviceRequest(UsbDeviceRequest &request) override;
    UsbStatus open() override;
    UsbStatus suspend(bool suspend) override;
    UsbStatus close() override;

private:
    std::optional<std::string> attribute(const char *name) const;
    std::optional<long> numberAttribute(const char *name) const;
    void loadDescriptors();
    bool loadBos();
    bool answerFromCache(UsbDeviceRequest &request, UsbStatus &status);
    bool answerCachedString(UsbDeviceRequest &request, UsbStatus &status);
    bool answerReportDescriptor(UsbDeviceRequest &request, UsbStatus &status);
    UsbStatus liveRequest(UsbDeviceRequest &request);
    UsbStatus writePowerControl(const std::string &value);

    std::filesystem::path m_directory;
    UsbLiveTransport *m_transport;
    bool m_powerControl;
    std::vector<uint8_t> m_descriptors; // device descriptor, then each configuration
    std::vector<std::span<const uint8_t>> m_configurations;
    bool m_descriptorsLoaded = false;
    std::vector<uint8_t> m_bos;
    bool m_bosLoaded = false;
    std::unique_ptr<UsbLiveHandle> m_live;
    std::optional<UsbStatus> m_liveOpenStatus;
    std::optional<std::string> m_savedPowerControl;
};

class LinuxUsbBus : public UsbBus
{
public:
    static constexpr const char *kLiveSysfsRoot = "/sys/bus/usb/devices";

    // `sysfsRoot` is a directory like /sys/bus/usb/devices; `transport` (may be null) carries
    // live requests and must outlive the devices handed out. `powerControl` allows waking
    // sleeping devices through their power/control attribute; a copy of a tree must not get it.
    LinuxUsbBus(std::filesystem::path sysfsRoot, UsbLiveTransport *transport, bool powerControl = true);

    // Devices sorted by bus, then by port path, so every hub precedes what hangs off it.
    std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> devices() override;

private:
    std::filesystem::path m_sysfsRoot;
    UsbLiveTransport *m_transport;
    bool m_powerControl;
};

// The user setting "BusProbeSuspended": wake sleeping devices to read them (false unless set).
bool readBusProbeSuspendedSetting();

} // namespace lumavue
