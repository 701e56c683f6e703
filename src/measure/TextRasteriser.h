#pragma once

#include "measure/PointVertex.h"
#include "measure/ShapeDraw.h"

#include <cstdint>
#include <string>

namespace lumavue {

// Read-only view of the scratch bitmap: 8-bit R, G, B, A per pixel, premultiplied alpha,
// memory rows from the top row (0) to the bottom row (height - 1).
struct TextBitmapView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    // Memory rows [firstInkRow, lastInkRow] may hold drawn pixels; every row outside is zero, so
    // a scan may skip it. The default covers the whole bitmap.
    int firstInkRow = 0;
    int lastInkRow = 1 << 30;
};

// The text engine behind every overlay label. The GPU passes draw only lines and points, so text
// is drawn on the CPU into one scratch bitmap and scanned into point vertices (TextPlacement.h).
// Implementations draw with the settings font, with grey anti-aliased glyph edges but no
// sub-pixel (LCD) smoothing, so a lit pixel is the text colour scaled by its coverage on the
// black background. Strings are UTF-8. One rasteriser per view; calls must not overlap.
class TextRasteriser {
public:
    static constexpr int kBitmapWidth = 1920;
    static constexpr int kBitmapHeight = 256;
    // Bitmap drawing position of the first glyph's origin on the baseline, in y-up coordinates
    // (origin at the bottom-left of the bitmap).
    static constexpr int kOriginX = 2;
    static constexpr int kBaselineY = 5;

    virtual ~TextRasteriser() = default;

    // Ink size of `text` typeset as one line: width and height of the tight box around the
    // glyph ink.
    virtual TextSize inkSize(const std::string& text) = 0;

    // Clears the whole bitmap to zero, then draws `text` as one line in `colour` on an opaque
    // black background filling the line's typographic box, its origin at (kOriginX, kBaselineY).
    // The view stays valid until the next call.
    virtual TextBitmapView drawLine(const std::string& text, const Color4& colour) = 0;

    // Changes whenever the font changes, so what was drawn with the old one can be dropped.
    virtual uint64_t fontGeneration() const { return 0; }
};

} // namespace lumavue
