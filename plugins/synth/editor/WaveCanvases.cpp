/*
 * Turns pointer positions into wave, harmonic and timeline values for the callbacks, and paints
 * the same data back with the matching mappings. Each widget keeps a small gesture state set on
 * press: moves and releases are ignored or reduced to nothing unless a press started the gesture.
 * The data reached through raw pointers belongs to someone else and must stay alive while a widget
 * can paint or take input. Geometry is computed from the current widget size on each call, so hit
 * tests and painting agree after a resize.
 */
#include "WaveCanvases.h"

#include "ChoiceMenu.h"
#include "SeaLook.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ysynth::seaui {

namespace {

constexpr int kCanvasInset = 16;
constexpr int kCanvasTop = 52;
constexpr int kLineInset = 34;
// Height of the line's centre above the bottom edge: the bar is painted 4 pixels high from h - 68,
// so its middle is at h - 66.
constexpr int kLineFromBottom = 66;
constexpr double kDragThreshold = 5.0;
constexpr int kThumbWidth = 118;
constexpr int kThumbGap = 64;
const QColor kCentreLine{44, 44, 44};
const QColor kTickColour{58, 58, 58};
const QColor kLineFill{37, 54, 64};
const QColor kKeyIdle{154, 154, 154};
const QColor kConnectorIdle{85, 85, 85};
const QColor kThumbOn{31, 47, 57};
const QColor kThumbOff{30, 30, 30};
const QColor kThumbTrace{138, 154, 163};

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

// ---- WaveDrawCanvas ----

WaveDrawCanvas::WaveDrawCanvas(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
}

QRectF WaveDrawCanvas::waveArea() const
{
    return QRectF(kCanvasInset, kCanvasTop, width() - 2 * kCanvasInset, height() - kCanvasTop - kCanvasInset);
}

QPointF WaveDrawCanvas::unitsAt(const QPointF& pixel) const
{
    const QRectF area = waveArea();
    const double half = area.height() / 2.0;
    const double x = (pixel.x() - area.left()) / area.width();
    // Pixel y grows downwards, so the difference is taken from the centre line up; in an area 200
    // high, 50 pixels above the centre gives 0.5.
    const double y = (area.top() + half - pixel.y()) / half;
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, -1.0, 1.0));
}

QPolygonF WaveDrawCanvas::trace(const float* samples, const QRectF& area, int columns)
{
    QPolygonF out;
    if (!samples || columns < 1)
        return out;
    const int n = wtedit::kFrameLength;
    const double centre = area.top() + area.height() / 2.0;
    const auto yOf = [&](float v) { return centre - std::clamp(double(v), -1.0, 1.0) * area.height() / 2.0; };
    out.reserve(2 * columns);
    for (int i = 0; i < columns; ++i) {
        const int s0 = i * n / columns;
        // Each column covers at least one sample, as an empty range would make minmax_element
        // return an end pointer that is then read. With 8 samples on 16 columns, column 0 would
        // otherwise span 0 to 0.
        const int s1 = std::min(std::max(s0 + 1, (i + 1) * n / columns), n);
        const auto [lo, hi] = std::minmax_element(samples + s0, samples + s1);
        const double x = area.left() + (i + 0.5) * area.width() / columns;
        // A flat column adds one point, others add their minimum and maximum.
        if (*lo == *hi) {
            // The order of the two extremes follows the column's direction: rising columns go low
            // to high, falling ones high to low, so the polyline enters and leaves near the
            // neighbouring columns.
            out << QPointF(x, yOf(*lo));
        } else if (samples[s0] <= samples[s1 - 1]) {
            out << QPointF(x, yOf(*lo)) << QPointF(x, yOf(*hi));
        } else {
            out << QPointF(x, yOf(*hi)) << QPointF(x, yOf(*lo));
        }
    }
    return out;
}

