/*
 * Turns the program bank, the search text and the open sections into one flat list of rows, then
 * paints, scrolls and hit-tests that list. setBank() stores the mask of missing programs and fills
 * the rows; later changes to the query or to an open section go through rebuild(), which also
 * resets the hover and clamps the scroll. Painting, hit testing and scrolling to the current
 * program each walk the rows from the top and add up the same heights, so they agree on where a
 * row lies.
 */
#include "ProgramList.h"

#include "Qm1Room.h"
#include "Qm1Tables.h"
#include "SpaceToHostWhenEmpty.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace qm1::room {

namespace {

// Indexed by the section number, which is the Family value from familyOf(), so the order must stay
// that of the enum.
const char* const kSectionTitles[5] = {"Grand pianos", "Upright pianos", "Electric pianos", "Organs",
                                       "Clav and mallets"};

QFont listFont(const QWidget* w, int pixels, int weight)
{
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

int heightOf(const ProgramList::Row& row)
{
    return row.header ? ProgramList::kHeaderHeight : ProgramList::kProgramHeight;
}

// The name is a view into a fixed-width field, so its length is passed on instead of relying on a
// closing zero.
QString nameOf(int program)
{
    const std::string_view name = presetName(presetBank[program]);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

ProgramList::ProgramList(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFixedWidth(220);
    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("Search programs"));
    search->setClearButtonEnabled(true);
    search->setFrame(false);
    search->setFont(listFont(this, 12, 400));
    search->setStyleSheet(QStringLiteral("QLineEdit { background: #0f0e0c; color: #e9e4dc; border: none; "
                                         "border-radius: 5px; padding: 0 8px; "
                                         "selection-background-color: #6b5130; }"
                                         // Qt draws the placeholder in the empty field's colour at
                                         // half alpha: white keeps it readable.
                                         "QLineEdit[text=\"\"] { color: #ffffff; }"));
    search->setGeometry(12, 14, 196, 28);
    search->setFocusPolicy(Qt::ClickFocus);
    search->installEventFilter(new zdpui::SpaceToHostWhenEmpty(search));
    // A new query gives a different list, in which the old offset would mean nothing.
    QObject::connect(search, &QLineEdit::textChanged, this, [this] {
        scroll = 0;
        rebuild();
    });
}

void ProgramList::setBank(const std::vector<bool>& missing)
{
    if (&missing != &missingMask)
        missingMask = missing;
    rebuild();
}

bool ProgramList::searching() const
{
    return !search->text().trimmed().isEmpty();
}

// Rebuilds the rows from nothing. With no query each section keeps its header, even an empty one,
// and lists its programs when expanded; with a query, sections without a match vanish and the
// others show their matches whether expanded or not. missingCount covers the whole bank, not the
// matches, so the footer stays the same while the user types.
void ProgramList::rebuild()
{
    rows.clear();
    missingCount = 0;
    for (int i = 0; i < kPresetCount; ++i)
        if (size_t(i) < missingMask.size() && missingMask[size_t(i)])
            ++missingCount;
    const QString query = search->text().trimmed();
    for (int s = 0; s < 5; ++s) {
        std::vector<int> members;
        for (int i = 0; i < kPresetCount; ++i)
            if (familyOf(presetBank[i]) == s &&
                (query.isEmpty() || nameOf(i).indexOf(query, 0, Qt::CaseInsensitive) >= 0))
                members.push_back(i);
        if (!members.empty() || query.isEmpty())
            rows.push_back({true, s, -1, QString::fromUtf8(kSectionTitles[s]), int(members.size()), false});
        if (!members.empty() && (!query.isEmpty() || expanded[s]))
            for (int i : members)
                rows.push_back({false, s, i, nameOf(i), 0, size_t(i) < missingMask.size() && missingMask[size_t(i)]});
    }
    // Row indexes have changed, so the old hover could mark another row; the next mouse move sets
    // it again.
    hover = -1;
    clampScroll();
    update();
}

int ProgramList::viewportBottom() const
{
    // The footer's line lies 62 pixels above the bottom edge, so stopping at 68 keeps the rows
    // clear of it.
    return missingCount > 0 ? height() - 68 : height() - 8;
}

int ProgramList::contentHeight() const
{
    int c = 0;
    for (const Row& r : rows)
        c += heightOf(r);
    return c;
}

void ProgramList::clampScroll()
{
    // When the content is shorter than the viewport the upper limit is 0, which pins the list to
    // the top.
    const int v = viewportBottom() - kTop;
    scroll = scroll < 0 ? 0 : std::min(scroll, std::max(0, contentHeight() - v));
}

// Opens the program's section if it is closed, then scrolls if its row is out of view. A row above
// the view lands 28 pixels below the top edge, room for a header. One below it lands 8 pixels
// above the bottom edge: with v = 400 and top = 500 the scroll becomes 130 and the row ends at 522
// - 130 = 392. A program the search hides becomes current without scrolling.
void ProgramList::setCurrent(int row)
{
    current = row;
    if (row >= 0 && row < kPresetCount) {
        const int s = familyOf(presetBank[row]);
        if (!expanded[s]) {
            expanded[s] = true;
            rebuild();
        }
    }
    int top = 0;
    bool found = false;
    for (const Row& r : rows) {
        if (!r.header && r.program == current) {
            found = true;
            break;
        }
        top += heightOf(r);
    }
    if (!found) {
        update();
        return;
    }
    const int v = viewportBottom() - kTop;
    if (top < scroll)
        scroll = top - 28;
    else if (top + kProgramHeight > scroll + v)
        scroll = top + 30 - v;
    clampScroll();
    update();
}

int ProgramList::rowAt(QPoint p) const
{
    if (p.x() < 0 || p.x() > width() - 1 || p.y() < kTop || p.y() > viewportBottom() - 1)
        return -1;
    int top = kTop - scroll;
    for (size_t k = 0; k < rows.size(); ++k) {
        const int h = heightOf(rows[k]);
        if (p.y() >= top && p.y() < top + h)
            return int(k);
        top += h;
    }
    return -1;
}

void ProgramList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int k = rowAt(event->position().toPoint());
    if (k < 0)
        return;
    // r refers into rows, which rebuild() clears, so nothing may read it after the calls below.
    const Row& r = rows[size_t(k)];
    if (r.header) {
        // A search holds the matching sections open, so a header has nothing to toggle.
        if (!searching()) {
            expanded[r.section] = !expanded[r.section];
            rebuild();
        }
    } else if (onSelect) {
        onSelect(r.program);
    }
}

void ProgramList::mouseMoveEvent(QMouseEvent* event)
{
    const int k = rowAt(event->position().toPoint());
    if (k != hover) {
        hover = k;
        update();
    }
    setCursor(k >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProgramList::leaveEvent(QEvent*)
{
    if (hover != -1) {
        hover = -1;
        update();
    }
}

void ProgramList::wheelEvent(QWheelEvent* event)
{
    // Devices that report pixels scroll by that amount; a wheel notch of 120 moves 44 pixels, two
    // program rows.
    const int step = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120 * 44;
    scroll -= step;
    clampScroll();
    update();
    event->accept();
}

void ProgramList::resizeEvent(QResizeEvent*)
{
    clampScroll();
}

void ProgramList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), kSide);
    p.fillRect(QRect(w - 1, 0, 1, h), QColor(0, 0, 0));
    const int bottom = viewportBottom();
    p.save();
    p.setClipRect(QRect(0, kTop, w, bottom - kTop));
    int top = kTop - scroll;
    for (size_t k = 0; k < rows.size(); ++k) {
        const int rh = heightOf(rows[k]);
        if (top + rh > kTop && top < bottom)
            paintRow(p, rows[k], QRect(0, top, w - 1, rh), int(k) == hover);
        top += rh;
    }
    p.restore();
    if (missingCount > 0) {
        p.fillRect(QRect(16, h - 62, w - 32, 1), kLine);
        p.setFont(listFont(this, 11, 400));
        p.setPen(kDim);
        p.drawText(QRect(16, h - 54, w - 32, 44), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("The free piano pack (2.9 GB) adds %1 grands and uprights. Not installed.")
                       .arg(missingCount));
    }
}

