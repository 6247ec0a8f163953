/*
 * Covers an editor with a dimmed layer and paints a centred credits card on it. The card's size is
 * computed from the font and texts on demand, while the name rectangles are cached behind a dirty
 * flag that size, palette and font changes set. Hit testing and painting both refresh that cache
 * first, so a click is tested against the layout that is drawn. An event filter on the parent
 * keeps the layer as large as the editor.
 */
#include "CreditsOverlay.h"

#include "Logo.h"
#include "Material.h"
#include "Surface.h"
#include "Type.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zdpui {
namespace {

constexpr double kPad = 16;    // card padding and the margin kept around the card
constexpr double kRowGap = 10; // below each name
constexpr double kRoleToName = 1;

// The card's three fonts with their metrics, built together so measuring and drawing agree.
// Members are initialised in declaration order, so the fonts must stay declared before the metrics
// made from them.
struct CardFonts {
    QFont role, name, title;
    QFontMetricsF roleM, nameM, titleM;

    explicit CardFonts(const QFont& base)
        : role(Type::at(base, -2, QFont::Medium, 100)), name(Type::at(base, -0.5, QFont::Medium, 100)),
          title(Type::at(base, 2, QFont::DemiBold, 101)), roleM(role), nameM(name), titleM(title)
    {
    }
};

} // namespace

CreditsOverlay::CreditsOverlay(QWidget* parent, const Credits& credits, const QColor& accent)
    : QWidget(parent), credits(credits), accent(accent)
{
    hide();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_StyledBackground, false);
    if (parent) {
        // A child gets no event when its parent is resized, so the overlay watches the parent's
        // events.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

void CreditsOverlay::open()
{
    if (QWidget* p = parentWidget())
        setGeometry(p->rect());
    // A stale hover from the last time the card was shown must not underline anything.
    hoverRow = -1;
    setCursor(Qt::ArrowCursor);
    show();
    raise();
    // Escape reaches keyPressEvent only while the overlay has the keyboard focus.
    setFocus(Qt::OtherFocusReason);
    update();
}

QRectF CreditsOverlay::cardRect() const
{
    const CardFonts f(font());
    double widest = std::max(f.titleM.horizontalAdvance(credits.title), f.roleM.horizontalAdvance(credits.footer));
    for (const Credit& row : credits.rows)
        widest = std::max({widest, f.roleM.horizontalAdvance(row.role), f.nameM.horizontalAdvance(row.name)});

    const double roleH = f.roleM.height();
    // A widest text of 200 gives 232 with padding and is raised to 300; one of 290 gives 322.
    double w = std::max(300.0, std::max(240.0, widest) + 2 * kPad);
    // Mirrors the steps in paintEvent: 36 is the top padding plus the 20 between title and first
    // row, and roleH + 5 holds the closing hint. The footer's 13 is its offset below the last row.
    // A spacing changed there must change here too.
    double h = credits.rows.size() * (roleH + kRoleToName + f.nameM.height() + kRowGap) + (f.titleM.height() + 36) +
               (roleH + 5) + kPad;
    if (!credits.footer.isEmpty())
        h += roleH + 13;
    // A card larger than the editor is cut to it (its lower rows then spill out);
    // an editor narrower than the margins gets an empty card rather than a negative one.
    w = std::max(0.0, std::min(w, width() - 2 * kPad));
    h = std::max(0.0, std::min(h, height() - 2 * kPad));
    // The corner is floored to whole pixels: a 301 px card in a 600 px editor starts at 149, not
    // 149.5.
    return QRectF(std::floor((width() - w) / 2), std::floor((height() - h) / 2), w, h);
}

void CreditsOverlay::rebuildRows(const QRectF& card)
{
    // The cache depends on the card's position and width, which follow the texts. Code that swaps
    // the credits but keeps the number of rows must therefore set dirty itself.
    if (!dirty && rowRects.size() == credits.rows.size())
        return;
    const CardFonts f(font());
    const double x = card.x() + kPad;
    const double w = card.width() - 2 * kPad;
    // Starts at the same y as the row loop in paintEvent and advances by the same steps; if they
    // differ, role labels drift from their names.
    double y = card.y() + kPad + f.titleM.height() + 20;
    rowRects.clear();
    for (qsizetype i = 0; i < credits.rows.size(); ++i) {
        const QRectF name(x, y + f.roleM.height() + kRoleToName, w, f.nameM.height());
        rowRects.append(name);
        y = name.bottom() + kRowGap;
    }
    dirty = false;
}

int CreditsOverlay::rowAt(const QPointF& pos)
{
    rebuildRows(cardRect());
    // Must equal the name font in CardFonts, or the clickable width no longer fits the drawn name.
    const QFontMetricsF nameM(Type::at(font(), -0.5, QFont::Medium, 100));
    for (qsizetype i = 0; i < credits.rows.size(); ++i) {
        const Credit& row = credits.rows[i];
        if (!isCreditLink(row.url))
            continue;
        QRectF hit = rowRects[i];
        // Only the text plus 2 px is clickable, not the whole row; the cap stops a long name from
        // reaching past the card's padding.
        hit.setWidth(std::min(nameM.horizontalAdvance(row.name) + 2, hit.width()));
        if (hit.contains(pos))
            return int(i);
    }
    return -1;
}

bool CreditsOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        dirty = true;
    }
    // The base class returns false, so the editor still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CreditsOverlay::mousePressEvent(QMouseEvent* event)
{
    // The card is modal over its editor: presses never reach the editor beneath.
    event->accept();
}

void CreditsOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The row is found afresh at the release point, and it need not be the row that was pressed.
    // Opening a link leaves the card up.
    const int row = rowAt(event->position());
    if (row < 0)
        hide();
    else
        QDesktopServices::openUrl(QUrl(credits.rows[row].url));
    event->accept();
}

void CreditsOverlay::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position());
    // Acts only when the row changes, so moving within one name causes no repaint.
    if (row != hoverRow) {
        hoverRow = row;
        setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void CreditsOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    // The base class ignores other keys, so they travel on to the editor.
    QWidget::keyPressEvent(event);
}

void CreditsOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const Material m = materialFrom(palette(), accent);
    p.fillRect(rect(), luma(m.base) > 127 ? QColor(20, 20, 26, 170) : QColor(0, 0, 0, 170));

    const QRectF card = cardRect();
    rebuildRows(card);
    // The row rectangles were refreshed from this same card just above, so indexing them by row
    // below stays in range.
    const CardFonts f(font());
    const double x = card.x() + kPad;
    const double w = card.width() - 2 * kPad;
    paintRaised(&p, card, m.window, 6, true, false);

    p.setFont(f.title);
    p.setPen(m.brightText);
    p.drawText(QRectF(x, card.y() + kPad, w, f.titleM.height()), Qt::AlignLeft | Qt::AlignVCenter, credits.title);
    const double ys = std::floor(card.y() + kPad + f.titleM.height() + 10);
    paintSeam(&p, QPointF(x, ys), QPointF(card.right() - kPad, ys), m.window, false);

    double y = card.y() + kPad + f.titleM.height() + 20;
    for (qsizetype i = 0; i < credits.rows.size(); ++i) {
        const Credit& row = credits.rows[i];
        const QRectF& name = rowRects[i];
        const bool link = isCreditLink(row.url);
        p.setFont(f.role);
        p.setPen(m.mutedText);
        p.drawText(QRectF(x, y, w, f.roleM.height()), Qt::AlignLeft | Qt::AlignVCenter, row.role);
        p.setFont(f.name);
        p.setPen(link ? m.accent : m.text);
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, row.name);
        if (link && i == hoverRow) {
            // Capped like the hit area, so the line ends with the name or at the padding.
            const double underline = std::min(f.nameM.horizontalAdvance(row.name), name.width());
            p.fillRect(QRectF(name.x(), name.bottom() - 1, underline, 1), m.accent);
        }
        y = name.bottom() + kRowGap;
    }

    p.setFont(f.role);
    p.setPen(m.mutedText);
    if (!credits.footer.isEmpty()) {
        const double yf = std::floor(y + 3);
        paintSeam(&p, QPointF(x, yf), QPointF(card.right() - kPad, yf), m.window, false);
        // A card cut to a narrow editor may be narrower than the footer, which then ends in an
        // ellipsis.
        p.drawText(QRectF(x, y + 13, w, f.roleM.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   f.roleM.elidedText(credits.footer, Qt::ElideRight, w));
    }
    p.drawText(card.adjusted(0, 0, -kPad, -5), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Click anywhere to close"));
}

void CreditsOverlay::resizeEvent(QResizeEvent* event)
{
    // The card is centred, so a new size moves the name rectangles even when the card keeps its
    // own size.
    dirty = true;
    QWidget::resizeEvent(event);
}

void CreditsOverlay::changeEvent(QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::ApplicationPaletteChange || t == QEvent::PaletteChange || t == QEvent::FontChange) {
        dirty = true;
        update();
    }
    QWidget::changeEvent(event);
}

CreditsOverlay* attachCredits(QWidget* editor, const Credits& credits, const QColor& accent, Logo* logo)
{
    if (!editor)
        return nullptr;
    auto* overlay = new CreditsOverlay(editor, credits, accent);
    if (logo) {
        logo->clickable = true;
        logo->setCursor(Qt::PointingHandCursor);
        logo->setToolTip(QStringLiteral("Credits"));
        // The logo may outlive the overlay, so the callback holds a guarded pointer and a later
        // click does nothing.
        logo->onClick = [guard = QPointer<CreditsOverlay>(overlay)] {
            if (guard)
                guard->open();
        };
    }
    return overlay;
}

} // namespace zdpui
