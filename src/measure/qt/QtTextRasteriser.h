#pragma once

#include "measure/TextRasteriser.h"

#include <QFont>
#include <QImage>

namespace lumavue {

// Draws overlay text with QPainter into a 1920 x 256 RGBA8888 premultiplied QImage.
// Antialiasing is switched off, so every lit pixel has the plain text colour and the scan into
// point vertices yields crisp one-pixel points.
class QtTextRasteriser final : public TextRasteriser {
public:
    explicit QtTextRasteriser(const QFont& font = overlayFont(12));

    // The settings font: the system font, light weight, `textSize` pixels high.
    static QFont overlayFont(int textSize);

    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }

    TextSize inkSize(const std::string& text) override;
    TextBitmapView drawLine(const std::string& text, const Color4& colour) override;

    const QImage& bitmap() const { return m_bitmap; }

private:
    QFont m_font;
    QImage m_bitmap;
};

} // namespace lumavue
