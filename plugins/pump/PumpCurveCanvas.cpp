/*
 * Draws one cycle of a gain curve and turns pointer drags on its three handles into parameter
 * values. setParams() derives the shape, gainAt() applies depth and mix to it, and pointAt() maps
 * the result to pixels; the curve, the handles, the hit test and the playhead dot share that
 * mapping, so they stay aligned. A drag runs the mapping backwards and hands the value to onChange
 * without storing it, so the picture follows only once setParams() is called with the new value.
 * Painting is split between a cached layer, keyed by layerKey(), and the playhead drawn over it.
 */
#include "PumpCurveCanvas.h"

#include "Material.h"
#include "PumpParams.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zdpump {

namespace {

// A handle answers the pointer within this many pixels.
constexpr double kHitRadius = 13.0;
// Margins of the plot: room for the level labels on the left.
constexpr double kPlotLeft = 40.0;
constexpr double kPlotTop = 12.0;
constexpr double kPlotRightMargin = 14.0;
constexpr double kPlotBottomMargin = 18.0;
constexpr double kMinPlot = 10.0;

struct Rule {
    double gain;
    const char* label;
};
// 0, -6, -12 and -20 dB.
constexpr Rule kRules[] = {{1.0, "0"}, {0.5012, "-6"}, {0.2512, "-12"}, {0.1, "-20"}};

// The multiplication after each xor makes the order of the values count, so swapping two
// parameters gives a different key. Unsigned overflow simply wraps.
uint64_t mixKey(uint64_t key, int64_t v)
{
    return (key ^ uint64_t(v)) * 1099511628211ull;
}

} // namespace

PumpCurveCanvas::PumpCurveCanvas(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    setObjectName(QStringLiteral("PumpCurveCanvas"));
    // Without tracking, Qt sends move events only while a button is down, and hovering would
    // highlight nothing.
    setMouseTracking(true);
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
    // Derived from the default values, so the curve and handles can be drawn before the first
    // setParams().
    shape = pumpShape(attackMs, release, curve, periodSeconds);
}

void PumpCurveCanvas::setParams(float newDepth, float newAttackMs, float newRelease, float newCurve, float newMix,
                                double newPeriodSeconds)
{
    depth = newDepth;
    attackMs = newAttackMs;
    release = newRelease;
    curve = newCurve;
    mix = newMix;
    periodSeconds = newPeriodSeconds;
    // Depth and mix are not part of the shape; gainAt() applies them. The shape must be renewed
    // whenever one of the other four values changes, since the handles take their positions from
    // it.
    shape = pumpShape(attackMs, release, curve, periodSeconds);
    update();
}

void PumpCurveCanvas::setPhase(float phase)
{
    // Compares with the last accepted phase, not the last one offered, so slow movement still
    // shows: of two steps of 0.00006 the first is skipped, and the second, 0.00012 away, repaints.
    if (std::fabs(phase - playPhase) < 1e-4f)
        return;
    playPhase = phase;
    update();
}

float PumpCurveCanvas::effectiveDepth01() const
{
    return std::clamp(depth / 100.0f, 0.0f, 1.0f) * std::clamp(mix / 100.0f, 0.0f, 1.0f);
}

// The envelope is 1 at unity and 0 at the bottom of the dip. With depth 75 and mix 50 the
// effective depth is 0.375, so the bottom lies at gain 0.625.
float PumpCurveCanvas::gainAt(float t) const
{
    return 1.0f - effectiveDepth01() * (1.0f - envelopeAt(shape, t));
}

QRectF PumpCurveCanvas::plotRect() const
{
    // The lower bound keeps the plot's width and height above zero in a tiny widget; levelAt() and
    // dragRelease() divide by them.
    return {kPlotLeft, kPlotTop, std::max(width() - kPlotLeft - kPlotRightMargin, kMinPlot),
            std::max(height() - kPlotTop - kPlotBottomMargin, kMinPlot)};
}

QPointF PumpCurveCanvas::pointAt(float t) const
{
    const QRectF plot = plotRect();
    // Gain is linear in height and y grows downwards, so unity sits on the top edge and silence on
    // the bottom.
    return {plot.left() + plot.width() * t, plot.top() + plot.height() - plot.height() * gainAt(t)};
}

QPointF PumpCurveCanvas::depthHandle() const
{
    return pointAt(shape.attackFraction);
}

QPointF PumpCurveCanvas::releaseHandle() const
{
    // Just short of 1: position 1 is the start of the next cycle, at unity.
    return pointAt(std::min(shape.attackFraction + shape.releaseSpan, 0.9999f));
}

QPointF PumpCurveCanvas::curveHandle() const
{
    return pointAt(shape.attackFraction + 0.5f * shape.releaseSpan);
}

