/*
 * Rasterises an SVG into a transparent pixmap sized in device pixels but painted in logical ones,
 * then recolours it in place when a tint is given.
 */
#include "Lockup.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace zdpui {

QPixmap lockupPixmap(const QString& path, double height, const QColor& tint, double devicePixelRatio)
{
    QSvgRenderer svg(path);
    if (!svg.isValid() || !(height > 0))
        return QPixmap();
    const QSizeF size = svg.defaultSize();
    const double width = size.width() * height / std::max(size.height(), 1.0);
    const double ratio = std::max(devicePixelRatio, 1.0);
    // Rounding up keeps a partly covered last row or column: 26.5 wide at ratio 1.5 is 39.75, so
    // 40 pixels.
    QPixmap pixmap(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)));
    if (pixmap.isNull())
        return pixmap;
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF area(0, 0, width, height);
    svg.render(&p, area);
    if (tint.isValid()) {
        // The logo has to be drawn first, because SourceIn scales the fill by the alpha already in
        // the pixmap.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(area, tint);
    }
    return pixmap;
}

} // namespace zdpui
