/*
 * Paints the amp editor's knobs, sliders and cabinet box and turns mouse and wheel input into
 * parameter changes. In knobs and sliders, user input ends in send, which clamps, stores, repaints
 * and reports to AmpControlHost, while showValue takes values from outside and reports nothing, so
 * the two directions cannot echo each other. They also share the host's single hot id, and a
 * control clears it only while it is still the owner. The cabinet box holds just a text and a
 * missing flag and passes clicks and wheel steps to the host.
 */
#include "AmpWidgets.h"

#include "AmpLook.h"
#include "KnobScale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdga {

namespace {

// Relies on row i holding id i, so the id must be a valid ParamId.
const ondrel::zdp::ZdpParamInfo& rowOf(uint32_t id)
{
    return paramTable()[id];
}

// Attaches the id and name as dynamic properties, which other code can read from a plain QWidget
// without knowing the control's class.
void tag(QWidget* w, uint32_t id, const char* name)
{
    w->setProperty("zdpParamId", QVariant::fromValue(uint(id)));
    w->setProperty("zdpParamName", QString::fromLatin1(name));
}

} // namespace

// ---- knob

AmpKnob::AmpKnob(const KnobPlace& place, AmpControlHost& host, QWidget* parent)
    : QWidget(parent), place_(place), host_(host), value_(rowOf(place.id).defaultValue)
{
    // The square leaves 3 pixels around the cap: a radius of 20.4 rounds up to 21 and gives a
    // widget 48 pixels wide.
    const int r = int(std::ceil(place.capRadius));
    setGeometry(int(std::lround(place.centreX)) - (r + 3), int(std::lround(place.centreY)) - (r + 3), 2 * r + 6,
                2 * r + 6);
    setCursor(Qt::SizeVerCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    tag(this, place.id, rowOf(place.id).name);
}

// The result is false both for an unchanged value and for one refused during a drag.
bool AmpKnob::showValue(float v)
{
    // A value the user is dragging stays theirs.
    if (v == value_ || dragging_)
        return false;
    value_ = v;
    update();
    return true;
}

void AmpKnob::send(float v)
{
    const auto& row = rowOf(place_.id);
    v = std::clamp(v, row.minValue, row.maxValue);
    // Compared after clamping, so dragging on past the end of the range sends no further reports.
    if (v == value_)
        return;
    value_ = v;
    update();
    host_.controlChanged(place_.id, v);
}

void AmpKnob::paintEvent(QPaintEvent*)
{
    const auto& row = rowOf(place_.id);
    double degrees;
    if (place_.id == kAmp) {
        // The three voicings 0, 1 and 2 point to -50, 0 and 50 degrees.
        degrees = 50.0 * std::clamp(double(std::lround(value_)), 0.0, 2.0) - 50.0;
    } else {
        const double t = std::clamp((value_ - row.minValue) / (row.maxValue - row.minValue), 0.0f, 1.0f);
        // The range sweeps from -135 to 135 degrees with the middle pointing up: a Gain of 7.5
        // gives t = 0.75 and 67.5 degrees.
        degrees = 270.0 * t - 135.0;
    }
    const double a = degrees * std::numbers::pi / 180.0;
    const double r = place_.pointerRadius;
    // The centre in the widget's own coordinates.
    const double cx = place_.centreX - x(), cy = place_.centreY - y();
    // Zero degrees is straight up and angles grow clockwise; the cosine is subtracted because y
    // grows downwards in Qt.
    const QPointF from(cx + 0.16 * r * std::sin(a), cy - 0.16 * r * std::cos(a));
    const QPointF to(cx + 0.93 * r * std::sin(a), cy - 0.93 * r * std::cos(a));
    const double w = std::max(2.0, 0.13 * r);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(18, 18, 18, 215), w, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    p.drawLine(from, to);
    // A narrower light line over the wide dark one leaves a dark edge on both sides of the
    // pointer.
    p.setPen(QPen(look::kPointer, 0.52 * w, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    p.drawLine(from + QPointF(0.15, 0.25), to + QPointF(0.15, 0.25));
}

void AmpKnob::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        send(rowOf(place_.id).defaultValue);
        return;
    }
    // The start value and position are kept and each move is computed from them, so rounding does
    // not add up over a drag.
    dragging_ = true;
    dragStartValue_ = value_;
    dragStartY_ = e->globalPosition().y();
    host_.setHot(int(place_.id));
}

void AmpKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    const auto& row = rowOf(place_.id);
    const double up = dragStartY_ - e->globalPosition().y();
    float v;
    if (place_.id == kAmp) {
        // One voicing per 28 pixels, rounded from the total distance, so a slow drag still gets
        // there: starting at 1, moving up 14 pixels already gives 2.
        v = float(std::lround(dragStartValue_ + up / 28.0));
    } else {
        // The full range takes 190 pixels, or 900 with Shift for fine work. Moving up 19 pixels
        // adds 1 to Gain.
        const double span = e->modifiers() & Qt::ShiftModifier ? 900.0 : 190.0;
        v = float(dragStartValue_ + up * (row.maxValue - row.minValue) / span);
    }
    send(v);
}

