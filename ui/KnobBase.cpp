/*
 * Turns mouse gestures into parameter values and leaves the arithmetic to knobscale. A left press
 * anchors a drag, moves add to an unrounded position and the left release ends it; moves and wheel
 * turns end in commit(), which drops changes too small to count. setValue() is the silent way in
 * for values from outside.
 */
#include "KnobBase.h"

#include "KnobScale.h"
#include "ParamBinding.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace zdpui {

KnobBase::KnobBase(const ondrel::zdp::ZdpParamInfo& info, QWidget* parent)
    : QWidget(parent), info(info), value(info.defaultValue), bipolar(info.minValue < 0 && info.maxValue > 0)
{
    setCursor(Qt::SizeVerCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tagAutomatable(this, info);
}

void KnobBase::setValue(float v)
{
    // A NaN would stick: every later comparison with it fails.
    if (std::isnan(v) || dragging)
        return;
    // Clamping comes before the comparison, so a value past the end of the range causes no repaint
    // when the knob already stands at that end.
    v = clampToRange(v);
    if (std::abs(v - value) < kSameValue)
        return;
    // A knob's width follows its value text: one the host moved lays out
    // as one opened at that value.
    const QSize hint = sizeHint();
    value = v;
    if (sizeHint() != hint)
        updateGeometry();
    update();
}

double KnobBase::position(float v) const
{
    return knobscale::position(info, logarithmic, v);
}

double KnobBase::valueAt(double t) const
{
    return knobscale::valueAt(info, logarithmic, t);
}

float KnobBase::clampToRange(float v) const
{
    return knobscale::clampToRange(info, v);
}

void KnobBase::commit(float v)
{
    if (std::abs(v - value) < kSameValue)
        return;
    value = v;
    update();
    if (onChange)
        onChange(info.id, v);
}

void KnobBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging = true;
    anchorY = event->position().y();
    dragPos = position(value);
    update();
}

void KnobBase::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const double y = event->position().y();
    dragPos = knobscale::dragged(dragPos, anchorY, y, event->modifiers() & Qt::ShiftModifier);
    // Moving the anchor along makes each event add only its own distance. On a linear stepped row
    // 0..10, dragging up from 3 by 8 px gives 0.3 + 8/170 = 0.347, which still rounds to 3; the
    // ninth pixel gives 0.353 and reports 4.
    anchorY = y;
    commit(knobscale::dragValue(info, logarithmic, dragPos));
}

void KnobBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging = false;
    update();
}

void KnobBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Bypasses commit(), so onChange fires even when the value already is the default. Qt delivers
    // the second press here and not to mousePressEvent, so it starts no drag.
    value = clampToRange(info.defaultValue);
    update();
    if (onChange)
        onChange(info.id, value);
}

void KnobBase::wheelEvent(QWheelEvent* event)
{
    // Accepted even when the value cannot move further, so a scrolling parent stays still at the
    // end of the range.
    event->accept();
    if (info.flags & ondrel::zdp::kParamStepped) {
        commit(knobscale::steppedBy(info, value, knobscale::wheelNotches(wheelPending, event->angleDelta().y())));
        return;
    }
    commit(knobscale::wheelValue(info, logarithmic, value, event->angleDelta().y(),
                                 event->modifiers() & Qt::ShiftModifier));
}

void KnobBase::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void KnobBase::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void KnobBase::changeEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange || type == QEvent::FontChange) {
        face.drop();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace zdpui
