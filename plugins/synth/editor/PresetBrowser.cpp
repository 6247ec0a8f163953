/*
 * Shows the presets as a searchable list with a small waveform beside each name, and offers a
 * compact stepper with a popup menu for the factory presets. A change to the search text or the
 * type filter makes the rail throw away its rows and build them again from the user presets and
 * the factory table. Both kinds share one signed index: factory presets count up from 0, while
 * user preset i travels as ~i, which is negative. A pick leaves through a callback and does not
 * move the highlight; the owner does that with markCurrent. Menus and questions run nested event
 * loops, so their callers check that the widget still exists before touching it.
 */
#include "PresetBrowser.h"

#include "ChoiceMenu.h"
#include "GuardedDialogs.h"
#include "SeaLook.h"
#include "SpaceToHostWhenEmpty.h"
#include "engine/Wavetable.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ysynth::seaui {

namespace {

QColor faded(QColor c, float alpha)
{
    c.setAlphaF(alpha);
    return c;
}

QString categoryName(int category)
{
    return QString::fromUtf8(categoryLabel(category));
}

} // namespace

QColor categoryColour(int category)
{
    switch (category) {
    case kBass:
    case kKeys:
        return QColor(255, 163, 96);
    case kLead:
    case kFx:
        return QColor(255, 96, 134);
    case kPluck:
        return QColor(67, 255, 224);
    // User presets land here as well, because their rows are built with kInit.
    default:
        return QColor(96, 197, 255);
    }
}

// ---- PresetRow ----

PresetRow::PresetRow(int i, const QString& n, const QString& sub, Category category, QWidget* parent)
    : QWidget(parent), index(i), name(n), subtitle(sub), colour(categoryColour(category))
{
    // paintEvent draws its content in the band from 10 to 30 and a divider on the last pixel row,
    // so the height and those numbers belong together.
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// The row only passes its index on. Factory rows are given no onContextMenu, so a right click on
// them does nothing.
void PresetRow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && onClick)
        onClick(index);
    else if (e->button() == Qt::RightButton && onContextMenu)
        onContextMenu(index, e->globalPosition().toPoint());
}

void PresetRow::enterEvent(QEnterEvent*)
{
    hovered = true;
    update();
}

void PresetRow::leaveEvent(QEvent*)
{
    hovered = false;
    update();
}

void PresetRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF thumb(0, 10, 20, 20);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 5, 5);
    // Keeps the fill and the trace inside the rounded corners.
    p.setClipPath(clip);
    p.fillRect(thumb, sea::kWell);
    p.fillRect(thumb, faded(colour, current ? 0.30f : hovered ? 0.24f : 0.17f));
    // The trace is empty when there was no wavetable to sample; the thumbnail then shows just its
    // tinted background.
    if (trace.size() >= 2) {
        QPolygonF line;
        // Centres the wave on y = 20 with a swing of 7.6 pixels: a sample of 1 lands at 12.4 and
        // -1 at 27.6, inside the thumbnail's 10 to 30.
        for (const QPointF& pt : trace)
            line << QPointF(20 * pt.x(), 20 - 0.38 * 20 * pt.y());
        QPolygonF area = line;
        // Closes the curve along the thumbnail's bottom edge so that it can be filled; the outline
        // is drawn later from line, without these corners.
        area << QPointF(20, 30) << QPointF(0, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(faded(colour, current ? 0.72f : hovered ? 0.60f : 0.46f));
        p.drawPolygon(area);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(faded(colour, current ? 1.0f : 0.85f), 1, Qt::SolidLine, Qt::SquareCap));
        p.drawPolyline(line);
    }
    // The texts lie outside the thumbnail and would be cut away by its clip.
    p.setClipping(false);

    const QFont subFont = sea::font(10, QFont::Normal, 0);
    p.setFont(subFont);
    p.setPen(kQuietInk);
    p.drawText(QRectF(0, 10, width() - 4, 20), Qt::AlignRight | Qt::AlignVCenter, subtitle);
    // The subtitle is measured first, because the name only gets the width it leaves over.
    const int s = QFontMetrics(subFont).horizontalAdvance(subtitle);

    const QFont nameFont = sea::font(14, QFont::Medium, 0);
    p.setFont(nameFont);
    QColor ink = current ? colour : hovered ? sea::kInk : sea::kInkDim;
    ink.setAlphaF(1.0f);
    p.setPen(ink);
    // In a row 244 wide with a 40 wide subtitle, the name gets 240 - 40 - 12 - 27 = 161 pixels, or
    // 148 when the row is current and needs space for its marker.
    const int room = (width() - 4) - s - 12 - 27 - (current ? 13 : 0);
    const QFontMetrics metrics(nameFont);
    const QString shown = metrics.elidedText(name, Qt::ElideRight, std::max(room, 24));
    p.drawText(QRectF(27, 10, std::max(room, 10), 20), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (current) {
        // Measured on the elided text, so the marker follows what is really drawn. Its gap of 7
        // and width of 6 are the 13 pixels held back in room.
        const double x0 = metrics.horizontalAdvance(shown) + 27 + 7;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF{QPointF(x0, 16), QPointF(x0 + 6, 20), QPointF(x0, 24)});
    }
    // Without antialiasing the one-pixel divider stays sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(2, height() - 1, width() - 4, 1), kRailDivider);
}

