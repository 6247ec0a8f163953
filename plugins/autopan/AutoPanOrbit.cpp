/*
 * Shows where the sound sits around the listener and lets the user drag the depth on the same
 * picture. Gains from the engine's functions are turned by positionOf() into a pan and a level;
 * pan becomes an angle and level a radius, for the handles, the trail and the glowing dot alike.
 * Dragging runs that path backwards, searching for the depth whose handle would lie under the
 * pointer. Handles follow the editor's cached values, while the trail and dot follow the engine's
 * settings together with cycle and depthShown.
 */
#include "AutoPanEditor.h"
#include "AutoPanLook.h"
#include "AutoPanViews.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdap {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kGrab = 14.0;

// Angles run clockwise from straight up, in radians; y is subtracted because widget coordinates
// grow downwards. An angle of -kHalfPi lies directly left of the centre.
QPointF polar(double r, double phi)
{
    return {kOrbitCx + r * std::sin(phi), kOrbitCy - r * std::cos(phi)};
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

} // namespace

// Louder is nearer: level 1 gives the track radius itself, level 0 gives 1.25 times it, and from
// level 1.6 upwards the factor stays at 0.85.
double orbitRadius(float level)
{
    return kTrackRadius * std::clamp(1.25 - 0.25 * double(level), 0.85, 1.25);
}

OrbitView::OrbitView(AutoPanEditor* editor) : ApCtl(editor, kDepth)
{
    setGeometry(168, 80, 284, 284);
    setMouseTracking(true);
}

int OrbitView::law() const
{
    return resolvedLaw(int(editor_->value(kPanLaw)), int(editor_->value(kMode)));
}

bool OrbitView::tremolo() const
{
    return editor_->value(kMode) > 0.5f;
}

// Depth is a fraction here, not a percentage. For the pan, the wave inputs 1 and -1 give the
// widest swing, and side (-1 left, 1 right) mirrors it. The tremolo has one handle, straight above
// the centre at the radius for both inputs at -1, and ignores side.
QPointF OrbitView::handleAt(double depth, int side) const
{
    float pan = 0.0f, level = 1.0f;
    if (tremolo()) {
        positionOf(gainsFor(law(), float(depth), -1.0f, -1.0f), pan, level);
        return {kOrbitCx, kOrbitCy - orbitRadius(level)};
    }
    positionOf(gainsFor(law(), float(depth), 1.0f, -1.0f), pan, level);
    return polar(kTrackRadius, std::fabs(pan) * kHalfPi * side);
}

// Inverts handleAt() by bisection, which works for every pan law but needs the angle or radius to
// grow with depth. Taking the angle's absolute value lets both handles share the search. A target
// out of reach settles at the nearer end: one straight up in pan mode leaves about 0.00000003, in
// effect 0.
float OrbitView::depthFromPoint(const QPointF& pt) const
{
    const QPointF d = pt - QPointF(kOrbitCx, kOrbitCy);
    const bool trem = tremolo();
    const double target = trem ? std::hypot(d.x(), d.y()) : std::fabs(std::atan2(d.x(), -d.y()));
    const int l = law();
    double lo = 0.0, hi = 1.0;
    for (int round = 0; round < 24; ++round) {
        const double m = 0.5 * (lo + hi);
        float pan = 0.0f, level = 1.0f;
        double metric;
        if (trem) {
            positionOf(gainsFor(l, float(m), -1.0f, -1.0f), pan, level);
            metric = orbitRadius(level);
        } else {
            positionOf(gainsFor(l, float(m), 1.0f, -1.0f), pan, level);
            metric = std::fabs(pan) * kHalfPi;
        }
        if (metric < target)
            lo = m;
        else
            hi = m;
    }
    return float(0.5 * (lo + hi));
}

bool OrbitView::nearHandle(const QPointF& pt, int side) const
{
    const QPointF h = handleAt(editor_->value(kDepth) * 0.01, side);
    return std::hypot(pt.x() - h.x(), pt.y() - h.y()) <= kGrab;
}

// The left handle is tested first and wins where the two grab circles overlap. A press that hits
// no handle is ignored, so Qt offers it to the parent widget.
void OrbitView::mousePressEvent(QMouseEvent* event)
{
    const QPointF pt = event->position();
    if (event->button() == Qt::LeftButton) {
        if (nearHandle(pt, -1)) {
            dragging_ = true;
            side_ = -1;
            update();
            return;
        }
        if (!tremolo() && nearHandle(pt, 1)) {
            dragging_ = true;
            side_ = 1;
            update();
            return;
        }
    }
    event->ignore();
}

