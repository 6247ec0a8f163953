/*
 * Paints a caption and a recessed well into a cached layer, then draws the live text over it on
 * every paint, so a new text costs no rebuild. captionBandH() splits the height for both passes
 * and keeps the text centred in the well. The layer is keyed by material and caption, and a
 * palette change drops it outright.
 */
#include "Readout.h"

#include "LegibleText.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

QFont captionFont(const QFont& base)
{
    return Type::at(base, -2, QFont::Medium, 100);
}

} // namespace

Readout::Readout(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int Readout::captionBandH() const
{
    if (caption.isEmpty())
        return 0;
    const int line = int(std::ceil(QFontMetricsF(captionFont(font())).height()));
    const int h = height();
    // With a 13 px line, a height of 34 gives the full 13 px band, while a height of 20 limits it
    // to 10 so the well keeps its half.
    return std::min(line, h >= 4 ? h / 2 : 1);
}

QSize Readout::sizeHint() const
{
    return caption.isEmpty() ? QSize(88, 26) : QSize(88, 34);
}

QSize Readout::minimumSizeHint() const
{
    return caption.isEmpty() ? QSize(56, 22) : QSize(56, 30);
}

void Readout::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const int w = width();
    const int h = height();
    const int band = captionBandH();
    QPainter p(this);
    layer.paint(p, this, m.key, qHash(caption), [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing, true);
        if (band > 0) {
            lp.setFont(captionFont(font()));
            lp.setPen(m.mutedText);
            lp.drawText(QRectF(0, 0, w, band), Qt::AlignLeft | Qt::AlignVCenter, caption);
        }
        // At height 34 with a 13 px band the well runs from 13.5 to 33.5.
        paintRecessed(&lp, QRectF(0.5, band + 0.5, w - 1, h - band - 1), m.shade, 4, true);
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(Type::at(font(), -0.5, QFont::Medium, 100));
    // Drawn in the well, which is darker than the surfaces the material's
    // texts are tinted for; a low well's inner shadow reaches the text.
    const GradientEnds well = ditheredEnds(m.shade);
    // A recessed fill has its dark end at the top, where paintRecessed also lays its shadow. Alpha
    // 48 is half of that shadow's starting alpha of 96, so this stands for the dark end partway
    // into the shadow.
    const QColor shadowed = over(QColor(0, 0, 0, 48), well.dark);
    p.setPen(legibleTint(accentText ? legibleOn(accent, m.shade, 0.3) : m.brightText,
                         {m.shade, well.light, well.dark, shadowed}));
    p.drawText(QRectF(0, band, w, h - band), Qt::AlignCenter, text);
}

void Readout::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        layer.drop();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace zdpui
