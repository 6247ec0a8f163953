/*
 * Paints a plot in two steps: the background and grid go through the cached layer, then paintData
 * draws live over it on each repaint. Both hooks receive the same plot rectangle, clip and
 * material, whose text colours plotText has already adjusted to the ground they lie on. Resizes
 * and palette changes drop the layer, so the next paint rebuilds it.
 */
#include "GraphCanvas.h"

#include "LegibleText.h"
#include "Material.h"
#include "Surface.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace zdpui {
namespace {

constexpr double kWellRadius = 5;

} // namespace

void GraphCanvas::paintData(QPainter&, const QRectF&, const Material&) {}

void GraphCanvas::paintGrid(QPainter&, const QRectF&, const Material&) {}

QRectF GraphCanvas::plotRect() const
{
    const Margins& m = plotMargins;
    // With margins of 2 on each side, a 420 by 200 widget gives a plot of 416 by 196 at (2, 2).
    return {m.left, m.top, width() - m.right - m.left, height() - m.bottom - m.top};
}

QColor GraphCanvas::plotText(const Material& m, const QColor& ink) const
{
    if (flat)
        return legibleTint(ink, {flatFill.isValid() ? flatFill : m.base});
    // Labels near the top edge lie in the well's inner shadow, those near
    // the bottom by its lit rim.
    const GradientEnds well = ditheredEnds(m.shade);
    return legibleTint(ink,
                       {m.shade, well.light, well.dark, over(QColor(0, 0, 0, 48), well.dark), lighten(m.shade, 0.135)});
}

void GraphCanvas::paintEvent(QPaintEvent*)
{
    // No accent of its own: the palette's highlight.
    Material m = materialFrom(palette(), QColor());
    for (QColor* text : {&m.text, &m.brightText, &m.mutedText})
        *text = plotText(m, *text);
    const double W = width();
    const double H = height();
    // The half-pixel inset puts the rounded well's edge on pixel centres; the flat fill covers the
    // whole widget.
    const QRectF background = flat ? QRectF(0, 0, W, H) : QRectF(0.5, 0.5, W - 1, H - 1);
    QPainterPath clip;
    if (flat)
        clip.addRect(background);
    else
        clip.addRoundedRect(background, kWellRadius, kWellRadius);
    const QRectF plot = plotRect();

    QPainter p(this);
    // The callback runs only when the layer has to be redrawn, so whatever the grid depends on
    // must show in gridKey() or drop the layer.
    layer.paint(p, this, m.key, gridKey(), [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing, true);
        if (flat)
            lp.fillRect(background, flatFill.isValid() ? flatFill : m.base);
        else
            paintRecessed(&lp, background, m.shade, kWellRadius, true);
        lp.save();
        lp.setClipPath(clip);
        paintGrid(lp, plot, m);
        lp.restore();
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    // The layer's clip was set on its own painter, so the live painter needs it again.
    p.setClipPath(clip);
    paintData(p, plot, m);
}

void GraphCanvas::resizeEvent(QResizeEvent* event)
{
    layer.drop();
    QWidget::resizeEvent(event);
}

void GraphCanvas::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        layer.drop();
    QWidget::changeEvent(event);
}

} // namespace zdpui
