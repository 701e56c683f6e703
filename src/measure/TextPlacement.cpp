/*
 * Turns label text into point vertices. A public call looks up each line's ink size, chooses
 * bitmap origins around the anchor from those sizes and the picture size, then emits the line's
 * lit pixels at its origin. Pixels are rasterised in white on first use and kept as coverage, so a
 * later draw in another colour or place only remaps and tints them. The lookup also leaves the
 * text in a shared scratch string that the rasterising step reads, so the two must stay adjacent.
 */
#include "measure/TextPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace lumavue {

namespace {

// Extra columns scanned right of the ink width: the glyphs start two pixels in, and side
// bearings can put ink beyond the tight box.
constexpr int kScanMargin = 19;

} // namespace

void scanTextBitmap(const TextBitmapView& bitmap, MyDataArray<PointVertex>& points,
                    const ClipSpace& clip, Point2D p, double inkWidth)
{
    // Beyond skipping a missing bitmap, this keeps width - 1 at 0 or more, which the clamp below
    // needs: std::clamp is undefined when its upper bound is under its lower one.
    if (bitmap.data == nullptr || bitmap.width <= 0 || bitmap.height <= 0)
        return;
    // Text wider than the bitmap is clipped at its right edge.
    const double wanted = std::trunc(std::isfinite(inkWidth) ? inkWidth : 0.0) + kScanMargin;
    // An ink width of 40.7 gives 40 + 19, so columns 0 to 59 are scanned. Clamping while still a
    // double keeps a huge width from overflowing the int conversion.
    const int lastColumn = int(std::clamp(wanted, 0.0, double(bitmap.width - 1)));
    // Rows the rasteriser left untouched are zero and light nothing.
    const int firstRow = std::max(bitmap.firstInkRow, 0);
    // The view's default lastInkRow is far past the bitmap and is cut to the last row here. A
    // rasteriser that drew nothing can report first 1 and last 0, and the loop then does not run.
    const int lastRow = std::min(bitmap.lastInkRow, bitmap.height - 1);

    // The clip-space x of a vertex depends only on its column and y only on its row, so each is
    // mapped once per scan instead of once per lit pixel (a label lights thousands).
    std::vector<float> columnX(size_t(lastColumn) + 1, std::numeric_limits<float>::quiet_NaN());
    for (int i = firstRow; i <= lastRow; ++i) {
        const std::uint8_t* row = bitmap.data + std::size_t(i) * std::size_t(bitmap.bytesPerLine);
        float rowY = std::numeric_limits<float>::quiet_NaN();
        for (int j = 0; j <= lastColumn; ++j) {
            const std::uint8_t* px = row + std::size_t(j) * 4;
            // Black, whatever its alpha, is the background (or nothing drawn): no vertex.
            if ((px[0] | px[1] | px[2]) == 0)
                continue;
            // NaN marks a coordinate not mapped yet, so rows and columns without a lit pixel cost
            // no mapping. With p.y = 100, memory row 251 lands on image row 95.
            if (std::isnan(rowY))
                rowY = clip.map(p.x, p.y + i - double(TextRasteriser::kBitmapHeight))[1];
            float& cx = columnX[size_t(j)];
            if (std::isnan(cx))
                cx = clip.map(p.x + j, p.y)[0];
            points.append(PointVertex{{cx, rowY, 0.0f, 1.0f},
                                      {px[0] / 256.0f, px[1] / 256.0f, px[2] / 256.0f,
                                       px[3] / 256.0f}});
        }
    }
}

void collectLitPixels(const TextBitmapView& bitmap, double inkWidth, std::vector<LitPixel>& out)
{
    // Cleared before the checks, so a bitmap that cannot be read leaves an empty list and not the
    // previous line's pixels.
    out.clear();
    if (bitmap.data == nullptr || bitmap.width <= 0 || bitmap.height <= 0)
        return;
    const double wanted = std::trunc(std::isfinite(inkWidth) ? inkWidth : 0.0) + kScanMargin;
    // The scan area must stay the same as in scanTextBitmap, or cached labels would be cut at a
    // different column.
    const int lastColumn = int(std::clamp(wanted, 0.0, double(bitmap.width - 1)));
    const int firstRow = std::max(bitmap.firstInkRow, 0);
    const int lastRow = std::min(bitmap.lastInkRow, bitmap.height - 1);
    for (int i = firstRow; i <= lastRow; ++i) {
        const std::uint8_t* row = bitmap.data + std::size_t(i) * std::size_t(bitmap.bytesPerLine);
        for (int j = 0; j <= lastColumn; ++j) {
            const std::uint8_t* px = row + std::size_t(j) * 4;
            // White text on black has equal channels, so any of them is the coverage; the maximum
            // also keeps a pixel where only one channel is lit.
            const std::uint8_t coverage = std::max({px[0], px[1], px[2]});
            if (coverage == 0)
                continue;
            // Column and row fit in 16 bits because the scratch bitmap is 1920 x 256. The pixels
            // are stored row by row, which emitLitPixels relies on to map each row once.
            out.push_back(LitPixel{int16_t(j), int16_t(i), coverage, px[3]});
        }
    }
}

