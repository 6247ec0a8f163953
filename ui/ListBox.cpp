/*
 * Lays out, scrolls and paints a list whose geometry is worked out afresh by grid() on each use,
 * from the widget's size, the columns asked for and the item count. Painting, hit testing and
 * scrolling all go through it, so they agree on where an item lies. scrollOffset is shared by both
 * layouts with a different unit in each, so code that changes it clamps it afterwards. Pointer
 * events only change the hovered or selected index and ask for a repaint.
 */
#include "ListBox.h"

#include "LegibleText.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

constexpr int kMinColumnWidth = 140;
constexpr double kRadius = 5;

} // namespace

ListBox::ListBox(const QColor& accent, QWidget* parent) : QWidget(parent), accent(accent)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover highlight would
    // not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// At 464 x 200 px with 3 columns asked for and 20 px rows, the inner width 460 has room for 3
// columns of 153.3 px, each 196 / 20 = 9 rows high; 20 items then use 3 columns. In the
// single-column layout rows and used are 0, so callers must test columnMode before dividing by
// rows.
ListBox::Grid ListBox::grid() const
{
    const int inner = width() - 4;
    const int count = items.size();
    if (columns >= 2 && inner >= 2 * kMinColumnWidth) {
        const int n = std::min(columns, inner / kMinColumnWidth);
        const int r = std::max(1, (height() - 4) / row());
        return {true, n, double(inner) / n, r, (count + r - 1) / r};
    }
    return {false, 1, double(inner), 0, 0};
}

int ListBox::maxOffset() const
{
    const Grid g = grid();
    const int bound = g.columnMode ? g.used - g.visible : row() * int(items.size()) - height();
    // Column mode limits the offset to the columns that do not fit, list mode to the pixels that
    // do not: 30 rows of 20 px in a 200 px box give 400. It is 0 when everything fits.
    return std::max(0, bound);
}

void ListBox::clampOffset()
{
    scrollOffset = std::clamp(scrollOffset, 0, maxOffset());
}

void ListBox::addItem(const QString& text, const QVariant& data, const QColor& colour)
{
    items.append({text, data, colour});
    update();
}

void ListBox::ensureVisible(int i)
{
    if (i < 0)
        return;
    const Grid g = grid();
    if (g.columnMode) {
        // With 9 rows and 3 visible columns at offset 0, item 30 lies in column 3, just past the
        // right edge, so the offset becomes 3 - 3 + 1 = 1.
        const int col = i / g.rows;
        if (col < scrollOffset)
            scrollOffset = col;
        else if (col >= scrollOffset + g.visible)
            scrollOffset = col - g.visible + 1;
    } else {
        if (i * row() < scrollOffset)
            scrollOffset = i * row();
        else if (scrollOffset + height() < (i + 1) * row())
            scrollOffset = (i + 1) * row() - height();
    }
    clampOffset();
}

void ListBox::setColumns(int n)
{
    columns = n;
    // The offset counts columns in one mode and pixels in the other.
    clampOffset();
    update();
}

void ListBox::setShowNumbers(bool on)
{
    showNumbers = on;
    update();
}

void ListBox::setCurrentIndex(int index)
{
    // On an empty list both bounds are -1, so any index becomes no selection.
    const int clamped = std::clamp(index, -1, int(items.size()) - 1);
    // Leaving before ensureVisible() means that setting the same index again does not undo the
    // user's scrolling.
    if (clamped == currentIndex)
        return;
    currentIndex = clamped;
    ensureVisible(currentIndex);
    update();
}

QSize ListBox::sizeHint() const
{
    return columns < 2 ? QSize(180, 200) : QSize(460, 200);
}