void WaveDrawCanvas::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // Without a frame no stroke begins, and since drawing stays false the move and release
    // handlers report nothing either.
    if (e->button() != Qt::LeftButton || !frame)
        return;
    drawing = true;
    const QPointF u = unitsAt(e->position());
    if (onPress)
        onPress(u.x(), u.y());
}

void WaveDrawCanvas::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    if (!drawing)
        return;
    const QPointF u = unitsAt(e->position());
    if (onDrag)
        onDrag(u.x(), u.y());
}

void WaveDrawCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || !drawing)
        return;
    // Cleared before the callback, so code run from onRelease already sees the stroke as ended;
    // the repaint then brings back the glowing line.
    drawing = false;
    if (onRelease)
        onRelease();
    update();
}

void WaveDrawCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    // QWidget's default handler would forward this to mousePressEvent and begin another stroke;
    // here the second click of a quick pair draws nothing.
    e->accept();
}

void WaveDrawCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPanel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), sea::kWell, 9, QColor());
    const QRectF area = waveArea();
    // With gridCells set, the columns match it and all lines are faint; otherwise 16 columns are
    // drawn with every fourth line strong.
    paintGridV(p, area, gridCells > 0 ? gridCells : 16, gridCells > 0 ? 0 : 4);
    const QColor minor = withAlpha(sea::kGridMinor, 0.55);
    for (int k = 1; k <= 7; ++k)
        p.fillRect(QRectF(area.left(), int(area.top() + k * area.height() / 8), area.width(), 1), minor);
    const double centre = std::floor(area.top() + area.height() / 2);
    p.fillRect(QRectF(area.left(), centre, area.width(), 1), kCentreLine);
    if (!frame)
        return;

    int columns = int(area.width());
    // At least two columns remain, so the halved count for the ghosts is never below one, which
    // trace() would answer with nothing.
    if (columns < 3)
        columns = 2;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(sea::kAccent, 0.13), 1));
    for (const float* ghost : ghosts)
        p.drawPolyline(trace(ghost, area, columns / 2));

    const QPolygonF line = trace(frame, area, columns);
    const double mid = area.top() + area.height() / 2;
    QPolygonF fill = line;
    // Closes the curve along the middle of the area, where the gradient is fully transparent, so
    // the shade grows with distance from zero on both sides.
    fill << QPointF(area.right(), mid) << QPointF(area.left(), mid);
    QLinearGradient shade(0, area.top(), 0, area.bottom());
    shade.setColorAt(0.0, withAlpha(sea::kAccent, 0.24));
    shade.setColorAt(0.5, withAlpha(sea::kAccent, 0.0));
    shade.setColorAt(1.0, withAlpha(sea::kAccent, 0.24));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawPolygon(fill);
    p.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath path;
    path.addPolygon(line);
    p.setBrush(Qt::NoBrush);
    // During a stroke one plain pen pass is drawn in place of the four passes of strokeGlowing.
    if (drawing) {
        p.setPen(QPen(sea::kAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    } else {
        strokeGlowing(p, path, sea::kAccent, 2);
    }
}

// ---- HarmonicBars ----

HarmonicBars::HarmonicBars(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
}

double HarmonicBars::pitch() const
{
    // Width of one harmonic's slot, gap included: a widget 992 wide gives (992 - 32) / 96 = 10
    // pixels.
    return (width() - 2 * kCanvasInset) / double(kHarmonics);
}

int HarmonicBars::harmonicAt(double x) const
{
    const double q = (x - kCanvasInset) / pitch();
    // Positions outside the bars go to the nearest end. With slots of 10 pixels, x = 41 gives q =
    // 2.5 and so harmonic 3.
    return q < 0 ? 1 : std::clamp(1 + int(q), 1, kHarmonics);
}

double HarmonicBars::levelAt(double y) const
{
    // Share of the bar height, with 10 pixels kept free above and below. In a widget 220 high, y =
    // 110 gives 0.5, hence -30 dB, a level of about 0.032; above the top it stays at 1.0.
    const double e = (height() - 10 - y) / (height() - 20);
    if (e <= 0.03)
        return 0.0;
    return std::pow(10.0, (std::min(e, 1.0) * 60.0 - 60.0) / 20.0);
}

void HarmonicBars::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    pressed = true;
    // onPress comes before the first onLevel, so the receiver can prepare for the gesture before a
    // level changes.
    if (onPress)
        onPress();
    hot = harmonicAt(e->position().x());
    if (onLevel)
        onLevel(hot, levelAt(e->position().y()));
}

