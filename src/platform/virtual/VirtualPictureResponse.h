#pragma once

// How the simulated camera's image controls change the virtual microscope's picture. Works on
// the specimen's Y'CbCr planes once per change of the controls: sharpness on luma, then one
// 256-entry luma table (exposure, gain, backlight, contrast, brightness, gamma), and one affine
// map of the chroma pair (hue rotation, saturation, the white-balance colour cast).

#include "platform/virtual/VirtualCameraControls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumavue {

class VirtualPictureResponse
{
public:
    VirtualPictureResponse() { configure(VirtualCameraControls(), false); }

    // `videoRange`: luma 16..235 and chroma 16..240 (YUYV) instead of the full 0..255 (JPEG).
    void configure(const VirtualCameraControls &controls, bool videoRange);

    // True when the controls leave the picture as it is (the camera at its defaults).
    bool isNeutral() const { return m_neutral; }
    static bool isNeutral(const VirtualCameraControls &controls);

    uint8_t mapLuma(uint8_t y) const { return m_luma[y]; }
    void applyLuma(const uint8_t *src, uint8_t *dst, int width, int height) const;
    void applyChroma(const uint8_t *cb, const uint8_t *cr, uint8_t *outCb, uint8_t *outCr, size_t count) const;

private:
    VirtualCameraControls m_controls;
    bool m_videoRange = false;
    bool m_neutral = true;
    std::array<uint8_t, 256> m_luma{};
    float m_sharpen = 0; // unsharp amount: negative blurs
    float m_cc = 1, m_cs = 0, m_offCb = 0, m_offCr = 0; // chroma rotation x saturation, cast
};

} // namespace lumavue