// ---- SectionHeader ----

SectionHeader::SectionHeader(const QString& t, QWidget* parent) : QWidget(parent), title(t)
{
    setFixedHeight(26);
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(sea::font(10, QFont::Medium, 0));
    p.setPen(kQuietInk);
    p.drawText(QRectF(0, 6, width(), height() - 6), Qt::AlignLeft | Qt::AlignTop, title);
}

// ---- CategoryChip ----

PresetRail::CategoryChip::CategoryChip(QWidget* parent) : QWidget(parent)
{
    setFixedSize(150, 27);
    setCursor(Qt::PointingHandCursor);
}

// Lets the user choose a type, or -1 for all of them. The chip keeps the value for its own label
// and reports it through onChange, which the rail uses to filter.
void PresetRail::CategoryChip::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    menu.setFont(sea::font(12, QFont::Normal, 0));
    QAction* all = menu.addAction(QStringLiteral("All types"));
    menu.addSeparator();
    // Filled in the order of the type numbers, so an action's position in this list is its type.
    std::vector<QAction*> kinds;
    for (int c = 0; c < 8; ++c)
        kinds.push_back(menu.addAction(categoryName(c)));
    // The menu's own loop may have outlived the rail.
    if (!guarded.exec(mapToGlobal(QPoint(0, height() + 4))))
        return;
    QAction* chosen = guarded.chosen();
    int value = 0;
    if (chosen == all)
        value = -1;
    else if (const auto it = std::find(kinds.begin(), kinds.end(), chosen); chosen && it != kinds.end())
        value = int(it - kinds.begin());
    // A dismissed menu has no action. value is still 0 then, which is a real type, so leaving here
    // keeps the old filter.
    if (!chosen)
        return;
    category = value;
    update();
    if (onChange)
        onChange(value);
}

void PresetRail::CategoryChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kRailField);
    p.drawRoundedRect(QRectF(0, 0, width(), height()), 7, 7);
    const QColor ink = category < 0 ? kQuietInk : sea::kInkDim;
    p.setFont(sea::font(12, QFont::Medium, 0));
    p.setPen(ink);
    p.drawText(QRectF(12, 0, width() - 32, height()), Qt::AlignLeft | Qt::AlignVCenter,
               category < 0 ? QStringLiteral("All types") : categoryName(category));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::SquareCap));
    const double mid = height() / 2.0;
    p.drawPolyline(
        QPolygonF{QPointF(width() - 15.5, mid - 2), QPointF(width() - 12.5, mid), QPointF(width() - 15.5, mid + 2)});
}

// ---- PresetRail ----