void OrbitView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pt = event->position();
    if (dragging_) {
        commit(depthFromPoint(pt) * 100.0f);
        update();
        return;
    }
    const bool over = nearHandle(pt, -1) || (!tremolo() && nearHandle(pt, 1));
    if (over != hover_) {
        hover_ = over;
        setCursor(over ? Qt::OpenHandCursor : Qt::ArrowCursor);
        update();
    }
}

void OrbitView::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    update();
}

void OrbitView::leaveEvent(QEvent*)
{
    if (hover_) {
        hover_ = false;
        update();
    }
}

void OrbitView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double e = editor_->value(kDepth) * 0.01;
    const int l = law();
    const bool trem = tremolo();

    // The reach of the current depth.
    p.setPen(QPen(withAlpha(kAccent, 90), 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (!trem && e > 0.001) {
        float pan = 0.0f, level = 1.0f;
        positionOf(gainsFor(l, float(e), 1.0f, -1.0f), pan, level);
        const double phi = std::fabs(pan) * 90.0;
        // Centred on the top of the circle, in sixteenths of a degree: a phi of 30 starts at 60
        // degrees and spans 60, so both arguments are 960.
        p.drawArc(QRectF(36, 50, 212, 212), int((90.0 - phi) * 16), int(2.0 * phi * 16));
    } else if (trem) {
        float pan = 0.0f, level = 1.0f;
        positionOf(gainsFor(l, float(e), 1.0f, 1.0f), pan, level);
        p.drawLine(QPointF(kOrbitCx, kOrbitCy - orbitRadius(level)), handleAt(e, -1));
    }

    const bool lit = dragging_ || hover_;
    p.setPen(QPen(kAccent, 1.6));
    p.setBrush(lit ? QColor(0x3A, 0x20, 0x46) : QColor(0x1A, 0x15, 0x20));
    p.drawEllipse(handleAt(e, -1), 6.0, 6.0);
    if (!trem)
        p.drawEllipse(handleAt(e, 1), 6.0, 6.0);

    const Settings s = editor_->engineSettings();
    p.setPen(Qt::NoPen);
    // Covers the cycle before the dot, oldest first, so newer dots land on top. Opacity climbs
    // from about 0.01 at k = 48 to about 0.61 at k = 1.
    for (int k = 48; k >= 1; --k) {
        float pan = 0.0f, level = 1.0f;
        positionOf(gainsAtCycle(s, cycle - k / 48.0, depthShown), pan, level);
        p.setBrush(withOpacity(kAccent, (1.0 - k / 49.0) * 0.62));
        p.drawEllipse(polar(orbitRadius(level), pan * kHalfPi), 2.5, 2.5);
    }

    float pan = 0.0f, level = 1.0f;
    positionOf(gainsAtCycle(s, cycle, depthShown), pan, level);
    const QPointF at = polar(orbitRadius(level), pan * kHalfPi);
    // The glow grows with the level: radius 14 at silence or below, 24 at level 1 and 28 from 1.4
    // upwards.
    const double rho = level < 0.0f ? 14.0 : 14.0 + 10.0 * std::min(double(level), 1.4);
    QRadialGradient glow(at, rho);
    glow.setColorAt(0.0, Qt::white);
    glow.setColorAt(0.25, kAccentPale);
    glow.setColorAt(0.6, withOpacity(kAccent, 0.55));
    glow.setColorAt(1.0, withOpacity(kAccent, 0.0));
    p.setBrush(glow);
    p.drawEllipse(at, rho, rho);
    p.setBrush(Qt::white);
    p.drawEllipse(at, 4.5, 4.5);

    if (dragging_) {
        const QPointF h = handleAt(e, side_);
        // Centres the 60-wide tag on the handle but keeps it 4 inside the widget, which would
        // otherwise clip it.
        double x = h.x() - 30;
        if (x < 4)
            x = 4;
        else if (x > width() - 64)
            x = width() - 64;
        drawTag(p, this, QRectF(x, h.y() - 36, 60, 22),
                QString::number(std::lround(editor_->value(kDepth))) + QLatin1Char('%'));
    }
}

} // namespace zdap
