/*
 * Prints a text report of the UVC cameras on the bus. Devices come from the descriptor probe, and
 * those without unit IDs are skipped. On the live tree each remaining camera is then opened
 * through the same bus, by its location ID, to read its controls; a saved tree stops at the IDs. A
 * camera that cannot be opened gets a line saying so and the listing goes on.
 */
#include "platform/camera/ListControlsCommand.h"

#include "camera/UVCController.h"
#include "camera/UVCDiscovery.h"
#include "platform/camera/LinuxUvcCameraBus.h"
#include "platform/usb/LibusbTransport.h"
#include "platform/v4l2/V4l2Io.h"
#include "usbprobe/BusProber.h"

#include <cstdio>

namespace lumavue {

namespace {

// The padding in "unit    " matches the eight letters of "terminal", which keeps the columns
// aligned. snprintf() cuts a line that would outgrow the buffer.
std::string controlLine(const UVCControlInfo &info, const UVCParam &p)
{
    char line[200];
    if (!p.supported) {
        std::snprintf(line, sizeof line, "    %-22s not supported\n", info.name);
        return line;
    }
    std::snprintf(line, sizeof line, "    %-22s %s 0x%02x: min %lld max %lld default %lld current %lld (%d bytes)\n",
                  info.name, info.unit == 1 ? "terminal" : "unit    ", unsigned(info.selector),
                  static_cast<long long>(p.min), static_cast<long long>(p.max), static_cast<long long>(p.def),
                  static_cast<long long>(p.val), p.actualSize);
    return line;
}

} // namespace

int runListControls(const ListControlsOptions &options, std::ostream &out)
{
    const bool live = options.sysfsRoot.empty();
    // Declared before the bus, which holds a plain pointer to it, so that it is destroyed after
    // the bus. With a saved tree it stays null and no live requests are possible.
    std::unique_ptr<LibusbTransport> usb = live ? LibusbTransport::create() : nullptr;
    LinuxUvcCameraBus::Paths paths;
    if (!live)
        paths.usbDevices = options.sysfsRoot;
    LinuxUvcCameraBus bus(paths, systemV4l2Io(), usb.get(), options.virtualMicroscope);

    BusProber prober(bus.probeBus());
    const BusProber::DeviceList *devices = prober.findDevices();
    if (!devices) {
        out << "No USB devices could be listed: the USB bus could not be read.\n";
        return 1;
    }
    int cameras = 0;
    for (const auto &device : *devices) {
        UVCUnitIDs ids;
        if (!readUnitIDs(device->dictionaryVersionOfMe(), ids))
            continue; // not a video device
        // Counted before the device is opened, so an unreachable camera still counts as found.
        ++cameras;
        char head[200];
        std::snprintf(head, sizeof head, "%s\n  Location ID: 0x%08x\n  Camera terminal ID: %d\n  Processing unit ID: %d\n",
                      device->deviceName().c_str(), device->locationID(), ids.inputTerminalID, ids.processingUnitID);
        out << head;
        if (!live) {
            out << '\n';
            continue;
        }
        std::unique_ptr<UVCController> controller = UVCController::initWithLocationID(device->locationID(), bus);
        if (!controller || !controller->hasInterface()) {
            out << "  Controls: the device cannot be reached for control requests (see the log above)\n\n";
            continue;
        }
        out << "  Video control interface: " << unsigned(controller->interfaceNumber()) << "\n  Controls:\n";
        const auto &table = uvcControlTable();
        // The table index serves as the UVCParamID, so the table's order must match that
        // enumeration.
        for (size_t i = 0; i < table.size(); ++i)
            out << controlLine(table[i], controller->param(UVCParamID(i)));
        out << '\n';
    }
    if (cameras == 0)
        out << "No UVC cameras found.\n";
    out.flush();
    // Finding no camera is still a success; only an unreadable bus gives 1.
    return 0;
}

} // namespace lumavue
