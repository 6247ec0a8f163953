/*
 * Maps a parameter's value to a place on a dial or in a short list and back, and paints the
 * result. In Knob each gesture becomes a candidate value for commit(), the one place that clamps,
 * stores and reports an edit; positionOf() and valueAt() convert between value and scale position.
 * Choice works on option indexes and reports the index as the value. Both store the new value
 * before calling onChange, so a callback that reads the control finds it there.
 */
#include "Qm1Controls.h"

#include "Qm1Room.h"
#include "Qm1Tables.h"
#include "ValueFormat.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <numbers>

namespace qm1::room {

namespace {

constexpr double kDragPixels = 220.0;
constexpr double kFineDragPixels = 900.0;

QFont controlFont(const QWidget* w, int pixels, int weight)
{
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The length is bounded by the field, in case a name fills it without a closing zero. The id
// doubles as the index into paramTable and is not checked.
QString tableName(uint32_t id)
{
    const char* name = paramTable[id].name;
    return QString::fromUtf8(name, qsizetype(strnlen(name, sizeof paramTable[id].name)));
}

int roundedHalfAway(double v)
{
    return int(std::lround(v));
}

QString percent(double v)
{
    return QStringLiteral("%1%").arg(roundedHalfAway(v * 100.0));
}

} // namespace

// Starts at the default without reporting it. Of the flags derived here, stepped rounds drags to
// whole numbers, logScale picks the conversion between value and position, and centreMark enlarges
// the middle dot.
Knob::Knob(const ondrel::zdp::ZdpParamInfo& row, const QString& caption, bool isLarge, QWidget* parent)
    : QWidget(parent), info(row), label(caption), large(isLarge)
{
    value = info.defaultValue;
    setProperty("zdpParamId", QVariant::fromValue(uint(info.id)));
    setProperty("zdpParamName", QString::fromUtf8(info.name, qsizetype(strnlen(info.name, sizeof info.name))));
    setMouseTracking(true);
    setCursor(Qt::SizeVerCursor);
    setFixedSize(76, 98);
    stepped = (info.flags & ondrel::zdp::kParamStepped) != 0;
    logScale = info.id == kChorusRate || info.id == kTremRate || info.id == kTime;
    centreMark = info.id == kTone || info.id == kDynamics || info.id == kEgDepth;
}

// The logarithmic form gives equal ratios equal travel: on a range of 0.1 to 10, the value 1 sits
// at 0.5. It needs a minimum above zero, so other ranges use the linear form. An empty range
// returns 0 before it could become a zero divisor.
double Knob::positionOf(float v) const
{
    const double lo = info.minValue, hi = info.maxValue;
    if (!(lo < hi))
        return 0.0;
    if (logScale && lo > 0.0)
        return std::log(std::max(double(v), lo) / lo) / std::log(hi / lo);
    return std::clamp((double(v) - lo) / (hi - lo), 0.0, 1.0);
}

// The inverse of positionOf(), with the same test for the logarithmic form; if the two differed, a
// drag would jump at its first move. Position 0.5 on 0.1 to 10 gives 0.1 times the square root of
// 100, which is 1.
float Knob::valueAt(double p) const
{
    const double lo = info.minValue, hi = info.maxValue;
    if (logScale && lo > 0.0)
        return float(lo * std::pow(hi / lo, p));
    return float(lo + (hi - lo) * p);
}

void Knob::commit(float candidate)
{
    const float c = std::clamp(candidate, info.minValue, info.maxValue);
    // An unchanged value ends here, so a drag pushed past the end of the scale does not keep
    // reporting the limit.
    if (c == value && !std::isnan(value))
        return;
    value = c;
    update();
    if (onChange)
        onChange(info.id, value);
}

QString Knob::valueText() const
{
    const double v = value;
    switch (info.id) {
    case kChorusRate:
    case kTremRate:
        return QStringLiteral("%1 Hz").arg(v, 0, 'f', v < 1.0 ? 2 : 1);
    case kTone:
        // Anything smaller would round to 0%, so it gets a word of its own.
        if (std::fabs(v) < 0.005)
            return QStringLiteral("Flat");
        return (v < 0 ? QStringLiteral("Dark ") : QStringLiteral("Bright ")) + percent(std::fabs(v));
    case kDynamics: {
        // Half is neutral, and the distance from it is doubled so that 0 and 1 both read 100%:
        // 0.75 gives "Harder 50%".
        const double d = v - 0.5;
        if (std::fabs(d) < 0.005)
            return QStringLiteral("As played");
        return (d < 0 ? QStringLiteral("Softer ") : QStringLiteral("Harder ")) + percent(std::fabs(d) * 2.0);
    }
    case kOutput:
        return zdpui::fixedText(v, 1) + QStringLiteral(" dB");
    case kPolyphony:
        return QStringLiteral("%1 voices").arg(roundedHalfAway(v));
    case kCutoff:
        return v >= 0.995 ? QStringLiteral("Open") : percent(v);
    case kEgDepth:
        if (std::fabs(v) < 0.005)
            return QStringLiteral("Off");
        return (v < 0 ? QStringLiteral("Closes ") : QStringLiteral("Opens ")) + percent(std::fabs(v));
    case kTime:
        return QStringLiteral("%1 ms").arg(roundedHalfAway(v));
    default:
        return percent(v);
    }
}

void Knob::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A reset returns before dragging is set, so moving on with the button down leaves the default
    // alone.
    if (event->modifiers() & Qt::ControlModifier) {
        commit(info.defaultValue);
        return;
    }
    dragging = true;
    dragStartY = event->position().y();
    dragStartNorm = positionOf(value);
    update();
}

void Knob::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const double d = (event->modifiers() & Qt::ShiftModifier) ? kFineDragPixels : kDragPixels;
    // Worked out from where the press began, not from the last move, so rounding a stepped value
    // does not swallow slow movement. Dragging up 110 pixels adds 110 / 220 = 0.5 of the scale, or
    // about 0.12 with Shift.
    const double p = std::clamp(dragStartNorm + (dragStartY - event->position().y()) / d, 0.0, 1.0);
    float candidate = valueAt(p);
    if (stepped)
        candidate = std::round(candidate);
    commit(candidate);
}

