/*
 * Draws two reverb graphs that are also controls: a tone curve with two cut handles, and a plot of
 * echoes and decaying tail. Each maps values to pixels with xFor and yFor, and painting and mouse
 * handling share these, so a handle is grabbed where it is drawn. Pressing picks a handle or zone,
 * moving turns the pointer position into a value, and a changed value is stored, repainted and
 * passed to onEdit. In the tail plot the time axis depends on the values being dragged, so it is
 * frozen for the length of such a drag.
 */
#include "BlueprintGraphs.h"

#include "ParamBinding.h"
#include "ReverbParams.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zdr::bp {

namespace {

// The curve is computed at this fixed rate, whatever rate the audio runs at.
constexpr double kToneRate = 48000.0;

const ondrel::zdp::ZdpParamInfo& row(uint32_t id)
{
    return paramTable()[id];
}

bool fine(const QMouseEvent* event)
{
    return (event->modifiers() & Qt::ShiftModifier) != 0;
}

} // namespace

// ToneCurve

ToneCurve::ToneCurve(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is down, and hovering would not
    // highlight a handle.
    setMouseTracking(true);
    setCursor(Qt::SizeHorCursor);
    zdpui::tagAutomatable(this, row(kHighCut));
}

// A logarithmic axis from 20 Hz to 20 kHz, a ratio of 1000, with 6 pixels of margin on each side.
// In a widget 612 wide, 200 Hz lies a third of the way along, at x = 206.
double ToneCurve::xFor(double hz) const
{
    return 6.0 + (width() - 12.0) * std::log(hz / 20.0) / std::log(1000.0);
}

// 0 dB lies at y = 20 and -24 dB at 22 pixels above the bottom edge; levels beyond either end are
// drawn at that end.
double ToneCurve::yFor(double db) const
{
    return 20.0 + (height() - 42.0) * std::clamp(db / -24.0, 0.0, 1.0);
}

// Multiplies a one-pole high-pass (pole a, from the low cut) by a one-pole low-pass (pole b, from
// the high cut), both evaluated on the unit circle at this frequency.
double ToneCurve::responseDb(double hz) const
{
    const double omega = 2.0 * std::numbers::pi * hz / kToneRate;
    const std::complex<double> z = std::polar(1.0, -omega);
    const double a = std::exp(-2.0 * std::numbers::pi * double(lowCut) / kToneRate);
    const double b = std::exp(-2.0 * std::numbers::pi * double(highCut) / kToneRate);
    const std::complex<double> response = a * (1.0 - z) / (1.0 - a * z) * (1.0 - b) / (1.0 - b * z);
    // The lower limit keeps the logarithm finite where the response vanishes, as the high-pass
    // does at 0 Hz.
    return 20.0 * std::log10(std::max(std::abs(response), 1e-9));
}

// Answers 1 for the low cut and 2 for the high cut, with a tie going to the low cut. There is no
// distance limit, so a press anywhere in the widget takes hold of a handle.
int ToneCurve::nearer(double x) const
{
    return std::fabs(x - xFor(highCut)) >= std::fabs(x - xFor(lowCut)) ? 1 : 2;
}

void ToneCurve::set(int handle, float hz)
{
    const uint32_t id = handle == 1 ? kLowCut : kHighCut;
    float& field = handle == 1 ? lowCut : highCut;
    // Clamped before the comparison, so a drag beyond the range compares equal to the limit
    // already held.
    hz = std::clamp(hz, row(id).minValue, row(id).maxValue);
    // A handle dragged past its end, or held still, reports nothing: the
    // value it holds is no edit.
    if (hz == field)
        return;
    // Stored before the callback, so code run from onEdit already finds the new value here.
    field = hz;
    update();
    if (onEdit)
        onEdit(id, hz);
}

void ToneCurve::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press just picks the handle; its value changes with the first move.
    dragged = nearer(event->position().x());
    update();
}

void ToneCurve::mouseReleaseEvent(QMouseEvent*)
{
    dragged = 0;
    update();
}

// Qt delivers the second press of a double click as this event in place of a press, so no drag
// begins and the default is not overwritten by a small movement.
void ToneCurve::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int handle = nearer(event->position().x());
    set(handle, row(handle == 1 ? kLowCut : kHighCut).defaultValue);
}

