/*
 * Turns mouse and wheel input on the painted knobs and switches into parameter values, and paints
 * those values back. A control keeps no copy of its value: it reads the editor's cache when it
 * paints or steps, and an edit that changes something comes back as a sync() on every control in
 * the editor's list. Knobs work in a normalised 0..1 travel, which norm() and setNorm() map to and
 * from the parameter's range, so RateKnob replaces the mapping and inherits the dragging and
 * painting. ModeSwitch hands its clicks to the editor's setMode, since a mode change can move a
 * second parameter too.
 */
#include "AutoPanControls.h"

#include "AutoPanEditor.h"
#include "AutoPanLook.h"
#include "AutoPanParams.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zdap {

namespace {

// Null for an id outside the table. Callers test for it and fall back to a neutral result instead
// of indexing past the end.
const ondrel::zdp::ZdpParamInfo* rowOf(uint32_t id)
{
    return id < uint32_t(kParamCount) ? &paramTable()[id] : nullptr;
}

// ln(60 / 0.01f): the rate knob's travel in natural-log units.
constexpr double kRateLogSpan = 8.699514770561935;
// 60 / double(0.01f), slightly above 6000 because 0.01f lies just under 0.01. Its logarithm is
// kRateLogSpan, so the two constants have to change together or norm() and setNorm() stop being
// inverses.
constexpr double kRateRatio = 6000.0001341104535;

QString unitText(const ondrel::zdp::ZdpParamInfo& row)
{
    // The length is bounded by the array, so a unit that fills it without a terminating zero is
    // still read within bounds.
    const QString unit = QString::fromLatin1(row.unit, int(strnlen(row.unit, sizeof row.unit)));
    return unit == QLatin1String("deg") ? QString(QChar(0x00B0)) : unit;
}

} // namespace

// ---- ApCtl

ApCtl::ApCtl(AutoPanEditor* editor, uint32_t id) : QWidget(editor), editor_(editor)
{
    bind(id);
}

void ApCtl::sync()
{
    update();
}

void ApCtl::bind(uint32_t id)
{
    id_ = id;
    setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    if (const auto* row = rowOf(id))
        setProperty("zdpParamName", QString::fromLatin1(row->name, int(strnlen(row->name, sizeof row->name))));
}

void ApCtl::commit(float v)
{
    float cached = 0.0f;
    if (const auto* row = rowOf(id_)) {
        // NaN stays NaN through the comparisons below, and differs.
        v = v < row->minValue ? row->minValue : (v > row->maxValue ? row->maxValue : v);
        cached = editor_->value(id_);
    }
    // After the clamp, a drag held beyond the end of the range gives the end value again, equals
    // the cache and pushes nothing.
    if (!(v == cached))
        editor_->pushParam(id_, v);
}

// ---- Knob

Knob::Knob(AutoPanEditor* editor, uint32_t id, const QString& caption, int radius, QPoint centre)
    : ApCtl(editor, id), caption_(caption), radius_(radius), dial_(radius + 16, radius + 46)
{
    // Down to the caption's box (20 px from a + 18 below the centre) and no
    // further, so the Depth knob stops short of the Phase knob's tag.
    setGeometry(centre.x() - radius - 16, centre.y() - radius - 46, 2 * radius + 32, 2 * radius + 84);
    setCursor(Qt::SizeVerCursor);
}

// Not clamped here; paintEvent clamps before it places the dots and the pointer.
float Knob::norm() const
{
    const auto* row = rowOf(id_);
    if (!row)
        return 0.0f;
    return (editor_->value(id_) - row->minValue) / (row->maxValue - row->minValue);
}

void Knob::setNorm(float n)
{
    if (const auto* row = rowOf(id_))
        commit(row->minValue + (row->maxValue - row->minValue) * std::clamp(n, 0.0f, 1.0f));
}

QString Knob::text() const
{
    const auto* row = rowOf(id_);
    if (!row)
        return QStringLiteral("0");
    return QString::number(std::lround(editor_->value(id_))) + unitText(*row);
}

void Knob::resetToDefault()
{
    if (const auto* row = rowOf(id_))
        commit(row->defaultValue);
}

void Knob::stepBy(double steps)
{
    // One wheel notch is a fiftieth of the travel.
    setNorm(float(norm() + 0.02 * steps));
}

void Knob::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The drag is measured from this point and this value until release.
    pressY_ = event->globalPosition().y();
    pressNorm_ = norm();
    dragging_ = true;
    update();
}