void Knob::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    update();
}

void Knob::mouseDoubleClickEvent(QMouseEvent*)
{
    commit(info.defaultValue);
}

void Knob::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const double n = event->angleDelta().y() / 120.0;
    float candidate = value;
    if (stepped) {
        // Ranges of up to 31 move by 1 per wheel event, wider ones by a 31st of the range. The
        // sign of the delta counts, not its size.
        const float s = std::max(1.0f, (info.maxValue - info.minValue) / 31.0f);
        if (n > 0)
            candidate = value + s;
        else if (n < 0)
            candidate = value - s;
    } else {
        // A purely horizontal scroll moves nothing (the round trip through
        // the scale would nudge the value).
        if (n == 0.0)
            return;
        const double step = (event->modifiers() & Qt::ShiftModifier) ? 0.005 : 0.025;
        candidate = valueAt(std::clamp(positionOf(value) + n * step, 0.0, 1.0));
    }
    commit(candidate);
}

void Knob::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void Knob::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

// Renders the parts that do not depend on the value and keeps them in body, so a repaint during a
// drag does not build the gradients again. The width in device pixels is the cache key: it changes
// with the radius and with the screen's scale. A radius of 23 gives a side of 2 * 23 + 8 = 54, or
// 108 pixels at a ratio of 2.
void Knob::ensureBody(double r)
{
    const double dpr = devicePixelRatioF();
    const double s = 2.0 * r + 8.0;
    const int px = int(std::ceil(s * dpr));
    if (!body.isNull() && body.width() == px)
        return;
    QPixmap pm(px, px);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c(s / 2.0, s / 2.0);
    QRadialGradient shadow(c + QPointF(0, 2), r + 3.5);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 150));
    shadow.setColorAt(0.72, QColor(0, 0, 0, 150));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(0, 2), r + 3.5, r + 3.5);
    QLinearGradient skirt(0, c.y() - r, 0, c.y() + r);
    skirt.setColorAt(0.0, QColor(0x3a, 0x36, 0x32));
    skirt.setColorAt(0.5, QColor(0x1c, 0x1a, 0x18));
    skirt.setColorAt(1.0, QColor(0x0e, 0x0d, 0x0c));
    p.setBrush(skirt);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(255, 255, 255, 16), 0.8, Qt::SolidLine, Qt::SquareCap));
    for (int k = 0; k < 60; ++k) {
        const double a = k * 6.0 * std::numbers::pi / 180.0;
        const QPointF u(std::cos(a), -std::sin(a));
        p.drawLine(c + u * (r - 3.2), c + u * (r - 0.6));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 200), 1.0, Qt::SolidLine, Qt::SquareCap));
    p.drawEllipse(c, r - 0.5, r - 0.5);
    const double top = 0.7 * r;
    // The first and last stops share a colour, which hides the seam where the sweep closes.
    QConicalGradient brushed(c, 90.0);
    const QColor light(0xd6, 0xd1, 0xc8), mid(0x9c, 0x97, 0x8f), dark(0x6d, 0x69, 0x63);
    const QColor stops[] = {light, mid, dark, mid, light, mid, dark, mid, light};
    const double at[] = {0.0, 0.13, 0.25, 0.38, 0.5, 0.63, 0.75, 0.88, 1.0};
    for (int k = 0; k < 9; ++k)
        brushed.setColorAt(at[k], stops[k]);
    p.setPen(Qt::NoPen);
    p.setBrush(brushed);
    p.drawEllipse(c, top, top);
    QRadialGradient sheen(c - QPointF(0, 0.45 * top), 1.25 * top);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 40));
    sheen.setColorAt(0.6, QColor(255, 255, 255, 0));
    sheen.setColorAt(1.0, QColor(0, 0, 0, 70));
    p.setBrush(sheen);
    p.drawEllipse(c, top, top);
    QLinearGradient edge(0, c.y() - top, 0, c.y() + top);
    edge.setColorAt(0.0, QColor(255, 255, 255, 120));
    edge.setColorAt(0.5, QColor(255, 255, 255, 0));
    edge.setColorAt(1.0, QColor(0, 0, 0, 120));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), 1.0, Qt::SolidLine, Qt::SquareCap));
    p.drawEllipse(c, top - 0.5, top - 0.5);
    body = pm;
}