void ToneCurve::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (dragged != 0) {
        // The inverse of xFor: a third of the way along gives 20 * 1000^(1/3) = 200 Hz. Positions
        // outside the plot stop at 20 Hz or 20 kHz, and set then applies the parameter's own
        // range.
        const double c = (x - 6.0) / (width() - 12.0);
        set(dragged, c < 0.0 ? 20.0f : float(20.0 * std::pow(1000.0, std::min(c, 1.0))));
        return;
    }
    const int handle = nearer(x);
    if (handle == hovered)
        return;
    hovered = handle;
    // One widget stands for two parameters, so the tag moves to the handle under the pointer.
    zdpui::tagAutomatable(this, row(handle == 1 ? kLowCut : kHighCut));
    update();
}

void ToneCurve::leaveEvent(QEvent*)
{
    // A handle being dragged keeps its highlight when the pointer leaves the widget.
    if (dragged == 0 && hovered != 0) {
        hovered = 0;
        update();
    }
}

void ToneCurve::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double w = width(), h = height();
    p.setFont(monoFont(this, 10));
    p.setPen(faintText());
    const std::pair<double, QString> marks[] = {{100.0, QStringLiteral("100")},
                                                {1000.0, QStringLiteral("%1k").arg(1)},
                                                {10000.0, QStringLiteral("%1k").arg(10)}};
    for (const auto& [hz, text] : marks) {
        // Grid lines are rounded to whole pixels and drawn before antialiasing is turned on, which
        // keeps them sharp.
        const double x = std::round(xFor(hz));
        p.fillRect(QRectF(x, 10, 1, h - 32), faintInk());
        p.drawText(QRectF(x - 20, h - 18, 40, 14), Qt::AlignCenter, text);
    }
    p.fillRect(QRectF(6, 20, w - 12, 1), faintInk());

    p.setRenderHint(QPainter::Antialiasing);
    const int n = std::max(16, int((w - 12) / 2));
    QPolygonF curve;
    for (int i = 0; i <= n; ++i) {
        // Frequencies grow by a constant factor, so the points are evenly spaced on the
        // logarithmic axis, about 2 pixels apart.
        const double f = 20.0 * std::pow(1000.0, double(i) / n);
        curve << QPointF(xFor(f), yFor(responseDb(f)));
    }
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);

    for (int handle = 1; handle <= 2; ++handle) {
        const float hz = handle == 1 ? lowCut : highCut;
        // The handle sits on the combined curve, so moving one cut can also shift the height of
        // the other's handle.
        const double x = xFor(hz), y = yFor(responseDb(hz));
        const bool active = hovered == handle || dragged == handle;
        p.setPen(QPen(active ? kMark : kInk, 1.4));
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(x - 5.5, y - 5.5, 11, 11));
        // The low cut's label lies to the right of its handle and the high cut's to the left, each
        // starting 10 pixels away.
        const QRectF box = handle == 1 ? QRectF(x + 10, y + 12, 120, 16) : QRectF(x - 130, y + 12, 120, 16);
        const Qt::Alignment align = (handle == 1 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        if (active) {
            p.setFont(monoFont(this, 11, true));
            p.setPen(kMark);
            p.drawText(box, align, zdpui::formatValue(row(handle == 1 ? kLowCut : kHighCut), hz));
        } else {
            p.setFont(labelFont(this, 13));
            p.setPen(dimInk());
            p.drawText(box, align, handle == 1 ? QStringLiteral("Low cut") : QStringLiteral("High cut"));
        }
    }
}

// TailPlot

TailPlot::TailPlot(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    zdpui::tagAutomatable(this, row(kDecay));
}

// Computes the taps on first use and keeps them until stale is set again. Code that changes room
// must set stale, or the old echoes stay on screen.
const std::vector<geom::Tap>& TailPlot::echoes()
{
    if (stale) {
        taps = geom::earlyTaps(room);
        stale = false;
    }
    return taps;
}

// Time of the sixth tap, or of the last one when there are fewer; with no taps the caller's
// fallback stands in.
double TailPlot::sixthEcho(double fallback)
{
    const std::vector<geom::Tap>& list = echoes();
    return list.empty() ? fallback : double(list[std::min<size_t>(list.size() - 1, 5)].timeMs);
}

