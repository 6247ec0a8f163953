/*
 * Turns the chorus voicing into pitch traces, one lane per voice. setState replaces unusable
 * input, picks a cents scale and decides whether the picture would visibly move; both paint passes
 * then take the voicing from the stored state. paintGrid draws what depends on lane count, scale
 * and window, and setState drops the layer when one of these changes. paintData keeps no history:
 * it runs the phase backwards through voiceLayout for each past point, so a changed setting
 * reshapes the whole window at once.
 */
#include "ChorusVoiceLanes.h"

#include "ChorusDsp.h"
#include "Material.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdch {

namespace {

using zdpui::withAlpha;

constexpr double kLabelColumn = 76.0;
constexpr float kSameState = 1e-4f;
constexpr double kMinTraceWidth = 8.0;
// Full scale sits at 40 % of a lane's height from its centre line.
constexpr double kFullScale = 0.4;
// In units of full scale: 1.2 x 0.4 = 0.48 of a lane, so even a clipped trace stays inside its own
// lane.
constexpr double kClip = 1.2;

float frac(float x)
{
    return x - std::floor(x);
}

// Needed ahead of std::clamp, which lets a NaN through.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// The expected peak bend with a 10 % margin, rounded up to a readable scale.
float scaleFor(float rateHz, float depthMs)
{
    // A sine sweep's steepest delay change is 2 pi x rate x depth, with depth in ms, hence the
    // 1000. At 1 Hz and 1 ms that is 0.0063, about 11.9 cents with the margin, so the scale
    // becomes 15.
    const double swing =
        std::min(0.5, 2.0 * std::numbers::pi * std::max(0.0f, rateHz) * std::max(0.0f, depthMs) / 1000.0);
    const double peak = 1.1 * 1200.0 * std::log2(1.0 + swing);
    for (const float step : {2.f, 3.f, 5.f, 10.f, 15.f, 20.f, 30.f, 50.f, 75.f, 100.f, 150.f, 200.f})
        if (step >= peak)
            return step;
    return 300.0f;
}

// The lower bound on the rate avoids dividing by zero. 2 Hz gives 2 s; 0.5 Hz would give 8 s and
// is held to 4.
float windowFor(float rateHz)
{
    return std::clamp(4.0f / std::max(rateHz, 0.01f), 0.4f, 4.0f);
}

} // namespace

QString panLabel(float pan)
{
    // Rounding comes before the side is chosen, so a pan of 0.004 reads "Centre" and not "R 0".
    const int q = int(std::lround(std::clamp(finiteOr(pan, 0.0f), -1.0f, 1.0f) * 100.0f));
    if (q < 0)
        return QStringLiteral("L %1").arg(-q);
    if (q > 0)
        return QStringLiteral("R %1").arg(q);
    return QStringLiteral("Centre");
}

QString windowLabel(float seconds)
{
    if (seconds >= 1.0f)
        return QStringLiteral("%1 s ago").arg(zdpui::fixedText(double(seconds), seconds < 2.0f ? 1 : 0));
    return QStringLiteral("%1 ms ago").arg(std::lround(seconds * 1000.0f));
}

QString scaleLabel(float cents)
{
    return QStringLiteral("+%1 cents").arg(QString::number(double(cents), 'g', 3));
}

ChorusVoiceLanes::ChorusVoiceLanes(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    flat = true;
    plotMargins = {10, 10, 10, 20};
}

float ChorusVoiceLanes::windowSeconds() const
{
    return windowFor(rateHz_);
}

QRectF ChorusVoiceLanes::traceRect(const QRectF& plot) const
{
    return {plot.left(), plot.top(), plot.width() - kLabelColumn, plot.height()};
}

bool ChorusVoiceLanes::setState(int voices, float spread, float depthMs, float rateHz, float phase)
{
    // The count divides the lane height and indexes traces_, so it is clamped before it is stored.
    const int n = std::clamp(voices, kMinVoices, kMaxVoices);
    spread = finiteOr(spread, 0.0f);
    depthMs = finiteOr(depthMs, 0.0f);
    rateHz = finiteOr(rateHz, 0.0f);
    phase = finiteOr(phase, 0.0f);
    const float scale = scaleFor(rateHz, depthMs);

    const bool same = n == voices_ && std::fabs(spread - spread_) <= kSameState &&
                      std::fabs(depthMs - depthMs_) <= kSameState && std::fabs(rateHz - rateHz_) <= kSameState;
    // The comparison is with the last stored phase, not the last one offered, so small steps add
    // up until they reach half a pixel and a slow sweep still moves.
    if (same) {
        const float d = std::fabs(phase - phase_);
        // Phase wraps at 1, so the shorter way round counts: from 0.98 to 0.01 is 0.03 of a cycle,
        // not 0.97. This expects phases within 0 .. 1.
        const float cycles = std::min(d, 1.0f - d);
        const double traceWidth = std::max(1.0, width() - plotMargins.left - plotMargins.right - kLabelColumn);
        // Cycles over rate gives seconds, and seconds over the window gives a share of the trace.
        // At 0.5 Hz and 400 pixels, half a pixel is 0.0025 of a cycle.
        const double moved = cycles / std::max(rateHz, 0.01f) / windowSeconds() * traceWidth;
        if (moved < 0.5 && scale == scale_)
            return false;
    }

    // Both flags compare against the old members, so they must be worked out before the
    // assignments below.
    const bool sameLanes = n == voices_ && scale == scale_;
    const bool rateMoved = std::fabs(rateHz - rateHz_) > kSameState;
    voices_ = n;
    spread_ = spread;
    depthMs_ = depthMs;
    rateHz_ = rateHz;
    phase_ = phase;
    scale_ = scale;
    if (!sameLanes || rateMoved)
        layer.drop();
    update();
    return true;
}