PresetRail::PresetRail(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(296);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 17, 26, 17);
    layout->setSpacing(12);

    search = new QLineEdit(this);
    search->setFixedHeight(35);
    // The field takes the keyboard only when clicked, not through Tab.
    search->setFocusPolicy(Qt::ClickFocus);
    search->setFrame(false);
    search->setFont(sea::font(12, QFont::Medium, 0));
    search->setPlaceholderText(QStringLiteral("Search presets"));
    // The field is the filter's parent, so the filter is destroyed along with it.
    search->installEventFilter(new zdpui::SpaceToHostWhenEmpty(search));
    search->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border: none; border-radius: %2px; "
                                         "padding-left: 12px; padding-right: 12px; color: %3; "
                                         "selection-background-color: %4; }QLineEdit[text=\"\"] { color: %5; }")
                              .arg(kRailField.name())
                              .arg(7)
                              // Qt draws the placeholder in the empty field's colour at half alpha.
                              .arg(sea::kInkDim.name(), sea::kAccentStroke.name(), sea::kInk.name()));
    // Fires on every edit, so the list narrows as the user types.
    QObject::connect(search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    layout->addWidget(search);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(27);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(7);
    chip = new CategoryChip(strip);
    // The chip has already stored the value for its label; categoryFilter is the rail's own copy,
    // which rebuild reads.
    chip->onChange = [this](int value) {
        categoryFilter = value;
        rebuild();
    };
    stripLayout->addWidget(chip);
    stripLayout->addStretch(1);
    count = new QLabel(strip);
    count->setFont(sea::font(10, QFont::Normal, 0));
    count->setStyleSheet(QStringLiteral("color: %1;").arg(kQuietInk.name()));
    stripLayout->addWidget(count, 0, Qt::AlignVCenter);
    layout->addWidget(strip);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, kRailDivider);
    divider->setPalette(pal);
    layout->addWidget(divider);

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->verticalScrollBar()->setSingleStep(12);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }QScrollBar:vertical { background: "
                       "transparent; width: 6px; margin: 0px; }QScrollBar::handle:vertical { background: %1; "
                       "border-radius: 3px; min-height: 24px; }QScrollBar::handle:vertical:hover { background: %2; "
                       "}QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; "
                       "background: none; }QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { "
                       "background: none; }")
            .arg(sea::kControl.name(), sea::kRaised.name()));
    // Created without a parent, since setWidget below hands it to the scroll area.
    list = new QWidget;
    listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    // The stretch must stay the last item: it pushes the rows to the top, and addRow and addHeader
    // insert just before it.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    // setWidget turns the fill on; the rail's chassis shows through instead.
    list->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
}

void PresetRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), sea::kChassis);
    p.fillRect(QRect(width() - 1, 0, 1, height()), sea::kBorder);
}

// Adds a row at the end of the list and returns it, so that rebuild can attach the trace and the
// context menu. The row takes its highlight from current, which keeps the mark across rebuilds.
PresetRow* PresetRail::addRow(int index, const QString& name, const QString& subtitle, Category category)
{
    auto* row = new PresetRow(index, name, subtitle, category, list);
    row->current = index == current;
    // onPick is looked up at the click, so it may be set or replaced after the rows were built.
    row->onClick = [this](int i) {
        if (onPick)
            onPick(i);
    };
    // With three rows and the stretch, count() is 4 and the new row goes to position 3, between
    // them.
    listLayout->insertWidget(listLayout->count() - 1, row);
    rows.push_back(row);
    return row;
}

void PresetRail::addHeader(const QString& title)
{
    auto* header = new SectionHeader(title, list);
    listLayout->insertWidget(listLayout->count() - 1, header);
    headers.push_back(header);
}

// Rebuilds the whole list from the search text, the type filter and the loaded user presets. The
// retired widgets leave the layout before the new ones are inserted.
void PresetRail::rebuild()
{
    const auto retire = [this](QWidget* w) {
        listLayout->removeWidget(w);
        w->hide();
        w->setParent(nullptr);
        // Deleting a preset from a row's context menu gets here while that row's mouse handler is
        // still running. An immediate delete would destroy the row, and the callback being
        // executed, underneath it.
        w->deleteLater();
    };
    for (PresetRow* r : rows)
        retire(r);
    for (SectionHeader* h : headers)
        retire(h);
    // These hold plain pointers to widgets that are about to be deleted, so they are emptied
    // before anything else can walk them.
    rows.clear();
    headers.clear();

    const QString query = search->text().trimmed();
    // An empty query matches everything; otherwise the text may occur anywhere, in any case.
    const auto matches = [&query](const QString& text) {
        return query.isEmpty() || text.contains(query, Qt::CaseInsensitive);
    };
    bool userShown = false;
    // User presets carry a folder name and not one of the numbered types, so they are listed only
    // when no type is chosen.
    if (categoryFilter == -1 && !userPresets.empty()) {
        for (size_t i = 0; i < userPresets.size(); ++i) {
            const userpreset::Entry& e = userPresets[i];
            const QString folder = e.category.isEmpty() ? QStringLiteral("User") : e.category;
            if (!matches(e.name) && !matches(folder))
                continue;
            // Added with the first match, so a search without user hits shows no empty section.
            if (!userShown)
                addHeader(QStringLiteral("YOUR PRESETS"));
            userShown = true;
            // The complement keeps user rows apart from factory rows: position 0 becomes -1 and
            // position 1 becomes -2. Applying ~ again gives the position back.
            PresetRow* row = addRow(~int(i), e.name, folder, kInit);
            row->trace = traceForValues(e.values);
            row->onContextMenu = [this](int index, QPoint at) { userContextMenu(index, at); };
        }
    }
    bool factoryHeader = false;
    for (int i = 0; i < kPresetCount; ++i) {
        const Preset& preset = kPresets[i];
        const QString name = QString::fromUtf8(preset.name);
        const QString kind = categoryName(preset.category);
        if ((categoryFilter != -1 && preset.category != categoryFilter) || (!matches(name) && !matches(kind)))
            continue;
        // The factory heading is needed only to separate the two groups. It appears once, before
        // the first factory match, and not at all if no user preset was shown.
        if (userShown && !factoryHeader) {
            addHeader(QStringLiteral("FACTORY"));
            factoryHeader = true;
        }
        addRow(i, name, kind, Category(preset.category))->trace = traceFor(preset);
    }
    const int total = kPresetCount + int(userPresets.size());
    // Section headers are kept in their own list, so they do not count as presets.
    const int shown = int(rows.size());
    count->setText(shown == total ? QStringLiteral("%1 presets").arg(shown)
                                  : QStringLiteral("%1 of %2").arg(shown).arg(total));
}

