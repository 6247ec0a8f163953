/*
 * Edits one parameter with a vertical fader that shows its caption above and its value below.
 * positionOf maps the value linearly to 0..1 and yOf turns that into a pixel; moveTo goes the
 * other way for drags and the wheel and reports changes through onChange. setValue is the silent
 * way in for values from outside. The geometry helpers serve both painting and dragging, so the
 * handle keeps pace with the mouse.
 */
#include "FlatVFader.h"

#include "Material.h"
#include "ParamBinding.h"
#include "Type.h"
#include "ValueFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdpui::flat {
namespace {

} // namespace

VFader::VFader(const ondrel::zdp::ZdpParamInfo& info, const QColor& accent, QWidget* parent)
    : QWidget(parent), info(info), accent(accent), caption(paramName(info)), value(info.defaultValue)
{
    setToolTip(caption);
    setCursor(Qt::SizeVerCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The host finds the parameter under the mouse through these tags, for
    // automation and learn, like on every other bound control.
    tagAutomatable(this, info);
}

void VFader::setValue(float v)
{
    // Outside values are dropped during a drag so that they cannot pull the handle from under the
    // mouse. A NaN has to be stopped here, as clamp would let it through.
    if (!std::isfinite(v) || dragging)
        return;
    v = std::clamp(v, info.minValue, info.maxValue);
    if (std::abs(double(v) - value) < kSameValue)
        return;
    value = v;
    update();
}

double VFader::trackTop() const
{
    // 25 for the caption plus 6, half the handle's height, so the handle at maximum does not cover
    // the caption.
    return 31 * uiScaleRef();
}

double VFader::trackLength() const
{
    const double s = uiScaleRef();
    // Takes off caption, value line and half a handle at each end. At scale 1 a height of 300
    // leaves 300 - 25 - 23 - 12 = 240, so the track runs from 31 to 271. The floor of 10 keeps the
    // length positive in a tiny widget.
    return std::max(10.0, height() - 25 * s - scaledPx(23) - 12 * s);
}

double VFader::positionOf(float v) const
{
    const double span = double(info.maxValue) - info.minValue;
    // Written as a negation so that a NaN span is caught along with an empty or reversed range,
    // before the division.
    if (!(span > 0))
        return 0;
    return std::clamp((double(v) - info.minValue) / span, 0.0, 1.0);
}

double VFader::yOf(float v) const
{
    // Pixel rows grow downwards, so the position is flipped to put the maximum at the top.
    return trackTop() + trackLength() * (1 - positionOf(v));
}

QSize VFader::sizeHint() const
{
    return {scaledPx(44), scaledPx(300)};
}

QSize VFader::minimumSizeHint() const
{
    return {scaledPx(44), scaledPx(160)};
}

void VFader::moveTo(double position)
{
    const double t = std::clamp(position, 0.0, 1.0);
    const float v = float(info.minValue + (double(info.maxValue) - info.minValue) * t);
    // Pushing on against either end gives the same value again and reports nothing.
    if (std::abs(double(v) - value) < kSameValue)
        return;
    value = v;
    update();
    if (onChange)
        onChange(info.id, v);
}

void VFader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    // A press only sets the anchor; the value changes with movement from there, not by jumping to
    // the click.
    anchorY = event->position().y();
    update();
}

void VFader::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
    update();
}

void VFader::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const double y = event->position().y();
    const double d = anchorY - y;
    // The anchor moves along with each event, so pressing or releasing Shift mid-drag alters the
    // speed without a jump. On a 240 pixel track, 24 pixels up add 0.1, or 0.025 with Shift.
    anchorY = y;
    double range = std::max(trackLength(), 10.0);
    if (event->modifiers() & Qt::ShiftModifier)
        range *= 4;
    moveTo(positionOf(value) + d / std::max(range, 1.0));
}

void VFader::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // A standard notch is 120 units and moves 2 percent of the range; a fine wheel sending 60
    // moves 1 percent.
    moveTo(positionOf(value) + event->angleDelta().y() / 120.0 * 0.02);
}

void VFader::mouseDoubleClickEvent(QMouseEvent*)
{
    // Goes back to the default and, unlike moveTo, reports it even if the value was already there.
    value = info.defaultValue;
    update();
    if (onChange)
        onChange(info.id, value);
}

void VFader::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void VFader::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void VFader::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const double s = uiScaleRef();
    const double w = width();
    const double h = height();
    const double vb = scaledPx(23);
    const double cx = w / 2;
    const double top = trackTop();
    const double bottom = top + trackLength();
    const double y = yOf(value);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(Type::px(font(), 14, 400, 1));
    p.setPen(m.mutedText);
    p.drawText(QRectF(0, 0, w, 25 * s), Qt::AlignCenter, caption);

    p.setPen(Qt::NoPen);
    p.setBrush(m.shade);
    p.drawRoundedRect(QRectF(cx - s, top, 2 * s, bottom - top), s, s);
    // The filled part reaches from the handle to the bottom and is left out when it would be a
    // pixel high or less.
    if (bottom - y > 1) {
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(cx - 3 * s, y, 6 * s, bottom - y), 2 * s, 2 * s);
    }
    p.setBrush(m.shade);
    // A dot to the right of the track marks the default value.
    p.drawEllipse(QPointF(cx + 9 * s, yOf(info.defaultValue)), 3 * s, 3 * s);

    p.setPen(QPen(accent, s));
    p.setBrush(hovered || dragging ? lighten(m.shade, 0.1) : m.shade);
    p.drawRoundedRect(QRectF(cx - 11 * s, y - 6 * s, 22 * s, 12 * s).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(cx - 6 * s, y - s, 12 * s, 2 * s), s, s);

    p.setPen(m.brightText);
    // A textFn, when set, replaces the usual formatting of the value.
    p.drawText(QRectF(0, h - vb, w, vb), Qt::AlignCenter, textFn ? textFn(value) : formatValue(info, value));
}

} // namespace zdpui::flat
