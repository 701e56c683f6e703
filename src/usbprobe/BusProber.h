#pragma once

// Enumerates every USB device on a bus and decodes its descriptors into one BusProbeDevice each.

#include "usbprobe/BusProbeDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace lumavue {

class UsbBus;
class UsbDeviceInterface;

class BusProber
{
public:
    using DeviceList = std::vector<std::unique_ptr<BusProbeDevice>>;

    // `wakeSuspendedDevices` is the user setting "BusProbeSuspended": when false, devices that
    // sleep are listed but not woken to be read.
    explicit BusProber(UsbBus &bus, bool wakeSuspendedDevices = false);

    // Probes the whole bus afresh. Returns the device list, or null when enumeration could not
    // start.
    const DeviceList *findDevices();
    const DeviceList &devices() const { return _devices; }

    // Probes one device into a new record appended to the list (`deviceNumber` is informational).
    void processDevice(UsbDeviceInterface &deviceInterface, int deviceNumber, const std::string &usbName);

    // The "Port Information:" section for the port status bits.
    static void printPortInfo(uint32_t portInfo, BusProbeDevice &device);
    // The "Number Of Endpoints (includes EP0):" section.
    static void getAndPrintNumberOfEndpoints(UsbDeviceInterface &deviceInterface, BusProbeDevice &device, uint32_t portInfo);

private:
    void readConfigurations(UsbDeviceInterface &deviceInterface, BusProbeDevice &device, unsigned count,
                            int currentConfig, bool otherSpeed);

    UsbBus &m_bus;
    bool m_wakeSuspendedDevices;
    DeviceList _devices;
};

} // namespace lumavue