void AmpKnob::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    // leaveEvent keeps the control hot during a drag, so a release outside the widget has to clear
    // it here.
    if (!rect().contains(e->position().toPoint()) && host_.hotId() == int(place_.id))
        host_.setHot(-1);
}

void AmpKnob::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt delivers the second press of a double click as this event, so it resets the value without
    // starting another drag.
    send(rowOf(place_.id).defaultValue);
}

void AmpKnob::wheelEvent(QWheelEvent* e)
{
    const auto& row = rowOf(place_.id);
    const double notches = e->angleDelta().y() / 120.0;
    // A wheel notch is 120 units and moves a fiftieth of the range, 0.2 for Gain, while the
    // voicing moves by a whole step.
    const double step = place_.id == kAmp ? 1.0 : (row.maxValue - row.minValue) / 50.0;
    send(float(value_ + notches * step));
    e->accept();
}

void AmpKnob::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    host_.setHot(int(place_.id));
}

void AmpKnob::leaveEvent(QEvent*)
{
    hovered_ = false;
    // A drag can leave the widget, and the value tag should stay up until the button is released.
    if (!dragging_ && host_.hotId() == int(place_.id))
        host_.setHot(-1);
}

// ---- slider

BarSlider::BarSlider(uint32_t id, AmpControlHost& host, QWidget* parent)
    : QWidget(parent), id_(id), host_(host), value_(rowOf(id).defaultValue)
{
    setCursor(Qt::PointingHandCursor);
    tag(this, id, rowOf(id).name);
}

bool BarSlider::showValue(float v)
{
    // A value the user is dragging stays theirs.
    if (v == value_ || dragging_)
        return false;
    value_ = v;
    update();
    return true;
}

bool BarSlider::showEnabled(bool on)
{
    if (on == enabled_)
        return false;
    enabled_ = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A disabled slider must not keep its value tag showing, even with the pointer still over it.
    if (!on && host_.hotId() == int(id_))
        host_.setHot(-1);
    update();
    return true;
}

void BarSlider::send(float v)
{
    const auto& row = rowOf(id_);
    v = std::clamp(v, row.minValue, row.maxValue);
    if (v == value_)
        return;
    value_ = v;
    update();
    host_.controlChanged(id_, v);
}

void BarSlider::setFromX(double px)
{
    const auto& row = rowOf(id_);
    // The 8 pixel margins match the track drawn in paintEvent. In a slider 116 pixels wide, x = 58
    // gives (58 - 8) / 100 = 0.5.
    const double t = std::clamp((px - 8.0) / (width() - 16.0), 0.0, 1.0);
    send(float(row.minValue + (row.maxValue - row.minValue) * t));
}

void BarSlider::paintEvent(QPaintEvent*)
{
    const auto& row = rowOf(id_);
    const double w = width(), h = height();
    const double trackW = w - 16.0, mid = h / 2.0;
    const double t = std::clamp((value_ - row.minValue) / (row.maxValue - row.minValue), 0.0f, 1.0f);
    // Output runs from -24 to 24, so its bar fills from the centre, where 0 dB lies; other sliders
    // fill from the left.
    const double origin = id_ == kOutput ? 0.5 : 0.0;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(enabled_ ? 1.0 : 0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 52, 56));
    p.drawRoundedRect(QRectF(8.0, mid - 1.5, trackW, 3.0), 1.5, 1.5);
    // Ordering the two ends keeps the width positive on either side of the origin: Output at -12
    // has t = 0.25 and fills from a quarter to the half.
    const double a = 8.0 + trackW * std::min(origin, t), b = 8.0 + trackW * std::max(origin, t);
    p.setBrush(QColor(185, 181, 171));
    p.drawRect(QRectF(a, mid - 1.5, b - a, 3.0));
    const double x = 8.0 + trackW * t;
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(QPointF(x, mid + 1.0), 6.5, 6.5);
    p.setBrush(hovered_ || dragging_ ? QColor(242, 240, 234) : QColor(212, 209, 200));
    p.drawEllipse(QPointF(x, mid), 6.0, 6.0);
}

void BarSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !enabled_) {
        // A left press on a disabled slider is swallowed here, while other buttons go to the base
        // class, which lets them pass to the parent.
        if (e->button() != Qt::LeftButton)
            QWidget::mousePressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        send(rowOf(id_).defaultValue);
        return;
    }
    dragging_ = true;
    host_.setHot(int(id_));
    // The handle jumps to the pointer on the press itself, unlike a knob, which moves only
    // relative to where it was grabbed.
    setFromX(e->position().x());
}

void BarSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_)
        setFromX(e->position().x());
}

void BarSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    if (!rect().contains(e->position().toPoint()) && host_.hotId() == int(id_))
        host_.setHot(-1);
    update();
}

void BarSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    if (enabled_)
        send(rowOf(id_).defaultValue);
}

void BarSlider::wheelEvent(QWheelEvent* e)
{
    if (!enabled_) {
        // Ignoring the event lets Qt offer it to the parent widget.
        e->ignore();
        return;
    }
    const auto& row = rowOf(id_);
    // A notch moves a forty-eighth of the range, which is exactly 1 dB for Output.
    send(float(value_ + (e->angleDelta().y() * (row.maxValue - row.minValue) / 48.0) / 120.0));
    e->accept();
}

void BarSlider::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    // Hover is recorded even while disabled, but only an enabled slider becomes hot.
    if (enabled_)
        host_.setHot(int(id_));
    update();
}

void BarSlider::leaveEvent(QEvent*)
{
    hovered_ = false;
    if (!dragging_ && host_.hotId() == int(id_))
        host_.setHot(-1);
    update();
}

// ---- cabinet box

CabBox::CabBox(AmpControlHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    setCursor(Qt::PointingHandCursor);
    tag(this, kCabinet, "Cabinet");
}

void CabBox::showCabinet(const QString& text, bool missing)
{
    text_ = text;
    missing_ = missing;
    update();
}

void CabBox::paintEvent(QPaintEvent*)
{
    const double w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hovered_ ? QColor(44, 44, 48) : QColor(34, 34, 37));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1.0, h - 1.0), 4.0, 4.0);

    const QFont f = look::uiFont(this, 13, 500);
    p.setFont(f);
    p.setPen(missing_ ? look::kWarning : look::kText);
    // The limit of width minus 34 equals the text rectangle below: 10 pixels on the left and 24 on
    // the right, kept free for the chevron. Eliding in the middle preserves the start and end of a
    // long name.
    const QString shown = missing_ ? QStringLiteral("Cabinet file not found")
                                   : QFontMetrics(f).elidedText(text_, Qt::ElideMiddle, int(w) - 34);
    p.drawText(QRect(QPoint(10, 0), QPoint(int(w) - 25, int(h) - 1)), Qt::AlignLeft | Qt::AlignVCenter, shown);

    p.setPen(QPen(look::kTextDim, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF chevron[3] = {{w - 16, h / 2 - 2}, {w - 12, h / 2 + 2.5}, {w - 8, h / 2 - 2}};
    p.drawPolyline(chevron, 3);
}

void CabBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // The menu position is the box's lower left corner, 2 pixels further down, in global
    // coordinates.
    host_.openCabMenu(mapToGlobal(QPoint(0, height() + 2)));
}

// Like the menu it opens: a notch up picks the cabinet above.
void CabBox::wheelEvent(QWheelEvent* e)
{
    e->accept();
    const int notches = zdpui::knobscale::wheelNotches(wheelPending_, e->angleDelta().y());
    if (notches != 0)
        host_.stepCabinet(-notches);
}

void CabBox::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void CabBox::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

} // namespace zdga
