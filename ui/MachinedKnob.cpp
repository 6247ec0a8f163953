/*
 * Draws a rotary knob in two passes. paintEvent first lays down the static face, which rebuild
 * paints through the cached layer, then draws the value arc, pointer and value text over it on
 * each paint. Both passes build their Geometry from the same width, height and diameter, which
 * keeps the arc and pointer aligned with the cached track. Setters that change the size drop the
 * face and ask for a new layout.
 */
#include "MachinedKnob.h"

#include "KnobSweep.h"
#include "Material.h"
#include "ParamBinding.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdpui {
namespace {

// The knob's geometry for a widget of W x H and diameter d.
struct Geometry {
    // r is the cap's radius, R the radius of the track's centre line, skirt the drop of the side
    // below the cap and track the pen width of the arcs.
    double d, r, cx, cy, skirt, R, track;

    // The knob is centred between 20 px kept above and 21 px below. With d 100 and H 148, cy is 20
    // + (148 - 41 - 7) / 2 = 70.
    Geometry(double W, double H, double d)
        : d(d), r(0.38 * d), cx(W / 2), cy(20 + (H - 41 - 0.07 * d) / 2), skirt(0.07 * d), R(r + 0.086 * d),
          track(0.068 * d)
    {
    }
    QPointF centre() const { return {cx, cy}; }
    QPointF at(double degrees, double rho) const
    {
        // Angles run counter-clockwise from three o'clock, as in drawArc. The sine is subtracted
        // because y grows downward, so 90 degrees lies above the centre.
        const double a = degrees * std::numbers::pi / 180;
        return {cx + rho * std::cos(a), cy - rho * std::sin(a)};
    }
    QRectF trackRect() const { return {cx - R, cy - R, 2 * R, 2 * R}; }
};

QPen flatPen(const QBrush& brush, double width)
{
    // Flat caps end an arc exactly at its angle; square or round ones would overshoot by half the
    // pen width.
    return QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
}

QPen finePen(const QBrush& brush, double width)
{
    return QPen(brush, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

MachinedKnob::MachinedKnob(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent)
    : KnobBase(info, parent), accent(accent), caption(paramName(info))
{
    setToolTip(caption);
}

void MachinedKnob::setDiameter(int px)
{
    diameter = px;
    face.drop();
    update();
    updateGeometry();
}

void MachinedKnob::setHeightHint(int px)
{
    heightHint = px;
    face.drop();
    update();
    updateGeometry();
}

QFont MachinedKnob::captionFont() const
{
    return Type::at(font(), -2, QFont::Medium, 100);
}

QFont MachinedKnob::valueFont() const
{
    return Type::at(font(), -0.5, QFont::Medium, 100);
}

QString MachinedKnob::valueText() const
{
    return textFn ? textFn(value) : formatValue(info, value);
}

QSize MachinedKnob::sizeHint() const
{
    const double a = QFontMetricsF(captionFont()).horizontalAdvance(caption);
    const double b = QFontMetricsF(valueFont()).horizontalAdvance(valueText());
    // The text measured is the one for the current value, so the preferred width can change with
    // the value.
    const int w = std::max(int(std::ceil(std::max(a, b))) + 8, diameter + 10);
    // ceil(0.07 d) in integers: 0.07 * 100 in doubles is a hair above 7.
    const int skirt = (7 * diameter + 99) / 100;
    // The 41 matches the rows that Geometry keeps free. Diameter 46 gives a skirt of 421 / 100 = 4
    // and a height of 91.
    const int h = heightHint > 0 ? heightHint : diameter + skirt + 41;
    return {w, h};
}

void MachinedKnob::rebuild(QPainter& p, const Material& m)
{
    const double W = width();
    const Geometry g(W, height(), diameter);
    const double r = g.r;
    p.setRenderHint(QPainter::Antialiasing, true);

    p.setFont(captionFont());
    p.setPen(m.mutedText);
    p.drawText(QRectF(0, 0, W, 15), Qt::AlignCenter, caption);

    // Soft drop shadow: three stacked discs, the widest the faintest.
    p.setPen(Qt::NoPen);
    const double shadowY = g.cy + 0.049 * g.d;
    const struct {
        int alpha;
        double dy, grow;
    } shadows[] = {{10, 1.2, 1}, {18, 0.8, 2.0 / 3}, {27, 0.4, 1.0 / 3}};
    for (const auto& s : shadows) {
        p.setBrush(QColor(0, 0, 0, s.alpha));
        p.drawEllipse(QPointF(g.cx, shadowY + s.dy), r + s.grow, r + s.grow);
    }

    // The skirt: the knob's side, seen below the cap.
    QLinearGradient skirt(g.cx, g.cy, g.cx, g.cy + g.skirt + r);
    skirt.setColorAt(0, darken(m.raised, 0.66));
    skirt.setColorAt(0.6, darken(m.raised, 0.54));
    skirt.setColorAt(1, darken(m.raised, 0.82));
    p.setBrush(skirt);
    p.drawEllipse(QPointF(g.cx, g.cy + g.skirt), r, r);

    QLinearGradient cap(g.cx, g.cy - r, g.cx, g.cy + r);
    cap.setColorAt(0, lighten(m.raised, 0.3));
    cap.setColorAt(0.5, lighten(m.raised, 0.06));
    cap.setColorAt(1, darken(m.raised, 0.8));
    p.setBrush(cap);
    p.drawEllipse(g.centre(), r, r);

    // Radial brushing: four light and four dark lobes around the cap.
    QConicalGradient sheen(g.centre(), 118);
    // Even stops are light and odd ones dark. Stops 0 and 8 meet at the same angle and are both
    // light, so no seam shows.
    for (int i = 0; i <= 8; ++i)
        sheen.setColorAt(i / 8.0, i % 2 == 0 ? QColor(255, 255, 255, 34) : QColor(0, 0, 0, 30));
    p.setBrush(sheen);
    p.drawEllipse(g.centre(), r, r);

    QLinearGradient rim(g.cx, g.cy - r, g.cx, g.cy + r);
    rim.setColorAt(0, QColor(255, 255, 255, 120));
    rim.setColorAt(0.42, QColor(255, 255, 255, 18));
    rim.setColorAt(0.58, QColor(0, 0, 0, 40));
    rim.setColorAt(1, QColor(0, 0, 0, 130));
    p.setBrush(Qt::NoBrush);
    p.setPen(finePen(rim, 1.2));
    // The radius is reduced by half the 1.2 pen, which keeps the rim's stroke inside the cap.
    p.drawEllipse(g.centre(), r - 0.6, r - 0.6);

    const double rb = 0.33 * r;
    QLinearGradient boss(g.cx, g.cy - rb, g.cx, g.cy + rb);
    // Dark at the top and light at the bottom, the reverse of the cap, so the boss looks hollowed.
    boss.setColorAt(0, darken(m.raised, 0.9));
    boss.setColorAt(1, lighten(m.raised, 0.14));
    p.setPen(Qt::NoPen);
    p.setBrush(boss);
    p.drawEllipse(g.centre(), rb, rb);
    QLinearGradient bossRing(g.cx, g.cy - rb, g.cx, g.cy + rb);
    bossRing.setColorAt(0, QColor(0, 0, 0, 54));
    bossRing.setColorAt(0.45, QColor(0, 0, 0, 0));
    bossRing.setColorAt(1, QColor(255, 255, 255, 26));
    p.setBrush(Qt::NoBrush);
    p.setPen(finePen(bossRing, 1));
    p.drawEllipse(g.centre(), rb - 0.5, rb - 0.5);

    // drawArc takes sixteenths of a degree, and a negative span runs clockwise.
    const int start = int(kKnobSweepStart * 16);
    const int span = int(-298.75 * 16);
    p.setPen(flatPen(darken(m.window, 0.66), g.track));
    p.drawArc(g.trackRect(), start, span);
    // Half the track width moves the hairline from the centre line to the track's outer edge.
    const double grow = g.track / 2;
    p.setPen(flatPen(QColor(255, 255, 255, 16), 1));
    p.drawArc(g.trackRect().adjusted(-grow, -grow, grow, grow), start, span);

    if (bipolar) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(m.mutedText, 150));
        // 0.034 d is half the track width, so the dot's centre sits 2 px outside the track's edge.
        p.drawEllipse(g.at(knobAngleOf(position(0)), g.R + 0.034 * g.d + 2), 1.3, 1.3);
    }
}

void MachinedKnob::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    // These inputs shape the face but are not part of the material key. Fields such as caption and
    // diameter can be written without a setter, so a change has to show up here. Diameter starts
    // at bit 33, bipolar takes bit 47 and heightHint starts at bit 50.
    const uint64_t content = uint64_t(qHash(caption)) ^ (uint64_t(uint32_t(diameter)) << 33) ^
                             (uint64_t(bipolar) << 47) ^ (uint64_t(uint32_t(heightHint)) << 50);
    QPainter p(this);
    face.paint(p, this, m.key, content, [&](QPainter& lp) { rebuild(lp, m); });
    p.setRenderHint(QPainter::Antialiasing, true);
    const Geometry g(width(), height(), diameter);
    const bool lit = hovered || dragging;
    const QColor arc = lit ? lighten(accent, 0.2) : accent;
    const double v = position(value);
    // The arc starts from the position of zero on a bipolar knob, otherwise from the start of the
    // sweep.
    const double o = bipolar ? position(0) : 0;

