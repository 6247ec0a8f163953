/*
 * Paints a ring with an "i" in it and opens the credits overlay on a left click. Hovering only
 * switches colours, through a flag that the enter and leave events set before asking for a
 * repaint.
 */
#include "CreditsButton.h"

#include "Material.h"
#include "Type.h"

#include <QMouseEvent>
#include <QPainter>

namespace zdpui {

CreditsButton::CreditsButton(CreditsOverlay* overlay, const QColor& accent, QWidget* parent)
    : QWidget(parent), overlay(overlay), accent(accent)
{
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Credits"));
}

QSize CreditsButton::sizeHint() const
{
    return QSize(18, 18);
}

void CreditsButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside, so dragging off the button cancels the click. The guarded
    // overlay pointer tests false once the overlay has been deleted.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && overlay)
        overlay->open();
    QWidget::mouseReleaseEvent(event);
}

void CreditsButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CreditsButton::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CreditsButton::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor ring = hovered ? m.accent : m.mutedText;
    ring.setAlpha(hovered ? 235 : 150);
    p.setPen(QPen(ring, 1.2));
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so the half-pixel inset keeps the 1.2 px ring from being cut at
    // the edges.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(hovered ? m.accent : m.mutedText);
    p.setFont(Type::at(font(), -1, QFont::DemiBold, 100));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("i"));
}

} // namespace zdpui
