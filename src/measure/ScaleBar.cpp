/*
 * Picks a round length for a calibrated picture, formats its label and computes where the bar,
 * label and backing box go. layoutScaleBar in the header drives the sequence: target width,
 * division, label text, font height, measured label width, then layoutScaleBarWithLabel. The
 * functions share no state. A division of 0 pixels means there is no bar, and the layout then
 * stays invalid.
 */
#include "measure/ScaleBar.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumavue {

// With 30 pixels per unit and a target of 100, the lengths 1, 2 and 5 give 30, 60 and 150 pixels;
// 60 is closest, so the result is {60, 2}.
RoundDivision chooseRoundDivision(float pixelsPerUnit, double targetPixels)
{
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!(pixelsPerUnit > 0.0f))
        return {};
    float base = 0.0001f;
    float bestLength = 0.0f;
    float bestPixels = 0.0f;
    double bestDistance = -1.0;
    for (int decade = 0; decade < kRoundDivisionDecades; ++decade) {
        for (float factor : {1.0f, 2.0f, 5.0f}) {
            const float length = base * factor;
            const float pixels = length * pixelsPerUnit;
            const double distance = std::fabs(targetPixels - double(pixels));
            // Strictly closer only, so on a tie the shorter length stays.
            if (bestDistance < 0.0 || distance < bestDistance) {
                bestDistance = distance;
                bestLength = length;
                bestPixels = pixels;
            }
        }
        base *= 10.0f;
    }
    const double rounded = std::trunc(double(bestPixels) + 0.5);
    // Infinity and NaN fail this test too, so the conversion to int32_t below stays in range.
    if (!(rounded < 2147483647.0))
        return {};
    return {int32_t(rounded), bestLength};
}

std::string formatRoundLength(float length, std::string_view unit)
{
    char buffer[32];
    // Whole lengths in plain digits ("20000mm", never "2e+04mm"); fractions with three
    // significant digits, which the 1-2-5 lengths never exceed.
    const auto result = length >= 1.0f
        ? std::to_chars(buffer, buffer + sizeof buffer, std::llround(double(length)))
        : std::to_chars(buffer, buffer + sizeof buffer, double(length), std::chars_format::general, 3);
    // If the conversion fails, the number part is empty and only the unit remains.
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    text.append(unit);
    return text;
}

// A 1920-pixel-wide picture aims at 300 pixels. The clamp keeps the target positive for a width of
// 0 or less.
double scaleBarTargetPixels(int32_t width)
{
    return 100.0 * double(std::max(width, 1)) / 640.0;
}

// A 1920 x 1080 picture gets 1080 / 28 = 38.57, rounded to 39.
double scaleBarFontPixels(int32_t width, int32_t height)
{
    return std::max(12.0, std::round(std::min(width, height) / 28.0));
}

ScaleBarLayout layoutScaleBarWithLabel(int32_t width, int32_t height, const RoundDivision &division,
                                       std::string label, double fontPixels, double labelWidth,
                                       ScaleBarCorner corner)
{
    ScaleBarLayout layout;
    if (division.pixels <= 0 || width <= 0 || height <= 0)
        return layout;
    // At 1920 x 1080 with a 39-pixel font: margin 32, padding 16, bar height 7, gap 10, so the box
    // is 88 high.
    const double margin = std::max(4.0, std::round(std::min(width, height) * 0.03));
    const double padding = std::max(3.0, std::round(fontPixels * 0.4));
    const double barHeight = std::max(3.0, std::round(height / 150.0));
    const double gap = std::max(2.0, std::round(fontPixels * 0.25));
    const double contentWidth = std::max(double(division.pixels), labelWidth);
    const double boxWidth = contentWidth + 2 * padding;
    const double boxHeight = padding + fontPixels + gap + barHeight + padding;
    // A bar that does not fit beside its margins would misstate nothing but hide the picture.
    if (boxWidth + 2 * margin > width || boxHeight + 2 * margin > height)
        return layout;

    const bool right = corner == ScaleBarCorner::BottomRight || corner == ScaleBarCorner::TopRight;
    const bool bottom = corner == ScaleBarCorner::BottomRight || corner == ScaleBarCorner::BottomLeft;
    const double x = right ? width - margin - boxWidth : margin;
    const double y = bottom ? height - margin - boxHeight : margin;
    layout.valid = true;
    layout.division = division;
    layout.label = std::move(label);
    layout.fontPixels = fontPixels;
    layout.backing = {x, y, boxWidth, boxHeight};
    layout.labelBox = {x + padding, y + padding, contentWidth, fontPixels};
    // Centres the bar under the label when the label is the wider of the two.
    layout.bar = {x + padding + (contentWidth - division.pixels) / 2.0, y + padding + fontPixels + gap,
                  double(division.pixels), barHeight};
    return layout;
}

} // namespace lumavue
