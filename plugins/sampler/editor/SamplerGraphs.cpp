/*
 * Paints the envelope curve, the filter response and the separators of the quick strip. Each graph
 * computes its geometry from its public members at paint time, so whoever changes a member must
 * also call update(). EnvGraph derives its columns in ends(), and FilterGraph takes each column's
 * frequency through magnitude() and then rowOf(). Colours come from look() on every paint, so a
 * new theme shows at the next repaint.
 */
#include "SamplerGraphs.h"

#include "SamplerLook.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ysampler::ui {

// --- EnvGraph

EnvGraph::EnvGraph(QWidget* parent) : QWidget(parent) {}

EnvGraph::~EnvGraph() = default;

EnvGraph::Ends EnvGraph::ends(int w) const
{
    // The square root keeps a short attack visible beside a long release. The 0.5 ms floor gives a
    // zero time some width and keeps the divisor below above zero.
    const double a = std::sqrt(std::max(attackMs, 0.5));
    const double d = std::sqrt(std::max(decayMs, 0.5));
    const double r = std::sqrt(std::max(releaseMs, 0.5));
    const double plateau = (a + d + r) * 0.45;
    // Four pixels stay free on each side. With times of 4, 100 and 64 ms the roots are 2, 10 and
    // 8, the plateau is 9 and the sum 29; at a width of 298 that is 10 px per unit, so the ends
    // lie at 24, 124 and 214 and the release finishes at 294.
    const double perUnit = (w - 8) / (a + d + plateau + r);
    Ends e;
    e.attack = 4.0 + a * perUnit;
    e.decay = e.attack + d * perUnit;
    e.sustain = e.decay + plateau * perUnit;
    return e;
}

void EnvGraph::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    const int w = width();
    const int h = height();
    QPainter p(this);
    p.fillRect(rect(), L.workspaceBg);
    for (int x : {w / 6, w / 3, w / 2, 4 * w / 6, 5 * w / 6})
        p.fillRect(QRect(x, 0, 1, h), L.gridBeat);
    p.setRenderHint(QPainter::Antialiasing);

    const double bottom = h - 6;
    const double top = 8;
    const Ends e = ends(w);
    const double yS = bottom - std::clamp(sustain, 0.0, 1.0) * (bottom - top);
    QPainterPath curve(QPointF(4, bottom));
    curve.quadTo(QPointF((e.attack - 4) * 0.25 + 4, (bottom - top) * 0.3 + top), QPointF(e.attack, top));
    curve.quadTo(QPointF((e.decay - e.attack) * 0.3 + e.attack, yS), QPointF(e.decay, yS));
    curve.lineTo(QPointF(e.sustain, yS));
    curve.quadTo(QPointF((w - 4 - e.sustain) * 0.25 + e.sustain, bottom), QPointF(w - 4, bottom));

    // The area is closed on a copy, so the stroked curve does not get a line along the bottom.
    QPainterPath fill = curve;
    fill.lineTo(QPointF(4, bottom));
    QLinearGradient g(0, top, 0, bottom);
    QColor hi = L.accent;
    hi.setAlphaF(0.3f);
    QColor lo = L.accent;
    lo.setAlphaF(0.03f);
    g.setColorAt(0, hi);
    g.setColorAt(1, lo);
    p.fillPath(fill, g);
    p.setPen(QPen(L.accent, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);

    p.setPen(QPen(L.accentBright, 1.2));
    p.setBrush(L.panelBg);
    for (const QPointF c : {QPointF(e.attack, top), QPointF(e.decay, yS), QPointF(e.sustain, yS)})
        p.drawEllipse(c, 3.5, 3.5);

    // Marks the column where the key is let go and the release begins.
    p.fillRect(QRectF(e.sustain, top, 1, bottom - top), L.rulerTick);
    p.setFont(uiFont(this, 9, 400));
    p.setPen(L.textMuted);
    p.drawText(QRectF(e.sustain + 4, bottom - 14, 60, 12), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("released"));
}

// --- FilterGraph

FilterGraph::FilterGraph(QWidget* parent) : QWidget(parent) {}

FilterGraph::~FilterGraph() = default;