int ListBox::indexAt(const QPointF& pos) const
{
    const Grid g = grid();
    int index;
    if (g.columnMode) {
        // floor, so the 2 px rim left of and above the first cells is no item.
        const int m = int(std::floor((pos.x() - 2) / g.width));
        const int rowIndex = int(std::floor((pos.y() - 2) / row()));
        // The strip below the last full row must be refused: with 9 rows, a row index of 9 would
        // otherwise name the first item of the next column.
        if (m < 0 || m >= g.visible || rowIndex < 0 || rowIndex >= g.rows)
            return -1;
        index = rowIndex + g.rows * (m + scrollOffset);
    } else {
        // Inverse of the row position in paintEvent: at offset 60 with 20 px rows, y = 45 gives
        // 103 / 20, item 5, which is painted from y = 42 to 62.
        index = int(std::floor((pos.y() + scrollOffset - 2) / row()));
    }
    return index >= 0 && index < items.size() ? index : -1;
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    const int i = indexAt(event->position());
    if (i < 0 || i == currentIndex)
        return;
    // Set directly and not through setCurrentIndex(), so pressing a partly visible row does not
    // scroll it under the pointer. It is stored before onSelect runs, so the callback already
    // reads the new index.
    currentIndex = i;
    update();
    if (onSelect)
        onSelect(i);
}

void ListBox::mouseMoveEvent(QMouseEvent* event)
{
    const int i = indexAt(event->position());
    if (i == hoverIndex)
        return;
    hoverIndex = i;
    update();
}

void ListBox::leaveEvent(QEvent*)
{
    hoverIndex = -1;
    update();
}

void ListBox::wheelEvent(QWheelEvent* event)
{
    const Grid g = grid();
    const int dy = event->angleDelta().y();
    if (g.columnMode) {
        if (g.visible >= g.used) {
            event->ignore(); // everything shows: the parent may scroll
            return;
        }
        // Only the direction counts here: each event moves one whole column, whatever the size of
        // the turn.
        scrollOffset += dy <= 0 ? 1 : -1;
    } else {
        if (row() * items.size() <= height()) {
            event->ignore();
            return;
        }
        scrollOffset -= dy / 2; // 60 px per notch
    }
    clampOffset();
    update();
    event->accept();
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    // The well is drawn to the widget's size. The size also decides the layout and the scroll
    // limit: 600 px of rows scrolled to 400 in a 200 px box may only stand at 300 once the box is
    // 300 px high.
    layer.drop();
    clampOffset();
    QWidget::resizeEvent(event);
}

void ListBox::changeEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) {
        layer.drop();
        update();
    }
    QWidget::changeEvent(event);
}

