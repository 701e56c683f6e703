/*
 * Joins several device providers into one. Listing appends their devices in the order the
 * providers were added, and opening asks each in that same order; the providers are not owned and
 * must outlive this object.
 */
#include "app/DeviceProviders.h"

#include <algorithm>

namespace lumavue {

std::vector<CaptureDeviceDescription> CompositeDeviceProvider::devices()
{
    std::vector<CaptureDeviceDescription> all;
    for (CaptureDeviceProvider *p : m_providers) {
        auto listed = p->devices();
        all.insert(all.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return all;
}

std::unique_ptr<CaptureDevice> CompositeDeviceProvider::openDevice(const std::string &uniqueID, std::string *error)
{
    for (CaptureDeviceProvider *p : m_providers) {
        // Lists afresh, so a device that has gone since the last listing is not found. If two
        // providers list the same ID, the first one opens it, and its failure is final.
        const auto listed = p->devices();
        const bool owns = std::any_of(listed.begin(), listed.end(),
                                      [&](const CaptureDeviceDescription &d) { return d.uniqueID == uniqueID; });
        if (owns)
            return p->openDevice(uniqueID, error);
    }
    if (error)
        *error = "no capture device with unique ID " + uniqueID;
    return nullptr;
}

} // namespace lumavue