uint64_t ChorusVoiceLanes::gridKey() const
{
    // Packs the values paintGrid depends on into separate bit ranges. The scale is at most 300, so
    // its 3000 tenths fit the 16 bits below the window. Anything new that paintGrid draws from
    // changing state belongs here too.
    return uint64_t(voices_) ^ (uint64_t(std::lround(scale_ * 10.0f)) << 8) ^
           (uint64_t(std::lround(windowSeconds() * 100.0f)) << 24);
}

void ChorusVoiceLanes::paintGrid(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const QRectF trace = traceRect(plot);
    const double lane = plot.height() / voices_;
    for (int j = 0; j < voices_; ++j) {
        if (j > 0)
            p.fillRect(QRectF(plot.left(), std::floor(plot.top() + j * lane), plot.width(), 1), withAlpha(m.text, 20));
        p.fillRect(QRectF(trace.left(), std::floor(plot.top() + (j + 0.5) * lane), trace.width(), 1),
                   withAlpha(m.text, 34));
    }

    p.setFont(zdpui::Type::at(font(), -2.0, 500, 100.0));
    p.setPen(m.mutedText);
    // The time labels take 3 + 14 pixels below the plot, which the margin there must cover.
    const double below = plot.bottom() + 3.0;
    p.drawText(QRectF(plot.left(), below, 160, 14), Qt::AlignLeft | Qt::AlignVCenter, windowLabel(windowSeconds()));
    p.drawText(QRectF(trace.right() - 80, below, 80, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
    p.drawText(QRectF(plot.left() + 2, plot.top(), 160, 14), Qt::AlignLeft | Qt::AlignVCenter, scaleLabel(scale_));
}

void ChorusVoiceLanes::paintData(QPainter& p, const QRectF& plot, const zdpui::Material& m)
{
    const QRectF trace = traceRect(plot);
    const double T = trace.width();
    // traceRect can return a negative width for a narrow plot, so this comes before the point
    // count is derived from it.
    if (T < kMinTraceWidth)
        return;
    // One step per two pixels, with N + 1 points so that both ends of the window are drawn.
    const int N = std::max(8, int(T / 2.0));
    const float window = windowSeconds();
    const double lane = plot.height() / voices_;
    float pans[kMaxVoices] = {};
    for (QPolygonF& t : traces_)
        t.resize(N + 1);

    for (int i = 0; i <= N; ++i) {
        const float back = (1.0f - float(i) / float(N)) * window;
        // The phase the sweep had `back` seconds ago at the present rate; at i = N it is the
        // current phase.
        const float at = frac(phase_ - back * rateHz_);
        float d1[kMaxVoices], d2[kMaxVoices], pans2[kMaxVoices];
        voiceLayout(voices_, spread_, depthMs_, at, d1, pans);
        // A second layout 0.001 of a cycle later gives the delay's slope by difference; frac keeps
        // it valid across the wrap.
        voiceLayout(voices_, spread_, depthMs_, frac(at + 0.001f), d2, pans2);
        const double x = plot.left() + i * T / N;
        for (int j = 0; j < voices_; ++j) {
            // The pitch ratio is one minus the rate of change of the delay.
            const double ratio = 1.0 + rateHz_ * ((d2[j] - d1[j]) / -0.001) / 1000.0;
            // At 1 Hz, a delay growing 0.006 ms over the step gives a ratio of 0.994, about -10.4
            // cents, drawn below the centre line. The floor keeps the logarithm finite.
            const double cents = 1200.0 * std::log2(std::max(ratio, 0.001));
            const double v = std::clamp(cents / scale_, -kClip, kClip);
            traces_[size_t(j)][i] = QPointF(x, plot.top() + (j + 0.5) * lane - v * kFullScale * lane);
        }
    }

    const QFont voiceFont = zdpui::Type::at(font(), -0.5, 500, 100.0);
    const QFont panFont = zdpui::Type::at(font(), -2.0, 500, 100.0);
    for (int j = 0; j < voices_; ++j) {
        // The mix weight runs from 0.45 for the first voice to 1 for the last; the division needs
        // at least two voices.
        const QColor colour = zdpui::mix(m.brightText, accent_, double(j) / (voices_ - 1) * 0.55 + 0.45);
        const double centre = plot.top() + (j + 0.5) * lane;
        const QPolygonF& points = traces_[size_t(j)];

        // Works on a copy, since the two corners that close the fill along the centre line must
        // not end up in the stored trace.
        QPolygonF area = points;
        area << QPointF(trace.right(), centre) << QPointF(plot.left(), centre);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour, 26));
        p.drawPolygon(area);

        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 0));
        p.drawPolyline(points);
        // A width of 0 is Qt's one-pixel cosmetic pen; the second pass half a pixel lower thickens
        // the line.
        p.drawPolyline(points.translated(0, 0.5));

        const QPointF now = points.back();
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour, 70));
        p.drawEllipse(now, 7.2, 7.2);
        p.setBrush(colour);
        p.drawEllipse(now, 3.6, 3.6);

        p.setFont(voiceFont);
        p.setPen(m.brightText);
        p.drawText(QRectF(trace.right() + 14, centre - 15, 62, 15), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("Voice %1").arg(j + 1));
        p.setFont(panFont);
        p.setPen(m.mutedText);
        p.drawText(QRectF(trace.right() + 14, centre + 1, 62, 14), Qt::AlignLeft | Qt::AlignTop, panLabel(pans[j]));
    }
}

} // namespace zdch