// The version is remembered so that the list can be read again with the same one after a deletion.
void PresetRail::reloadUserPresets(int version)
{
    stateVersion = version;
    userPresets = userpreset::enumerateAll(version, nullptr);
    rebuild();
}

// Samples one frame of a bank table at 23 evenly spaced points, with x from 0 to 1 and y as the
// raw sample. An unloaded bank or an empty table gives no points, and the row then draws no curve.
std::vector<QPointF> PresetRail::traceOf(float wave, float position) const
{
    std::vector<QPointF> points;
    if (!bank || bank->tables.empty())
        return points;
    // A wave number beyond the bank, such as that of a user table, falls back to the bank's last
    // table.
    const int t = std::clamp(wholeOf(wave), 0, int(bank->tables.size()) - 1);
    const Wavetable& table = bank->tables[size_t(t)];
    if (table.levelCount < 1 || table.data.empty())
        return points;
    const int n = table.frameCount;
    const int last = n >= 2 ? n - 1 : 0;
    // Maps 0 to 100 percent onto the frames, rounding to the nearest: with 5 frames, 40 percent
    // gives 1.6 + 0.5 = 2.1, so frame 2.
    const double f = double(last) * double(position) * 0.01 + 0.5;
    // A NaN or infinite position would make the conversion to int undefined, so it selects frame
    // 0. The clamp covers positions outside 0 to 100.
    const int frame = std::isfinite(f) ? int(std::clamp(std::trunc(f), 0.0, double(last))) : 0;
    const int length = table.levelLength[0];
    const float* samples = table.level(0, frame);
    for (int k = 0; k <= 22; ++k) {
        const double x = k / 22.0;
        // The last point has x = 1 and would read one past the end; the mask wraps it to sample 0,
        // which closes the cycle. This works only if the length is a power of two: 2048 & 2047 is
        // 0.
        points.emplace_back(x, samples[int(x * length) & (length - 1)]);
    }
    return points;
}

std::vector<QPointF> PresetRail::traceFor(const Preset& preset) const
{
    // Values 1 and 2 are the wave and its position; traceForValues reads the same two for user
    // presets.
    return traceOf(preset.values[1], preset.values[2]);
}

std::vector<QPointF> PresetRail::traceForValues(const std::array<float, kParamCount>& values) const
{
    return traceOf(values[1], values[2]);
}

void PresetRail::userContextMenu(int index, QPoint globalPosition)
{
    // Accepts only complemented indices that still lie within the list; -1 stands for position 0.
    if (index >= 0 || size_t(~index) >= userPresets.size())
        return;
    // A copy, because the list may be reloaded while the menu or the question is open, which would
    // leave a reference dangling.
    const userpreset::Entry entry = userPresets[size_t(~index)];
    QPointer<PresetRail> self(this);
    zdpui::GuardedMenu guarded(this);
    QMenu& menu = guarded.menu();
    menu.setFont(sea::font(12, QFont::Normal, 0));
    QAction* show = menu.addAction(QStringLiteral("Show in folder"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Delete preset"));
    if (!guarded.exec(globalPosition))
        return;
    QAction* chosen = guarded.chosen();
    // A dismissed menu gives no action and matches neither branch.
    if (chosen == show) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(entry.path).absolutePath()));
    } else if (chosen == remove) {
        // No is the default button, so pressing Return does not delete the file.
        const auto answer =
            zdpui::showMessageBox(this, QMessageBox::Question, QStringLiteral("Delete preset"),
                                  QStringLiteral("Delete \"%1\" permanently?\n\n%2").arg(entry.name, entry.path),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // The question's loop may have outlived the rail.
        if (!self || answer != QMessageBox::Yes || !QFile::remove(entry.path))
            return;
        // Called with the plain position and before the reload, while userPresets still has the
        // deleted entry at that place.
        if (onDeleted)
            onDeleted(~index);
        reloadUserPresets(stateVersion);
    }
}

