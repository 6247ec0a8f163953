/*
 * Draws a check box with its label and flips it on a left release inside the widget. The whole
 * widget, label included, is the click target. The handlers change checked or hovered and request
 * a repaint, and paintEvent reads both to pick the colours.
 */
#include "FlatCheckBox.h"

#include "FlatIcons.h"
#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zdpui::flat {

CheckBox::CheckBox(const QString& text, const QColor& accent, QWidget* parent)
    : QWidget(parent), text(text), accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CheckBox::sizeHint() const
{
    const QFont f = Type::px(font(), 14, 400, 1);
    const int textW = int(std::ceil(QFontMetricsF(f).horizontalAdvance(text)));
    // Box of 14, gap of 6, then the text, matching the offsets in paintEvent.
    return {scaledPx(6) + textW + scaledPx(14), scaledPx(17)};
}

void CheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    checked = !checked;
    // State and repaint are settled before the callback, which gets the new state and runs last.
    update();
    if (onToggle)
        onToggle(checked);
}

void CheckBox::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void CheckBox::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void CheckBox::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const double s = uiScaleRef();
    const double b = 14 * s;
    // The quarter-pixel inset keeps the half-pixel outline inside the 14 pixel box: at scale 1 the
    // line is centred on 0.25 and 13.75, so it covers 0 to 14 across.
    const QRectF box(0.25, (height() - b) / 2 + 0.25, b - 0.5, b - 0.5);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (checked) {
        p.setPen(QPen(QColor(0, 0, 0, 26), 0.5));
        p.setBrush(hovered ? lighten(accent, 0.1) : accent);
        p.drawRoundedRect(box, 3 * s, 3 * s);
        paintTick(&p, box.adjusted(3 * s, 3.5 * s, -3 * s, -3.5 * s), m.shade, 1.5 * s);
    } else {
        p.setPen(QPen(hovered ? m.brightText : m.mutedText, 0.5));
        p.setBrush(m.base);
        p.drawRoundedRect(box, 3 * s, 3 * s);
    }
    p.setFont(Type::px(font(), 14, 400, 1));
    p.setPen(m.brightText);
    p.drawText(QRectF(b + 6 * s, 0, width() - b - 6 * s, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace zdpui::flat
