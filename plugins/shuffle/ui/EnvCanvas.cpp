/*
 * Draws one lane's pattern as a curve and turns mouse gestures into edits of the canvas's own
 * copy. Hit tests, drags and painting share one mapping between pixels and beats or values. A
 * press chooses a mode (1 moves a point, 2 bends a segment), moves act on it, and the release ends
 * it. Mouse edits go through emitEdit, uncommitted during a drag and committed at its end. Points
 * stay sorted by x, because segments are taken between neighbours in the list. TapSnap copies
 * recent levels out of a ring that is read atomically, for the painted background.
 */
#include "EnvCanvas.h"

#include "ShuffleLook.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace zdshuffle::ui {

namespace {

// These 44 px hold the row labels and, with 10 px on the right, make up the 54 taken off the width
// below. kTop counts twice, above and below, in the 16 taken off the height. Change them together.
constexpr double kLeft = 44.0;
constexpr double kTop = 8.0;
constexpr double kPointHit = 8.0;
constexpr double kHandleHit = 7.0;
constexpr double kBendPixels = 80.0;
constexpr int kSnapEntries = 4032;

// Curves from -1 to 1 give exponents from 0.25 to 4, and 0 gives exactly 1, a straight segment. It
// has to follow the exponent rule of Point, or the handles would leave the drawn curve.
double segmentExponent(float curve)
{
    if (curve < -1.0f)
        return 0.25;
    if (curve > 1.0f)
        return 4.0;
    return std::exp2(2.0 * double(curve));
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

void TapSnap::take(const DisplayTap& tap)
{
    beat.clear();
    inPeak.clear();
    outPeak.clear();
    const uint32_t n = tap.count.load(std::memory_order_relaxed);
    if (n == 0)
        return;
    // Wrapping an index with a mask needs kEntries to be a power of two.
    constexpr uint32_t mask = DisplayTap::kEntries - 1;
    const auto read = [&](uint32_t index) {
        beat.push_back(tap.beat[index & mask].load(std::memory_order_relaxed));
        inPeak.push_back(tap.inPeak[index & mask].load(std::memory_order_relaxed));
        outPeak.push_back(tap.outPeak[index & mask].load(std::memory_order_relaxed));
    };
    read(n - 1);
    double c = beat.back();
    const uint32_t further = std::min<uint32_t>(n, kSnapEntries) - 1;
    for (uint32_t j = 0; j < further; ++j) {
        const double b = tap.beat[(n - 2 - j) & mask].load(std::memory_order_relaxed);
        // Walking back from the newest entry, the copy ends where the beat goes up or drops by
        // more than a quarter beat, so it holds one unbroken run. Going back through 8.0, 7.9 and
        // 3.2, it keeps the first two. The negated test also stops on NaN.
        if (!(b <= c + 1e-9) || b < c - 0.25)
            break;
        read(n - 2 - j);
        c = b;
    }
    // Collected newest first; peaks needs rising beats for its binary search.
    std::reverse(beat.begin(), beat.end());
    std::reverse(inPeak.begin(), inPeak.end());
    std::reverse(outPeak.begin(), outPeak.end());
}

bool TapSnap::peaks(double t0, double t1, float& in, float& out) const
{
    in = -1.0f;
    out = -1.0f;
    if (beat.empty() || !(beat.front() < t1) || beat.back() < t0)
        return false;
    auto it = std::lower_bound(beat.begin(), beat.end(), t0);
    size_t i = size_t(it - beat.begin());
    // The entry just before t0 is included, since a narrow column may hold none of its own. With
    // beats 1.0, 1.1 and 1.2, the range 1.12 to 1.14 takes the peak of 1.1.
    if (i > 0)
        --i;
    for (; i < beat.size() && beat[i] < t1; ++i) {
        in = std::max(in, inPeak[i]);
        out = std::max(out, outPeak[i]);
    }
    return true;
}

EnvCanvas::EnvCanvas(Lane lane_, QWidget* parent) : QWidget(parent), lane(lane_)
{
    setMinimumHeight(lane == Lane::Time ? 100 : 56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, moves arrive only while a button is down, and the hover cursor in
    // mouseMoveEvent would not change.
    setMouseTracking(true);
}

EnvCanvas::~EnvCanvas() = default;

void EnvCanvas::setPattern(const Pattern& p)
{
    // A new pattern in mid-drag could leave dragIndex on another point, so the call is dropped,
    // not postponed.
    if (dragMode != 0)
        return;
    if (&p != &pattern)
        pattern = p;
    // Stable, because the order of two points with equal x decides which way the vertical jump
    // goes.
    std::stable_sort(pattern.points.begin(), pattern.points.end(),
                     [](const Point& a, const Point& b) { return a.x < b.x; });
    recompile();
    update();
}

double EnvCanvas::span() const
{
    const double length = pattern.length;
    // The lower limit also keeps the division in xPx away from zero.
    return std::isfinite(length) ? std::clamp(length, 0.25, 16.0) : 4.0;
}

double EnvCanvas::range() const
{
    // Held at the value from the press, so the scale does not shift under the pointer while a
    // point moves.
    return dragMode != 0 ? dragRange : timeRange(pattern);
}

double EnvCanvas::xPx(double b) const
{
    return kLeft + b / span() * (width() - 54.0);
}

double EnvCanvas::yPx(double v) const
{
    const double h = height() - 16.0;
    // Volume has gain 1 at the top; time has 0 beats behind at the top and grows downwards. At a
    // height of 116 px, half a beat in a range of 2 lies at 8 + 25 = 33 px.
    return lane == Lane::Volume ? kTop + (1.0 - v) * h : kTop + v / range() * h;
}

double EnvCanvas::tAt(double x) const
{
    // Not clamped: a position in the margins gives a beat below 0 or past the span, which the
    // callers limit.
    return (x - kLeft) / (width() - 54.0) * span();
}

double EnvCanvas::vAt(double y) const
{
    const double u = (y - kTop) / (height() - 16.0);
    return lane == Lane::Volume ? 1.0 - u : u * range();
}

int EnvCanvas::hitPoint(const QPointF& pos) const
{
    int best = -1;
    double bestDistance = kPointHit;
    for (int i = 0; i < int(pattern.points.size()); ++i) {
        const Point& pt = pattern.points[size_t(i)];
        const double d = distance(pos, QPointF(xPx(pt.x), yPx(pt.y)));
        // With equal distances the later point wins, which is also the one painted on top.
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

bool EnvCanvas::handleOf(int i, QPointF& out) const
{
    if (i < 0 || i + 1 >= int(pattern.points.size()))
        return false;
    const Point& a = pattern.points[size_t(i)];
    const Point& b = pattern.points[size_t(i) + 1];
    // A vertical or level segment looks the same with any curve, so it gets no handle.
    if (std::fabs(b.x - a.x) <= 1e-6 || std::fabs(b.y - a.y) < 1e-6)
        return false;
    if (std::fabs(xPx(b.x) - xPx(a.x)) < 24.0)
        return false;
    const double p = segmentExponent(a.curve);
    // The share of the rise reached halfway along is 0.5 to the power p. A curve of 0.5 gives p =
    // 2 and a share of 0.25.
    const double f = p == 1.0 ? 0.5 : std::exp2(-p);
    out = QPointF(xPx((double(a.x) + b.x) / 2.0), yPx(a.y + (double(b.y) - a.y) * f));
    return true;
}

void EnvCanvas::recompile()
{
    compile(pattern, lane, compiled);
}

void EnvCanvas::emitEdit(bool commit)
{
    // Before the repaint and the callback, because paintEvent draws from the compiled form.
    recompile();
    update();
    if (onEdit)
        onEdit(pattern, commit);
}

double EnvCanvas::snapped(double v, Qt::KeyboardModifiers modifiers) const
{
    if (!(snapStep > 0.0) || modifiers.testFlag(Qt::AltModifier))
        return v;
    // With a step of 0.25, 1.3 becomes 1.25. A step of 0 turns snapping off, and Alt bypasses it.
    return std::round(v / snapStep) * snapStep;
}

int EnvCanvas::handleNear(const QPointF& pos) const
{
    if (pattern.points.size() < 2)
        return -1;
    for (int i = 0; i + 1 < int(pattern.points.size()); ++i) {
        QPointF h;
        // The first handle in reach is taken, not the nearest; the result is the index of the
        // segment's starting point.
        if (handleOf(i, h) && distance(h, pos) <= kHandleHit)
            return i;
    }
    return -1;
}

void EnvCanvas::mousePressEvent(QMouseEvent* e)
{
    if (locked)
        return;
    // Taken before dragMode is set, since range() returns this value from then on.
    dragRange = lane == Lane::Time ? timeRange(pattern) : 1.0;
    const QPointF pos = e->position();
    if (e->button() == Qt::LeftButton) {
        // Points are tried before handles, and only a press that hits neither adds a point, which
        // the same drag then moves.
        const int hit = hitPoint(pos);
        if (hit >= 0) {
            dragIndex = hit;
            dragMode = 1;
            update();
            return;
        }
        const int segment = handleNear(pos);
        if (segment >= 0) {
            dragIndex = segment;
            dragMode = 2;
            dragStartY = pos.y();
            dragStartCurve = pattern.points[size_t(segment)].curve;
            return;
        }
        // A full pattern takes no more points, as the compiled form has room for kMaxPoints.
        if (int(pattern.points.size()) >= kMaxPoints)
            return;
        const double b = std::clamp(snapped(tAt(pos.x()), e->modifiers()), 0.0, span());
        double v = vAt(pos.y());
        if (lane == Lane::Time)
            v = std::clamp(snapped(v, e->modifiers()), 0.0, double(kMaxBehind));
        else
            v = std::clamp(v, 0.0, 1.0);
        // Keeps the list sorted and puts the new point after those at the same x.
        const auto at = std::upper_bound(pattern.points.begin(), pattern.points.end(), b,
                                         [](double x, const Point& pt) { return x < pt.x; });
        const auto inserted = pattern.points.insert(at, Point{float(b), float(v), 0.0f});
        dragIndex = int(inserted - pattern.points.begin());
        dragMode = 1;
        emitEdit(false);
        return;
    }
    if (e->button() == Qt::RightButton) {
        const int hit = hitPoint(pos);
        // The last remaining point cannot be removed.
        if (hit >= 0 && pattern.points.size() >= 2) {
            pattern.points.erase(pattern.points.begin() + hit);
            emitEdit(true);
        }
    }
}

void EnvCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    const int count = int(pattern.points.size());
    if (dragMode == 1) {
        if (dragIndex < 0 || dragIndex >= count)
            return;
        const size_t i = size_t(dragIndex);
        const double lo = i > 0 ? double(pattern.points[i - 1].x) : 0.0;
        // A point may lie past the span. With the previous point at 5 and a span of 4, the upper
        // limit becomes 5, because std::clamp needs its limits in order.
        const double hi = std::max(lo, i + 1 < size_t(count) ? double(pattern.points[i + 1].x) : span());
        // Staying between its neighbours keeps the point at the same index, so dragIndex remains
        // right for the whole drag.
        const double x = std::clamp(snapped(tAt(pos.x()), e->modifiers()), lo, hi);
        const double u = (pos.y() - kTop) / (height() - 16.0);
        double v;
        // Dragging below the canvas gives u above 1, so a point can go past the visible range, up
        // to kMaxBehind.
        if (lane == Lane::Time)
            v = std::clamp(snapped(u * dragRange, e->modifiers()), 0.0, double(kMaxBehind));
        else
            v = std::clamp(1.0 - u, 0.0, 1.0);
        pattern.points[i].x = float(x);
        pattern.points[i].y = float(v);
        emitEdit(false);
        return;
    }
    if (dragMode == 2) {
        if (dragIndex < 0 || dragIndex + 1 >= count)
            return;
        const Point& a = pattern.points[size_t(dragIndex)];
        const Point& b = pattern.points[size_t(dragIndex) + 1];
        const double s = lane == Lane::Time ? 1.0 : -1.0;
        const double sign = b.y > a.y ? s : -s;
        // Counted from the press, not from the previous move, so clamping at one end loses no
        // travel; 80 px change the curve by 1.
        const double curve = double(dragStartCurve) + (pos.y() - dragStartY) * sign / kBendPixels;
        pattern.points[size_t(dragIndex)].curve = float(std::clamp(curve, -1.0, 1.0));
        emitEdit(false);
        return;
    }
    if (locked)
        setCursor(Qt::CrossCursor);
    else if (hitPoint(pos) >= 0 || handleNear(pos) >= 0)
        setCursor(Qt::SizeAllCursor);
    else
        setCursor(Qt::CrossCursor);
}

void EnvCanvas::mouseReleaseEvent(QMouseEvent*)
{
    if (dragMode == 0)
        return;
    dragMode = 0;
    emitEdit(true);
}

void EnvCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (locked || pattern.points.size() < 2)
        return;
    const int segment = handleNear(e->position());
    if (segment < 0)
        return;
    pattern.points[size_t(segment)].curve = 0.0f;
    // The release that follows a double click then finds no drag and sends no second commit.
    dragMode = 0;
    emitEdit(true);
}

void EnvCanvas::paintEvent(QPaintEvent*)
{
    const Look& c = look();
    QPainter p(this);
    const double w = width();
    const double h = height();
    const double W = w - 54.0;
    const double H = h - 16.0;
    const double L = span();
    const double R = range();
    const QColor laneC = laneColor(lane);

    p.setRenderHint(QPainter::Antialiasing, true);
    drawWell(p, QRectF(0.5, 0.5, w - 1.0, h - 1.0), 4);
    p.setRenderHint(QPainter::Antialiasing, false);

    if (tap && !tap->beat.empty() && W > 0.0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(c.activity, 110));
        const double perPixel = L / std::max(W, 1.0);
        for (double x = kLeft; x < kLeft + W; x += 2.0) {
            const double b = (x - kLeft) * perPixel;
            // The latest beat up to nowBeat that falls on this column. With L = 4 and nowBeat =
            // 10, column 1 shows beat 9 and column 3 shows beat 7, from the pass before. Adding L
            // before the second fmod keeps the remainder from going negative when nowBeat is less
            // than b.
            const double t0 = nowBeat - (std::fmod(std::fmod(nowBeat - b, L) + L, L));
            float in, out;
            if (!tap->peaks(t0, t0 + 2.0 * perPixel, in, out))
                continue;
            // The time lane shows what comes in, the volume lane what goes out.
            const double level = lane == Lane::Time ? in : out;
            if (level < 0.0)
                continue;
            const double hh = std::max(std::min(level, 1.0) * H * 0.45, 0.5);
            p.drawRect(QRectF(x, kTop + H / 2.0 - hh, 1.2, 2.0 * hh));
        }
    }

    const double g = snapStep > 0.0 ? snapStep : 0.25;
    const long steps = std::lround(L / g);
    for (long k = 0; k <= steps; ++k) {
        const double kg = double(k) * g;
        // Half a pixel off the whole number, a 1 px line fills one pixel column instead of
        // straddling two.
        const double x = std::round(xPx(kg)) + 0.5;
        const bool wholeBeat = std::fabs(kg - std::round(kg)) < 1e-9;
        QColor line = c.gridSub;
        if (wholeBeat)
            line = std::llround(kg) % 4 == 0 ? c.gridBar : withAlpha(c.gridBar, 180);
        p.setPen(QPen(line, 1.0));
        p.drawLine(QPointF(x, kTop), QPointF(x, kTop + H));
    }

    p.setFont(uiFont(this, 10, 400));
    const auto rowLabel = [&](double y, const QString& text) {
        p.setPen(c.textDim);
        p.drawText(QRectF(0, y - 7.0, 38, 14), Qt::AlignRight | Qt::AlignVCenter, text);
    };
    if (lane == Lane::Time) {
        for (int half = 0; half * 0.5 <= R + 1e-9; ++half) {
            const double v = half * 0.5;
            const double y = std::round(yPx(v)) + 0.5;
            p.setPen(QPen(half % 2 == 0 ? c.gridBar : c.gridSub, 1.0));
            p.drawLine(QPointF(kLeft, y), QPointF(kLeft + W, y));
            QString text = QStringLiteral("now");
            // Row 1 reads −½, row 2 reads −1 and row 3 reads −1½.
            if (half > 0) {
                text = QStringLiteral("−");
                if (half / 2 > 0)
                    text += QString::number(half / 2);
                if (half % 2 == 1)
                    text += QStringLiteral("½");
            }
            rowLabel(yPx(v), text);
        }
    } else {
        const double gains[3] = {1.0, 0.5, 0.0};
        const char* const labels[3] = {"0 dB", "−6", "−∞"};
        for (int i = 0; i < 3; ++i) {
            const double y = std::round(yPx(gains[i])) + 0.5;
            p.setPen(QPen(c.gridSub, 1.0));
            p.drawLine(QPointF(kLeft, y), QPointF(kLeft + W, y));
            rowLabel(yPx(gains[i]), QString::fromUtf8(labels[i]));
        }
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(QRectF(kLeft, kTop, W, H));
    QPen dashed(withAlpha(c.textDim, 90), 1.0, Qt::DashLine);
    p.setPen(dashed);
    if (lane == Lane::Time) {
        // Along each line the delay grows by one beat per beat, so position minus delay is
        // constant and the same moment of input would keep sounding. Starting at -R includes the
        // lines that enter from the left edge; the clip cuts off the rest.
        for (double d = -R; d < L; d += 1.0)
            p.drawLine(QPointF(xPx(d), kTop), QPointF(xPx(d + R), kTop + H));
    } else {
        for (double d = -1.0; d < L; d += 1.0)
            p.drawLine(QPointF(xPx(d), kTop + H), QPointF(xPx(d + 1.0), kTop));
    }
    p.setClipping(false);

    // At least 2, since the loop divides by n - 1.
    const int n = std::max(int(W), 2);
    QPolygonF curve;
    curve.reserve(n + 2);
    int cursor = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / double(n - 1);
        // The factor keeps the last sample just short of the pattern's end. Positions only rise
        // here, so one cursor serves the whole curve.
        const double v = evaluate(compiled, t * L * 0.999999, cursor);
        curve << QPointF(kLeft + W * t, yPx(v));
    }
    QPolygonF area = curve;
    // The fill reaches from the curve to the value 0, which is the top edge for time and the
    // bottom edge for volume.
    const double edge = lane == Lane::Time ? kTop : kTop + H;
    area << QPointF(kLeft + W, edge) << QPointF(kLeft, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(laneC, lane == Lane::Time ? 22 : 40));
    p.drawPolygon(area, Qt::OddEvenFill);
    QPen stroke(laneC, 2.0);
    stroke.setCapStyle(Qt::RoundCap);
    stroke.setJoinStyle(Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);

    if (!locked) {
        p.setPen(QPen(laneC, 1.2));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i + 1 < int(pattern.points.size()); ++i) {
            QPointF handle;
            if (handleOf(i, handle))
                p.drawEllipse(handle, 3.0, 3.0);
        }
    }

    p.setPen(QPen(laneC, 1.6));
    for (int i = 0; i < int(pattern.points.size()); ++i) {
        const Point& pt = pattern.points[size_t(i)];
        const bool dragged = dragMode == 1 && i == dragIndex;
        p.setBrush(dragged ? laneC : c.well);
        const double radius = dragged ? 4.6 : 3.6;
        p.drawEllipse(QPointF(xPx(pt.x), yPx(pt.y)), radius, radius);
    }

    // A negative playBeat draws no playhead; others are folded into the pattern's span.
    if (playBeat >= 0.0) {
        const double x = xPx(std::fmod(playBeat, L));
        p.setPen(QPen(withAlpha(c.textBright, 220), 1.2));
        p.drawLine(QPointF(x, kTop), QPointF(x, kTop + H));
        if (lane == Lane::Time) {
            p.setPen(QPen(laneC, 2.0));
            p.setBrush(c.textBright);
            // Capped at R, so a longer delay leaves the marker on the bottom edge.
            p.drawEllipse(QPointF(x, yPx(std::min(behind, R))), 4.5, 4.5);
        }
    }

    if (locked) {
        p.setFont(uiFont(this, 11, 400));
        p.setPen(c.textDim);
        p.drawText(QRectF(kLeft, 10, W - 6.0, 16), Qt::AlignRight | Qt::AlignTop, QStringLiteral("Editing locked"));
    }
}

} // namespace zdshuffle::ui