// Moves the highlight and repaints only the rows whose state changes. A preset that is filtered
// out has no row now; addRow marks it once it is listed again.
void PresetRail::markCurrent(int index)
{
    if (index == current)
        return;
    current = index;
    for (PresetRow* row : rows) {
        const bool on = row->index == index;
        if (row->current != on) {
            row->current = on;
            row->update();
        }
    }
}

// ---- PresetNavigator ----

PresetNavigator::PresetNavigator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(267, 25);
    setCursor(Qt::PointingHandCursor);
}

void PresetNavigator::setLabel(const QString& text)
{
    // An unchanged text causes no repaint.
    if (text == label)
        return;
    label = text;
    update();
}

// The outer 28 pixels on each side step to the neighbouring preset and the middle opens a menu.
// The widget does not change index here; it only asks through onChange.
void PresetNavigator::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    int request = index;
    const double x = e->position().x();
    if (x < 28) {
        request = index - 1;
    } else if (x > width() - 28) {
        request = index + 1;
    } else {
        QPointer<PresetNavigator> self(this);
        auto* menu = new QMenu(this);
        const QFont font = sea::font(12, QFont::Normal, 0);
        menu->setFont(font);
        QMenu* sub = nullptr;
        int previous = -1;
        std::vector<QAction*> actions;
        for (int i = 0; i < kPresetCount; ++i) {
            // A new submenu starts whenever the type differs from the preset before. One submenu
            // per type therefore depends on the factory table being grouped by type.
            if (!sub || kPresets[i].category != previous) {
                sub = menu->addMenu(categoryName(kPresets[i].category));
                sub->setFont(font);
                previous = kPresets[i].category;
            }
            // Collected across all submenus in table order, so an action's position here is the
            // preset's index.
            actions.push_back(sub->addAction(QString::fromUtf8(kPresets[i].name)));
        }
        QAction* chosen = menu->exec(mapToGlobal(QPoint(0, height() + 4)));
        // The menu is a child of this widget, so if the widget is gone the menu went with it and
        // neither may be touched.
        if (!self)
            return;
        // A dismissed menu leaves request equal to index.
        if (const auto it = std::find(actions.begin(), actions.end(), chosen); chosen && it != actions.end())
            request = int(it - actions.begin());
        menu->deleteLater();
    }
    // Stepping back from preset 0 asks for -1, which is clamped to 0 again and so causes no call.
    request = std::clamp(request, 0, kPresetCount - 1);
    if (request != index && onChange)
        onChange(request);
}

// The sign of direction mirrors the arrow: at x = 9 with -1 the tip is at 7 and the open ends at
// 11.
void PresetNavigator::drawCaret(QPainter& p, double x, int direction, bool enabled) const
{
    p.setBrush(Qt::NoBrush);
    QColor pen = sea::kSeam;
    // Only the look changes; the click zones stay active and rely on the clamp in mousePressEvent.
    if (!enabled)
        pen.setAlphaF(0.35f);
    p.setPen(QPen(pen, 1.3, Qt::SolidLine, Qt::SquareCap));
    const double y = height() / 2.0;
    p.drawPolyline(QPolygonF{QPointF(x - 2 * direction, y - 3.5), QPointF(x + 2 * direction, y),
                             QPointF(x - 2 * direction, y + 3.5)});
}

void PresetNavigator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(sea::kWell);
    p.drawRoundedRect(QRectF(0, 0, width(), height()), 6, 6);
    p.setFont(sea::font(12, QFont::Medium, 0));
    p.setPen(sea::kInkMuted);
    // The clamp keeps the lookup inside the factory table for any index; a label that has been set
    // is shown instead of the name.
    const int shown = std::clamp(index, 0, kPresetCount - 1);
    p.drawText(rect(), Qt::AlignCenter, label.isEmpty() ? QString::fromUtf8(kPresets[shown].name) : label);
    drawCaret(p, 9, -1, index > 0);
    drawCaret(p, width() - 9, +1, index <= 70);
}

} // namespace ysynth::seaui
