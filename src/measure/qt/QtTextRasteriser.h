#pragma once

#include "measure/TextRasteriser.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QRect>

namespace lumavue {

// Draws overlay text with QPainter into a 1920 x 256 RGBA8888 premultiplied QImage. Glyphs keep
// their grey anti-aliased edges (shading towards the black background); sub-pixel smoothing is
// off, so no coloured fringes appear.
class QtTextRasteriser final : public TextRasteriser {
public:
    explicit QtTextRasteriser(const QFont& font = overlayFont(12));

    // The settings font: the system font, light weight, `textSize` pixels high.
    static QFont overlayFont(int textSize);

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }

    TextSize inkSize(const std::string& text) override;
    TextBitmapView drawLine(const std::string& text, const Color4& colour) override;
    uint64_t fontGeneration() const override { return m_fontGeneration; }

    const QImage& bitmap() const { return m_bitmap; }

private:
    QFont m_font;
    uint64_t m_fontGeneration = 0;
    QFontMetricsF m_metrics{QFont()};
    QImage m_bitmap;
    // The only area that can hold non-zero pixels: every drawing is clipped to it, so clearing
    // it clears the whole bitmap. A label needs a few dozen of the 256 rows, and clearing and
    // scanning only those is what keeps a drag at display rate.
    QRect m_dirty;
};

} // namespace lumavue