// Evaluates the response in closed form, without running the filter.
double FilterGraph::magnitude(double f) const
{
    if (!on)
        return 1.0;
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // The upper limit, 21600 Hz at a rate of 48000, keeps the tangent away from its pole at half
    // the rate.
    const double fc = std::clamp(cutoffHz, 20.0, 0.45 * rate);
    const double g = std::tan(std::numbers::pi * fc / rate);
    const double q = std::clamp(resonance, 0.0, 1.0);
    // Damping falls as resonance rises: 2 at zero resonance, 0.04 at full.
    const double k = std::max(1.0 / (24.5 * q * q + 0.5), 0.02);
    // Frequency relative to the cutoff after warping both, so v is 1 exactly at the cutoff.
    const double v = std::tan(std::numbers::pi * std::min(f, 0.4999 * rate) / rate) / g;
    // The numerator selects the response: v squared for high-pass, v for band-pass, 1 for
    // low-pass.
    const double n = type == 1 ? v * v : type == 2 ? v : 1.0;
    const double bend = (1.0 - v * v) * (1.0 - v * v);
    // The first stage has a fixed damping of root two and only the second follows the resonance.
    // At the cutoff bend is 0, so the product is 1/1.414 times 1/k.
    if (slope == 24)
        return n / std::sqrt(2.0 * v * v + bend) * n / std::sqrt(bend + k * k * v * v);
    return n / std::sqrt(k * k * v * v + bend);
}

double FilterGraph::rowOf(double m) const
{
    // The 1e-9 floor avoids the logarithm of zero. At a height of 100, a gain of 1 lands on row 42
    // and 0.1 on row 62. Only the bottom is limited; strong peaks may rise past row 0.
    return std::min(-20.0 * std::log10(std::max(m, 1e-9)) + 0.42 * height(), double(height()));
}

void FilterGraph::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    const int w = width();
    const int h = height();
    QPainter p(this);
    p.fillRect(rect(), L.workspaceBg);
    p.setFont(uiFont(this, 9, 400));
    p.setPen(L.textMuted);
    for (int f : {100, 1000, 10000}) {
        // The width spans three decades from 20 Hz to 20 kHz. At 300 px, 1000 Hz falls on column
        // 169. The curve loop below uses the inverse of this mapping, so the two must change
        // together.
        const int x = int(w * std::log10(f / 20.0) / 3.0);
        p.fillRect(QRect(x, 0, 1, h), L.gridBeat);
        const QString label = f < 1000 ? QString::number(f) : QString::number(f / 1000) + QLatin1Char('k');
        p.drawText(QRectF(QPointF(x + 3, h - 13), QPointF(x + 32, h - 2)), Qt::AlignLeft | Qt::AlignVCenter, label);
    }

    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath curve;
    for (int i = 0; i <= w; ++i) {
        const double f = 20.0 * std::pow(1000.0, double(i) / std::max(w, 1));
        const QPointF pt(i, rowOf(magnitude(f)));
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
    }
    QPainterPath fill = curve;
    fill.lineTo(w, h);
    fill.lineTo(0, h);
    fill.closeSubpath();
    QLinearGradient g(0, 0, 0, h);
    QColor hi = L.accent;
    hi.setAlphaF(0.28f);
    QColor lo = L.accent;
    lo.setAlphaF(0.02f);
    g.setColorAt(0, hi);
    g.setColorAt(1, lo);
    p.fillPath(fill, g);
    p.setPen(QPen(on ? L.accent : L.textMuted, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}

// --- QuickStrip

QuickStrip::QuickStrip(QWidget* parent) : QWidget(parent) {}

QuickStrip::~QuickStrip() = default;

void QuickStrip::paintEvent(QPaintEvent*)
{
    const Look& L = look();
    QPainter p(this);
    p.fillRect(rect(), L.panelBg);
    p.fillRect(QRect(0, 0, width(), 1), L.border);
    // Separators follow the children's current geometry. Hidden sections are skipped, as are those
    // that section() marked as last; a child without the property reads as false and gets a line.
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || w->property("samplerLast").toBool())
            continue;
        p.fillRect(QRect(w->geometry().right(), 10, 1, height() - 20), L.borderSubtle);
    }
}

} // namespace ysampler::ui
