#pragma once

#include <array>
#include <cstdint>

namespace lumavue {

// A colour in sRGB-encoded components, 0 to 1.
struct FilterColor {
    float red;
    float green;
    float blue;
};

// A per-pixel colour effect on BGRA pictures, built once into lookup tables and applied in one
// pass per frame. Every effect works on the sRGB-encoded values as they come from the camera
// (no linearisation): a microscope picture is judged by eye, and it keeps the pass to integer
// arithmetic and table reads. Brightness is Rec. 709 luma on those values
// (0.2126 R + 0.7152 G + 0.0722 B), matching the sRGB primaries. The output alpha is 255.
class ColorFilter {
public:
    // Monochrome tint: the picture's brightness shown in shades of `color`. Black and white
    // stay, mid-grey becomes `color` (a soft-light style ramp through the tint); `intensity`
    // blends from the original picture (0) to the full tint (1).
    static ColorFilter monochrome(FilterColor color = {0.6f, 0.45f, 0.3f}, float intensity = 1.0f);
    // Each colour channel inverted.
    static ColorFilter inversion();
    // Two-colour false colour: brightness mapped linearly from color0 (black) to color1 (white).
    static ColorFilter falseColor(FilterColor color0 = {0.3f, 0.0f, 0.0f}, FilterColor color1 = {1.0f, 0.9f, 0.8f});

    // Applies the effect to width x height pixels. src and dst may be the same buffer.
    // Vector code where the processor has it; every path gives the same words as mapPixel.
    void apply(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height) const;

    // The effect on one BGRA word, as the frame pass computes it.
    uint32_t mapPixel(uint32_t bgra) const;

private:
    enum class Kind { Invert, Brightness, Blend };
    ColorFilter();

    Kind m_kind = Kind::Invert;
    // Invert: every colour channel becomes 255 - value (one XOR per word).
    // Brightness: out = m_byBrightness[luma] (a whole BGRA word, looked up by a vector gather).
    std::array<uint32_t, 256> m_byBrightness{};
    // Blend: out = (m_keep[in] + m_tint[channel][luma] + 128) >> 8, both in 1/256 steps.
    std::array<uint16_t, 256> m_keep{};
    std::array<std::array<uint16_t, 256>, 3> m_tint{};
    bool m_wide = false; // 256-bit vector code is available
};

// Brightness of a BGRA word as the colour filters use it, 0 to 255.
inline int filterLuma(uint32_t bgra)
{
    // Rec. 709 weights in 1/65536 steps; they sum to exactly 65536 so white stays 255.
    const uint32_t b = bgra & 0xff, g = (bgra >> 8) & 0xff, r = (bgra >> 16) & 0xff;
    return int((13933u * r + 46871u * g + 4732u * b + 32768u) >> 16);
}

} // namespace lumavue
