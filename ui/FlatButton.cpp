/*
 * Sizes and paints a text button and turns left clicks into a toggle or a plain click callback.
 * The mouse and hover handlers update the pressed, hovered and checked flags and request a
 * repaint, and paintEvent derives the colours from those flags. sizeHint and paintEvent lay out
 * the same paddings, icon box and font separately, so a change to one has to be repeated in the
 * other.
 */
#include "FlatButton.h"

#include "FlatIcons.h"
#include "LegibleText.h"
#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zdpui::flat {
namespace {

// Logical size of the icon box: plus 10 x 10, power 11 x 12, at the UI scale.
QSizeF iconBox(int icon)
{
    const double s = uiScaleRef();
    if (icon == 1)
        return {10 * s, 10 * s};
    if (icon == 2)
        return {11 * s, 12 * s};
    // Any other icon number gives an invalid size of -1 by -1, so callers test for 1 or 2 first.
    return {};
}

} // namespace

Button::Button(const QString& text, const QColor& accent, QWidget* parent) : QWidget(parent), text(text), accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Button::sizeHint() const
{
    const int h = scaledPx(24);
    // A preferred width is used as given, without the UI scale; the height is still scaled.
    if (preferredWidth > 0)
        return {preferredWidth, h};
    const QFont f = Type::px(font(), 14, 400, 1);
    // Rounded up so that a fraction of a pixel does not cut the last glyph: an advance of 50.2
    // takes 51.
    int w = 2 * scaledPx(8) + int(std::ceil(QFontMetricsF(f).horizontalAdvance(text)));
    if (icon == 1 || icon == 2)
        w += scaledPx(4) + int(iconBox(icon).width());
    return {w, h};
}

void Button::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed = true;
    update();
}

void Button::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Letting go outside the button cancels the click: pressed is cleared, but nothing toggles and
    // no callback runs.
    const bool inside = rect().contains(event->position().toPoint());
    pressed = false;
    if (inside && checkable)
        checked = !checked;
    update();
    if (!inside)
        return;
    // The callback runs last: it may rebuild or delete this button.
    if (checkable) {
        if (onToggle)
            onToggle(checked);
    } else if (onClick) {
        onClick();
    }
}

void Button::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void Button::leaveEvent(QEvent*)
{
    hovered = false;
    pressed = false;
    update();
}

void Button::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const double s = uiScaleRef();
    const bool on = checkable && checked;
    QColor fill = on ? accent : m.raised;
    // Hover and press add up: the hover change is applied first and the press change works on its
    // result.
    if (hovered)
        fill = lighten(fill, on ? 0.1 : 0.06);
    if (pressed)
        fill = darken(fill, 0.9);
    // The palette's shade suits a dark palette's accent fill; a light one's
    // accent needs a darker tint.
    const QColor content = legibleTint(on ? m.shade : m.brightText, {fill});

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 3 * s, 3 * s);

    double x0 = 8 * s;
    if (icon == 1 || icon == 2) {
        const QSizeF box = iconBox(icon);
        const QRectF r(x0, (height() - box.height()) / 2, box.width(), box.height());
        if (icon == 1)
            paintPlus(&p, r, content, 1.5 * s);
        else
            paintPower(&p, r, content, 1.5 * s);
        // At scale 1 a plus moves the text start from 8 to 8 + 4 + 10 = 22.
        x0 += 4 * s + box.width();
    }
    p.setFont(Type::px(font(), 14, 400, 1));
    p.setPen(content);
    p.drawText(QRectF(x0, 0, width() - x0 - 8 * s, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace zdpui::flat
