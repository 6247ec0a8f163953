/*
 * Draws a small button that either clicks or toggles. The mouse handlers change the pressed,
 * hovered and checked flags and request a repaint, and paintEvent() derives the whole look from
 * those flags, the palette and the accent.
 */
#include "Button.h"

#include "LegibleText.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zdpui {

namespace {

// Shared by sizeHint() and paintEvent(), so the width measured is that of the text drawn.
QFont labelFont(const QFont& base)
{
    return Type::at(base, -2, QFont::Medium, 100);
}

} // namespace

Button::Button(const QString& text, const QColor& accent, QWidget* parent) : QWidget(parent), text(text), accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Does not call onToggle, so an owner can mirror outside state here without triggering its own
// handler.
void Button::setChecked(bool on)
{
    if (on == checked)
        return;
    checked = on;
    update();
}

QSize Button::sizeHint() const
{
    // Leaves about 8 pixels on either side of the text: a width of 40.7 gives 56.
    return {int(QFontMetricsF(labelFont(font())).horizontalAdvance(text)) + 16, 22};
}

void Button::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed = true;
    update();
    // A plain button acts on the press; a checkable one waits for the release.
    if (!checkable && onClick)
        onClick();
}

void Button::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed = false;
    // Releasing outside the button cancels the toggle.
    if (checkable && rect().contains(event->position().toPoint())) {
        checked = !checked;
        if (onToggle)
            onToggle(checked);
    }
    update();
}

void Button::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void Button::leaveEvent(QEvent*)
{
    pressed = false;
    hovered = false;
    update();
}

void Button::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const QRectF r(0.5, 0.5, width() - 1, height() - 2);
    // A checked flag on a button that is not checkable has no visible effect.
    const bool lit = checkable && checked;
    // A stronger glow over a light well, where a faint one would vanish.
    const int glowAlpha = luma(m.shade) > 140 ? 110 : 74;
    QPainter p(this);
    if (pressed || lit)
        paintRecessed(&p, r, m.shade, 4, false);
    else
        paintRaised(&p, r, hovered ? lighten(m.raised, 0.05) : m.raised, 4, true, false);

    if (lit) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(r, 4, 4);
        // The glow is filled as a rectangle, so the clip keeps it out of the rounded corners;
        // restoring the painter lifts the clip before the label is drawn.
        p.setClipPath(clip);
        QColor bottom = accent;
        bottom.setAlpha(glowAlpha);
        QColor top = accent;
        // The glow fades upwards, from alpha 74 to 12 or from 110 to 18.
        top.setAlpha(glowAlpha / 6);
        QLinearGradient glow(r.bottomLeft(), r.topLeft());
        glow.setColorAt(0, bottom);
        glow.setColorAt(1, top);
        p.fillRect(r, glow);
        p.restore();
    }

    p.setFont(labelFont(font()));
    // A lit label reads on the well's darker end, where its inner shadow
    // reaches the label, and under the glow's strongest end alike.
    const QColor well = over(QColor(0, 0, 0, 48), gradientEnds(m.shade).dark);
    p.setPen(lit       ? legibleTint(legibleOn(accent, m.shade, 0.45), {well, over(withAlpha(accent, glowAlpha), well)})
             : hovered ? m.brightText
                       : m.text);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace zdpui
