#pragma once

// Who the virtual microscope says it is, by family: one definition for the capture side (model
// text, unique ID) and for its USB descriptors (what the probe shows).

#include <cstdint>

namespace lumavue {

// Which accepted family the device presents itself as. The ranged family makes the main window
// show the measured frame rate in its status text.
enum class VirtualMicroscopeFamily { Default, Ranged };

constexpr uint16_t virtualMicroscopeVendorID(VirtualMicroscopeFamily family)
{
    return family == VirtualMicroscopeFamily::Ranged ? 1374 : 1507;
}

constexpr uint16_t virtualMicroscopeProductID(VirtualMicroscopeFamily family)
{
    return family == VirtualMicroscopeFamily::Ranged ? 41312 : 61738;
}

} // namespace lumavue
