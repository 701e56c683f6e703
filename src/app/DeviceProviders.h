#pragma once

#include "devices/CaptureDevice.h"

#include <vector>

namespace lumavue {

// Lists the devices of several providers in order (real devices first, then the virtual
// microscope) and opens a device through the provider that lists it.
class CompositeDeviceProvider final : public CaptureDeviceProvider {
public:
    void add(CaptureDeviceProvider *provider) { m_providers.push_back(provider); }

    std::vector<CaptureDeviceDescription> devices() override;
    std::unique_ptr<CaptureDevice> openDevice(const std::string &uniqueID, std::string *error) override;

private:
    std::vector<CaptureDeviceProvider *> m_providers;
};

} // namespace lumavue
