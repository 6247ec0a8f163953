/*
 * Shows one item of a list and lets the user change it through a popup menu or, when tagged with a
 * parameter, the wheel. Both inputs end in choose, the one place that calls onSelect; addItem,
 * setCurrentIndex and showNone change the current item silently. A current index of -1 means no
 * item, and paintEvent then shows the placeholder. Size hint and painting share the metrics and
 * font helpers, so both follow the chosen variant.
 */
#include "FlatDropdown.h"

#include "ChoiceMenu.h"
#include "FlatIcons.h"
#include "KnobScale.h"
#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdpui::flat {
namespace {

// Logical pixels before the UI scale.
struct Metrics {
    double inset;
    double radius;
    double height;
};

Metrics metricsOf(Dropdown::Size size)
{
    return size == Dropdown::Large ? Metrics{10, 5, 32} : Metrics{8, 3, 24};
}

QFont fontOf(const QFont& base, Dropdown::Size size)
{
    return size == Dropdown::Large ? Type::px(base, 16, 500, 3) : Type::px(base, 14, 400, 1);
}

} // namespace

Dropdown::Dropdown(const QColor& accent, QWidget* parent, Size size) : QWidget(parent), accent(accent), size(size)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Dropdown::addItem(const QString& text, const QVariant& data)
{
    items.append({text, data});
    // This also applies after showNone: an item added then makes the first entry current, not the
    // new one.
    if (current < 0)
        current = 0;
    updateGeometry();
    update();
}

void Dropdown::setCurrentIndex(int index)
{
    if (index < 0 || index >= items.size() || index == current)
        return;
    current = index;
    update();
}

void Dropdown::showNone()
{
    if (current == -1)
        return;
    current = -1;
    update();
}

QSize Dropdown::sizeHint() const
{
    const QFontMetricsF fm(fontOf(font(), size));
    double widest = 0;
    // Measures all items rather than the current one, so the selector keeps its width when the
    // selection changes.
    for (const Item& item : items)
        widest = std::max(widest, fm.horizontalAdvance(item.text));
    const Metrics mt = metricsOf(size);
    // Two insets, the text, 7 for the chevrons and 6 for a gap. At scale 1 a normal selector with
    // a 60 pixel text needs 16 + 60 + 13 = 89.
    int w = 2 * scaledPx(mt.inset) + int(std::ceil(widest)) + scaledPx(7) + scaledPx(6);
    if (showBell)
        w += scaledPx(28);
    return {w, scaledPx(mt.height)};
}

void Dropdown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || items.isEmpty())
        return;
    QStringList entries;
    for (const Item& item : items)
        entries << item.text;
    // The call returns once the menu has closed. The index refers to the copied entries, so choose
    // checks it again against the list as it is by then.
    const int index =
        pickFromMenu(this, entries, current, Type::px(font(), 14, 400, 1), QString(), mapToGlobal(rect().bottomLeft()));
    // -1 also when the host deleted us under the menu; the list may have
    // been rebuilt while it was open.
    if (index >= 0)
        choose(index);
}

void Dropdown::wheelEvent(QWheelEvent* event)
{
    if (!property("zdpParamId").isValid() || items.isEmpty()) {
        // An ignored wheel event passes on to the parent widget, so a surrounding scroll area can
        // still scroll.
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
    // The new index is stored before onSelect runs, and nothing here touches the members
    // afterwards, so the callback may change the list or the selection.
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
    const double s = uiScaleRef();
    const double inset = metricsOf(size).inset * s;
    const double radius = metricsOf(size).radius * s;
    const double w = width();
    const double h = height();
    QColor fill = size == Large ? m.mid : m.raised;
    if (hovered)
        fill = lighten(fill, 0.06);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), radius, radius);

    double x0 = inset;
    if (showBell) {
        paintBell(&p, QRectF(x0, (h - 9 * s) / 2, 17.5 * s, 9 * s), m.brightText, 1.5 * s);
        x0 += 28 * s;
    }
    // Covers both -1 and an index beyond a list that was changed directly, since items and current
    // are public.
    const bool hasItem = current >= 0 && current < items.size();
    const QString label = hasItem ? items[current].text : placeholder;
    const QFont f = fontOf(font(), size);
    // Reverses the sum in sizeHint: a normal selector 89 wide at scale 1 leaves 89 - 6 - 7 - 8 - 8
    // = 60 for the text. A bell has already moved x0 by its 28. Very narrow widgets stop at 0
    // rather than going negative.
    const double textW = std::max(0.0, w - 6 * s - 7 * s - inset - x0);
    p.setFont(f);
    p.setPen(hasItem ? m.brightText : m.mutedText);
    // A label wider than a fixed-size selector ends in an ellipsis rather
    // than a cut glyph under the chevrons.
    p.drawText(QRectF(x0, 0, textW, h), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(label, Qt::ElideRight, textW));

    QColor chevron = m.brightText;
    chevron.setAlpha(hovered ? 160 : 102);
    // At scale 1 the chevrons of a large selector start 17 pixels from the right edge and its text
    // ends at 23; for a normal one these are 13 and 21.
    const double right = (size == Large ? 10 : 6) * s;
    paintChevrons(&p, QRectF(w - right - 7 * s, (h - 10 * s) / 2, 7 * s, 10 * s), chevron);
}

} // namespace zdpui::flat