// Length of the early part of the axis in ms, rounded up to a multiple of 50 so that small changes
// do not rescale it, and at least 120. A sixth echo at 60 ms with 18 ms of pre-delay gives 78 *
// 1.3 = 101.4, hence 150.
double TailPlot::earlySpan()
{
    if (frozenEarly != 0.0)
        return frozenEarly;
    const double shown = tailOnly ? 0.0 : double(preDelay);
    return std::max(120.0, std::ceil((sixthEcho(60.0) + shown) * 1.3 / 50.0) * 50.0);
}

// The moment the tail has fallen by 60 dB: a decay of 2.4 s, a pre-delay of 18 ms and a sixth echo
// at 60 ms give 2478 ms.
double TailPlot::decayEnd()
{
    return double(decay) * 1000.0 + double(preDelay) + sixthEcho(20.0);
}

// Picks the end of the axis so that the decay handle rests at 78% of the width: 38% for the early
// part plus 40% of the late part's 62%. With an early part of 150 ms and a decay end of 2478 ms
// the axis ends at 150 + 2328 * 1.55 = 3758.4 ms. The extra 50 ms keeps the late part longer than
// zero, since xFor divides by its length.
double TailPlot::span()
{
    if (frozenSpan != 0.0)
        return frozenSpan;
    const double e = earlySpan();
    return e + (std::max(decayEnd(), e + 50.0) - e) * 0.62 / 0.4;
}

// Two linear scales joined at 38% of the width, the early part stretched and the tail compressed.
// Times off the axis land on its edges.
double TailPlot::xFor(double ms)
{
    const double e = earlySpan(), s = span();
    const double phi = ms < e ? 0.38 * ms / e : 0.38 + 0.62 * (ms - e) / (s - e);
    return 26.0 + (width() - 34.0) * std::clamp(phi, 0.0, 1.0);
}

// The inverse of xFor and bound to the same 0.38 and 0.62; change them together, or a dragged
// handle no longer stays under the pointer.
double TailPlot::msFor(double x)
{
    const double e = earlySpan(), s = span();
    const double phi = std::clamp((x - 26.0) / (width() - 34.0), 0.0, 1.0);
    return phi < 0.38 ? e * phi / 0.38 : e + (s - e) * (phi - 0.38) / 0.62;
}

double TailPlot::levelFloor() const
{
    const double top = 20.0 * std::log10(std::max(double(earlyLate), 0.03));
    return std::min(top - 60.0, -60.0);
}

double TailPlot::yFor(double db) const
{
    return 8.0 + (height() - 30.0) * std::clamp(db / levelFloor(), 0.0, 1.0);
}

// Answers 2 for the decay handle, 1 for the pre-delay line, 3 for the tail area and 0 for none.
// The order matters where they overlap: the small handle is tested first, the large area last.
int TailPlot::zoneAt(QPointF p)
{
    const double h = height();
    const QPointF handle(xFor(decayEnd()), h - 22.0);
    const QPointF d = p - handle;
    if (std::hypot(d.x(), d.y()) < 12.0)
        return 2;
    if (std::fabs(p.x() - xFor(preDelay)) < 6.0 && p.y() < h - 20.0)
        return 1;
    const QRectF plot(26.0, 8.0, width() - 34.0, h - 30.0);
    if (p.x() > xFor(preDelay + sixthEcho(20.0)) && plot.contains(p))
        return 3;
    return 0;
}

// Only a value the plot does not hold yet is an edit (see ToneCurve::set).
void TailPlot::report(uint32_t id, float& field, float v)
{
    if (v == field)
        return;
    field = v;
    update();
    if (onEdit)
        onEdit(id, v);
}

void TailPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragged = zoneAt(event->position());
    // The axis holds still under the pointer while the pre-delay or decay
    // moves; the release rescales it.
    if (dragged == 1 || dragged == 2) {
        // Zero means not frozen, which no real span can equal, as earlySpan never falls below 120.
        // The early part is frozen first because span builds on it.
        if (frozenEarly == 0.0)
            frozenEarly = earlySpan();
        frozenSpan = span();
    }
    lastX = event->position().x();
    lastY = event->position().y();
    update();
}

void TailPlot::mouseReleaseEvent(QMouseEvent*)
{
    dragged = 0;
    frozenEarly = 0.0;
    frozenSpan = 0.0;
    update();
}

void TailPlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The reset values are written out here, not taken from the parameter table as in ToneCurve.
    switch (zoneAt(event->position())) {
    case 1:
        report(kPreDelay, preDelay, 18.0f);
        break;
    case 2:
        report(kDecay, decay, 2.4f);
        break;
    case 3:
        report(kEarlyLate, earlyLate, 0.6f);
        break;
    default:
        break;
    }
}

void TailPlot::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x(), y = event->position().y();
    if (dragged != 0) {
        switch (dragged) {
        case 1: {
            // With Shift the value moves from where it is by 0.1 ms per pixel; without it, it
            // takes the time under the pointer.
            const double v = fine(event) ? preDelay + (x - lastX) * 0.1 : msFor(x);
            report(kPreDelay, preDelay, float(std::clamp(v, 0.0, 200.0)));
            break;
        }
        case 2: {
            // Undoes decayEnd: the start of the tail is subtracted and milliseconds become
            // seconds, so 2478 ms with a start at 78 ms gives 2.4 s. With Shift a pixel is worth
            // 0.002 s.
            const double v =
                fine(event) ? decay + (x - lastX) * 0.002 : (msFor(x) - (preDelay + sixthEcho(20.0))) / 1000.0;
            report(kDecay, decay, float(std::clamp(v, 0.2, 12.0)));
            break;
        }
        case 3: {
            // Relative in both modes: 200 pixels cover the full range, or 2000 with Shift. y grows
            // downwards, hence lastY - y.
            const double v = earlyLate + (lastY - y) / 200.0 * (fine(event) ? 0.1 : 1.0);
            report(kEarlyLate, earlyLate, float(std::clamp(v, 0.0, 1.0)));
            break;
        }
        default:
            break;
        }
        // Updated on each move, because the relative drags add up steps since the previous event.
        lastX = x;
        lastY = y;
        return;
    }
    const int zone = zoneAt(event->position());
    if (zone == hovered)
        return;
    hovered = zone;
    setCursor(zone == 3 ? Qt::SizeVerCursor : zone == 0 ? Qt::ArrowCursor : Qt::SizeHorCursor);
    zdpui::tagAutomatable(this, row(zone == 1 ? kPreDelay : zone == 3 ? kEarlyLate : kDecay));
    update();
}

void TailPlot::leaveEvent(QEvent*)
{
    if (dragged == 0 && hovered != 0) {
        hovered = 0;
        update();
    }
}

void TailPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double w = width(), h = height();
    const double plotW = w - 34.0, plotH = h - 30.0, bottom = h - 22.0, right = w - 8.0;
    const double e = earlySpan(), s = span();
    const double top = 20.0 * std::log10(std::max(double(earlyLate), 0.03));
    const double floorDb = levelFloor();

    p.setFont(monoFont(this, 10));
    p.setPen(faintText());
    for (int level : {0, -20, -40, -60}) {
        const double y = std::round(yFor(level));
        p.fillRect(QRectF(26, y, plotW, 1), faintInk());
        p.drawText(QRectF(0, y - 7, 21, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(level));
    }

    // Takes the smallest step that divides the late part into at most five: 3608.4 ms is 7.2 steps
    // of 500 but 3.6 of 1000, so 1000 is used.
    double step = 100.0;
    for (double v : {100.0, 200.0, 250.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0})
        if ((s - e) / v <= 5.0) {
            step = v;
            break;
        }
    std::vector<double> ticks{0.0, e};
    // The first late tick stays at least 0.6 of a step beyond the join, so its label keeps clear
    // of the one at e. With e at 150 and a step of 1000 the ticks fall at 1000, 2000 and 3000.
    for (double t = std::ceil((0.6 * step + e) / step) * step; t <= s; t += step)
        ticks.push_back(t);
    for (double t : ticks) {
        const double x = std::round(xFor(t));
        p.fillRect(QRectF(x, bottom, 1, 4), faintInk());
        const QString label = t < 1000.0 ? QString::number(int(t)) : QStringLiteral("%1s").arg(t / 1000.0, 0, 'g', 3);
        p.drawText(QRectF(x - 22, h - 18, 44, 14), Qt::AlignCenter, label);
    }

    p.setRenderHint(QPainter::Antialiasing);
    const double ts = double(preDelay) + sixthEcho(20.0);
    // Kept at 1 ms or more because the curve divides by it.
    const double decayMs = std::max(double(decay) * 1000.0, 1.0);
    const int n = std::max(24, int(plotW / 3));
    const double start = xFor(ts);
    QPolygonF curve;
    for (int j = 0; j <= n; ++j) {
        const double x = start + j * (right - start) / n;
        // Points are evenly spaced in pixels and mapped back to time, so the curve follows the
        // change of scale at the join.
        const double dt = msFor(x) - ts;
        // The tail starts 14 dB down and makes that up evenly over 40 ms: at 20 ms it is still 7
        // dB below the plain decay line. Times before the start count as the start.
        const double buildUp = dt < 0.0 ? 1.0 : 1.0 - std::min(1.0, dt / 40.0);
        curve << QPointF(x, yFor(top - 14.0 * buildUp - 60.0 * dt / decayMs));
    }
    const bool lateActive = hovered == 3 || dragged == 3;

    QPolygonF area = curve;
    area << QPointF(right, bottom) << QPointF(start, bottom);
    QPainterPath clip;
    clip.addPolygon(area);
    // The clip confines the hatching to the area under the curve; without the restore below it
    // would also cut off the echoes and labels.
    p.save();
    p.setClipPath(clip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(inkAt(lateActive ? 60 : 38), 1));
    // Lines rise at 45 degrees, so the first begins one plot height to the left to cover the left
    // edge as well.
    for (double x = 26.0 - plotH; x < right; x += 6.0)
        p.drawLine(QPointF(x, bottom), QPointF(x + plotH, 8.0));
    p.restore();

    p.setPen(QPen(lateActive ? kMark : kInk, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);

    const double shownDelay = tailOnly ? 0.0 : double(preDelay);
    // The echoes take the share the tail leaves: at 0.6 they get 0.4, or -8.0 dB. With the fixed
    // 10 dB added below, a tap of gain 0.5 is drawn at about -4.0 dB.
    const double balance = 20.0 * std::log10(std::max(1.0 - double(earlyLate), 0.03));
    for (const geom::Tap& tap : echoes()) {
        const double level = 20.0 * std::log10(std::max(double(tap.gain), 1e-6)) + balance + 10.0;
        // yFor would clamp such an echo to the bottom line and leave a stroke of no height.
        if (level < floorDb)
            continue;
        const double x = xFor(tap.timeMs + shownDelay);
        p.setPen(tap.order == 1 ? QPen(kMark, 1.4) : QPen(markAt(130), 1.0));
        p.drawLine(QPointF(x, bottom), QPointF(x, yFor(level)));
    }

    const bool preActive = hovered == 1 || dragged == 1;
    const double px = xFor(preDelay);
    p.setPen(QPen(preActive ? kMark : markAt(170), 1, Qt::DashLine));
    p.drawLine(QPointF(px, 8), QPointF(px, bottom));
    p.setFont(labelFont(this, 13));
    p.setPen(preActive ? kMark : dimInk());
    p.drawText(QRectF(px + 4, 6, 160, 16), Qt::AlignLeft | Qt::AlignVCenter,
               preActive ? QStringLiteral("Pre-delay %1 ms").arg(zdpui::fixedText(double(preDelay), 0))
                         : QStringLiteral("Pre-delay"));

    const bool decayActive = hovered == 2 || dragged == 2;
    // The same time and height that zoneAt tests, so the dot and its grab area coincide.
    const double dx = xFor(ts + decayMs);
    const double radius = decayActive ? 6.0 : 5.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kMark);
    p.drawEllipse(QPointF(dx, bottom), radius, radius);
    p.setFont(labelFont(this, 14, true));
    p.setPen(kInk);
    p.drawText(QRectF(dx + 4, h - 66, 112, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Decay"));
    p.setFont(monoFont(this, 11, true));
    p.setPen(kMark);
    p.drawText(QRectF(dx + 4, h - 51, 112, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 s").arg(zdpui::fixedText(double(decay), 2)));

    p.setFont(labelFont(this, 13));
    p.setPen(lateActive ? kMark : dimInk());
    // Halfway through the decay the curve is 30 dB below its start; the label sits 8 pixels above
    // and to the right of that point.
    p.drawText(QPointF(xFor(ts + decayMs / 2.0) + 8.0, yFor(top - 30.0) - 8.0),
               lateActive ? QStringLiteral("Late %1%").arg(std::lround(double(earlyLate) * 100.0))
                          : QStringLiteral("Late"));
}

} // namespace zdr::bp