void HarmonicBars::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    if (!pressed)
        return;
    hot = harmonicAt(e->position().x());
    if (onLevel)
        onLevel(hot, levelAt(e->position().y()));
}

void HarmonicBars::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || !pressed)
        return;
    pressed = false;
    // Bars count from 1, so 0 highlights none.
    hot = 0;
    if (onRelease)
        onRelease();
    update();
}

void HarmonicBars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPanel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), sea::kWell, 9, QColor());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const double barArea = height() - 20;
    const double bottom = height() - 10;
    const double step = pitch();
    const double barWidth = std::max(std::floor(step) - 2, 2.0);
    // levels is indexed by harmonic number, leaving entry 0 unused; a shorter vector just ends the
    // bars early.
    for (int i = 1; i <= kHarmonics && size_t(i) < levels.size(); ++i) {
        const double level = levels[size_t(i)];
        // Reverses levelAt's scale: 0.1 is -20 dB and fills 40/60, about two thirds. Tiny levels
        // skip the logarithm, which has no finite value at zero.
        const double norm = level <= 1e-6 ? 0.0 : std::clamp((20.0 * std::log10(level) + 60.0) / 60.0, 0.0, 1.0);
        const double x = std::floor((i - 1) * step + kCanvasInset) + 1;
        if (norm * barArea >= 1) {
            const QColor colour = i == hot ? sea::kInk : withAlpha(sea::kAccent, i % 2 ? 0.92 : 0.5);
            p.fillRect(QRectF(x, bottom - norm * barArea, barWidth, norm * barArea), colour);
        } else {
            // A bar less than a pixel high becomes a one-pixel mark, so silent harmonics still
            // show their place.
            p.fillRect(QRectF(x, height() - 11, barWidth, 1), kCentreLine);
        }
    }
}

// ---- KeyTimeline ----

KeyTimeline::KeyTimeline(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

int KeyTimeline::frames() const
{
    // The shared guard for the table: a missing or invalid one counts as zero frames, and the
    // handlers and painting stop on that before reading samples.
    return table && table->valid() ? table->frames : 0;
}

bool KeyTimeline::isKey(int frame) const
{
    return keys && frame >= 0 && size_t(frame) < keys->size() && (*keys)[size_t(frame)];
}

double KeyTimeline::xOf(int frame) const
{
    const int n = frames();
    // A single frame sits in the middle, which also avoids dividing by n - 1 = 0.
    if (n < 2)
        return width() / 2.0;
    return kLineInset + frame * double(width() - 2 * kLineInset) / (n - 1);
}

int KeyTimeline::frameAt(double x) const
{
    const int n = frames();
    if (n < 2)
        return 0;
    // Inverse of xOf, rounded to the nearest frame. In a widget 868 wide with 5 frames, frames lie
    // 200 pixels apart from x = 34, so x = 330 gives 1.48 and frame 1.
    const long f = std::lround((n - 1) * (x - kLineInset) / double(width() - 2 * kLineInset));
    return int(std::clamp(f, 0L, long(n - 1)));
}

double KeyTimeline::thumbLeft(int frame) const
{
    // Centres the 118-pixel card on its frame (59 is half) and keeps 8 pixels free at the sides;
    // when the widget is too narrow for both limits, the right one wins.
    return std::min(std::max(xOf(frame) - 59, 8.0), double(width() - 126));
}

bool KeyTimeline::thumbsShown() const
{
    const int n = frames();
    if (!keys || n == 0)
        return false;
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        if (!isKey(i))
            continue;
        // One pair of neighbouring keys closer than kThumbGap hides the cards of all keys; a
        // single key has no pair and keeps its card.
        if (previous >= 0 && xOf(i) - xOf(previous) < kThumbGap)
            return false;
        previous = i;
    }
    return true;
}

