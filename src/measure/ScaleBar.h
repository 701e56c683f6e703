#pragma once

// The scale bar burnt into photos of a calibrated picture: a bar of a round length (1, 2 or 5
// times a power of ten in the current unit, the same candidates as the reticle's major
// division) with its label, on a backing in one corner, so the photo carries its scale.

#include "measure/Shape.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumavue {

inline constexpr int kRoundDivisionDecades = 9;

// A round length and its length in image pixels (rounded to whole pixels).
struct RoundDivision {
    int32_t pixels = 0; // 0: none (uncalibrated)
    float length = 0.0f;
};

// Of the lengths 0.0001, 0.0002, 0.0005, 0.001 ... 10000, 20000, 50000 (in the unit; the
// reticle's 1-2-5 steps, over more decades so a coarse micrometre calibration still gets a bar
// of useful size), the one whose pixel length is closest to `targetPixels`; on a tie the
// shorter one. Uncalibrated (pixelsPerUnit <= 0): none.
RoundDivision chooseRoundDivision(float pixelsPerUnit, double targetPixels);

// The label of a round length and the unit, e.g. "0.2mm", "50μm", "20000μm".
// Independent of the process locale.
std::string formatRoundLength(float length, std::string_view unit);

enum class ScaleBarCorner : int32_t { BottomRight = 0, BottomLeft = 1, TopRight = 2, TopLeft = 3 };

// Where the pieces of a scale bar go on a width x height picture.
struct ScaleBarLayout {
    bool valid = false;  // false: the picture gets no bar (uncalibrated, or no round length fits)
    RoundDivision division;
    std::string label;
    double fontPixels = 0.0; // label text height
    Rect2D backing;          // the contrasting box behind bar and label
    Rect2D bar;
    Rect2D labelBox;         // the label is centred in it
};

// The bar aims at the size the reticle's division has on a 640-pixel-wide view (100 pixels),
// scaled to the picture's width. `labelWidth(fontPixels)` measures the label at a text height.
template <typename MeasureLabel>
ScaleBarLayout layoutScaleBar(int32_t width, int32_t height, float pixelsPerUnit, std::string_view unit,
                              ScaleBarCorner corner, MeasureLabel &&labelWidth);

// The non-template part: the layout for a label of known width at `fontPixels`.
ScaleBarLayout layoutScaleBarWithLabel(int32_t width, int32_t height, const RoundDivision &division,
                                       std::string label, double fontPixels, double labelWidth,
                                       ScaleBarCorner corner);
double scaleBarFontPixels(int32_t width, int32_t height);
double scaleBarTargetPixels(int32_t width);

template <typename MeasureLabel>
ScaleBarLayout layoutScaleBar(int32_t width, int32_t height, float pixelsPerUnit, std::string_view unit,
                              ScaleBarCorner corner, MeasureLabel &&labelWidth)
{
    const RoundDivision division = chooseRoundDivision(pixelsPerUnit, scaleBarTargetPixels(width));
    if (division.pixels <= 0 || width <= 0 || height <= 0)
        return {};
    std::string label = formatRoundLength(division.length, unit);
    const double font = scaleBarFontPixels(width, height);
    const double measured = labelWidth(font, label);
    return layoutScaleBarWithLabel(width, height, division, std::move(label), font, measured, corner);
}

} // namespace lumavue