void emitLitPixels(const std::vector<LitPixel>& pixels, MyDataArray<PointVertex>& points, const ClipSpace& clip,
                   Point2D p, const Color4& color)
{
    if (pixels.empty())
        return;
    // 8-bit channels as the colour would have been drawn, scaled by coverage (rounded as
    // QColor rounds).
    auto channel = [](float c, int coverage) {
        // A channel of 0.5 at coverage 128 gives int(64.5) = 64, stored below as 64 / 256 = 0.25.
        // Clamping first keeps the result within 0..255 for colours outside 0..1.
        return int(std::clamp(double(c), 0.0, 1.0) * coverage + 0.5);
    };
    // Positions depend only on the row and column: map each once per line.
    int lastRow = std::numeric_limits<int>::min();
    float rowY = 0.0f;
    std::vector<float> columnX;
    // Asks for room for the whole line once, before any vertex is appended; if that fails, the
    // label is left out entirely instead of being drawn in part. Pixels that tint to black make
    // the final count smaller.
    if (!points.grow(int32_t(pixels.size())))
        return;
    for (const LitPixel& lit : pixels) {
        const int r = channel(color[0], lit.coverage);
        const int g = channel(color[1], lit.coverage);
        const int b = channel(color[2], lit.coverage);
        // Black is the background: no vertex.
        if ((r | g | b) == 0)
            continue;
        // Comparing with the previous row is enough since equal rows are adjacent in the list. The
        // starting value lies outside the int16_t range, so the first drawn pixel always maps its
        // row.
        if (lit.row != lastRow) {
            lastRow = lit.row;
            rowY = clip.map(p.x, p.y + lit.row - double(TextRasteriser::kBitmapHeight))[1];
        }
        // The list does not say how wide the line is, so the table grows to the rightmost column
        // met so far, with NaN for the columns not mapped yet.
        if (size_t(lit.column) >= columnX.size())
            columnX.resize(size_t(lit.column) + 1, std::numeric_limits<float>::quiet_NaN());
        float& cx = columnX[size_t(lit.column)];
        if (std::isnan(cx))
            cx = clip.map(p.x + lit.column, p.y)[0];
        points.append(PointVertex{{cx, rowY, 0.0f, 1.0f},
                                  {r / 256.0f, g / 256.0f, b / 256.0f, lit.alpha / 256.0f}});
    }
}

// The returned reference lasts until the cache is next cleared, which any later call may do.
// Callers therefore copy the ink size out before looking up another line.
TextPlacement::CachedLine& TextPlacement::cachedLine(std::string_view text)
{
    // Clearing comes before the insertion, so the entry handed back is never among those dropped.
    // A full cache is emptied as a whole; lines still in use are measured and rasterised again
    // when next drawn.
    if (m_rasteriser.fontGeneration() != m_fontGeneration || m_lines.size() >= kMaxCachedLines) {
        m_lines.clear();
        m_fontGeneration = m_rasteriser.fontGeneration();
    }
    m_scratch.assign(text);
    auto [it, added] = m_lines.try_emplace(m_scratch);
    if (added)
        it->second.ink = m_rasteriser.inkSize(m_scratch);
    return it->second;
}

void TextPlacement::addTextLineToPointVector(MyDataArray<PointVertex>& points,
                                             const ClipSpace& clip, std::string_view line,
                                             const Color4& color, Point2D p, TextSize inkSize)
{
    if (line.empty())
        return; // an empty line lights no pixel
    CachedLine& cached = cachedLine(line);
    // Measuring and rasterising are separate steps, so text that is only measured never costs a
    // drawing. m_scratch still holds this line from the lookup just above.
    if (!cached.rasterised) {
        // Drawn in white, the bitmap holds the coverage the label is later tinted with.
        collectLitPixels(m_rasteriser.drawLine(m_scratch, Color4{1.0f, 1.0f, 1.0f, 1.0f}), inkSize.width,
                         cached.pixels);
        cached.rasterised = true;
    }
    emitLitPixels(cached.pixels, points, clip, p, color);
}