void Knob::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const double perPixel = (event->modifiers() & Qt::ShiftModifier) ? 1.0 / 900.0 : 0.005;
    // Works from the total travel since the press, not from the last move. A stepped parameter
    // needs this: one Division step is 1/21 of the range, about 9.5 px, so single-pixel increments
    // would be rounded back to the current step each time and never add up.
    setNorm(float(pressNorm_ + (pressY_ - event->globalPosition().y()) * perPixel));
}

void Knob::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    update();
}

// QWidget's own handler would pass this on to mousePressEvent. Not doing so leaves dragging_
// false, so moving the mouse before the second release cannot pull the value off its default.
void Knob::mouseDoubleClickEvent(QMouseEvent*)
{
    resetToDefault();
}

void Knob::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units per notch; a finer wheel sends parts of it, for example 30 for a
    // quarter step.
    stepBy(event->angleDelta().y() / 120.0);
    event->accept();
}

void Knob::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void Knob::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

void Knob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(dial_);
    const double a = radius_;
    const float n = std::clamp(norm(), 0.0f, 1.0f);
    constexpr double kDeg = std::numbers::pi / 180.0;

    p.setPen(Qt::NoPen);
    for (int i = 0; i <= 20; ++i) {
        // Angles run clockwise from straight up, -135 to +135 degrees, so the dots are 13.5
        // degrees apart. Widget y grows downwards, hence sine for x and minus cosine for y.
        const double theta = (i / 20.0 * 270.0 - 135.0) * kDeg;
        const QPointF dot(c.x() + (a + 11) * std::sin(theta), c.y() - (a + 11) * std::cos(theta));
        // The small tolerance keeps the dot at the value itself lit when rounding puts n a hair
        // below it. At n = 0.5 dots 0 to 10 are lit; at 0 the first one still is.
        p.setBrush(i / 20.0f <= n + 1e-6f ? kAccent : QColor(0x3A, 0x3A, 0x40));
        p.drawEllipse(dot, 2.0, 2.0);
    }

    const QPointF shadowCentre(c.x(), c.y() + 3);
    QRadialGradient shadow(shadowCentre, a + 6);
    shadow.setColorAt(0.75, QColor(0, 0, 0, 110));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(shadowCentre, a + 6, a + 6);

    QLinearGradient body(c.x(), c.y() - a, c.x(), c.y() + a);
    body.setColorAt(0.0, QColor(0x55, 0x58, 0x5F));
    body.setColorAt(1.0, QColor(0x26, 0x28, 0x2D));
    p.setPen(QPen(QColor(0x11, 0x12, 0x14), 1.0));
    p.setBrush(body);
    p.drawEllipse(c, a, a);

    // Dragging counts as well as hovering, so the value tag stays up for the whole drag.
    const bool lit = hover_ || dragging_;
    QRadialGradient cap(QPointF(c.x() - 0.2 * a, c.y() - 0.4 * a), 1.6 * a);
    cap.setColorAt(0.0, lit ? QColor(0x55, 0x58, 0x60) : QColor(0x4B, 0x4E, 0x55));
    cap.setColorAt(1.0, QColor(0x20, 0x22, 0x26));
    p.setPen(Qt::NoPen);
    p.setBrush(cap);
    p.drawEllipse(c, 0.82 * a, 0.82 * a);

    // Same angle scale as the dots: n = 0.75 points 67.5 degrees right of vertical.
    const double angle = (n * 270.0 - 135.0) * kDeg;
    const QPointF dir(std::sin(angle), -std::cos(angle));
    p.setPen(QPen(QColor(0xEE, 0xF0, 0xF3), a > 30 ? 3.0 : 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + dir * (0.35 * a), c + dir * (0.76 * a));

    p.setPen(kLabel);
    p.setFont(uiFont(this, 13));
    p.drawText(QRectF(0, c.y() + a + 18, width(), 20), Qt::AlignHCenter | Qt::AlignTop, caption_);

    // The 46 px the widget keeps above the dial make room for this: the tag's box ends at y = 24
    // and the dots begin at 33, whatever the radius.
    if (lit)
        drawTag(p, this, QRectF(width() / 2.0 - 36, 2, 72, 22), text());
}

// ---- RateKnob

RateKnob::RateKnob(AutoPanEditor* editor, QPoint centre) : Knob(editor, kDivision, QStringLiteral("Rate"), 46, centre)
{
    // The base is given kDivision only as a start. wantedId() reads the editor's cache, which
    // therefore has to be filled before this knob is built.
    bind(wantedId());
    update();
}

uint32_t RateKnob::wantedId() const
{
    return editor_->value(kFollowTempo) > 0.5f ? kDivision : kRate;
}

void RateKnob::sync()
{
    // One widget serves two parameters, so a change of kFollowTempo has to rebind it before the
    // repaint; norm(), setNorm() and the automation properties all go by the bound id.
    if (wantedId() != id_)
        bind(wantedId());
    update();
}

