/*
 * Paints the dial in layers. A paint first rebuilds both cached pixmaps if the pixel size or the
 * revolution has changed, which also invalidates the rings, then lets the ring pass add the
 * segments finished since the last paint, and last draws the shade, lag arc, hand and centre text
 * on top. The tap, pattern and live values are set from outside and only read here. Angles run
 * clockwise from twelve, and radii are written for a 262 pixel dial and scaled by k.
 */
#include "Platter.h"

#include "ShuffleLook.h"
#include "ValueFormat.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdshuffle::ui {

namespace {

// Ring segments in one revolution. The ring pass hard-codes a segment as 1.5 degrees, which is 360
// / 240, so both numbers must change together.
constexpr int kSegments = 240;

// Clockwise from twelve o'clock, in degrees.
QPointF polar(QPointF c, double r, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return c + QPointF(std::sin(a), -std::cos(a)) * r;
}

// fmod keeps the sign of x, so a beat before zero needs L added: -1 in a revolution of 4 gives 3.
// L must be above zero.
double wrapped(double x, double L)
{
    const double m = std::fmod(x, L);
    return m < 0.0 ? m + L : m;
}

} // namespace

Platter::Platter(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(232, 232);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

Platter::~Platter() = default;

QSize Platter::sizeHint() const
{
    return {262, 262};
}

double Platter::revolution() const
{
    if (!pattern || !std::isfinite(pattern->length))
        return 4.0;
    return std::clamp(pattern->length, 0.25, 16.0);
}

int Platter::tickCount(double L)
{
    return int(L <= 4.0 ? std::lround(4.0 * L) : std::lround(L));
}

QString Platter::speedShort() const
{
    if (live.holding)
        return QStringLiteral("held");
    const double r = std::fabs(live.rate);
    // Negated so that a NaN rate also reads as standing still.
    if (!(r >= 0.05))
        return QStringLiteral("0×");
    QString text = live.rate < 0.0 ? QStringLiteral("−") : QString();
    if (std::fabs(r - 1.0) < 0.03)
        text += QStringLiteral("1");
    else if (std::fabs(r - 0.5) < 0.03)
        text += QStringLiteral("½");
    else if (std::fabs(r - 2.0) < 0.05)
        text += QStringLiteral("2");
    else
        text += zdpui::fixedText(r, 2);
    return text + QStringLiteral("×");
}

// The pixmaps are sized in device pixels and then given the ratio, so the painting stays in widget
// units. The rings go with the face because their angles and segment lengths depend on L.
void Platter::buildFace(double S, double k, double ratio, double L)
{
    const int side = std::max(1, int(std::ceil(S * ratio)));
    face = QPixmap(side, side);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    rings = QPixmap(side, side);
    rings.setDevicePixelRatio(ratio);
    rings.fill(Qt::transparent);
    faceLength = L;
    ringsValid = false;

    const Look& c = look();
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(S / 2.0, S / 2.0);
    p.setPen(QPen(c.rim, 1.0));
    p.setBrush(c.well);
    p.drawEllipse(centre, 129.5 * k, 129.5 * k);
    p.setPen(QPen(c.faceLine, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 91.5 * k, 91.5 * k);
    const int n = tickCount(L);
    for (int i = 0; i < n; ++i) {
        const double a = double(i) / n * 360.0;
        const bool major = i % 4 == 0;
        QPen pen(major ? withAlpha(c.textBright, 190) : c.textDim, major ? 1.5 : 1.0);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        p.drawLine(polar(centre, (major ? 123.0 : 124.5) * k, a), polar(centre, 128.0 * k, a));
    }
}

// Segments are numbered on the absolute timeline: index i covers beats i * s to (i + 1) * s. T is
// the segment still running; it waits until it has ended, since an incremental pass does not come
// back to it.
void Platter::advanceRings(double S, double k, double L)
{
    if (!tap || tap->beat.empty() || rings.isNull())
        return;
    const double s = L / kSegments;
    const double B = live.beat;
    if (!std::isfinite(B))
        return;
    const int64_t T = int64_t(std::floor(B / s));
    int64_t start;
    QPainter p(&rings);
    // Starts over when the cache is invalid, the beat has moved back or more than a revolution was
    // missed; the last 240 segments then fill the circle once. Otherwise only the gap is drawn:
    // ringLast 100 and T 103 give 101 and 102.
    if (!ringsValid || T <= ringLast || T - 1 - ringLast > kSegments) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRectF(0, 0, S, S), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        start = T - kSegments;
        ringsValid = true;
    } else {
        start = ringLast + 1;
        if (start >= T)
            return;
    }
    const QPointF centre(S / 2.0, S / 2.0);
    int cursor = 0;
    double previousP = -1.0;
    const double extra = 0.004 * 180.0 / std::numbers::pi;
    for (int64_t i = start; i < T; ++i) {
        const double t0 = double(i) * s;
        const double pos = wrapped(t0, L);
        const double a0 = pos / L * 360.0;
        const double a1 = a0 + 1.5;
        // Wiped without antialiasing, as a partly covered pixel would keep some of its old colour.
        // This happens before the peaks are looked up, so a stretch without data goes blank
        // instead of showing the previous pass.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({polar(centre, 56.0 * k, a0), polar(centre, 122.5 * k, a0),
                                 polar(centre, 122.5 * k, a1 + extra), polar(centre, 56.0 * k, a1 + extra)}));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        float in, out;
        if (!tap->peaks(t0, t0 + s, in, out))
            continue;
        const double mid = (a0 + a1) / 2.0;
        p.setRenderHint(QPainter::Antialiasing, true);
        if (in >= 0.0f) {
            // Half the stroke length: a peak of 0.5 gives 6.5, a stroke from 101.5 to 114.5.
            // Silence still leaves a short mark, and the cap at 1 keeps the stroke inside the
            // wiped band.
            const double hl = std::max(std::min(double(in), 1.0) * 13.0, 0.7);
            QPen pen(withAlpha(beatColor(t0), 215), 1.6 * k);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(polar(centre, (108.0 - hl) * k, mid), polar(centre, (108.0 + hl) * k, mid));
        }
        if (out >= 0.0f) {
            // The cursor carries over between evaluate calls while the position rises, and returns
            // to 0 when the position wraps.
            if (pos < previousP)
                cursor = 0;
            previousP = pos;
            const double v = pattern ? evaluate(*pattern, pos, cursor) : 0.0;
            const double hl = std::max(std::min(double(out), 1.0) * 15.0, 0.7);
            // At t0 = 5 with a pattern value of 1, the stroke takes the colour of beat 4.
            QPen pen(beatColor(t0 - v), 1.6 * k);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(polar(centre, (74.0 - hl) * k, mid), polar(centre, (74.0 + hl) * k, mid));
        }
    }
    ringLast = T - 1;
}