Point2D textLineOrigin(Point2D anchor, TextSize ink, int32_t textureWidth, int32_t textureHeight,
                       bool up)
{
    const double w = ink.width;
    const double h = ink.height;
    const double x = anchor.x;
    const double y = anchor.y;
    // With ink 40 wide on a picture 1000 wide, an anchor at x = 100 gives 102. At x = 980 the text
    // would end at 1022, so it starts at 936 and ends 4 pixels left of the anchor.
    const double xp = x + w + 2.0 > textureWidth ? x - (w + 4.0) : x + 2.0;
    // yp is the row just below the bitmap, whose baseline is 5 rows higher. For an anchor at y =
    // 50 and ink 10 high, y + h + 8 = 68 puts the baseline at 63, below the anchor, while y + 2 =
    // 52 puts it at 47, above it.
    double yp;
    if (!up)
        yp = y + 2.0 * h - 8.0 > textureHeight ? y + 2.0 : y + h + 8.0;
    else
        yp = y - h - 4.0 > 0.0 ? y + 2.0 : y + h + 8.0;
    return {xp, yp};
}

std::array<Point2D, 3> textBlockOrigins(Point2D anchor, const std::array<TextSize, 3>& inks,
                                        bool twoLines, int32_t textureWidth,
                                        int32_t textureHeight, bool up)
{
    // The widest line decides for the whole block whether it flips, so its lines never end up on
    // different sides of the anchor.
    const float m = std::max({float(inks[0].width), float(inks[1].width), float(inks[2].width)});
    float total = float(inks[0].height + inks[1].height + inks[2].height + 12.0);
    if (twoLines)
        total -= float(inks[2].height + 2.0);

    const double x = anchor.x;
    const double y = anchor.y;
    const double h1 = inks[0].height;
    const bool flipped = x + m + 2.0 > textureWidth;
    const double x0 = flipped ? x - (m + 4.0) : x + 2.0;
    double yb;
    if (!up)
        yb = y + total + h1 - 12.0 > textureHeight ? y - total + h1 + 4.0 : y + h1 + 8.0;
    else
        yb = y - total - 4.0 > 0.0 ? y + 2.0 : y + total + 8.0;

    // With three inks 10 high and yb = 68, the lines get y = 68, 82 and 96. The third value is
    // filled in for two-line blocks too, and the caller ignores it.
    const double lineY[3] = {yb, yb + h1 + 4.0, yb + h1 + inks[1].height + 8.0};
    std::array<Point2D, 3> origins;
    for (int k = 0; k < 3; ++k)
        origins[size_t(k)] = {flipped ? x0 + m - inks[size_t(k)].width : x0, lineY[k]};
    return origins;
}

void TextPlacement::addTextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                                         std::string_view text, Point2D anchor, bool up,
                                         const Color4& color)
{
    const TextSize ink = cachedLine(text).ink;
    addTextLineToPointVector(points, clip, text, color,
                             textLineOrigin(anchor, ink, clip.width, clip.height, up), ink);
}

void TextPlacement::add3TextToPointVector(MyDataArray<PointVertex>& points, const ClipSpace& clip,
                                          std::string_view text1, std::string_view text2,
                                          std::string_view text3, Point2D anchor, bool up,
                                          const Color4& color)
{
    const std::array<std::string_view, 3> texts{text1, text2, text3};
    std::array<TextSize, 3> inks;
    // All sizes are needed before any line can be placed, and they are copied because a later
    // lookup may clear the cache.
    for (size_t k = 0; k < 3; ++k)
        inks[k] = cachedLine(texts[k]).ink;
    const bool twoLines = text3.empty();
    const std::array<Point2D, 3> origins =
        textBlockOrigins(anchor, inks, twoLines, clip.width, clip.height, up);
    for (size_t k = 0; k < (twoLines ? 2u : 3u); ++k)
        addTextLineToPointVector(points, clip, texts[k], color, origins[k], inks[k]);
}

TextSize TextPlacement::getTextSize(std::string_view text)
{
    // The sample only replaces an empty text for measuring; drawing an empty line still adds no
    // vertices. The 8 added below pads the box in both directions.
    const TextSize ink = cachedLine(text.empty() ? kEmptyTextSample : text).ink;
    return {ink.width + 8.0, ink.height + 8.0};
}

} // namespace lumavue
