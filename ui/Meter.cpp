/*
 * Shows one or two levels as gradient bars with falling peak lines. setLevels cleans the readings,
 * drops unchanged ones, updates levels and peaks and asks for a repaint. paintEvent takes the
 * label and wells from a cached layer and draws bars and peaks over them from the stored values.
 * well gives the geometry to both steps, so the bars stay inside their cached wells.
 */
#include "Meter.h"

#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

constexpr float kSilent = 0.0008f; // at or below: the well alone, no bar or peak
constexpr float kPeakFall = 0.985f;
constexpr float kPeakHot = 0.985f;

// Readings that differ by less than 1e-5 of their magnitude (offset by one,
// so values near 0 compare on an absolute scale) count as unchanged.
bool sameReading(float x, float y)
{
    // For example, 0.5 and 0.500001 become 1.5 and 1.500001; the scaled difference of 0.1 is below
    // 1.5, so they match.
    const double a = double(x) + 1;
    const double b = double(y) + 1;
    return std::abs(a - b) * 100000 <= std::min(std::abs(a), std::abs(b));
}

// A NaN from a broken stream would never compare equal again and would stick
// in the peak; it reads as silence instead.
float nanToZero(float v)
{
    return std::isnan(v) ? 0.0f : v;
}

} // namespace

Meter::Meter(int channels, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), channels(std::clamp(channels, 1, 2)), orientation(orientation)
{
    if (orientation == Qt::Vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Meter::setLevels(float a, float b)
{
    const float a1 = std::clamp(nanToZero(a), 0.0f, 1.0f);
    // NaN fails the test b < 0, so it becomes silence and is not taken for a mono reading.
    const float b1 = b < 0 ? a1 : std::min(nanToZero(b), 1.0f);
    // Both channels have to match. Returning early also stops the peaks from falling, and since
    // the stored levels stay as they are, a slow drift adds up until it counts as a change.
    if (sameReading(a1, levels[0]) && sameReading(b1, levels[1]))
        return;
    levels[0] = a1;
    levels[1] = b1;
    for (int k = 0; k < 2; ++k)
        peaks[k] = std::max(levels[k], peaks[k] * kPeakFall);
    update();
}

void Meter::setLabel(const QString& text)
{
    label = text;
    layer.drop();
    update();
}

void Meter::setInverted(bool on)
{
    inverted = on;
    update();
}

void Meter::setColors(const QColor& lowColor, const QColor& midColor, const QColor& highColor)
{
    low = lowColor;
    mid = midColor;
    high = highColor;
    update();
}

double Meter::labelHeight() const
{
    return orientation == Qt::Vertical && !label.isEmpty() ? 12 : 0;
}

QRectF Meter::well(int k) const
{
    const double W = width();
    const double H = height();
    const double L = labelHeight();
    const int n = channels;
    if (orientation == Qt::Vertical) {
        // One pixel stays free at each outer edge and two between wells. A width of 18 with two
        // channels gives wells 7 wide at x 1 and 10.
        const double c = (W - 2 - 2 * (n - 1)) / n;
        return {k * (c + 2) + 1, L + 1, c, H - L - 2};
    }
    const double c = (H - 2 - 2 * (n - 1)) / n;
    return {1, k * (c + 2) + 1, W - 2, c};
}

QSize Meter::sizeHint() const
{
    const int t = 7 * channels + 4;
    return orientation == Qt::Vertical ? QSize(t, 120) : QSize(120, t);
}

QSize Meter::minimumSizeHint() const
{
    // Two channels need 14 px here, which leaves wells 5 wide and bars 3 wide after the inset.
    const int t = 5 * channels + 4;
    return orientation == Qt::Vertical ? QSize(t, 40) : QSize(40, t);
}

void Meter::changeEvent(QEvent* event)
{
    // The cached label is drawn in mutedText, which the material key leaves out, so the key alone
    // could miss a palette change.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        layer.drop();
    QWidget::changeEvent(event);
}

void Meter::paintEvent(QPaintEvent*)
{
    // With low as the accent, an unset mid or high below falls back to low, and to the palette's
    // Highlight when low is unset too.
    const Material m = materialFrom(palette(), low);
    const bool vertical = orientation == Qt::Vertical;
    QPainter p(this);
    layer.paint(p, this, m.key, qHash(label), [&](QPainter& lp) {
        lp.setRenderHint(QPainter::Antialiasing, true);
        if (vertical && !label.isEmpty()) {
            lp.setFont(Type::at(font(), -2, 500, 100));
            lp.setPen(m.mutedText);
            lp.drawText(QRectF(0, 0, width(), 12), Qt::AlignCenter, label);
        }
        for (int k = 0; k < channels; ++k)
            paintRecessed(&lp, well(k), m.shade, 2, false);
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor c0 = low.isValid() ? low : m.accent;
    const QColor c1 = mid.isValid() ? mid : m.accent;
    const QColor c2 = high.isValid() ? high : m.accent;
    for (int k = 0; k < channels; ++k) {
        const double level = levels[k];
        // Skipping the channel also hides a peak that is still falling.
        if (level <= kSilent)
            continue;
        const QRectF area = well(k).adjusted(1, 1, -1, -1);
        const double X = area.x(), Y = area.y(), BW = area.width(), BH = area.height();
        // The gradient spans the whole bar area and not just the lit part, so a colour marks a
        // fixed level and a short bar shows only part of the ramp.
        QLinearGradient g = vertical ? QLinearGradient(X, Y + BH, X, Y) : QLinearGradient(X, Y, X + BW, Y);
        g.setColorAt(0, c0);
        g.setColorAt(0.62, c1);
        g.setColorAt(1, c2);

        QRectF bar;
        // With BH 100 and level 0.25 the bar is 25 high and starts at Y + 75, or at Y when
        // inverted.
        if (vertical)
            bar = QRectF(X, inverted ? Y : Y + BH - level * BH, BW, level * BH);
        else
            bar = QRectF(inverted ? X + BW - level * BW : X, Y, level * BW, BH);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(bar, 1.5, 1.5);

        QColor glow = c1;
        glow.setAlpha(40);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(glow, 2));
        p.drawRoundedRect(bar.adjusted(-0.5, -0.5, 0.5, 0.5), 2, 2);

        const double peak = peaks[k];
        if (peak <= kSilent)
            continue;
        // A peak above 0.985 takes the high colour as a warning near full scale.
        p.setPen(QPen(peak > kPeakHot ? c2 : m.brightText, 1.3));
        if (vertical) {
            // The peak is measured from the same end as the bar, so the line meets the bar's tip
            // when peak and level are equal.
            const double y = inverted ? Y + peak * BH : Y + BH - peak * BH;
            p.drawLine(QPointF(X, y), QPointF(X + BW, y));
        } else {
            const double x = inverted ? X + BW - peak * BW : X + peak * BW;
            p.drawLine(QPointF(x, Y), QPointF(x, Y + BH));
        }
    }
}

} // namespace zdpui