void Platter::paintEvent(QPaintEvent*)
{
    const Look& c = look();
    const double w = width();
    const double h = height();
    const double S = std::min(w, h);
    const double k = S / 262.0;
    const double L = revolution();
    const double ratio = devicePixelRatioF();
    if (face.isNull() || face.width() != int(std::ceil(ratio * S)) || faceLength != L)
        buildFace(S, k, ratio, L);
    advanceRings(S, k, L);

    QPainter p(this);
    const QPointF centre(w / 2.0, h / 2.0);
    const QPointF corner = centre - QPointF(S / 2.0, S / 2.0);
    p.drawPixmap(corner, face);
    p.drawPixmap(corner, rings);
    p.setRenderHint(QPainter::Antialiasing, true);

    const double B = std::isfinite(live.beat) ? live.beat : 0.0;
    const double A = wrapped(B, L) / L * 360.0;
    const double r122 = 122.0 * k;
    const QRectF disc(centre.x() - r122, centre.y() - r122, 2.0 * r122, 2.0 * r122);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c.well, 170));
    // Dims the part ahead of the hand, which still shows the pass before. Qt counts sixteenths of
    // a degree counter-clockwise from three o'clock, hence 90 - A and the negative sweep: A = 90
    // starts at 0 and sweeps -270 degrees.
    p.drawPie(disc, int(std::lround((90.0 - A) * 16.0)), int(std::lround(-(360.0 - A) * 16.0)));

    // Holding, or a lag that is zero, negative or NaN, draws no arc. Longer lags stop at one full
    // turn; with L = 4, a lag of 1 trails the hand by 90 degrees.
    const double b = !live.holding && live.behind > 0.0 ? live.behind : 0.0;
    const double f = std::min(b / L, 1.0);
    if (f * 360.0 > 0.5) {
        const double r108 = 108.0 * k;
        QPen arc(withAlpha(c.accentTime, 46), 27.0 * k);
        arc.setCapStyle(Qt::FlatCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(centre.x() - r108, centre.y() - r108, 2.0 * r108, 2.0 * r108),
                  int(std::lround((90.0 - A) * 16.0)), int(std::lround(f * 360.0 * 16.0)));
        QPen head(c.accentTime, 2.5);
        head.setCapStyle(Qt::RoundCap);
        p.setPen(head);
        const double back = A - f * 360.0;
        p.drawLine(polar(centre, 93.0 * k, back), polar(centre, 122.0 * k, back));
    }

    QPen hand(c.textBright, 2.0);
    hand.setCapStyle(Qt::RoundCap);
    p.setPen(hand);
    p.drawLine(polar(centre, 52.0 * k, A), polar(centre, 127.0 * k, A));
    p.setPen(Qt::NoPen);
    p.setBrush(c.textBright);
    p.drawEllipse(polar(centre, 127.0 * k, A), 3.5, 3.5);

    p.setPen(QPen(c.rim, 1.0));
    p.setBrush(QColor(0x0C, 0x0C, 0x0F));
    p.drawEllipse(centre, 50.0 * k, 50.0 * k);

    const double boxX = centre.x() - 50.0 * k;
    const double boxW = 100.0 * k;
    p.setFont(uiFont(this, 10.0 * k, 400));
    p.setPen(c.textDim);
    // Counts from one: beat 5.5 with L = 4 wraps to 1.5 and reads as beat 2.
    const int beatNumber = int(std::floor(wrapped(std::max(B, 0.0), L))) + 1;
    p.drawText(QRectF(boxX, centre.y() - 34.0 * k, boxW, 14.0 * k), Qt::AlignCenter,
               QStringLiteral("beat %1").arg(beatNumber));
    p.setFont(monoFont(this, 25.0 * k));
    p.setPen(c.textBright);
    p.drawText(QRectF(boxX, centre.y() - 18.0 * k, boxW, 30.0 * k), Qt::AlignCenter, speedShort());
    p.setFont(uiFont(this, 11.0 * k, 500));
    QString status;
    if (notOnTrack) {
        p.setPen(c.textDim);
        status = QStringLiteral("not on a track");
    } else {
        p.setPen(c.accentTime);
        status = live.holding ? QStringLiteral("last bar") : behindLabel(live.behind);
    }
    p.drawText(QRectF(boxX, centre.y() + 12.0 * k, boxW, 16.0 * k), Qt::AlignCenter, status);
}

} // namespace zdshuffle::ui
