/*
 * Turns settings and a sweep phase into polylines and a notch list, paints them over the grid and
 * turns horizontal drags into parameter values. The setters store what they accept and request a
 * repaint; rebuild then does the computing, called from painting and from the mouse handlers.
 * Hit-testing reads the notch list, so rebuild has to run before dragAt. Clearing the left curve
 * forces the next rebuild, because an empty one never counts as current. A drag changes no setting
 * here: its value leaves through a callback and shows once setSettings brings it back.
 */
#include "PhaserPhaseCanvas.h"

#include "Material.h"
#include "PhaserDsp.h"
#include "Type.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace zdph {
namespace {

// ln(20000 / 20), about 6.91: the axis length in natural-log units, not in decades, so it pairs
// directly with std::log and std::exp.
const double kDecades = std::log(1000.0);
constexpr double kHitPx = 6.0;

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Bevel joins keep sharp bends in the polyline from growing miter spikes.
QPen curvePen(const QColor& c, double width)
{
    return QPen(c, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The chain is drawn and searched with at least two stages.
int drawnStages(int stages)
{
    return stages < 3 ? 2 : stages;
}

} // namespace

PhaserPhaseCanvas::PhaserPhaseCanvas(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setPlotMargins(58, 5, 10, 20);
    setFlat(true, QColor());
    // Without tracking, Qt sends moves only while a button is held, and the hover highlight would
    // not follow the pointer.
    setMouseTracking(true);
    // At one point per 2 px this covers a plot 2048 px wide before the lists have to grow.
    left_.reserve(1024);
    right_.reserve(1024);
}

void PhaserPhaseCanvas::setSettings(const Settings& s)
{
    Settings& o = settings_;
    // The stage count rescales the degree axis, so the curves and the grid layer are both stale.
    if (s.stages != o.stages) {
        o = s;
        left_.clear();
        layer.drop();
        update();
        return;
    }
    const bool rateMoved = std::fabs(s.sampleRate - o.sampleRate) >= 0.5;
    // Compared with the stored values, not the last ones offered, so slow drift adds up: depth
    // steps of 0.00006 are ignored once and taken the second time, at 0.00012.
    if (std::fabs(s.centreHz - o.centreHz) < 0.01f && std::fabs(s.depth - o.depth) < 1e-4f &&
        std::fabs(s.spreadDeg - o.spreadDeg) < 0.001f && std::fabs(s.feedback - o.feedback) < 1e-4f &&
        std::fabs(s.mix - o.mix) < 1e-4f && !rateMoved)
        return;
    o = s;
    // The curves' key leaves the sample rate out; a new rate must still
    // redraw them.
    if (rateMoved)
        left_.clear();
    update();
}

bool PhaserPhaseCanvas::setLfoPhase(float phase)
{
    // NaN or infinity would carry through floor into the break frequencies; the last good phase
    // stays instead.
    if (!std::isfinite(phase))
        return false;
    // Only the position within the cycle counts: 2.25 becomes 0.25 and -0.25 becomes 0.75.
    const float p = phase - std::floor(phase);
    // The difference ignores the wrap, so going from 0.9999 to 0.0001 counts as a large move and
    // simply repaints.
    if (std::fabs(p - phase_) < 8e-4f)
        return false;
    phase_ = p;
    update();
    return true;
}

double PhaserPhaseCanvas::xForFreq(const QRectF& r, double hz)
{
    // Anything under 20 Hz, including zero and negatives that log cannot take, sits on the left
    // edge, and anything over 20 kHz on the right. 200 Hz gives ln 10 / ln 1000, a third of the
    // width.
    const double t = hz < 20.0 ? 0.0 : std::log(std::min(hz, 20000.0) / 20.0) / kDecades;
    return r.left() + r.width() * t;
}

double PhaserPhaseCanvas::axisBottomDeg() const
{
    // Each stage adds up to 180 degrees of lag: 4 stages put the bottom at -720.
    return -180.0 * (settings_.stages < 2 ? 1 : settings_.stages);
}

double PhaserPhaseCanvas::yForPhase(const QRectF& r, double deg) const
{
    // Both angles are negative, so their quotient is positive: -360 on a -720 axis lands halfway
    // down. Angles past either end stay on the edge.
    return r.top() + r.height() * std::clamp(deg / axisBottomDeg(), 0.0, 1.0);
}

double PhaserPhaseCanvas::bandRatio() const
{
    // A depth of 0.7 gives 2^1.4, about 2.64; full depth gives 4, two octaves either way.
    return std::exp2(2.0 * std::clamp(double(settings_.depth), 0.0, 1.0));
}

int PhaserPhaseCanvas::dragAt(const QRectF& r, QPointF at) const
{
    if (!r.contains(at))
        return kNone;
    const double ratio = bandRatio();
    // Near zero depth both ends of a band fall on its notch, so the whole plot edits Centre.
    if (ratio > 1.001)
        for (int k = 0; k < notchCount_; ++k) {
            const double f = notches_[k];
            if (std::fabs(at.x() - xForFreq(r, f / ratio)) <= kHitPx ||
                std::fabs(at.x() - xForFreq(r, f * ratio)) <= kHitPx)
                return kDepth;
        }
    return kCentre;
}

uint64_t PhaserPhaseCanvas::curveKey() const
{
    const Settings& s = settings_;
    const auto bits = [](double v) { return uint64_t(std::llround(v)); };
    // Values enter as rounded integers, 700 Hz as 70000. Feedback and mix stay out because neither
    // shapes the curves or moves a notch.
    return (uint64_t(s.stages) << 56) ^ (bits(double(s.centreHz) * 100.0) << 30) ^ (bits(double(s.depth) * 1e5) << 16) ^
           (bits(double(s.spreadDeg) * 100.0) << 8) ^ bits(double(phase_) * 1e5);
}

void PhaserPhaseCanvas::buildCurve(QList<QPointF>& out, const QRectF& r, double breakHz, int points) const
{
    out.clear();
    const int stages = drawnStages(settings_.stages);
    for (int k = 0; k < points; ++k) {
        // Equal steps of t are equal steps along the log axis, so t also serves as the x fraction:
        // a third gives 20 * 10 = 200 Hz, as in xForFreq. Needs at least two points, or the
        // division is by zero.
        const double t = double(k) / double(points - 1);
        const double hz = 20.0 * std::pow(1000.0, t);
        out.append(
            {r.left() + r.width() * t, yForPhase(r, cascadePhaseDeg(stages, breakHz, hz, settings_.sampleRate))});
    }
}

void PhaserPhaseCanvas::rebuild(const QRectF& r)
{
    const uint64_t key = curveKey();
    if (key == key_ && r == keyRect_ && !left_.isEmpty())
        return;
    key_ = key;
    keyRect_ = r;
    const Settings& s = settings_;
    float leftHz, rightHz;
    cornerFrequencies(s.centreHz, s.depth, s.spreadDeg, phase_, leftHz, rightHz);
    // One point per 2 px, and never fewer than the two that buildCurve needs.
    int points = int(r.width() / 2.0);
    if (points < 3)
        points = 2;
    buildCurve(left_, r, leftHz, points);
    // Below half a degree of spread the channels are drawn as one; the empty right curve tells
    // paintData to skip it.
    if (s.spreadDeg > 0.5f)
        buildCurve(right_, r, rightHz, points);
    else
        right_.clear();
    // Notches follow the left channel only, so markers and bands belong to the left curve.
    notchCount_ = notchFrequencies(drawnStages(s.stages), leftHz, s.sampleRate, notches_);
}

void PhaserPhaseCanvas::paintGrid(QPainter& painter, const QRectF& r, const zdpui::Material& m)
{
    painter.setFont(zdpui::Type::at(font(), -2, 500, 100));

    for (double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        // Flooring puts the line on a whole pixel column; one that falls on the plot's edge is
        // skipped.
        const double x = std::floor(xForFreq(r, hz));
        if (x == r.left() || x == r.right())
            continue;
        painter.fillRect(QRectF(x, r.top(), 1, r.height()), withAlpha(m.text, 24));
    }

    painter.setPen(m.mutedText);
    const struct {
        double hz;
        QString text;
    } labels[] = {{100.0, QStringLiteral("100")},
                  {1000.0, QStringLiteral("%1k").arg(1)},
                  {10000.0, QStringLiteral("%1k").arg(10) + QStringLiteral(" Hz")}};
    for (const auto& label : labels)
        painter.drawText(QRectF(xForFreq(r, label.hz) - 24, r.bottom() + 1, 48, 14), Qt::AlignHCenter | Qt::AlignTop,
                         label.text);

    const double bottom = axisBottomDeg();
    // Odd multiples of 180 degrees, where the chain inverts the signal and notches sit: with 4
    // stages, -180 and -540.
    for (double deg = -180.0; deg > bottom; deg -= 360.0) {
        const double y = std::floor(yForPhase(r, deg));
        painter.fillRect(QRectF(r.left(), y, r.width(), 1), withAlpha(m.brightText, 64));
        painter.setPen(m.mutedText);
        painter.drawText(QRectF(r.left() - 57, y - 7, 53, 14), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1%2").arg(int(deg)).arg(QChar(0x00B0)));
    }
    // Full turns get fainter lines; the check drops those on the top and bottom edges.
    for (double deg = 0.0; deg >= bottom; deg -= 360.0) {
        const double y = std::floor(yForPhase(r, deg));
        if (y > r.top() && y < r.bottom())
            painter.fillRect(QRectF(r.left(), y, r.width(), 1), withAlpha(m.text, 24));
    }

    painter.setPen(m.mutedText);
    painter.drawText(r.adjusted(2, 0, 0, -1), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Phase"));
}

void PhaserPhaseCanvas::paintData(QPainter& painter, const QRectF& r, const zdpui::Material& m)
{
    if (r.width() < 8 || r.height() < 8)
        return;
    // Everything below reads the curves and notches, so they must be current first.
    rebuild(r);
    const Settings& s = settings_;

    const double ratio = bandRatio();
    if (ratio > 1.001 && notchCount_ > 0) {
        const QColor tick = withAlpha(accent_, hover_ == kDepth || drag_ == kDepth ? 220 : 130);
        for (int k = 0; k < notchCount_; ++k) {
            const double f = notches_[k];
            // Notch k sits at an odd multiple of 180 degrees: k = 1 is at -540. Twelve stages end
            // at -2160, which leaves room for k = 0 to 5, the six entries of notches_.
            const double y = yForPhase(r, -double(2 * k + 1) * 180.0);
            const double x0 = xForFreq(r, f / ratio), x1 = xForFreq(r, f * ratio);
            painter.fillRect(QRectF(x0, y - 1.5, std::max(x1 - x0, 1.0), 3), withAlpha(accent_, 62));
            for (double x : {x0, x1})
                painter.fillRect(QRectF(std::round(x) - 0.5, y - 5.5, 1, 11), tick);
        }
    }

    painter.setBrush(Qt::NoBrush);
    if (!right_.isEmpty()) {
        painter.setPen(curvePen(withAlpha(accent_, 150), 1.4));
        painter.drawPolyline(right_.constData(), int(right_.size()));
    }
    painter.setPen(curvePen(accent_, 1.8));
    painter.drawPolyline(left_.constData(), int(left_.size()));

    // A residual of 0 gives 235 and one of 1 gives 60, so markers fade with the notch but stay
    // visible.
    const int alpha = int((1.0f - notchResidual(s.mix)) * 175.0f + 60.0f);
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < notchCount_; ++k) {
        const double x = xForFreq(r, notches_[k]);
        if (x < r.left() || x > r.right())
            continue;
        const double y = yForPhase(r, -double(2 * k + 1) * 180.0);
        painter.fillRect(QRectF(std::floor(x), y, 1, r.bottom() - y), withAlpha(accent_, alpha / 2));
        painter.setBrush(withAlpha(accent_, alpha));
        // Feedback below -2 % turns the round markers into triangles; the small margin keeps
        // values around zero round.
        if (s.feedback >= -0.02f) {
            painter.drawEllipse(QPointF(x, y), 4.0, 4.0);
        } else {
            const QPointF triangle[3] = {{x, y - 6.4}, {x + 4.0, y + 3.2}, {x - 4.0, y + 3.2}};
            painter.drawPolygon(triangle, 3);
        }
    }

    float leftHz, rightHz;
    // Computed again because rebuild keeps the curves but not the break frequencies.
    cornerFrequencies(s.centreHz, s.depth, s.spreadDeg, phase_, leftHz, rightHz);
    const double x = xForFreq(r, leftHz);
    const QColor handle = withAlpha(m.brightText, hover_ == kCentre || drag_ == kCentre ? 200 : 110);
    painter.fillRect(QRectF(std::floor(x), r.top(), 1, r.height()), handle);
    painter.fillRect(QRectF(x - 3.5, r.top(), 7, 3), handle);
}

void PhaserPhaseCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    const QRectF r = plotRect();
    if (!r.contains(event->position())) {
        drag_ = kNone;
        GraphCanvas::mousePressEvent(event);
        return;
    }
    // Settings may have changed since the last paint, and dragAt needs the notches they give.
    rebuild(r);
    drag_ = dragAt(r, event->position());
    dragStartX_ = event->position().x();
    // Kept in the unit the callback sends: percent for Depth (0.7 becomes 70), Hz for Centre.
    dragStartValue_ = drag_ == kDepth ? settings_.depth * 100.0f : settings_.centreHz;
    setCursor(Qt::SizeHorCursor);
    update();
    event->accept();
}

void PhaserPhaseCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF r = plotRect();
    if (drag_ != kNone) {
        // Log-frequency units per pixel; the width is floored at 1 to avoid dividing by zero.
        const double k = kDecades / std::max(r.width(), 1.0);
        const double dx = event->position().x() - dragStartX_;
        if (drag_ == kCentre) {
            // Scaling from the value at the press keeps rounding from building up over many moves.
            // On a plot 700 px wide, 233 px is a third of the axis and multiplies the frequency by
            // 10.
            const double hz = std::clamp(double(dragStartValue_) * std::exp(k * dx), 100.0, 5000.0);
            if (centreDragged)
                centreDragged(float(hz));
        } else {
            // The band reaches 2 * depth octaves, so one octave of travel is 0.5 of depth, or 50
            // points. Moving right raises Depth whichever end was grabbed.
            const double percent =
                std::clamp(double(dragStartValue_) + k * dx / std::log(2.0) * 0.5 * 100.0, 0.0, 100.0);
            if (depthDragged)
                depthDragged(float(percent));
        }
        event->accept();
        return;
    }
    rebuild(r);
    const int hit = dragAt(r, event->position());
    // Repaints only when the target changes, not on each move.
    if (hit != hover_) {
        hover_ = hit;
        setCursor(hit != kNone ? Qt::SizeHorCursor : Qt::ArrowCursor);
        update();
    }
    GraphCanvas::mouseMoveEvent(event);
}

void PhaserPhaseCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_ == kNone) {
        GraphCanvas::mouseReleaseEvent(event);
        return;
    }
    drag_ = kNone;
    setCursor(Qt::ArrowCursor);
    update();
    event->accept();
}

void PhaserPhaseCanvas::leaveEvent(QEvent* event)
{
    // Only the hover highlight ends here; drag_ is left as it is.
    if (hover_ != kNone) {
        hover_ = kNone;
        update();
    }
    setCursor(Qt::ArrowCursor);
    GraphCanvas::leaveEvent(event);
}

} // namespace zdph