int KeyTimeline::keyAt(const QPointF& point) const
{
    const int n = frames();
    const bool thumbs = thumbsShown();
    const double lineY = height() - kLineFromBottom;
    for (int i = 0; i < n; ++i) {
        if (!isKey(i))
            continue;
        // The area around a diamond is larger than its drawing, 9 pixels to each side and 14 up
        // and down. When areas overlap, the lowest key index is returned.
        if (std::abs(point.x() - xOf(i)) <= 9 && std::abs(point.y() - lineY) <= 14)
            return i;
        if (thumbs && QRectF(thumbLeft(i), 12, kThumbWidth, 56).contains(point))
            return i;
    }
    return -1;
}

void KeyTimeline::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || frames() < 1)
        return;
    const int k = keyAt(e->position());
    // -1 when the press misses every key; the frame nearest the pointer is still selected, but
    // later moves drag nothing.
    dragKey = k;
    moved = false;
    pressX = e->position().x();
    if (onSelect)
        onSelect(k >= 0 ? k : frameAt(e->position().x()));
}

void KeyTimeline::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    if (!(e->buttons() & Qt::LeftButton) || dragKey < 0)
        return;
    // The threshold applies only until the first accepted move, so a slightly shaky click leaves
    // the key in place.
    if (!moved && std::abs(e->position().x() - pressX) < kDragThreshold)
        return;
    const int f = frameAt(e->position().x());
    // The callback decides whether the key may go to f. On true the drag continues from the new
    // index; on false dragKey stays, and the next movement asks again.
    if (f != dragKey && onMoveKey && onMoveKey(dragKey, f)) {
        dragKey = f;
        moved = true;
    }
}

void KeyTimeline::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    // Copied because the state is reset before onMoveDone runs; a plain click, or a drag whose
    // moves were all refused, reports nothing.
    const bool wasMoved = moved;
    dragKey = -1;
    moved = false;
    if (wasMoved && onMoveDone)
        onMoveDone();
}

void KeyTimeline::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || frames() < 1)
        return;
    const int f = frameAt(e->position().x());
    // A frame that is already a key is left alone; adding applies to frames between keys.
    if (keys && isKey(f))
        return;
    if (onAddKey)
        onAddKey(f);
}

void KeyTimeline::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    const int n = frames();
    if (n < 1)
        return;
    const int k = keyAt(e->pos());
    // Off the keys the nearest frame is meant, which can itself be a key, so the choice of action
    // rests on isKey and not on k.
    const int b = k >= 0 ? k : frameAt(e->pos().x());
    const bool removing = keys && isKey(b);
    zdpui::GuardedMenu guarded(this);
    guarded.menu().setFont(sea::font(12, QFont::Normal, 0));
    QAction* action = guarded.menu().addAction(removing ? QStringLiteral("Fill This Frame In From Its Neighbours")
                                                        : QStringLiteral("Draw This Frame Myself"));
    // The first and last frames lack a neighbour on one side to be filled in from, so the entry is
    // shown but disabled for them.
    if (removing)
        action->setEnabled(b > 0 && b < n - 1);
    // The menu's loop may outlive the page; nothing of it is touched then.
    if (!guarded.exec(e->globalPos()) || guarded.chosen() != action)
        return;
    if (removing && onRemoveKey)
        onRemoveKey(b);
    else if (!removing && onAddKey)
        onAddKey(b);
}

