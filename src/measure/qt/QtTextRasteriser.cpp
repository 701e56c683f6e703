#include "measure/qt/QtTextRasteriser.h"

#include <QColor>
#include <QFontDatabase>
#include <QPainter>

#include <cstring>

namespace lumavue {

namespace {

// Slack around the measured boxes for glyph pixels that hinting puts just outside them.
constexpr int kInkSlack = 4;

} // namespace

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
    QFont next = font;
    // Grey anti-aliasing only: an LCD filter would put coloured fringes into the labels.
    next.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    if (m_fontGeneration != 0 && next == m_font)
        return;
    m_font = next;
    ++m_fontGeneration;
    // Metrics against the bitmap itself, so a point-sized font is measured at the DPI it is
    // drawn at.
    m_metrics = QFontMetricsF(m_font, &m_bitmap);
}

TextSize QtTextRasteriser::inkSize(const std::string& text)
{
    const QRectF ink = m_metrics.tightBoundingRect(QString::fromStdString(text));
    return {ink.width(), ink.height()};
}

TextBitmapView QtTextRasteriser::drawLine(const std::string& text, const Color4& colour)
{
    // Clear the bitmap: everything outside m_dirty is zero already.
    const int bytesPerLine = int(m_bitmap.bytesPerLine());
    uchar* bits = m_bitmap.bits();
    for (int row = m_dirty.top(); row <= m_dirty.bottom(); ++row)
        std::memset(bits + size_t(row) * size_t(bytesPerLine) + size_t(m_dirty.left()) * 4, 0,
                    size_t(m_dirty.width()) * 4);
    m_dirty = QRect();

    const QString line = QString::fromStdString(text);
    if (!line.isEmpty()) {
        // The bitmap's drawing coordinates run y-up from the bottom row; QImage rows run
        // top-down, so the baseline kBaselineY pixels above the bottom edge is row 256 - 5.
        const QPointF origin(kOriginX, kBitmapHeight - kBaselineY);
        const QRectF typographicBox(origin.x(), origin.y() - m_metrics.ascent(),
                                    m_metrics.horizontalAdvance(line),
                                    m_metrics.ascent() + m_metrics.descent());
        const QRectF ink = m_metrics.tightBoundingRect(line).translated(origin);
        m_dirty = typographicBox.united(ink)
                      .toAlignedRect()
                      .adjusted(-kInkSlack, -kInkSlack, kInkSlack, kInkSlack)
                      .intersected(m_bitmap.rect());

        if (!m_dirty.isEmpty()) {
            QPainter painter(&m_bitmap);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.setClipRect(m_dirty);
            painter.setFont(m_font);
            painter.fillRect(typographicBox, Qt::black);
            painter.setPen(QColor::fromRgbF(colour[0], colour[1], colour[2], colour[3]));
            painter.drawText(origin, line);
        }
    }

    TextBitmapView view{m_bitmap.constBits(), m_bitmap.width(), m_bitmap.height(), bytesPerLine};
    view.firstInkRow = m_dirty.isEmpty() ? 1 : m_dirty.top();
    view.lastInkRow = m_dirty.isEmpty() ? 0 : m_dirty.bottom();
    return view;
}

} // namespace lumavue
