/*
 * Implements a selector that paints its current entry and offers the list in a popup menu. Menu
 * picks and wheel steps both end in choose(), the one place that reports to onSelect; adding items
 * or setting the index from code changes the selection silently. Hovering only lightens the field.
 */
#include "Dropdown.h"

#include "ChoiceMenu.h"
#include "KnobScale.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

namespace zdpui {

namespace {

// Shared by the field and the popup, so an entry looks the same in both.
QFont entryFont(const QFont& base)
{
    return Type::at(base, -1.5, QFont::Normal, 100);
}

} // namespace

Dropdown::Dropdown(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Dropdown::addItem(const QString& text, const QVariant& data)
{
    items.append({text, data});
    // This also applies after the selection was cleared: adding to a filled list at -1 makes entry
    // 0 current, so clear the selection after filling.
    if (current < 0)
        current = 0;
    update();
}

void Dropdown::setCurrentIndex(int index)
{
    // With three entries 7 becomes 2. An empty list has an upper bound of -1, so the result is -1
    // whatever the index.
    const int clamped = std::clamp(index, -1, int(items.size()) - 1);
    if (clamped == current)
        return;
    current = clamped;
    update();
}

void Dropdown::setPlaceholderText(const QString& text)
{
    placeholder = text;
    update();
}

void Dropdown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || items.isEmpty())
        return;
    const Material m = materialFrom(palette(), accent);
    QColor selection = accent;
    selection.setAlpha(255);
    const QString sheet = QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 3px; }"
                                         "QMenu::item { padding: 4px 22px 4px 10px; border-radius: 3px; }"
                                         "QMenu::item:selected { background: %4; color: %5; }")
                              .arg(m.window.name(), m.text.name(), m.mid.name(), selection.name(), m.base.name());
    QStringList entries;
    for (const Item& item : items)
        entries << item.text;
    // Opens at the field's lower left corner, with the current entry checked. The call blocks
    // until the menu closes.
    const int index = pickFromMenu(this, entries, current, entryFont(font()), sheet, mapToGlobal(QPoint(0, height())));
    // -1 also when the host deleted us under the menu; the list may have been
    // rebuilt while it was open.
    if (index >= 0)
        choose(index);
}

void Dropdown::wheelEvent(QWheelEvent* event)
{
    if (!property("zdpParamId").isValid() || items.isEmpty()) {
        // An ignored wheel event goes on to the parent, so a surrounding scroll area keeps
        // scrolling.
        event->ignore();
        return;
    }
    event->accept();
    choose(knobscale::wheelChoice(wheelPending, event->angleDelta().y(), current, int(items.size())));
}

// Reports only an entry other than the current one, so a notch past either
// end reports nothing.
void Dropdown::choose(int index)
{
    if (index < 0 || index >= items.size() || index == current)
        return;
    // The new index is stored before the callback, so a handler reading current sees the pick. The
    // callback comes last, and no member is touched after it.
    current = index;
    update();
    if (onSelect)
        onSelect(index);
}

void Dropdown::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void Dropdown::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void Dropdown::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const QRectF r(0.5, 0.5, width() - 1, height() - 2);
    QPainter p(this);
    paintRaised(&p, r, hovered ? lighten(m.raised, 0.05) : m.raised, 4, true, false);

    // Leaves 8 px on the left and 22 on the right for the chevron: a 140 px field has 109 px for
    // text. Below 31 px the width stays at 0 instead of going negative.
    const QRectF textRect(r.x() + 8, r.y(), std::max(0.0, r.width() - 30), r.height());
    // The list is public and may have shrunk, so the index is checked before it is used.
    const bool valid = current >= 0 && current < items.size();
    const QFont f = entryFont(font());
    p.setFont(f);
    p.setPen(current < 0 ? m.mutedText : m.text);
    const QString shown =
        QFontMetricsF(f).elidedText(valid ? items[current].text : placeholder, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);

    const QPointF c(r.x() + r.width() - 11, r.y() + r.height() / 2);
    QPainterPath chevron(QPointF(c.x() - 4, c.y() - 2));
    chevron.lineTo(c.x(), c.y() + 2.5);
    chevron.lineTo(c.x() + 4, c.y() - 2);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(darken(m.raised, 0.55), 1.6));
    p.drawPath(chevron);
    // The same path is drawn again 1 px lower, thinner and in a lighter tone, which makes the
    // chevron look engraved.
    p.translate(0, 1);
    p.setPen(QPen(lighten(m.raised, 0.3), 1.0));
    p.drawPath(chevron);
}

} // namespace zdpui
