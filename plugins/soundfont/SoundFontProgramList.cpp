/*
 * A searchable popup list that keeps all rows in one vector and the matching ones, copied in
 * order, in another. Painting, hit testing and the keys work on the matching rows, so a row index
 * is valid only until the next filtering; a pick therefore reports the row's program number
 * instead. Mouse and keys move one shared highlight, while the playing program keeps its own
 * colours. Changes to the scroll offset are clamped against the current height and row count.
 */
#include "SoundFontProgramList.h"

#include "SoundFontControls.h"
#include "SpaceToHostWhenEmpty.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace soundfont {

namespace {
// Hit testing, scrolling and painting all use these two heights and must agree, or a click would
// pick a different row from the one drawn under it.
constexpr int kListHeader = 37;
constexpr int kListRow = 26;
const QColor kListPanel(0x18, 0x18, 0x1a, 252);
const QColor kListRule(0x2e, 0x2e, 0x33);
const QColor kListSelected(0x27, 0x27, 0x2b);
} // namespace

ProgramList::ProgramList(QWidget* parent) : QWidget(parent), search(new QLineEdit(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    search->setPlaceholderText(QStringLiteral("Search programs"));
    search->setFrame(false);
    search->setAttribute(Qt::WA_MacShowFocusRect, false);
    search->setStyleSheet(
        QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}").arg(tok::kInk.name(QColor::HexRgb)));
    search->setFocusPolicy(Qt::ClickFocus);
    search->installEventFilter(new zdpui::SpaceToHostWhenEmpty(search));
    // Typing filters at once; setRows also comes through here when it clears a search that had
    // text.
    QObject::connect(search, &QLineEdit::textChanged, this, [this] { refilter(); });
    placeSearch();
}

void ProgramList::placeSearch()
{
    // The 180 pixels left over hold the count that paintEvent draws at the right. In a popup 400
    // wide the field ends at 232 and the count starts at 239.5.
    search->setGeometry(12, 7, width() - 180, 22);
    search->setFont(tok::detail::make(15, QFont::Normal));
}

// A row matches if its name contains the text in either case, or its number does, so "0:01" finds
// "000:012". Blanks around the text are ignored.
void ProgramList::refilter()
{
    const QString needle = search->text().trimmed().toLower();
    shown.clear();
    for (const Row& row : rows)
        if (needle.isEmpty() || row.name.toLower().contains(needle) || row.number.contains(needle))
            shown.push_back(row);
    // The first hit is highlighted, so Return picks it straight after typing; -1 means no row.
    selected = shown.empty() ? -1 : 0;
    scroll = 0;
    update();
}

void ProgramList::setRows(std::vector<Row> all, int currentProgram)
{
    rows = std::move(all);
    current = currentProgram;
    search->clear();
    // Called explicitly because clearing a field that is already empty emits no textChanged, and
    // shown would keep the old rows.
    refilter();
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].program == current) {
            // Replaces the first-row highlight set by refilter. If no row is the current program,
            // the first row stays highlighted.
            selected = int32_t(i);
            scrollIntoView(int(i));
            break;
        }
    clampScroll();
    update();
}

void ProgramList::clampScroll()
{
    // The rows' total height less the space below the header: 20 rows in a popup 300 high give 520
    // - 262 = 258. A list that fits gives 0 and cannot scroll.
    const int most = std::max(0, kListRow * int(shown.size()) - (height() - kListHeader - 1));
    scroll = std::clamp(scroll, 0, most);
}

// Scrolls by the least that shows the whole row. With 262 pixels of view and no scrolling yet, row
// 12 spans 312 to 338, so scroll becomes 76.
void ProgramList::scrollIntoView(int index)
{
    const int y = kListRow * index;
    const int view = height() - kListHeader - 1;
    if (y < scroll)
        scroll = y;
    else if (y + kListRow > scroll + view)
        scroll = y + kListRow - view;
    clampScroll();
}

int ProgramList::rowAt(double y) const
{
    // Header positions must be rejected first, since a scrolled list would otherwise map them to
    // rows hidden above.
    if (y < kListHeader)
        return -1;
    const int i = int((scroll + y - kListHeader) / kListRow);
    return i >= 0 && size_t(i) < shown.size() ? i : -1;
}

