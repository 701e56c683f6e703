#include "measure/qt/QtTextRasteriser.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace lumavue {

QtTextRasteriser::QtTextRasteriser(const QFont& font)
    : m_bitmap(kBitmapWidth, kBitmapHeight, QImage::Format_RGBA8888_Premultiplied)
{
    m_bitmap.fill(0);
    setFont(font);
}

QFont QtTextRasteriser::overlayFont(int textSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::Light);
    font.setPixelSize(textSize > 0 ? textSize : 1);
    return font;
}

void QtTextRasteriser::setFont(const QFont& font)
{
    m_font = font;
    // Font smoothing off: glyph pixels are either the text colour or untouched.
    m_font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
}

TextSize QtTextRasteriser::inkSize(const std::string& text)
{
    // Metrics against the bitmap itself, so a point-sized font is measured at the DPI it is
    // drawn at.
    const QFontMetricsF metrics(m_font, &m_bitmap);
    const QRectF ink = metrics.tightBoundingRect(QString::fromStdString(text));
    return {ink.width(), ink.height()};
}

TextBitmapView QtTextRasteriser::drawLine(const std::string& text, const Color4& colour)
{
    m_bitmap.fill(0);
    const QString line = QString::fromStdString(text);
    if (!line.isEmpty()) {
        QPainter painter(&m_bitmap);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(m_font);

        // The bitmap's drawing coordinates run y-up from the bottom row; QImage rows run
        // top-down, so the baseline kBaselineY pixels above the bottom edge is row 256 - 5.
        const QPointF origin(kOriginX, kBitmapHeight - kBaselineY);
        const QFontMetricsF metrics(m_font, &m_bitmap);
        const QRectF typographicBox(origin.x(), origin.y() - metrics.ascent(),
                                    metrics.horizontalAdvance(line),
                                    metrics.ascent() + metrics.descent());
        painter.fillRect(typographicBox, Qt::black);

        painter.setPen(QColor::fromRgbF(colour[0], colour[1], colour[2], colour[3]));
        painter.drawText(origin, line);
    }
    return {m_bitmap.constBits(), m_bitmap.width(), m_bitmap.height(),
            int(m_bitmap.bytesPerLine())};
}

} // namespace lumavue