    if (std::abs(v - o) > 0.0015) {
        const int start = int(knobAngleOf(o) * 16);
        // The sign carries the direction: with o 0.5 and v 0.25 the span is positive, so the arc
        // runs counter-clockwise from zero.
        const int span = int(-kKnobSweep * (v - o) * 16);
        p.setBrush(Qt::NoBrush);
        // The wide faint arc goes under the solid one and shows as a glow on both sides.
        p.setPen(flatPen(withAlpha(arc, 46), g.track * 1.7));
        p.drawArc(g.trackRect(), start, span);
        p.setPen(flatPen(arc, g.track));
        p.drawArc(g.trackRect(), start, span);
    }

    const double theta = knobAngleOf(v);
    // The floor of 1.8 keeps small knobs readable: diameter 40 has r 15.2, and 0.105 of that is
    // only about 1.6.
    const double w = std::max(0.105 * g.r, 1.8);
    const QPointF from = g.at(theta, 0.42 * g.r);
    const QPointF to = g.at(theta, 0.9 * g.r);
    const double a = theta * std::numbers::pi / 180;
    // Unit vector at right angles to the pointer, on its left as seen from the centre: at 90
    // degrees it is (-1, 0).
    const QPointF side(-std::sin(a), -std::cos(a));
    auto stroke = [&p](const QColor& c, double width, QPointF a, QPointF b) {
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
    };
    // Order matters: the dark outline lies lowest, then the highlight, the glow and last the
    // pointer itself, which covers the middle of the others.
    stroke(QColor(0, 0, 0, 150), w + 1.4, from, to);
    // w / 2 + 0.7 is half the outline's width, so the highlight runs along the outline's edge.
    const QPointF lift = side * (w / 2 + 0.7);
    stroke(QColor(255, 255, 255, 40), 1, from + lift, to + lift);
    stroke(withAlpha(arc, 58), w + 2, from, to);
    stroke(arc, w, from, to);

    p.setFont(valueFont());
    p.setPen(lit ? m.brightText : m.text);
    p.drawText(QRectF(0, height() - 16, width(), 16), Qt::AlignCenter, valueText());
}

} // namespace zdpui
