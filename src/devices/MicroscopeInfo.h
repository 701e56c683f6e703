#pragma once

#include "devices/CaptureDevice.h"
#include "devices/Resolution.h"


#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumavue {

// One accepted microscope with the resolutions it offers.
struct MicroscopeInfo {
    std::string uniqueID; // identity of the entry
    std::string name;     // localised device name
    int32_t vid = 0;
    int32_t pid = 0;
    int32_t strange = 0;  // 1 for the ranged family, whose status text shows the frame rate
    std::vector<ResolutionPtr> resolutions;
    ResolutionPtr defResolution;  // entry (count - 1) / 2, null for an empty list
    ResolutionPtr currResolution; // last used; null until a capture starts on it
};

using MicroscopePtr = std::shared_ptr<MicroscopeInfo>;

// An accepted (vendor, product) range and its family flag.
struct AcceptedMicroscope {
    int32_t vendorID;
    int32_t firstProductID;
    int32_t lastProductID;
    int32_t strange;
};

// The accepted microscopes, checked in order.
const std::vector<AcceptedMicroscope> &acceptedMicroscopes();
// The family flag of an accepted device, or nothing for a device that is not accepted.
std::optional<int32_t> acceptedStrange(int32_t vendorID, int32_t productID);

// (vendor ID, product ID) from a model text such as "UVC Camera VendorID_1507 ProductID_61738".
std::optional<std::pair<int32_t, int32_t>> parseModelID(const std::string &modelText);

// Fills `list` with the resolutions of a device's formats: sizes of at least 640 x 480, one
// pixel format, ascending, with two upscaled sizes added to a lone 640 x 480.
void buildResolutionList(const std::vector<DeviceFormat> &formats, std::vector<ResolutionPtr> &list);
// Index (count - 1) / 2, or null for an empty list.
ResolutionPtr middleResolution(const std::vector<ResolutionPtr> &list);

// The catalogue of connected accepted microscopes and the current one (whose capture runs).
// Lives on the main thread.
class MicroscopeCatalogue {
public:
    explicit MicroscopeCatalogue(CaptureDeviceProvider &provider);

    void initializeMicroscopes();
    // The entry added to the catalogue by a fresh scan, or null.
    MicroscopePtr onMicroscopeConnected();
    // The entry removed from the catalogue by a fresh scan, or null.
    MicroscopePtr onMicroscopeDisconnected();
    // Appends an entry for every accepted device the provider lists.
    void scanMicroscopes(std::vector<MicroscopePtr> &list);

    const std::vector<MicroscopePtr> &microscopes() const { return m_microscopes; }
    MicroscopePtr currentMicroscope() const { return m_current; }
    void setCurrentMicroscope(MicroscopePtr m) { m_current = std::move(m); }

private:
    CaptureDeviceProvider &m_provider;
    std::vector<MicroscopePtr> m_microscopes;
    MicroscopePtr m_current;
};

} // namespace lumavue