int32_t PumpCurveCanvas::hitTest(QPointF pos) const
{
    const auto distance = [pos](QPointF h) { return std::hypot(pos.x() - h.x(), pos.y() - h.y()); };
    const double dD = distance(depthHandle());
    const double dC = distance(curveHandle());
    const double dR = distance(releaseHandle());
    // Capping the depth distance at the hit radius lets one comparison test both nearness and
    // reach. With distances of 20 to depth, 10 to curve and 12 to release, m is 13 and curve wins.
    const double m = std::min(dD, kHitRadius);
    if (dR < std::min(m, dC))
        return kReleaseHandle;
    if (dC < m)
        return kCurveHandle;
    if (dD < kHitRadius)
        return kDepthHandle;
    return kNoHandle;
}

double PumpCurveCanvas::levelAt(QPointF pos) const
{
    const QRectF plot = plotRect();
    return std::clamp((plot.top() + plot.height() - pos.y()) / plot.height(), 0.0, 1.0);
}

void PumpCurveCanvas::dragDepth(QPointF pos)
{
    // Inverts gainAt() at an envelope of 0: with mix 50 and the pointer at level 0.75, depth
    // becomes 0.25 / 0.5, or 50. With almost no mix the division would magnify tiny movements, so
    // the drag is ignored.
    const double mix01 = std::clamp(mix / 100.0, 0.0, 1.0);
    if (!onChange || mix01 < 0.01)
        return;
    onChange(kDepth, float(std::clamp((1.0 - levelAt(pos)) / mix01, 0.0, 1.0) * 100.0));
}

void PumpCurveCanvas::dragRelease(QPointF pos)
{
    // Release is measured over what the attack leaves of the cycle: with a = 0.1 and the pointer
    // at 0.55, it becomes 0.45 / 0.9, or 50. An attack that fills the cycle leaves nothing to
    // divide by.
    const double a = shape.attackFraction;
    if (!onChange || 1.0 - a <= 1e-4)
        return;
    const QRectF plot = plotRect();
    const double u = std::clamp((pos.x() - plot.left()) / plot.width(), 0.0, 1.0);
    onChange(kRelease, float(std::clamp((u - a) / (1.0 - a), 0.0, 1.0) * 100.0));
}

void PumpCurveCanvas::dragCurve(QPointF pos)
{
    const double d01 = effectiveDepth01();
    if (!onChange || d01 < 0.02)
        return;
    // The envelope value wanted at the handle, found by undoing the depth. Keeping it off 0 and 1
    // makes both logarithms below finite.
    const double w = std::clamp(1.0 - (1.0 - levelAt(pos)) / d01, 0.001, 0.999);
    // The power that puts the curve through the pointer half way up the recovery.
    const double k = std::log(w) / std::log(0.5);
    // Each doubling of the power takes 25 off the curve value: w = 0.5 gives k = 1 and 50, w =
    // 0.25 gives k = 2 and 25. Powers outside 0.25 to 4 end at 100 or 0.
    onChange(kCurve, float(std::clamp(0.5 - 0.25 * std::log2(k), 0.0, 1.0) * 100.0));
}

void PumpCurveCanvas::dragTo(QPointF pos)
{
    switch (dragHandle) {
    case kDepthHandle:
        dragDepth(pos);
        break;
    case kReleaseHandle:
        dragRelease(pos);
        break;
    case kCurveHandle:
        dragCurve(pos);
        break;
    default:
        break;
    }
}

void PumpCurveCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragHandle = hitTest(event->position());
    // The press itself already reports a value, before any movement; off the handles this does
    // nothing.
    dragTo(event->position());
}

void PumpCurveCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // A drag keeps the handle it began with, even when the pointer crosses another one, and leaves
    // the hover state alone.
    if (dragHandle != kNoHandle) {
        dragTo(event->position());
        return;
    }
    const int32_t hit = hitTest(event->position());
    if (hit != hoverHandle) {
        hoverHandle = hit;
        update();
    }
    // The cursor shows the axis a drag uses: release reads only x, depth and curve only y.
    setCursor(hit == kReleaseHandle ? Qt::SizeHorCursor : hit == kNoHandle ? Qt::CrossCursor : Qt::SizeVerCursor);
}

void PumpCurveCanvas::mouseReleaseEvent(QMouseEvent* /*event*/)
{
    dragHandle = kNoHandle;
}

void PumpCurveCanvas::leaveEvent(QEvent* /*event*/)
{
    if (hoverHandle == kNoHandle)
        return;
    hoverHandle = kNoHandle;
    update();
}

