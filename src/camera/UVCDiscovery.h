#pragma once

// Finds the camera terminal and processing unit IDs of a camera in its decoded USB descriptors.

#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace lumavue {

class UsbBus;

struct UVCUnitIDs {
    int32_t inputTerminalID = 1;
    int32_t processingUnitID = 2;
};

enum class DiscoveryScope {
    WholeBus,         // probe every device on the bus, as the full probe does
    WantedDeviceOnly, // list the whole bus but decode only the device with the location ID
};

// Probes `bus` and reads the IDs of the device with `locationID`; IDs not found keep 1 and 2.
// Nothing when the bus cannot be enumerated at all.
std::optional<UVCUnitIDs> discoverUnitIDs(UsbBus &bus, uint32_t locationID,
                                          DiscoveryScope scope = DiscoveryScope::WantedDeviceOnly);

// Reads the IDs from one device's probe dictionary: in the first configuration entry, the first
// video-control interface, its first input terminal's "Terminal ID" and first processing unit's
// "Unit ID:". IDs not found are left as they are. Returns true when the tree has a video-control
// interface in its first configuration.
bool readUnitIDs(const QVariantMap &probeDictionary, UVCUnitIDs &ids);

} // namespace lumavue