void KeyTimeline::drawThumb(QPainter& p, int frame, bool selected) const
{
    const double left = thumbLeft(frame);
    paintPanel(p, QRectF(left + 0.5, 12.5, 117, 55), selected ? kThumbOn : kThumbOff, 6,
               selected ? sea::kAccent : QColor());
    const float* s = table->frame(frame);
    QPolygonF line;
    line.reserve(103);
    for (int j = 0; j <= 102; ++j) {
        // Spreads 103 points over the frame; the last step, j = 102, would index one past the end
        // and is held to the final sample.
        const float v = s[std::min(j * wtedit::kFrameLength / 102, wtedit::kFrameLength - 1)];
        // The trace starts 8 pixels inside the card and swings 21 pixels around y = 40, the card's
        // middle.
        line << QPointF(left + 0.5 + 8 + j, 40 - 21 * std::clamp(double(v), -1.0, 1.0));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(selected ? QPen(sea::kAccent, 1.6) : QPen(kThumbTrace, 1));
    p.drawPolyline(line);
}

void KeyTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPanel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), sea::kWell, 9, QColor());
    const int n = frames();
    if (n < 1)
        return;
    const int w = width();
    const int h = height();
    // Picks which ticks are long and numbered: all up to 16 frames, every fourth up to 32, every
    // eighth beyond. With 40 frames these are 1, 9, 17, 25, 33 and the last one, 40.
    const int mask = n < 17 ? 0 : n < 33 ? 3 : 7;
    const double lastX = xOf(n - 1);
    p.setFont(sea::font(9, QFont::Normal, 0));
    for (int i = 0; i < n; ++i) {
        const bool major = i == n - 1 || (i & mask) == 0;
        const double x = std::floor(xOf(i));
        p.fillRect(QRectF(x, h - 54, 1, major ? 9 : 5), kTickColour);
        // Numbers within 22 pixels of the last frame's are dropped so that the two do not run
        // together.
        if (!major || (i != n - 1 && std::abs(lastX - xOf(i)) < 22))
            continue;
        p.setPen(i == current ? sea::kInk : wavedit::kQuiet);
        p.drawText(QRectF(x - 20, h - 43, 40, 14), Qt::AlignHCenter | Qt::AlignTop, QString::number(i + 1));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kLineFill);
    p.drawRoundedRect(QRectF(kLineInset, h - 68, w - 2 * kLineInset, 4), 2, 2);

    const bool thumbs = thumbsShown();
    const double lineY = h - kLineFromBottom;
    for (int i = 0; i < n; ++i) {
        if (!isKey(i))
            continue;
        const bool selected = i == current;
        if (thumbs) {
            drawThumb(p, i, selected);
            // The connector runs from the card's lower edge at 68 down to h - 72, just above the
            // line.
            p.fillRect(QRectF(std::floor(xOf(i)), 68, 1, h - 140), selected ? sea::kAccent : kConnectorIdle);
        }
        // The rotation that turns the square into a diamond must not reach the next key, so the
        // painter state is restored for each one.
        p.save();
        p.translate(xOf(i), lineY);
        p.rotate(45);
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? sea::kAccent : kKeyIdle);
        p.drawRoundedRect(QRectF(-5.5, -5.5, 11, 11), 2, 2);
        p.restore();
    }
    // A current frame that is not a key has no diamond, so a ring marks its place on the line.
    if (current >= 0 && current < n && !isKey(current)) {
        p.setBrush(sea::kWell);
        p.setPen(QPen(sea::kAccent, 1.6));
        p.drawEllipse(QPointF(xOf(current), lineY), 6, 6);
    }
    p.setFont(sea::font(11, QFont::Normal, 0));
    p.setPen(wavedit::kQuiet);
    p.drawText(QRectF(kLineInset, h - 22, w - 2 * kLineInset, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("The frames between two drawn ones are filled in for you. Double-click the line to "
                              "draw another."));
}

} // namespace ysynth::seaui
