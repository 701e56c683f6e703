/*
 * Draws a scale bar with its label straight into a picture's pixels. The layout is computed first,
 * using a callback that measures the label in the font later used to draw it; then the brightness
 * under the backing box picks the colours, and the box, bar and label are painted in that order.
 */
#include "measure/qt/ScaleBarPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lumavue {

namespace {

QFont sizedFont(const QFont &base, double pixels)
{
    QFont font = base;
    // Qt rejects pixel sizes of zero or less, so tiny sizes are raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(QFont::DemiBold);
    return font;
}

// Mean luma (0..255) of a rectangle of the picture, sampled on a grid of at most 32 x 32 points.
double meanLuma(const QImage &picture, const QRect &area)
{
    const QRect r = area.intersected(picture.rect());
    if (r.isEmpty())
        return 0.0;
    double sum = 0.0;
    int count = 0;
    // An area 320 wide is sampled every 10 pixels; below 64 the step is 1, as a step of 0 would
    // never end the loop.
    const int stepX = std::max(1, r.width() / 32), stepY = std::max(1, r.height() / 32);
    for (int y = r.top(); y <= r.bottom(); y += stepY)
        for (int x = r.left(); x <= r.right(); x += stepX) {
            const QRgb c = picture.pixel(x, y);
            sum += 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
            ++count;
        }
    // count is at least 1, since a non-empty area always yields its top-left pixel.
    return sum / count;
}

QRectF toQRect(const Rect2D &r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

} // namespace

ScaleBarLayout burnScaleBar(QImage &picture, float pixelsPerUnit, const QString &unit, ScaleBarCorner corner,
                            const QFont &font)
{
    if (picture.isNull())
        return {};
    const std::string unitText = unit.toStdString();
    const ScaleBarLayout layout = layoutScaleBar(
        picture.width(), picture.height(), pixelsPerUnit, unitText, corner,
        [&](double pixels, const std::string &label) {
            // Measures with sizedFont as the drawing does, so weight and rounding match and the
            // measured width holds for the painted label.
            return QFontMetricsF(sizedFont(font, pixels)).horizontalAdvance(QString::fromStdString(label));
        });
    // The picture is still untouched here, and the caller can tell from the returned layout that
    // no bar was drawn.
    if (!layout.valid)
        return layout;

    const QRectF backing = toQRect(layout.backing);
    // Must be read before the backing is painted, or it would measure the box itself. A mean of
    // 128 or more gives white ink on translucent black, a lower one black ink on translucent
    // white.
    const bool brightCorner = meanLuma(picture, backing.toAlignedRect()) >= 128.0;
    const QColor ink = brightCorner ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const QColor back = brightCorner ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 190);

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(backing, back);
    painter.fillRect(toQRect(layout.bar), ink);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(sizedFont(font, layout.fontPixels));
    painter.setPen(ink);
    painter.drawText(toQRect(layout.labelBox), Qt::AlignCenter, QString::fromStdString(layout.label));
    painter.end();
    return layout;
}

} // namespace lumavue
