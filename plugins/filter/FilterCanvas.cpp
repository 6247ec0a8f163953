/*
 * Draws the filter's response and the recent cut-offs, and turns a mouse drag into new cut-off and
 * resonance values. setSettings and setLive store what they are given and request a repaint; the
 * painting methods then compute their curves afresh from that state through responseDb. A drag
 * never writes the settings itself: it calls the two callbacks, and the handle moves once
 * setSettings brings the values back.
 */
#include "FilterCanvas.h"

#include "AxisLabels.h"
#include "FilterDsp.h"
#include "Material.h"
#include "Type.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zdfl {
namespace {

constexpr double kGap = 9.0;
constexpr double kTopDb = 30.0;
constexpr double kRangeDb = 90.0;
// The natural log of 20000 / 20, so dividing by it maps the three decades to 0..1.
const double kDecades = std::log(1000.0);

double xNorm(double hz)
{
    // Equal ratios take equal widths: 200 Hz gives ln 10 / ln 1000 = 1/3. Frequencies outside the
    // range stick to the edges.
    return hz < 20.0 ? 0.0 : std::log(std::min(hz, 20000.0) / 20.0) / kDecades;
}

double yNorm(double db)
{
    // 0 dB gives 30 / 90 = 1/3 from the top; levels beyond either end are held at the border.
    return db < kTopDb - kRangeDb ? 1.0 : (kTopDb - std::min(db, kTopDb)) / kRangeDb;
}

bool differs(double a, double b)
{
    // Compares by ratio, about 0.4 %, so the threshold is 4 Hz at 1 kHz but 40 Hz at 10 kHz. Both
    // values must be positive.
    return std::fabs(std::log(a / b)) > 0.004;
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QPen hairline(const QColor& c)
{
    QPen pen(c, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

FilterCanvas::FilterCanvas(const QColor& accent, QWidget* parent) : GraphCanvas(parent), accent_(accent)
{
    setFlat(true, QColor());
    setPlotMargins(34, 8, 10, 20);
    // Without tracking, moves arrive only while a button is held, and the hover highlight would
    // not work.
    setMouseTracking(true);
    // The trail starts at the same 1200 Hz as live_, which makes the initial settled_ = true
    // correct.
    for (auto& history : trail_)
        history.fill(1200.0f);
    // Curves take one point per two pixels, so this covers plots up to about 1025 px wide before a
    // repaint has to grow the lists. fill_ needs room for two corner points more.
    main_.reserve(512);
    ghost_.reserve(512);
    right_.reserve(512);
    fill_.reserve(520);
    trailPoints_.reserve(kTrailRows);
    clock_.start();
}

void FilterCanvas::setSettings(const Settings& s)
{
    const Settings& o = settings_;
    // The comparison is with the stored settings, not with the last ones offered, so a slow drift
    // adds up until it passes a tolerance and is taken.
    if (s.type == o.type && s.slope24 == o.slope24 && std::fabs(s.resonance - o.resonance) < 1e-4f &&
        std::fabs(s.cutoffHz - o.cutoffHz) < 0.01f && std::fabs(s.lfoAmount - o.lfoAmount) < 1e-4f &&
        std::fabs(s.envAmount - o.envAmount) < 1e-4f && std::fabs(s.sampleRate - o.sampleRate) < 0.5)
        return;
    settings_ = s;
    update();
}

void FilterCanvas::setLive(float leftHz, float rightHz)
{
    // A move is a change of more than about 0.2 % in either channel; the floor of 1 Hz keeps the
    // division defined.
    const bool moved = std::fabs(std::log(leftHz / std::max(live_[0], 1.0f))) > 0.002f ||
                       std::fabs(std::log(rightHz / std::max(live_[1], 1.0f))) > 0.002f;
    if (clock_.elapsed() > 32) {
        clock_.restart();
        // A flat trail looks the same after scrolling, so an idle filter causes no repaints.
        if (settled_ && !moved)
            return;
        const float now[2] = {leftHz, rightHz};
        settled_ = true;
        for (int c = 0; c < 2; ++c) {
            auto& h = trail_[c];
            // The ranges overlap, so the copy runs from the end; the oldest row drops out and row
            // 0 becomes free.
            std::copy_backward(h.begin(), h.end() - 1, h.end());
            h[0] = now[c];
            live_[c] = now[c];
            // Settled means that every row of both channels lies within 0.5 Hz of its newest
            // value. After a single jump the other 95 rows must be replaced first, about three
            // seconds.
            for (size_t i = 1; i < h.size() && settled_; ++i)
                settled_ = std::fabs(h[i] - now[c]) <= 0.5f;
        }
        update();
        return;
    }
    if (!moved)
        return;
    // Between two scroll steps only the newest row is overwritten, so the curve follows quickly
    // while the trail keeps its pace.
    live_[0] = trail_[0][0] = leftHz;
    live_[1] = trail_[1][0] = rightHz;
    // Row 0 may now differ from the rows below it, so the next step has to scroll even if the
    // value stops moving.
    settled_ = false;
    update();
}

QRectF FilterCanvas::responseRect(const QRectF& p)
{
    // A plot 210 px high gives floor(201 * 0.66) = 132 px here; trailRect takes the remaining 69
    // px below the gap, including what the rounding left over.
    return {p.x(), p.y(), p.width(), std::floor((p.height() - kGap) * 0.66)};
}

QRectF FilterCanvas::trailRect(const QRectF& p)
{
    const QRectF r = responseRect(p);
    const double top = r.y() + r.height() + kGap;
    return {p.x(), top, p.width(), p.y() + p.height() - top};
}

double FilterCanvas::xForFreq(const QRectF& p, double hz)
{
    return p.x() + p.width() * xNorm(hz);
}

double FilterCanvas::yForDb(const QRectF& r, double db)
{
    return r.y() + r.height() * yNorm(db);
}

void FilterCanvas::buildCurve(QList<QPointF>& out, const QRectF& p, double cutoffHz) const
{
    out.clear();
    int n = int(std::floor(p.width())) / 2;
    // At least two points are needed, because the loop divides by n - 1.
    if (n < 3)
        n = 2;
    const QRectF r = responseRect(p);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / double(n - 1);
        // The frequency 20 * 1000^t is the inverse of xNorm, so a point at t of the width lies
        // exactly where xForFreq would put it.
        const double db = responseDb(settings_.type, settings_.slope24, settings_.resonance, cutoffHz,
                                     20.0 * std::pow(1000.0, t), settings_.sampleRate);
        out.append({p.x() + t * p.width(), r.y() + r.height() * yNorm(db)});
    }
}

void FilterCanvas::paintGrid(QPainter& painter, const QRectF& p, const zdpui::Material& m)
{
    painter.setFont(zdpui::Type::at(font(), -2, 500, 100));
    const QRectF r = responseRect(p);
    const QRectF t = trailRect(p);

    const auto vertical = [&](double hz, int alpha) {
        // Whole pixel positions and filled rectangles keep the lines one pixel wide and sharp,
        // which drawn lines need not be.
        const double x = std::floor(xForFreq(p, hz));
        painter.fillRect(QRectF(x, r.y(), 1, r.height()), withAlpha(m.text, alpha));
        painter.fillRect(QRectF(x, t.y(), 1, t.height()), withAlpha(m.text, alpha));
    };
    for (double hz : {100.0, 1000.0, 10000.0})
        vertical(hz, 36);
    for (double hz : {50.0, 200.0, 500.0, 2000.0, 5000.0})
        vertical(hz, 22);

    painter.setPen(m.mutedText);
    const struct {
        double hz;
        QString text;
    } freqLabels[] = {{100.0, QStringLiteral("100")},
                      {1000.0, QStringLiteral("%1k").arg(1)},
                      {10000.0, QStringLiteral("%1k").arg(10) + QStringLiteral(" Hz")}};
    for (const auto& label : freqLabels) {
        const double x = std::floor(xForFreq(p, label.hz));
        painter.drawText(QRectF(x - 26, p.y() + p.height() + 1, 52, 14), Qt::AlignHCenter | Qt::AlignTop, label.text);
    }

    // The trail's ends first, then the levels that matter most.
    const QFontMetricsF metrics(painter.font());
    const double line = std::max(14.0, metrics.height());
    // These two are centred half a line inside the trail's ends, so their boxes reach only one
    // pixel past it.
    QList<zdpui::AxisLabel> side = {{t.y() - 1 + line / 2, QStringLiteral("now")},
                                    {t.y() + t.height() + 1 - line / 2, QStringLiteral("3 s")}};
    for (int db : {0, -24, 24, -48}) {
        const double y = std::floor(yForDb(r, db));
        painter.fillRect(QRectF(r.x(), y, r.width(), 1), db == 0 ? withAlpha(m.brightText, 60) : withAlpha(m.text, 22));
        side.append({y, db > 0 ? QStringLiteral("+%1").arg(db) : QStringLiteral("%1").arg(db)});
    }
    painter.setPen(m.mutedText);
    for (const zdpui::AxisLabel& l : zdpui::readableLabels(side, metrics, Qt::Vertical))
        painter.drawText(QRectF(p.x() - 34, l.at - line / 2, 29, line), Qt::AlignRight | Qt::AlignVCenter, l.text);

    // Laid over the vertical lines drawn above, so those show through the shade in the trail.
    painter.fillRect(t, withAlpha(m.shade, 150));
}

void FilterCanvas::paintData(QPainter& painter, const QRectF& p, const zdpui::Material& m)
{
    if (p.width() < 8 || p.height() < 24)
        return;
    // On a light base the accent is adapted for contrast; the gradient below keeps the plain
    // accent.
    const QColor c = zdpui::luma(m.base) > 140 ? zdpui::legibleOn(accent_, m.base, 0.36) : accent_;
    const QRectF r = responseRect(p);
    const QRectF t = trailRect(p);
    const Settings& s = settings_;

    buildCurve(main_, p, live_[0]);
    fill_.clear();
    fill_ << main_;
    // The two bottom corners close the curve into an area that can be filled.
    fill_ << QPointF(r.right(), r.bottom()) << QPointF(r.left(), r.bottom());
    {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing, false);
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0.0, withAlpha(accent_, 96));
        gradient.setColorAt(1.0, withAlpha(accent_, 10));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawPolygon(fill_);
        painter.restore();
    }

    painter.save();
    // Levels above +30 dB are drawn on the top edge itself; the extra pixel keeps that line from
    // being cut off.
    painter.setClipRect(r.adjusted(0, -1, 0, 0), Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    // The ghost would hide under the main curve without modulation, so it is computed only when
    // the live cut-off has moved away.
    if (differs(live_[0], s.cutoffHz)) {
        buildCurve(ghost_, p, s.cutoffHz);
        painter.setPen(hairline(withAlpha(m.text, 95)));
        painter.drawPolyline(ghost_.constData(), int(ghost_.size()));
    }
    if (differs(live_[1], live_[0])) {
        buildCurve(right_, p, live_[1]);
        painter.setPen(hairline(withAlpha(c, 130)));
        painter.drawPolyline(right_.constData(), int(right_.size()));
    }
    painter.setPen(hairline(c));
    painter.drawPolyline(main_.constData(), int(main_.size()));
    painter.restore();

    // The range in octaves: the LFO swings both ways, the envelope only towards its sign. With a
    // 1000 Hz cut-off, an LFO amount of 0.25 (1 octave) and an envelope amount of 0.4 (2 octaves),
    // it runs from 500 Hz to 8000 Hz.
    const double lfoOct = std::fabs(s.lfoAmount) * 4.0;
    const double envOct = s.envAmount * 5.0;
    const double lo = s.cutoffHz * std::exp2(std::min(envOct, 0.0) - lfoOct);
    const double hi = s.cutoffHz * std::exp2(std::max(envOct, 0.0) + lfoOct);
    if (hi / lo > 1.01) {
        const double xLo = std::floor(xForFreq(p, lo));
        const double xHi = std::floor(xForFreq(p, hi));
        // The bar and its 8 px end marks fit inside the 9 px gap, from 0.5 to 8.5 px below the
        // response area.
        const double yb = r.y() + r.height() + 3.5;
        painter.fillRect(QRectF(xLo, yb, std::max(xHi - xLo, 1.0), 2), withAlpha(c, 100));
        painter.fillRect(QRectF(xLo, yb - 3, 1, 8), withAlpha(c, 190));
        painter.fillRect(QRectF(xHi, yb - 3, 1, 8), withAlpha(c, 190));
    }

    painter.save();
    painter.setClipRect(t, Qt::IntersectClip);
    // 96 rows have 95 spaces between them, which puts the newest on the top edge and the oldest on
    // the bottom edge.
    const double step = t.height() / double(kTrailRows - 1);
    const auto drawTrail = [&](const std::array<float, kTrailRows>& history, const QColor& colour) {
        trailPoints_.clear();
        for (int i = 0; i < kTrailRows; ++i)
            trailPoints_ << QPointF(p.x() + p.width() * xNorm(history[size_t(i)]), t.y() + i * step);
        painter.setPen(hairline(colour));
        painter.drawPolyline(trailPoints_);
    };
    // Channels that agree now may have differed earlier, so the right trail is also drawn until
    // everything has settled. It comes first, leaving the left one on top.
    if (differs(live_[1], live_[0]) || !settled_)
        drawTrail(trail_[1], withAlpha(c, 130));
    drawTrail(trail_[0], c);
    painter.restore();

    const double xLive = std::floor(xForFreq(p, live_[0]));
    painter.fillRect(QRectF(xLive, p.y(), 1, t.y() - p.y()), withAlpha(c, 80));

    // The handle sits on the unmodulated curve at the set cut-off, so it stays still under the
    // mouse while modulation moves the main curve.
    const QPointF handle(xForFreq(p, s.cutoffHz),
                         yForDb(r, responseDb(s.type, s.slope24, s.resonance, s.cutoffHz, s.cutoffHz, s.sampleRate)));
    const bool active = hovered_ || dragging_;
    painter.setPen(hairline(c));
    painter.setBrush(active ? c : m.base);
    const double radius = active ? 6.0 : 5.0;
    painter.drawEllipse(handle, radius, radius);
}

QRectF FilterCanvas::currentResponseRect() const
{
    return responseRect(plotRect());
}

void FilterCanvas::setHovered(bool on)
{
    if (on == hovered_)
        return;
    hovered_ = on;
    setCursor(on ? Qt::SizeAllCursor : Qt::ArrowCursor);
    update();
}

void FilterCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !currentResponseRect().contains(event->position())) {
        GraphCanvas::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    dragStart_ = event->position();
    // The drag works from these start values, so settings arriving during it do not disturb it.
    // Resonance is kept in percent here, as resonanceChanged reports it.
    startCutoff_ = settings_.cutoffHz;
    startResonance_ = settings_.resonance * 100.0f;
    setCursor(Qt::SizeAllCursor);
    update();
    event->accept();
}

void FilterCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QRectF r = currentResponseRect();
    if (!dragging_) {
        setHovered(r.contains(event->position()));
        GraphCanvas::mouseMoveEvent(event);
        return;
    }
    // Measured from the press, not from the last event: errors do not add up, and returning to the
    // start point restores the start values.
    const QPointF d = event->position() - dragStart_;
    // A full width multiplies by 1000, a third of it by 10: 200 px to the right in a 600 px plot
    // takes 500 Hz to 5000 Hz.
    const double cutoff =
        std::clamp(double(startCutoff_) * std::exp(kDecades * d.x() / std::max(r.width(), 1.0)), 20.0, 20000.0);
    // Screen y grows downwards, hence the minus. With a height of 100 px, 70 px up adds 70 / 140 *
    // 100 = 50 points.
    const double resonance =
        std::clamp(double(startResonance_) - d.y() / std::max(1.4 * r.height(), 1.0) * 100.0, 0.0, 100.0);
    // Either callback may be unset, and calling an empty std::function throws.
    if (cutoffChanged)
        cutoffChanged(float(cutoff));
    if (resonanceChanged)
        resonanceChanged(float(resonance));
    event->accept();
}

void FilterCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_) {
        GraphCanvas::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    // Hover is not tracked during a drag, so it is worked out again from where the button was
    // released.
    const bool inside = currentResponseRect().contains(event->position());
    hovered_ = inside;
    setCursor(inside ? Qt::SizeAllCursor : Qt::ArrowCursor);
    update();
    event->accept();
}

void FilterCanvas::leaveEvent(QEvent* event)
{
    if (hovered_) {
        hovered_ = false;
        update();
    }
    setCursor(Qt::ArrowCursor);
    GraphCanvas::leaveEvent(event);
}

} // namespace zdfl
