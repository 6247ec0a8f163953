/*
 * Keeps one selected index over a list of items and draws them as equal segments. Presses and
 * wheel notches change the index and then call onChange, while setCurrentIndex() changes it
 * silently, so a refresh from the plug-in is not reported back. segmentAt() and paintEvent()
 * divide the width the same way, which keeps the hit areas on the drawn segments.
 */
#include "SegmentedControl.h"

#include "KnobScale.h"
#include "LegibleText.h"
#include "Material.h"
#include "Type.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdpui {

SegmentedControl::SegmentedControl(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events arrive only while a button is held and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedControl::addItem(const QString& text, const QVariant& data)
{
    // currentIndex starts at 0, so the first item added is selected without any report.
    items.append({text, data});
    updateGeometry();
    update();
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= items.size() || index == currentIndex)
        return;
    currentIndex = index;
    update();
}

QFont SegmentedControl::segmentFont() const
{
    QFont f = Type::at(font(), 0, QFont::Normal, 101);
    // Replaces the size Type::at chose, fixing the text at 14 px.
    f.setPixelSize(14);
    return f;
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetricsF fm(segmentFont());
    double widest = 0;
    for (const Item& item : items)
        widest = std::max(widest, fm.horizontalAdvance(item.text));
    // A widest text of 50.2 px gives 51 + 16 = 67 px for each segment; short texts still get 42.
    const int segment = std::max(42, int(std::ceil(widest)) + 16);
    return {int(items.size()) * segment, 23};
}

int SegmentedControl::segmentAt(const QPointF& pos) const
{
    const int n = items.size();
    if (n == 0 || pos.y() < 0 || pos.y() >= height())
        return -1;
    const double w = double(width()) / n;
    // The ranges are half open, so a shared edge belongs to the right-hand segment: with three
    // items on 90 px, x = 30 is segment 1 and x = 90 is outside.
    for (int i = 0; i < n; ++i)
        if (pos.x() >= i * w && pos.x() < (i + 1) * w)
            return i;
    return -1;
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    const int i = segmentAt(event->position());
    // Pressing the selected segment again reports nothing.
    if (i < 0 || i == currentIndex)
        return;
    currentIndex = i;
    update();
    // The index is already set here, so a handler can read currentIndex and see the new selection.
    if (onChange)
        onChange(i);
}

void SegmentedControl::wheelEvent(QWheelEvent* event)
{
    // Accepted before anything else, so a wheel turn that changes nothing, as at the last segment,
    // does not scroll a parent instead.
    event->accept();
    const int notches = knobscale::wheelNotches(wheelPending, event->angleDelta().y());
    const int i = std::clamp(currentIndex + notches, 0, int(items.size()) - 1);
    if (items.isEmpty() || i == currentIndex)
        return;
    currentIndex = i;
    update();
    if (onChange)
        onChange(i);
}

void SegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    const int i = segmentAt(event->position());
    // Repaints only when the pointer enters another segment, not on every move.
    if (i == hoverIndex)
        return;
    hoverIndex = i;
    update();
}

void SegmentedControl::leaveEvent(QEvent*)
{
    hoverIndex = -1;
    update();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const int n = items.size();
    if (n == 0)
        return;
    const double w = double(width()) / n;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(segmentFont());
    for (int i = 0; i < n; ++i) {
        // A one-pixel gap separates neighbours; the last segment runs to the edge.
        const QRectF r(i * w, 0, i == n - 1 ? w : w - 1, height());
        // Selection wins over hover, so the selected segment does not change under the pointer.
        const QColor fill = i == currentIndex ? accent : i == hoverIndex ? lighten(m.mid, 0.1) : m.mid;
        p.fillRect(r, fill);
        // White reads on the dark palettes' segments; light ones need it darker.
        p.setPen(legibleTint(Qt::white, {fill}));
        p.drawText(r, Qt::AlignCenter, items[i].text);
    }
}

} // namespace zdpui