void ProgramList::paintRow(QPainter& p, const Row& row, const QRect& r, bool hovered) const
{
    if (row.header) {
        const bool open = expanded[row.section] || searching();
        p.setFont(listFont(this, 12, open ? 600 : 500));
        p.setPen(open ? kInk : (hovered ? kInkSoft : kMuted));
        const QRect inner = r.adjusted(16, 0, -16, 0);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, row.text);
        p.setFont(listFont(this, 11, 400));
        p.setPen(kDim);
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, QString::number(row.count));
        return;
    }
    int weight = 400;
    if (row.program == current) {
        p.fillRect(r, kRow);
        p.fillRect(QRect(r.x(), r.y(), 2, r.height()), kAccent);
        weight = 500;
    } else if (hovered) {
        p.fillRect(r, QColor(0x20, 0x1d, 0x1a));
    }
    const QFont font = listFont(this, 13, weight);
    p.setFont(font);
    p.setPen(row.missing ? kDim : (row.program == current ? QColor(0xff, 0xff, 0xff) : QColor(0xcf, 0xc9, 0xbf)));
    // A row 219 pixels wide leaves 180 for the name, and 110 when the mark has to follow it.
    const QRect text(r.x() + 26, r.y(), r.right() - 12 - (r.x() + 26), r.height());
    const QFontMetrics fm(font);
    const QString name = fm.elidedText(row.text, Qt::ElideRight, row.missing ? text.width() - 70 : text.width());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (row.missing) {
        const int x = text.left() + fm.horizontalAdvance(name) + 7;
        p.setFont(listFont(this, 10, 400));
        p.setPen(QColor(0x6f, 0x68, 0x5e));
        p.drawText(QRect(x, text.top(), 80, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("piano pack"));
    }
}

} // namespace qm1::room
