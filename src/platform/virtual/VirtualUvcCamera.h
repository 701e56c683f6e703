#pragma once

// The virtual microscope's simulated UVC camera: it answers raw class control requests on the
// default pipe, addressed as its descriptors say (camera terminal 1, processing unit 5, video
// control interface 0), with the ranges and defaults of a typical microscope camera. Whatever
// it is set to changes the picture the virtual microscope sends.

#include "camera/UVCControlTransport.h"

#include <memory>

namespace lumavue {

struct VirtualMicroscopeState;

class VirtualUvcCamera final : public UsbControlPipe
{
public:
    static constexpr uint8_t kControlInterface = 0;

    VirtualUvcCamera(std::shared_ptr<VirtualMicroscopeState> state, uint64_t plugGeneration);

    // Stalls what a real camera would stall: unknown units or selectors, a wrong length, a
    // value out of range. Fails with NoDevice once the microscope is unplugged.
    UsbStatus controlTransfer(UsbDeviceRequest &request) override;

private:
    std::shared_ptr<VirtualMicroscopeState> m_state;
    uint64_t m_plugGeneration;
};

} // namespace lumavue