void PumpCurveCanvas::changeEvent(QEvent* event)
{
    // layerKey() contains no palette colour, so a palette change has to discard the layer here.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        layer.drop();
    QWidget::changeEvent(event);
}

uint64_t PumpCurveCanvas::layerKey() const
{
    uint64_t key = 1469598103934665603ull;
    // Values are rounded to thousandths, so smaller differences share a key and reuse the layer;
    // depth 75 enters as 75000.
    for (float v : {depth, attackMs, release, curve, mix})
        key = mixKey(key, std::llround(double(v) * 1000.0));
    key = mixKey(key, std::llround(periodSeconds * 100000.0));
    // Hovering changes a handle's size and colour inside the layer, so it belongs in the key. The
    // play phase stays out, or each tick would rebuild the layer.
    return mixKey(key, hoverHandle);
}

void PumpCurveCanvas::paintLayer(QPainter& p)
{
    const zdpui::Material m = zdpui::materialFrom(palette(), accent);
    const QRectF plot = plotRect();
    p.setRenderHint(QPainter::Antialiasing, false);
    zdpui::paintRecessed(&p, plot, m.shade, 5, false);

    p.setFont(zdpui::Type::at(font(), -1.5, 500, 103));
    const double lineH = QFontMetricsF(p.font()).height();
    p.setPen(Qt::NoPen);
    for (const Rule& rule : kRules) {
        // Rounded to a whole pixel so the one-pixel bar stays sharp. In a widget 140 high the plot
        // is 110 high and ends at 122, which puts the -6 rule at 67.
        const double y = double(std::lround(plot.bottom() - rule.gain * plot.height()));
        if (y < plot.top() - 0.5 || y > plot.bottom() + 0.5)
            continue;
        QColor bar = m.mid;
        bar.setAlpha(rule.gain == 1.0 ? 90 : 46);
        p.fillRect(QRectF(plot.left(), y, plot.width(), 1), bar);
        p.setPen(m.mutedText);
        p.drawText(QRectF(0, y - lineH / 2, 32, lineH), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromLatin1(rule.label));
        p.setPen(Qt::NoPen);
    }
    QColor beat = m.mid;
    beat.setAlpha(46);
    for (double k : {0.25, 0.5, 0.75})
        p.fillRect(QRectF(std::round(plot.left() + plot.width() * k), plot.top(), 1, plot.height()), beat);

    // The last point is the start of the next cycle, back at unity.
    const int n = plot.width() >= 3 ? int(plot.width()) : 2;
    curvePoints.clear();
    curvePoints.reserve(n);
    // About one point per pixel of width; n is at least 2, so the division by n - 1 is never by
    // zero.
    for (int i = 0; i < n; ++i)
        curvePoints << pointAt(float(i) / float(n - 1));
    // The bottom corners go onto a copy, so the line drawn later follows the curve alone and not
    // the sides of the filled area.
    QPolygonF area = curvePoints;
    area << QPointF(plot.right(), plot.bottom()) << QPointF(plot.left(), plot.bottom());
    QColor fill = accent;
    fill.setAlpha(48);
    p.setBrush(fill);
    p.drawPolygon(area);

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawPolyline(curvePoints);

    const std::pair<int32_t, QPointF> handles[] = {
        {kDepthHandle, depthHandle()}, {kReleaseHandle, releaseHandle()}, {kCurveHandle, curveHandle()}};
    p.setPen(QPen(m.base, 2));
    // Drawn after the line so that the handles cover it; where they overlap, the later one lies on
    // top.
    for (const auto& [code, at] : handles) {
        const bool hot = code == hoverHandle;
        p.setBrush(hot ? zdpui::legibleOn(accent, m.shade, 0.4) : accent);
        const double r = hot ? 7.0 : 5.5;
        p.drawEllipse(at, r, r);
    }
}

void PumpCurveCanvas::paintEvent(QPaintEvent* /*event*/)
{
    const zdpui::Material m = zdpui::materialFrom(palette(), accent);
    QPainter p(this);
    // paintLayer() supplies the layer's contents; everything below is drawn afresh with each
    // paint.
    layer.paint(p, this, m.key, layerKey(), [&](QPainter& lp) { paintLayer(lp); });

    const QRectF plot = plotRect();
    const float phase = std::clamp(playPhase, 0.0f, 1.0f);
    const QColor head = zdpui::legibleOn(accent, m.shade, 0.55);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawRect(QRectF(std::round(plot.left() + plot.width() * phase), plot.top(), 1, plot.height()));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(m.base, 1.5));
    // The dot takes its height from the gain at the current phase, so it rides on the drawn curve.
    const QPointF dot = pointAt(playPhase);
    p.drawEllipse(QRectF(dot.x() - 3, dot.y() - 3, 6, 6));
}

} // namespace zdpump
