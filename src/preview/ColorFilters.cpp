#include "preview/ColorFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumavue {

namespace {

uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

uint32_t bgraWord(float r, float g, float b)
{
    return 0xff000000u | uint32_t(toByte(r)) << 16 | uint32_t(toByte(g)) << 8 | uint32_t(toByte(b));
}

// Ramp through the tint: 0 -> 0, 0.5 -> tint, 1 -> 1.
float tintRamp(float luma, float tint)
{
    return luma < 0.5f ? 2.0f * luma * tint : 1.0f - 2.0f * (1.0f - luma) * (1.0f - tint);
}

} // namespace

ColorFilter ColorFilter::monochrome(FilterColor color, float intensity)
{
    ColorFilter f;
    intensity = std::clamp(intensity, 0.0f, 1.0f);
    const float tint[3] = {color.blue, color.green, color.red};
    if (intensity >= 1.0f) {
        f.m_kind = Kind::Brightness;
        for (int l = 0; l < 256; ++l) {
            const float luma = float(l) / 255.0f;
            f.m_byBrightness[size_t(l)] = bgraWord(tintRamp(luma, tint[2]), tintRamp(luma, tint[1]), tintRamp(luma, tint[0]));
        }
        return f;
    }
    f.m_kind = Kind::Blend;
    for (int v = 0; v < 256; ++v) {
        f.m_keep[size_t(v)] = uint16_t(std::lround((1.0f - intensity) * float(v) * 256.0f));
        const float luma = float(v) / 255.0f;
        for (int c = 0; c < 3; ++c)
            f.m_tint[size_t(c)][size_t(v)] = uint16_t(std::lround(intensity * std::clamp(tintRamp(luma, tint[c]), 0.0f, 1.0f) * 255.0f * 256.0f));
    }
    return f;
}

ColorFilter ColorFilter::inversion()
{
    ColorFilter f;
    f.m_kind = Kind::Channels;
    for (auto &table : f.m_channel)
        for (int v = 0; v < 256; ++v)
            table[size_t(v)] = uint8_t(255 - v);
    return f;
}

ColorFilter ColorFilter::falseColor(FilterColor color0, FilterColor color1)
{
    ColorFilter f;
    f.m_kind = Kind::Brightness;
    for (int l = 0; l < 256; ++l) {
        const float t = float(l) / 255.0f;
        f.m_byBrightness[size_t(l)] = bgraWord(color0.red + (color1.red - color0.red) * t,
                                               color0.green + (color1.green - color0.green) * t,
                                               color0.blue + (color1.blue - color0.blue) * t);
    }
    return f;
}

uint32_t ColorFilter::mapPixel(uint32_t p) const
{
    switch (m_kind) {
    case Kind::Channels:
        return 0xff000000u | uint32_t(m_channel[2][(p >> 16) & 0xff]) << 16
            | uint32_t(m_channel[1][(p >> 8) & 0xff]) << 8 | uint32_t(m_channel[0][p & 0xff]);
    case Kind::Brightness:
        return m_byBrightness[size_t(filterLuma(p))];
    case Kind::Blend: {
        const size_t l = size_t(filterLuma(p));
        uint32_t out = 0xff000000u;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = (p >> (8 * c)) & 0xff;
            const uint32_t mixed = (uint32_t(m_keep[v]) + m_tint[size_t(c)][l] + 128u) >> 8;
            out |= std::min(mixed, 255u) << (8 * c);
        }
        return out;
    }
    }
    return p;
}

void ColorFilter::apply(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height) const
{
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = src + size_t(y) * size_t(srcStride);
        uint8_t *out = dst + size_t(y) * size_t(dstStride);
        switch (m_kind) {
        case Kind::Channels:
            for (int x = 0; x < width; ++x) {
                out[4 * x + 0] = m_channel[0][in[4 * x + 0]];
                out[4 * x + 1] = m_channel[1][in[4 * x + 1]];
                out[4 * x + 2] = m_channel[2][in[4 * x + 2]];
                out[4 * x + 3] = 255;
            }
            break;
        case Kind::Brightness:
            for (int x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, in + 4 * x, 4);
                const uint32_t q = m_byBrightness[size_t(filterLuma(p))];
                std::memcpy(out + 4 * x, &q, 4);
            }
            break;
        case Kind::Blend:
            for (int x = 0; x < width; ++x) {
                uint32_t p;
                std::memcpy(&p, in + 4 * x, 4);
                const uint32_t q = mapPixel(p);
                std::memcpy(out + 4 * x, &q, 4);
            }
            break;
        }
    }
}

} // namespace lumavue