void ListBox::paintEvent(QPaintEvent*)
{
    const Material m = materialFrom(palette(), accent);
    const double W = width();
    const double H = height();
    const QRectF well(0.5, 0.5, W - 1, H - 1);
    QPainter p(this);
    // Only the well is cached; the rows depend on scrolling, hover and selection and are drawn
    // anew each time.
    layer.paint(p, this, m.key, 0, [&](QPainter& lp) { paintRecessed(&lp, well, m.shade, kRadius, true); });
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(well, kRadius, kRadius);
    // Rows cut off at the top or bottom edge are painted whole, and this clip trims them to the
    // well's rounded outline.
    p.setClipPath(clip);
    const QFont f = Type::at(font(), -1.5, QFont::Normal, 100);
    const QFontMetricsF fm(f);
    p.setFont(f);

    // Rows lie in the well, darker than the surfaces the material's texts
    // read on, the first ones under its inner shadow.
    const GradientEnds ends = ditheredEnds(m.shade);
    const QColor shadowed = over(QColor(0, 0, 0, 48), ends.dark);

    const Grid g = grid();
    const int count = items.size();
    const int rh = row();
    int first;
    int last;
    // Only items that can show are visited. At offset 60 in a 200 px box with 20 px rows these are
    // 3 to 13; an empty list gives last = -1 and skips the loop.
    if (g.columnMode) {
        first = scrollOffset * g.rows;
        last = std::min(count - 1, (g.visible + scrollOffset) * g.rows - 1);
    } else {
        first = scrollOffset / rh;
        last = std::min(count - 1, (scrollOffset + int(H)) / rh);
    }

    for (int i = first; i <= last; ++i) {
        const Item& item = items[i];
        // Items run down one column and then into the next: with 9 rows, item 20 sits in column 2,
        // row 2. indexAt() inverts this placement, so both must change together.
        QRectF r;
        if (g.columnMode)
            r = QRectF((i / g.rows - scrollOffset) * g.width + 2, (i % g.rows) * rh + 2, g.width, rh);
        else
            r = QRectF(2, rh * i - scrollOffset + 2, W - 4, rh);
        const bool selected = i == currentIndex;
        const QColor k = item.colour.isValid() ? item.colour : accent;

        if (selected) {
            QLinearGradient glow(r.bottomLeft(), r.topLeft());
            glow.setColorAt(0, withAlpha(k, 40));
            glow.setColorAt(1, withAlpha(k, 96));
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawRoundedRect(r, 3, 3);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(withAlpha(k, 150), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawRoundedRect(QRectF(r.x() + 0.5, r.y() + 0.5, r.width() - 1, r.height() - 1), 3, 3);
        } else if (i == hoverIndex) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(m.text, 16));
            p.drawRoundedRect(r, 3, 3);
        }

        // The chip is 6 px shorter than its row, so a row of 6 px or less has no room for one.
        if (item.colour.isValid() && r.height() > 6) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(k, selected ? 255 : 190));
            p.drawRoundedRect(QRectF(r.x() + 1.5, r.y() + 3, 2.5, r.height() - 6), 1.25, 1.25);
        }

        // The glow at its strongest, alpha 96 as at the top of the gradient above, counts as a
        // further ground for the selected row's text. The two alphas belong together.
        const QColor glowed = over(withAlpha(k, 96), ends.dark);
        auto onRow = [&](const QColor& ink) {
            return selected ? legibleTint(ink, {ends.dark, ends.light, shadowed, glowed})
                            : legibleTint(ink, {ends.dark, ends.light, shadowed});
        };
        QRectF text(r.x() + 8, r.y(), r.width() - 13, r.height());
        if (showNumbers) {
            p.setPen(onRow(selected ? m.text : m.mutedText));
            p.drawText(QRectF(r.x() + 8, r.y(), 18, r.height()), Qt::AlignRight | Qt::AlignVCenter, QString::number(i));
            // Makes room for the number: its 18 px field and a 5 px gap.
            text.adjust(23, 0, 0, 0);
        }
        p.setPen(onRow(selected ? m.brightText : m.text));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(item.text, Qt::ElideRight, std::max(0.0, text.width() - 5)));
    }

    if (g.columnMode)
        for (int j = 1; j < g.visible; ++j)
            paintSeam(&p, QPointF(j * g.width + 2, 3), QPointF(j * g.width + 2, H - 3), m.shade, true);

    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(m.text, 60));
    if (g.columnMode) {
        // Pages round up: 30 items at 9 rows by 3 columns make 2 pages. In a 464 px box the
        // thumb's share is then 232 px, and at the last offset it starts at 233 and ends 1 px
        // before the edge.
        const int pages = (count + g.rows * g.visible - 1) / (g.rows * g.visible);
        if (pages > 1) {
            const double t = std::max(18.0, W / pages);
            const double x = double(scrollOffset) / std::max(1, g.used - g.visible) * (W - t) + 1;
            p.drawRoundedRect(QRectF(x, H - 5, t - 2, 3), 1.5, 1.5);
        }
    } else {
        const double content = double(rh) * count;
        if (content > H) {
            // The thumb's share of the height is the visible share of the content, but at least 18
            // px so that it stays visible on long lists. Its travel is H - t, so the largest
            // offset brings it to the bottom.
            const double t = std::max(18.0, H / content * H);
            const double y = scrollOffset / (content - H) * (H - t) + 1;
            p.drawRoundedRect(QRectF(W - 5, y, 3, t - 2), 1.5, 1.5);
        }
    }
}

} // namespace zdpui