void ProgramList::mouseMoveEvent(QMouseEvent* event)
{
    const int i = rowAt(event->position().y());
    // Hovering moves the same highlight as the arrow keys; off the rows it becomes -1.
    if (i != selected) {
        selected = i;
        update();
    }
}

void ProgramList::mouseReleaseEvent(QMouseEvent* event)
{
    const int i = rowAt(event->position().y());
    if (i >= 0 && onPick)
        onPick(shown[size_t(i)].program);
}

void ProgramList::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch of 120 moves the rows 60 pixels.
    scroll -= event->angleDelta().y() / 2;
    clampScroll();
    update();
    event->accept();
}

// The search field normally has the focus; keys it leaves unhandled pass up to this parent widget.
void ProgramList::keyPressEvent(QKeyEvent* event)
{
    const int count = int(shown.size());
    switch (event->key()) {
    case Qt::Key_Escape:
        if (onDismiss)
            onDismiss();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Both bounds matter: leaving the rows with the mouse gives -1, and an arrow key in an
        // empty list gives 0.
        if (selected >= 0 && selected < count) {
            if (onPick)
                onPick(shown[size_t(selected)].program);
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Stops at the ends without wrapping; from -1 either arrow lands on the first row.
        selected = std::max(0, std::min(selected + (event->key() == Qt::Key_Up ? -1 : 1), count - 1));
        scrollIntoView(selected);
        update();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ProgramList::resizeEvent(QResizeEvent*)
{
    placeSearch();
    // A taller popup has a smaller scroll limit, so the old offset may now be too large.
    clampScroll();
}

void ProgramList::showEvent(QShowEvent*)
{
    placeSearch();
    search->setFocus(Qt::OtherFocusReason);
    // Text left from an earlier search is selected, so typing replaces it.
    search->selectAll();
}

void ProgramList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The half-pixel offset puts one-pixel lines on pixel centres, where antialiasing does not
    // blur them.
    const QRectF f(0.5, 0.5, width() - 1, height() - 1);
    p.setPen(QPen(kListRule, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(kListPanel);
    p.drawRoundedRect(f, 4, 4);
    p.drawLine(QPointF(f.left() + 10, f.top() + 36), QPointF(f.right() - 10, f.top() + 36));

    const QFont small = tok::detail::make(13, QFont::Normal);
    const QFont large = tok::detail::make(15, QFont::Normal);
    p.setFont(small);
    p.setPen(tok::kInkMeta);
    const QString count = shown.size() == rows.size() ? QStringLiteral("%1 programs").arg(rows.size())
                                                      : QStringLiteral("%1 of %2").arg(shown.size()).arg(rows.size());
    p.drawText(QRectF(f.right() - 160, f.top(), 148, 36), Qt::AlignRight | Qt::AlignVCenter, count);

    if (scroll <= -kListRow || shown.empty())
        return;
    // Keeps a partly scrolled row from painting over the header.
    p.setClipRect(QRectF(f.left() + 1, f.top() + kListHeader, f.width() - 2, f.height() - 38));
    // At scroll 60 the first row is 2, starting 8 pixels above the list area. The last row is
    // reckoned from the full height, so it may lie below the view, where the clip cuts it.
    const int first = scroll / kListRow;
    const int last = std::min(int(shown.size()) - 1, (scroll + height()) / kListRow);
    for (int j = first; j <= last; ++j) {
        const Row& row = shown[size_t(j)];
        const QRectF r(f.left() + 4, f.top() + kListHeader + kListRow * j - scroll, f.width() - 8, kListRow);
        const bool isCurrent = row.program == current;
        if (isCurrent || j == selected) {
            p.setPen(Qt::NoPen);
            // The playing program's colours win when it is also the highlighted row.
            p.setBrush(isCurrent ? tok::kLcdBot : kListSelected);
            p.drawRoundedRect(QRectF(r.left() + 2, r.top() + 1, r.width() - 4, 24), 3, 3);
        }
        p.setFont(small);
        p.setPen(isCurrent ? tok::kLcdInk : tok::kInkMeta);
        p.drawText(QRectF(r.left() + 12, r.top(), r.width() - 12, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   row.number);
        p.setFont(large);
        p.setPen(isCurrent ? tok::kLcdInk : j == selected ? tok::kInk : tok::kCaption);
        p.drawText(QRectF(r.left() + 78, r.top(), r.width() - 88, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   row.name);
    }
}

} // namespace soundfont
