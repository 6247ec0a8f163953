/*
 * Draws a stereo correlation reading in two passes. The fixed parts go through a cached layer, and
 * the bar, needle and number are painted fresh over it from the stored value. setValue asks for a
 * repaint only when the reading has moved enough, while caption, palette and style changes drop
 * the layer.
 */
#include "CorrelationMeter.h"

#include "Material.h"
#include "Surface.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdim {

namespace {
// Readings closer than this to 0 show as 0 in the neutral colour.
constexpr float kZeroBand = 0.005f;
constexpr float kRepaintStep = 0.004f;
} // namespace

CorrelationMeter::CorrelationMeter(const QColor& accentColour, QWidget* parent) : QWidget(parent), accent(accentColour)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CorrelationMeter::setCaption(const QString& text)
{
    if (text == caption)
        return;
    caption = text;
    // The layer's key holds only the caption's length, so without this drop a new text of the same
    // length could leave the old picture in place.
    layer.drop();
    update();
}

void CorrelationMeter::setValue(float v)
{
    const float clamped = std::clamp(v, -1.0f, 1.0f);
    // The negated >= also drops a NaN, which passes through the clamp and fails the comparison.
    // Distance is measured from the last value taken, so a slow drift adds up until it shows: from
    // 0.500, a reading of 0.503 is ignored and 0.505 is taken.
    if (!(std::fabs(clamped - accepted) >= kRepaintStep))
        return;
    value = clamped;
    accepted = clamped;
    update();
}

void CorrelationMeter::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        layer.drop();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void CorrelationMeter::paintEvent(QPaintEvent* /*event*/)
{
    const zdpui::Material material = zdpui::materialFrom(palette(), accent);
    const QFont valueFont = zdpui::Type::at(font(), -0.5, QFont::Medium, 100);
    // Room for a signed reading is reserved at all times, so the track does not shift when a minus
    // sign appears.
    const double vw = std::max(30.0, QFontMetricsF(valueFont).horizontalAdvance(QStringLiteral("-0.00")) + 6.0);
    const QRectF valueRect(width() - vw, 0, vw, height());
    const double bw = width() - vw - 5.0;
    const bool captioned = !caption.isEmpty() && height() >= 32;
    const double y = captioned ? (height() - 15) / 2.0 + 15.0 - 4.0 : height() / 2.0 - 4.0;
    const QRectF track(0, y, bw, 8);

    QPainter p(this);
    layer.paint(p, this, material.key, uint64_t(caption.size()), [&](QPainter& lp) {
        zdpui::paintRecessed(&lp, track, material.shade, 2.0, false);
        if (captioned) {
            lp.setFont(zdpui::Type::at(font(), -2, QFont::Medium, 100));
            lp.setPen(material.mutedText);
            lp.drawText(QRectF(0, 1, bw, 12), Qt::AlignLeft | Qt::AlignVCenter, caption);
        }
        lp.fillRect(QRectF(std::floor(bw / 2.0), y - 2, 1, 12), zdpui::withAlpha(material.text, 40));
    });
    const double cx = bw / 2.0;
    // On a track 80 wide, -0.5 puts the centre at 40 and the needle at 20, so the bar covers 20 to
    // 40.
    const double vx = cx + bw / 2.0 * value;
    const bool zero = std::fabs(value) < kZeroBand;
    const float shown = zero ? 0.0f : value;
    const bool light = zdpui::luma(material.base) > 140.0;
    const QColor colour = value < 0.0f && !zero ? zdpui::kMeterHigh : (light ? zdpui::darken(accent, 0.55) : accent);
    const double barWidth = std::fabs(vx - cx);
    if (barWidth >= 1.0)
        p.fillRect(QRectF(std::min(cx, vx), y + 1, barWidth, 6), colour);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRectF(std::floor(vx) - 0.5, y, 1.5, 8), zdpui::withAlpha(colour, 235));
    p.setFont(valueFont);
    p.setPen(shown < 0.0f ? zdpui::kMeterHigh : material.brightText);
    p.drawText(valueRect, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1").arg(zdpui::fixedText(double(shown), 2)));
}

} // namespace zdim