void Knob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = large ? 23.0 : 19.0;
    const QPointF c(width() / 2.0, 30.0);
    p.setPen(Qt::NoPen);
    for (int k = 0; k <= 10; ++k) {
        // The dots run from 225 degrees down to -45 in steps of 27, a tenth of the pointer's 270
        // degree sweep, so dot k marks position k / 10 and dot 5 is straight up. The sine is
        // negated because y grows downwards.
        const double a = (225.0 - 27.0 * k) * std::numbers::pi / 180.0;
        const QPointF at = c + QPointF(std::cos(a), -std::sin(a)) * (r + 5.5);
        const bool big = k == 0 || k == 10 || (k == 5 && centreMark);
        const double d = big ? 2.6 : 1.8;
        p.setBrush(big ? QColor(0x8a, 0x83, 0x79) : QColor(0x5a, 0x55, 0x4e));
        p.drawEllipse(at, d / 2.0, d / 2.0);
    }
    ensureBody(r);
    const QSizeF size = QSizeF(body.size()) / body.devicePixelRatio();
    p.drawPixmap(QPointF(c.x() - size.width() / 2.0, c.y() - size.height() / 2.0), body);
    const double a = (225.0 - 270.0 * positionOf(value)) * std::numbers::pi / 180.0;
    const QPointF u(std::cos(a), -std::sin(a));
    const double len = 0.7 * r;
    const QPointF inner = c + u * (0.18 * len), outer = c + u * (0.92 * len);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(inner + QPointF(0, 0.8), outer + QPointF(0, 0.8));
    p.setPen(QPen(QColor(0x1b, 0x19, 0x17), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(inner, outer);
    p.setPen(QPen(QColor(0xe6, 0xe0, 0xd6), 1.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(c + u * (r - 4.5), c + u * (r - 0.8));
    p.setFont(controlFont(this, 12, 400));
    p.setPen(kInkSoft);
    p.drawText(QRect(0, 60, width(), 16), Qt::AlignCenter, label);
    if (hovered || dragging) {
        p.setFont(controlFont(this, 11, 400));
        p.setPen(kAccent);
        p.drawText(QRect(0, 77, width(), 15), Qt::AlignCenter, valueText());
    }
}

Choice::Choice(uint32_t id, const QString& caption, const QList<QString>& names, QWidget* parent)
    : QWidget(parent), paramId(id), label(caption), options(names)
{
    setProperty("zdpParamId", QVariant::fromValue(uint(paramId)));
    setProperty("zdpParamName", tableName(paramId));
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(84, 98);
}

// Options are 18 pixels tall and centred on y = 30, level with a knob's centre: three start at 30
// - 27 = 3 and end at 57, just above the caption at 60, and a fourth would run into it.
// paintEvent() repeats this layout and has to change with it.
int Choice::optionAt(int y) const
{
    const int n = int(options.size());
    const int top = 30 - 9 * n;
    // Tested first because integer division cuts towards zero: 5 pixels above the list would give
    // -5 / 18 = 0, the first option.
    if (y < top)
        return -1;
    const int i = (y - top) / 18;
    return i < n ? i : -1;
}

void Choice::mousePressEvent(QMouseEvent* event)
{
    const int i = optionAt(qRound(event->position().y()));
    if (i < 0 || i == selected)
        return;
    selected = i;
    update();
    if (onChange)
        onChange(paramId, float(i));
}

void Choice::mouseMoveEvent(QMouseEvent* event)
{
    const int i = optionAt(qRound(event->position().y()));
    if (i != hover) {
        hover = i;
        update();
    }
}

void Choice::leaveEvent(QEvent*)
{
    hover = -1;
    update();
}

void Choice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int n = int(options.size());
    const int top = 30 - 9 * n;
    for (int i = 0; i < n; ++i) {
        const int y = top + 18 * i;
        p.setFont(controlFont(this, 12, i == selected ? 600 : 400));
        p.setPen(i == selected ? kInk : (i == hover ? kInkSoft : kMuted));
        p.drawText(QRect(22, y, width() - 22, 18), Qt::AlignLeft | Qt::AlignVCenter, options[i]);
        if (i == selected)
            p.fillRect(QRect(8, y + 8, 9, 2), kAccent);
    }
    p.setFont(controlFont(this, 12, 400));
    p.setPen(kInkSoft);
    p.drawText(QRect(0, 60, width(), 16), Qt::AlignCenter, label);
}

} // namespace qm1::room
