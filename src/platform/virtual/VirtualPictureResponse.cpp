/*
 * Turns a set of camera control values into a picture mapping and applies it to separate luma and
 * chroma planes. configure() does the costly maths once and leaves a luma table, a sharpening
 * amount and a chroma rotation with offsets; the apply methods only read these, so they follow the
 * latest configure(). Results that leave the byte range are clamped instead of wrapping around.
 */
#include "platform/virtual/VirtualPictureResponse.h"

#include <algorithm>
#include <cmath>

namespace lumavue {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The slide's light: at this white-balance setting a manual white balance adds no cast.
constexpr int kNeutralWhiteBalance = 4600;

uint8_t clampByte(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

bool VirtualPictureResponse::isNeutral(const VirtualCameraControls &c)
{
    // Works on a copy: settings that cannot show in the current mode go back to their defaults, so
    // the single comparison at the end decides.
    VirtualCameraControls normalised = c;
    const VirtualCameraControls defaults;
    // Settings without a visible effect: a metering mode ignores the exposure time, automatic
    // white balance the temperature; the power-line frequency is not simulated.
    if (!c.manualExposure()) {
        normalised.autoExposureMode = defaults.autoExposureMode;
        normalised.exposureTime = defaults.exposureTime;
    } else if (c.exposureTime == defaults.exposureTime) {
        // The default time gives an exposure ratio of 1 in configure(), so manual mode then looks
        // like metering.
        normalised.autoExposureMode = defaults.autoExposureMode;
    }
    if (c.autoWhiteBalance == 1 || c.whiteBalance == kNeutralWhiteBalance) {
        normalised.autoWhiteBalance = defaults.autoWhiteBalance;
        normalised.whiteBalance = defaults.whiteBalance;
    }
    normalised.powerLine = defaults.powerLine;
    return normalised == defaults;
}

void VirtualPictureResponse::configure(const VirtualCameraControls &c, bool videoRange)
{
    m_controls = c;
    m_videoRange = videoRange;
    m_neutral = isNeutral(c);

    // Exposure and gain scale the light (an approximate 2.2 display gamma undone and redone);
    // the defaults are the camera's metered level.
    const double exposure = c.manualExposure() ? double(c.exposureTime) / VirtualCameraControls().exposureTime : 1.0;
    // Gain 50 at exposure 1 gives level 2, which raises x by a factor of about 1.37: full-range
    // 128 becomes 175 with backlight 1, contrast 32, brightness 0 and gamma 100.
    const double level = exposure * (1.0 + c.gain / 50.0);
    const double lo = videoRange ? 16 : 0, span = videoRange ? 219 : 255;
    for (int v = 0; v < 256; ++v) {
        double x = std::clamp((v - lo) / span, 0.0, 1.0);
        x = std::pow(std::min(1.0, std::pow(x, 2.2) * level), 1 / 2.2);
        x += (c.backlight - 1) * 0.08 * (1 - x) * (1 - x); // backlight compensation lifts shadows
        // Contrast pivots on mid-grey: 32 keeps x, 0 flattens everything to 0.5.
        x = (x - 0.5) * c.contrast / 32.0 + 0.5;
        x += c.brightness / 128.0;
        // The clamp must come before pow(), as a negative base with a fractional exponent gives
        // NaN; max() prevents a division by zero.
        x = std::pow(std::clamp(x, 0.0, 1.0), 100.0 / std::max(1, c.gamma));
        m_luma[size_t(v)] = clampByte(lo + x * span);
    }

    m_sharpen = float(c.sharpness - VirtualCameraControls().sharpness) / 3.0f;

    const double saturation = c.saturation / 64.0;
    const double angle = c.hue * kPi / 180.0;
    m_cc = float(std::cos(angle) * saturation);
    m_cs = float(std::sin(angle) * saturation);
    // A warmer setting than the light makes the picture bluer, a cooler one yellower.
    double cast = 0;
    // At 6500 the cast is 30, which lowers Cb and raises Cr by 30 each.
    if (c.autoWhiteBalance != 1)
        cast = std::clamp(double(c.whiteBalance - kNeutralWhiteBalance) / 1900.0, -1.0, 1.0) * 30.0;
    m_offCb = float(-cast);
    m_offCr = float(cast);
}

void VirtualPictureResponse::applyLuma(const uint8_t *src, uint8_t *dst, int width, int height) const
{
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = src + size_t(y) * size_t(width);
        const uint8_t *up = src + size_t(std::max(0, y - 1)) * size_t(width);
        const uint8_t *down = src + size_t(std::min(height - 1, y + 1)) * size_t(width);
        uint8_t *out = dst + size_t(y) * size_t(width);
        // Without sharpening each output depends on its own input pixel alone; the other path
        // reads neighbours from src, so there dst must not overlap it.
        if (m_sharpen == 0) {
            for (int x = 0; x < width; ++x)
                out[x] = m_luma[row[x]];
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int l = std::max(0, x - 1), r = std::min(width - 1, x + 1);
            // The clamped neighbours repeat the border pixels. A 100 among eight 10s has a blur of
            // 20, so amount 1 gives 180 and amount -1 gives 20.
            const int blur = (up[l] + up[x] + up[r] + row[l] + row[x] + row[r] + down[l] + down[x] + down[r]) / 9;
            const float v = row[x] + m_sharpen * float(row[x] - blur);
            out[x] = m_luma[clampByte(v)];
        }
    }
}

void VirtualPictureResponse::applyChroma(const uint8_t *cb, const uint8_t *cr, uint8_t *outCb, uint8_t *outCr,
                                         size_t count) const
{
    const double lo = m_videoRange ? 16 : 0, hi = m_videoRange ? 240 : 255;
    for (size_t i = 0; i < count; ++i) {
        // Both inputs are read before either output is written, because each result mixes the two.
        const float u = float(cb[i]) - 128, v = float(cr[i]) - 128;
        outCb[i] = uint8_t(std::clamp(std::lround(128 + m_cc * u - m_cs * v + m_offCb), long(lo), long(hi)));
        outCr[i] = uint8_t(std::clamp(std::lround(128 + m_cs * u + m_cc * v + m_offCr), long(lo), long(hi)));
    }
}

} // namespace lumavue
