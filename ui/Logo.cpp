/*
 * Shows an SVG at a chosen height and can act as a button. The constructor loads the SVG and takes
 * its aspect, from which sizeHint derives the width. paintEvent draws the logo into a cached layer
 * when the layer's keys call for it, then copies that layer to the widget. Palette changes drop
 * the layer.
 */
#include "Logo.h"

#include "Material.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace zdpui {

Logo::Logo(const QString& resourcePath, QWidget* parent)
    : QWidget(parent), renderer(new QSvgRenderer(resourcePath, this))
{
    if (!renderer->isValid()) {
        delete renderer;
        renderer = nullptr;
    } else {
        const QSizeF size = renderer->defaultSize();
        aspect = size.width() / std::max(size.height(), 1.0);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Logo::sizeHint() const
{
    return QSize(int(std::lround(logoHeight * aspect)), logoHeight);
}

QSize Logo::minimumSizeHint() const
{
    return sizeHint();
}

void Logo::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to land inside the widget, so dragging off the logo cancels the click.
    if (clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
    QWidget::mouseReleaseEvent(event);
}

void Logo::paintEvent(QPaintEvent*)
{
    if (!renderer)
        return;
    const Material m = materialFrom(palette(), QColor());
    const QColor colour = tintMode == 1 ? m.text : tintMode == 2 ? m.brightText : tint;
    // Material's key leaves brightText out, so the resolved colour goes in here: height in the
    // upper 32 bits, colour in the lower.
    const uint64_t contentKey = (uint64_t(logoHeight) << 32) | uint64_t(colour.isValid() ? colour.rgba() : 0);
    if (layer.ensure(this, m.key, contentKey)) {
        QPainter lp(&layer.pixmap);
        lp.setRenderHint(QPainter::Antialiasing, true);
        lp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // A widget shorter than logoHeight shrinks the logo, a taller one centres it: 26 in a
        // height of 40 starts at y 7.
        const double h = std::min(height(), logoHeight);
        renderer->render(&lp, QRectF(0, (height() - h) / 2, h * aspect, h));
        if (colour.isValid()) {
            lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            lp.fillRect(QRectF(0, 0, width(), height()), colour);
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, layer.pixmap);
}

void Logo::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        layer.drop();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace zdpui