float RateKnob::norm() const
{
    if (id_ == kDivision)
        return editor_->value(kDivision) / 21.0f;
    // Equal travel means equal ratios: 1 Hz is ln(100) / 8.6995, about 0.53 of the way round.
    return float(std::log(double(editor_->value(kRate)) / double(0.01f)) / kRateLogSpan);
}

void RateKnob::setNorm(float n)
{
    // Halfway gives 0.01 x sqrt(6000), about 0.77 Hz, or for Division 10.5, which rounds to entry
    // 11.
    n = std::clamp(n, 0.0f, 1.0f);
    if (id_ == kDivision)
        commit(float(std::round(21.0 * n)));
    else
        commit(float(double(0.01f) * std::pow(kRateRatio, double(n))));
}

QString RateKnob::text() const
{
    if (editor_->value(kFollowTempo) > 0.5f)
        return QString::fromLatin1(divisionAt(editor_->value(kDivision)).label);
    const float hz = editor_->value(kRate);
    return zdpui::fixedText(double(hz), hz < 10.0f ? 2 : 1) + QStringLiteral(" Hz");
}

void RateKnob::stepBy(double steps)
{
    // Only the direction counts here, so one call moves one entry, and commit stops it at either
    // end. In Hz a step is 0.01 of the travel, which multiplies the rate by about 1.09.
    if (id_ == kDivision)
        commit(editor_->value(kDivision) + (steps > 0 ? 1.0f : -1.0f));
    else
        setNorm(float(norm() + 0.01 * steps));
}

// ---- TwoWay

TwoWay::TwoWay(AutoPanEditor* editor, uint32_t id, const QString& left, const QString& right, QRect geometry,
               double fontPx, bool leftIsOne)
    : ApCtl(editor, id), left_(left), right_(right), fontPx_(fontPx), leftIsOne_(leftIsOne)
{
    setGeometry(geometry);
    setCursor(Qt::PointingHandCursor);
}

// The hook a click goes through, so that a subclass can do more than store the value.
void TwoWay::apply(float v)
{
    commit(v);
}

bool TwoWay::leftSelected() const
{
    // An id outside the table counts as off.
    const bool on = id_ < uint32_t(kParamCount) && editor_->value(id_) > 0.5f;
    return on == leftIsOne_;
}

void TwoWay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool rightHalf = event->position().x() >= width() / 2.0;
    // The value the clicked half stands for. With leftIsOne_ false the right half is 1; with it
    // true the left half is.
    const float b = (rightHalf != leftIsOne_) ? 1.0f : 0.0f;
    const float cached = id_ < uint32_t(kParamCount) ? editor_->value(id_) : 0.0f;
    // Clicking the half that is already selected asks for the other value, which is why any left
    // click flips the switch.
    apply(cached == b ? 1.0f - b : b);
}

void TwoWay::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void TwoWay::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

void TwoWay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r(0.5, 0.5, width() - 1, height() - 1);
    const double h = height() - 1;
    const double half = (width() - 1) / 2.0;

    p.setPen(QPen(QColor(0x0A, 0x0A, 0x0C), 1.0));
    p.setBrush(QColor(0x14, 0x15, 0x18));
    p.drawRoundedRect(r, h / 2, h / 2);

    const bool left = leftSelected();
    // The thumb is half - 2 wide, so it keeps 2.5 px to the widget's edge on whichever side it
    // sits.
    const double x = left ? 2.0 : half;
    p.setPen(QPen(QColor(0x4B, 0x4E, 0x55), 1.0));
    p.setBrush(hover_ ? QColor(0x44, 0x46, 0x4D) : QColor(0x3A, 0x3C, 0x42));
    p.drawRoundedRect(QRectF(x + 0.5, 2.5, half - 2, h - 4), (h - 4) / 2, (h - 4) / 2);

    p.setFont(uiFont(this, fontPx_));
    const QColor on(0xEC, 0xEE, 0xF2);
    p.setPen(left ? on : kDim);
    p.drawText(QRectF(0.5, 0.5, half, h), Qt::AlignCenter, left_);
    p.setPen(left ? kDim : on);
    p.drawText(QRectF(0.5 + half, 0.5, half, h), Qt::AlignCenter, right_);
}

// ---- ModeSwitch

ModeSwitch::ModeSwitch(AutoPanEditor* editor)
    : TwoWay(editor, kMode, QStringLiteral("Pan"), QStringLiteral("Tremolo"), kModeRect, 12.5, false)
{
}

void ModeSwitch::apply(float v)
{
    editor_->setMode(int(v));
}

} // namespace zdap
