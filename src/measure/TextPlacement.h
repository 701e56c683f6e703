#pragma once

// Overlay text as point vertices: placement of one line or a block of lines relative to an
// anchor, rasterised by a TextRasteriser and scanned into one point vertex per lit pixel.

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"
#include "measure/ShapeDraw.h"
#include "measure/TextRasteriser.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumavue {

// Scans the text bitmap into `points`: memory rows top to bottom, columns 0 .. trunc(inkWidth) + 19
// left to right (never beyond the bitmap), one vertex at image point (p.x + j, p.y + i - 256)
// per pixel whose red, green or blue is non-zero, coloured (R, G, B, A) / 256. The bitmap's
// bottom row thus lands on image row p.y - 1.
void scanTextBitmap(const TextBitmapView& bitmap, MyDataArray<PointVertex>& points,
                    const ClipSpace& clip, Point2D p, double inkWidth);

// One lit pixel of a line drawn in white: its place in the bitmap scan and its coverage.
struct LitPixel {
    int16_t column = 0;
    int16_t row = 0;      // memory row of the bitmap
    uint8_t coverage = 0; // 255 for a fully covered pixel
    uint8_t alpha = 0;
};

// The lit pixels of a bitmap within the scan area of scanTextBitmap.
void collectLitPixels(const TextBitmapView& bitmap, double inkWidth, std::vector<LitPixel>& out);

// Appends the vertices of `pixels` in `color` (each pixel's colour scaled by its coverage, as
// drawing on black gives) with the bitmap laid at image point p, as scanTextBitmap does.
void emitLitPixels(const std::vector<LitPixel>& pixels, MyDataArray<PointVertex>& points, const ClipSpace& clip,
                   Point2D p, const Color4& color);

// Where the text bitmap of one line is laid (its column 0 at x, its bottom row on row y - 1) for
// a line of ink size `ink` anchored at `anchor` on a textureWidth x textureHeight picture: right of and
// below the anchor, flipped to its left near the right edge and above it near the bottom edge.
Point2D textLineOrigin(Point2D anchor, TextSize ink, int32_t textureWidth, int32_t textureHeight,
                       bool up);

// Origins of the lines of a block (two lines when the third ink is that of an empty string):
// stacked 4 pixels apart, right-aligned when the block is flipped to the left of the anchor.
std::array<Point2D, 3> textBlockOrigins(Point2D anchor, const std::array<TextSize, 3>& inks,
                                        bool twoLines, int32_t textureWidth,
                                        int32_t textureHeight, bool up);

// The sample measured in place of an empty string, so an empty note keeps a usable box.
inline constexpr std::string_view kEmptyTextSample = "\u606d\u79a7\u53d1\u8d22";

// Labels as point vertices. Every line is rasterised once per font and kept as coverage, so a
// rebuild that redraws every label (a colour change, a reticle change, a calibration) only lays
// out pixels it already has. The cache holds a bounded number of lines.
class TextPlacement final : public OverlayText {
public:
    static constexpr size_t kMaxCachedLines = 2048;

    explicit TextPlacement(TextRasteriser& rasteriser) : m_rasteriser(rasteriser) {}

    // Rasterises one line with its bitmap origin at image point p and scans it into `points`.
    void addTextLineToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                                  std::string_view line, const Color4& color, Point2D p,
                                  TextSize inkSize);

    void addTextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                              std::string_view text, Point2D anchor, bool up,
                              const Color4& color) override;
    void add3TextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                               std::string_view text1, std::string_view text2,
                               std::string_view text3, Point2D anchor, bool up,
                               const Color4& color) override;
    TextSize getTextSize(std::string_view text) override;

    size_t cachedLineCount() const { return m_lines.size(); }

private:
    struct CachedLine {
        TextSize ink;
        bool rasterised = false;
        std::vector<LitPixel> pixels;
    };
    // The entry of `text` under the current font (its ink size measured on first use).
    CachedLine& cachedLine(std::string_view text);

    TextRasteriser& m_rasteriser;
    std::string m_scratch; // the rasteriser takes std::string; reused to avoid allocations
    std::unordered_map<std::string, CachedLine> m_lines;
    uint64_t m_fontGeneration = 0;
};

} // namespace lumavue
