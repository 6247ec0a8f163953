/*
 * Draws a single line icon in a square widget and reports left clicks released inside it. A
 * checkable button flips its state and calls onToggle, any other calls onClick. paintEvent picks
 * the colour from the state and hover flag, then hands the centred square to the matching icon
 * function.
 */
#include "FlatIconButton.h"

#include "FlatIcons.h"
#include "Material.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace zdpui::flat {

IconButton::IconButton(Kind kind, const QColor& colour, QWidget* parent) : QWidget(parent), kind(kind), accent(colour)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize IconButton::sizeHint() const
{
    // The icon size loses its fraction before scaling and takes at least one pixel; the extra 8
    // leaves a margin of 4 on each side. At scale 1 a size of 18 gives 26.
    const int side = std::max(1, int(std::lround(std::trunc(iconSize) * uiScaleRef()))) + scaledPx(8);
    return {side, side};
}

void IconButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (checkable)
        checked = !checked;
    // The repaint is requested before the callback, so no member is used after it.
    update();
    if (checkable) {
        if (onToggle)
            onToggle(checked);
    } else if (onClick) {
        onClick();
    }
}

void IconButton::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void IconButton::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const double s = uiScaleRef();
    QColor c = (checkable && !checked) ? m.mutedText : accent;
    if (hovered)
        c = lighten(c, 0.2);
    const double side = iconSize * s;
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);

    QPainter p(this);
    switch (kind) {
    case Power:
        paintPower(&p, square, c, 2 * s);
        break;
    case Plus:
        paintPlus(&p, square, c, 2 * s);
        break;
    case Cross:
        // The inset makes room for the round caps, which reach half a pen width past the
        // diagonals' ends.
        paintCross(&p, square.adjusted(2 * s, 2 * s, -2 * s, -2 * s), c, 2 * s);
        break;
    }
}

} // namespace zdpui::flat
