#pragma once

#include <cstdint>
#include <memory>

namespace lumavue {

// A capture resolution a microscope offers. Instances are shared: the same object sits in a
// microscope's list and in its default and current resolution.
struct Resolution {
    uint32_t type = 0;     // pixel format four-character code
    int32_t width = 0;
    int32_t height = 0;
    int8_t interpolated = 0; // 1: an upscaled 640 x 480 picture, not a device format
};

using ResolutionPtr = std::shared_ptr<Resolution>;

} // namespace lumavue
