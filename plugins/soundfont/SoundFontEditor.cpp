/*
 * Lays out, paints and drives the player's fixed-size editor. User actions arrive through the
 * child widgets' callbacks or as drops, are carried out on the plug-in, and the widgets are then
 * filled again from its state through refreshFromPlugin or syncDisplay. In the other direction a
 * timer polls the plug-in for parameter moves and sound, so host automation reaches the dials.
 * Which widgets show follows from panelOf, worked out afresh from the plug-in each time and not
 * stored. The children must exist before the first refresh, and detachFromPlugin cuts the link,
 * after which code needing the plug-in returns early.
 */
#include "SoundFontEditor.h"

#include "GuardedDialogs.h"
#include "ParamBinding.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace soundfont {

namespace {

constexpr int kEditorWidth = 1000;
constexpr int kEditorHeight = 292;
// 33 ms gives about 30 polls a second for the dials, the voice lamp and the end of the readout.
constexpr int kTickMs = 33;
// How long the display keeps showing a parameter after its last change; a dial still held down
// extends this for as long as the drag lasts.
constexpr int kReadoutMs = 2500;
constexpr int kDisplayColumns = 40;
constexpr int kScopeSamples = 64;

// One dial position, left to right, with the index into kGroupName of the legend printed under it.
struct Cell {
    ParamId id;
    int group;
};
// The order here is the order on screen. Cells of one group must stay next to each other, because
// the legend loop in paintEvent joins runs of equal group numbers, and its colours are picked by
// the cell index where a run starts (0, 4, 6), so moving a cell means changing them too.
constexpr Cell kCells[kParamCount] = {{kAttack, 0},    {kDecay, 0},     {kSustain, 0}, {kRelease, 0},
                                      {kCutoff, 1},    {kResonance, 1}, {kReverb, 2},  {kChorus, 2},
                                      {kTranspose, 3}, {kPolyphony, 3}, {kOutput, 3}};
constexpr const char* kGroupName[] = {"Amp envelope", "Filter", "Effects", "Output"};

// NoFile shows the drop plate, NotLoaded names a file that gave no programs, and Loaded shows the
// dials and program keys.
enum class Panel { NoFile, NotLoaded, Loaded };

Panel panelOf(const SoundFontPlugin& p)
{
    // Programs win over any error: when a new file is refused while an older bank still has its
    // programs, the panel stays Loaded and the refusal appears only as status text and tool tip.
    if (!p.programs.empty())
        return Panel::Loaded;
    return p.missingPath.empty() && p.refusedPath.empty() ? Panel::NoFile : Panel::NotLoaded;
}

// The file a panel without programs names: the one last refused, else the
// one a restored state named.
const std::string& unloadedPath(const SoundFontPlugin& p)
{
    return p.refusedPath.empty() ? p.missingPath : p.refusedPath;
}

// Only a file that is not there is "not found"; one that is there and was
// refused says why instead.
bool unloadedFileMissing(const SoundFontPlugin& p)
{
    return p.refusedPath.empty() || p.refusedFileMissing;
}

// `text` broken at word boundaries into lines of at most `width` pixels, at
// most `maxLines` of them, the last one elided when text remains.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // A word wider than the column, such as a long path, is broken inside the word instead of
    // running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < maxLines; line = layout.createLine()) {
        // The width has to be set before textLength is read, since it decides how much text the
        // line takes.
        line.setLineWidth(width);
        // The last permitted line takes all the text from its start onward, not just its own
        // share, so that the ellipsis appears exactly when something is cut off. With maxLines 2,
        // the second line is elided from the rest of the text.
        if (lines.size() + 1 == maxLines) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Bank and preset are zero-padded to three digits, so bank 0 preset 5 reads "000:005"; a longer
// number is kept whole.
QString programNumber(const ProgramEntry& e)
{
    return QStringLiteral("%1:%2").arg(e.bank, 3, 10, QChar('0')).arg(e.preset, 3, 10, QChar('0'));
}

QString fileNameOf(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName();
}

// Compares relative to the smaller magnitude, so rounding noise in the device pixel ratio does not
// force a repaint of the cache, while a step from 1.0 to 1.25 does.
bool ratioChanged(double a, double b)
{
    return std::fabs(a - b) * 1e12 > std::min(std::fabs(a), std::fabs(b));
}

// Draws the wordmark from the resources, or the name as plain text when the SVG is invalid or has
// no height; that check also keeps the height from being a zero divisor below.
void paintTitle(QPainter& p, double dpr)
{
    QSvgRenderer mark(QStringLiteral(":/resources/soundfont-player-wordmark.svg"));
    const QSize natural = mark.defaultSize();
    if (!mark.isValid() || natural.height() < 1) {
        p.setFont(tok::detail::make(15, QFont::Medium));
        p.setPen(tok::kInk);
        p.drawText(QRect(QPoint(18, 16), QPoint(kEditorWidth - 19, 45)), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("SoundFont Player"));
        return;
    }
    constexpr int height = 20;
    // Keeps the drawing's proportions at 20 pixels high: a natural size of 200 by 40 becomes 100
    // by 20.
    const int width = int(std::lround(double(natural.width()) * height / natural.height()));
    // The image is allocated in device pixels, at least one each way, so the mark stays sharp on
    // scaled screens; drawing coordinates remain logical once the ratio is set.
    QImage tinted(std::max(1, int(width * dpr)), std::max(1, int(height * dpr)), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    tinted.fill(Qt::transparent);
    {
        QPainter t(&tinted);
        t.setRenderHint(QPainter::Antialiasing, true);
        mark.render(&t, QRectF(0, 0, width, height));
        // SourceIn keeps the coverage of what was just rendered and replaces its colour, so the
        // mark takes the ink colour whatever colours the SVG uses. The block ends this painter
        // before the image is drawn.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(QRectF(0, 0, width, height), tok::kInk);
    }
    p.drawImage(QPointF(18, 45 - height - 2), tinted);
}

} // namespace

// Paints the panel in layers: gradient body with a dark edge, grain, a faint highlight along the
// top, then the four screws. The painter's state is restored on return.
void paintChassis(QPainter& p, const QRectF& rect)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, tok::kPanelTop);
    fill.setColorAt(0.55, tok::kPanelMid);
    fill.setColorAt(1, tok::kPanelBot);
    p.setBrush(fill);
    p.setPen(QPen(QColor(0x08, 0x08, 0x0a), 1));
    p.drawRoundedRect(rect, 4, 4);
    // This inner save exists for the clip: grain is held inside the rounded edge, and the restore
    // lifts the clip again before the highlight and screws are drawn.
    p.save();
    QPainterPath inside;
    inside.addRoundedRect(rect.adjusted(1, 1, -1, -1), 3, 3);
    p.setClipPath(inside);
    p.fillRect(rect, QBrush(grainTile()));
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(QPointF(rect.left() + 4, rect.top() + 1.5), QPointF(rect.right() - 4, rect.top() + 1.5));
    paintScrew(p, rect.topLeft() + QPointF(10, 10), 0);
    paintScrew(p, rect.topRight() + QPointF(-10, 10), 45);
    paintScrew(p, rect.bottomLeft() + QPointF(10, -10), 20);
    paintScrew(p, rect.bottomRight() + QPointF(-10, -10), 0);
    p.restore();
}

// The order matters: buildUi creates the widgets that refreshFromPlugin writes to, and the timer
// starts last, so a tick always finds them in place.
SoundFontEditor::SoundFontEditor(SoundFontPlugin* owner, QWidget* parent) : QWidget(parent), plugin(owner)
{
    setAcceptDrops(true);
    setFixedSize(kEditorWidth, kEditorHeight);
    buildUi();
    refreshFromPlugin();
    tickTimer = new QTimer(this);
    connect(tickTimer, &QTimer::timeout, this, [this] { onTick(); });
    tickTimer->start(kTickMs);
}

QSize SoundFontEditor::sizeHint() const
{
    return {kEditorWidth, kEditorHeight};
}

QSize SoundFontEditor::minimumSizeHint() const
{
    return {kEditorWidth, kEditorHeight};
}

void SoundFontEditor::focusSelf()
{
    setFocus(Qt::OtherFocusReason);
}

// Creates the child widgets and wires their callbacks. The children are parented to the editor, so
// Qt deletes them with it and the captured this stays valid for their callbacks.
void SoundFontEditor::buildUi()
{
    browseKey = new Key(QString::fromUtf8("Browse\u2026"), Key::Icon::Folder, true, 24, this);
    browseKey->setToolTip(QStringLiteral("Open a .sf2, .dls or .sfz file"));
    browseKey->onClick = [this] { browseForFile(); };

    clearKey = new Key(QStringLiteral("Clear"), Key::Icon::Cross, false, 24, this);
    clearKey->setToolTip(QStringLiteral("Unload the SoundFont"));
    clearKey->onClick = [this] {
        if (plugin == nullptr)
            return;
        // Closing changes the panel, so a full refresh follows; picking or stepping a program
        // leaves the panel as it is and needs only syncDisplay.
        plugin->closeFile();
        programList->hide();
        focusSelf();
        refreshFromPlugin();
    };

    prevKey = new Key(QString(), Key::Icon::Previous, true, 26, this);
    prevKey->setToolTip(QStringLiteral("Previous program"));
    prevKey->onClick = [this] { stepProgram(-1); };
    nextKey = new Key(QString(), Key::Icon::Next, true, 26, this);
    nextKey->setToolTip(QStringLiteral("Next program"));
    nextKey->onClick = [this] { stepProgram(+1); };
    listKey = new Key(QStringLiteral("List"), Key::Icon::List, true, 26, this);
    listKey->setToolTip(QStringLiteral("Show every program in this file"));
    listKey->onClick = [this] { openProgramList(); };

    display = new ProgramDisplay(this);
    display->onClick = [this] { openProgramList(); };
    dropPlate = new DropPlate(this);
    dropPlate->onClick = [this] { browseForFile(); };

    programList = new ProgramList(this);
    programList->hide();
    programList->onDismiss = [this] { closeProgramList(); };
    programList->onPick = [this](int index) {
        if (plugin == nullptr)
            return;
        plugin->selectProgram(index);
        programList->hide();
        focusSelf();
        syncDisplay();
    };

    for (const Cell& cell : kCells)
        addDial(cell.id);
    // Rounds to the nearest whole voice, so 63.5 reads 64.
    dials[kPolyphony]->formatter = [](float v) { return QString::number(int(std::floor(v + 0.5f))); };
    // Fractions are dropped toward zero and a plus is added to positive values: 50.7 reads "+50
    // ct", -50 reads "-50 ct", and 0.4 reads "0 ct".
    dials[kCutoff]->formatter = [](float v) {
        const int cents = int(v);
        return (cents > 0 ? QStringLiteral("+") : QString()) + QString::number(cents) + QStringLiteral(" ct");
    };
    dials[kPolyphony]->update();
    dials[kCutoff]->update();
    // Positions the children now that they all exist. Qt holds back resize events for a widget not
    // yet shown, and resizeEvent ignores its argument, so null will do.
    resizeEvent(nullptr);
}

// Creates the dial for one parameter and files it under its id, not its place on screen;
// resizeEvent looks up the place through kCells. User changes come back through pushParam.
Dial* SoundFontEditor::addDial(ParamId id)
{
    auto* dial = new Dial(paramTable()[id], this);
    dial->onChange = [this](uint32_t param, float value) { pushParam(param, value); };
    dials[id] = dial;
    return dial;
}

// Places everything by hand. It uses the children unchecked, so it must not run before buildUi has
// made them. A QRect built from two points includes both corners: at width 1000 the display spans
// x 18 to 770, which is 753 pixels.
void SoundFontEditor::resizeEvent(QResizeEvent*)
{
    const int w = width(), h = height();
    display->setGeometry(QRect(QPoint(18, 60), QPoint(w - 230, 133)));
    dropPlate->setGeometry(QRect(QPoint(18, 60), QPoint(w - 19, h - 19)));
    programList->setGeometry(QRect(QPoint(58, 60), QPoint(w - 59, h - 29)));
    int x = w - 215;
    for (Key* key : {prevKey, nextKey, listKey}) {
        key->move(x, 62);
        x += key->width() + 8;
    }
    browseKey->move(w - 18 - browseKey->width(), 46 - browseKey->height());
    clearKey->move(browseKey->x() - 10 - clearKey->width(), browseKey->y());
    // Whole-pixel division: 964 pixels over 11 dials gives cells 87 wide, with the 7 left over
    // staying at the right. paintEvent repeats this formula for the legends, so both must change
    // together.
    const int cell = (w - 36) / kParamCount;
    for (int k = 0; k < kParamCount; ++k) {
        Dial* dial = dials[kCells[k].id];
        dial->move(18 + k * cell + (cell - dial->width()) / 2, 154);
    }
    lampRect = QRect(QPoint(w - 69, 70), QPoint(w - 60, 79));
    // Dropping the cached background makes the next paint render it again.
    chassisCache = QPixmap();
}

// Brings the whole editor in line with the plug-in after a file was opened, refused or closed:
// dial values, which widgets show, tool tip and display text.
void SoundFontEditor::refreshFromPlugin()
{
    if (plugin == nullptr)
        return;
    refreshDials();
    const Panel panel = panelOf(*plugin);
    dropPlate->setVisible(panel == Panel::NoFile);
    display->setVisible(panel != Panel::NoFile);
    clearKey->setVisible(panel != Panel::NoFile);
    for (QWidget* w : {static_cast<QWidget*>(prevKey), static_cast<QWidget*>(nextKey), static_cast<QWidget*>(listKey)})
        w->setVisible(panel == Panel::Loaded);
    for (Dial* dial : dials)
        dial->setVisible(panel == Panel::Loaded);
    browseKey->setVisible(true);
    // For the pointer: why the last file was refused, whole, then what the
    // playing SFZ file's load skipped, one a line, "file:line: what".
    QString tip = QString::fromStdString(plugin->lastError);
    // Load notes are added only while an SFZ file is playing. A note without a file name of its
    // own is given that of the loaded file.
    if (const auto* slot = plugin->sfzEngine.activeSlot(); slot != nullptr && playsSfzFile())
        for (const ondrel::sfzengine::Diagnostic& d : slot->notes)
            tip +=
                QStringLiteral("%1%2:%3: %4")
                    .arg(tip.isEmpty() ? QString() : QStringLiteral("\n"),
                         QString::fromStdString(d.file.empty() ? fileNameOf(plugin->filePath).toStdString() : d.file))
                    .arg(d.line)
                    .arg(QString::fromStdString(d.message));
    setToolTip(tip);
    syncDisplay();
}

// True while the display should show the last changed parameter: until its time runs out, or
// longer while its dial is being dragged. The range check comes first because readoutParam is -1
// when there is none.
bool SoundFontEditor::readoutActive() const
{
    if (readoutParam < 0 || readoutParam >= kParamCount || dials[size_t(readoutParam)] == nullptr)
        return false;
    return nowMs() < readoutUntilMs || dials[size_t(readoutParam)]->dragging;
}

// Composes both display lines from the panel state. The loaded panel puts program and bank first
// and, while the readout is active, the parameter's caption and value beside them.
void SoundFontEditor::syncDisplay()
{
    if (plugin == nullptr || display == nullptr)
        return;
    QString first, second;
    lcd::Cursor cursor;
    switch (panelOf(*plugin)) {
    case Panel::NoFile:
        first = lcd::line(QStringLiteral("No SoundFont loaded"), QString(), kDisplayColumns);
        second = QString(kDisplayColumns, ' ');
        break;
    case Panel::NotLoaded:
        first = lcd::line(unloadedFileMissing(*plugin) ? QStringLiteral("File not found")
                                                       : QStringLiteral("Could not load"),
                          QString(), kDisplayColumns);
        second = lcd::line(fileNameOf(unloadedPath(*plugin)), QString(), kDisplayColumns);
        break;
    case Panel::Loaded: {
        QString number, name;
        const int index = plugin->selectedIndex;
        // An index outside the list leaves number and name empty instead of reading past the end.
        if (index >= 0 && size_t(index) < plugin->programs.size()) {
            number = programNumber(plugin->programs[size_t(index)]);
            name = QString::fromStdString(plugin->programs[size_t(index)].name);
        }
        QString bank = QString::fromStdString(plugin->bankName);
        // A bank with a blank name is shown under its file name without the extension.
        if (bank.trimmed().isEmpty())
            bank = QFileInfo(QString::fromStdString(plugin->filePath)).completeBaseName();
        QString param, value;
        if (readoutActive()) {
            const Dial* dial = dials[size_t(readoutParam)];
            param = dial->caption;
            value = dial->valueText();
            // Long values lose their spaces to save columns. This must happen before the cursor is
            // set, as its start is 40 minus the value's length: "+50 ct" has 6 characters and
            // gives 34.
            if (value.size() >= 10)
                value.remove(' ');
            cursor = {1, kDisplayColumns - int(value.size()), kDisplayColumns};
        }
        first = lcd::line("Prog " + number + ' ' + name, param, kDisplayColumns);
        second = lcd::line("Play " + bank, value, kDisplayColumns);
        break;
    }
    }
    display->setLines(first, second, cursor);
    update();
}

// Receives a dial's new value. It is limited to the parameter's range, stored in the atomic that
// refreshDials and onTick read, and applied; then the host is told and the display readout is
// started or prolonged.
void SoundFontEditor::pushParam(uint32_t id, float value)
{
    if (plugin == nullptr)
        return;
    if (id < uint32_t(kParamCount)) {
        const ondrel::zdp::ZdpParamInfo& row = paramTable()[id];
        const float clamped = std::clamp(value, row.minValue, row.maxValue);
        plugin->params[id].store(clamped, std::memory_order_relaxed);
        plugin->applyParam(id, clamped);
    }
    if (plugin->host != nullptr)
        plugin->host->parameterChanged(id, value);
    readoutParam = int32_t(id);
    readoutUntilMs = nowMs() + kReadoutMs;
    syncDisplay();
}

void SoundFontEditor::stepProgram(int delta)
{
    if (plugin == nullptr || plugin->programs.empty())
        return;
    const int n = int(plugin->programs.size());
    // Wraps at both ends. C++ remainders can be negative, hence the added n: with 5 programs,
    // stepping back from 0 gives (5 + -1) % 5 = 4, and forward from 4 gives (5 + 0) % 5 = 0.
    plugin->selectProgram((n + (plugin->selectedIndex + delta) % n) % n);
    syncDisplay();
}

void SoundFontEditor::openProgramList()
{
    if (plugin == nullptr)
        return;
    // With nothing to list, a click on the display opens the file dialog instead.
    if (plugin->programs.empty()) {
        browseForFile();
        return;
    }
    std::vector<ProgramList::Row> rows;
    rows.reserve(plugin->programs.size());
    // Each row carries its index in the plug-in's program list, the same numbering selectProgram
    // takes.
    for (size_t i = 0; i < plugin->programs.size(); ++i)
        rows.push_back(
            {programNumber(plugin->programs[i]), QString::fromStdString(plugin->programs[i].name), int32_t(i)});
    programList->setRows(std::move(rows), plugin->selectedIndex);
    programList->raise();
    programList->show();
}

void SoundFontEditor::closeProgramList()
{
    programList->hide();
    focusSelf();
}

void SoundFontEditor::browseForFile()
{
    // The dialog runs its own event loop: the host may close the editor or
    // end the plug-in before it returns.
    const QPointer<SoundFontEditor> self(this);
    const QString path = zdpui::chooseExistingFile(
        this, QStringLiteral("Open SoundFont"), QString(),
        QStringLiteral("SoundFont, DLS and SFZ (*.sf2 *.dls *.sfz);;SoundFont (*.sf2);;DLS (*.dls);;SFZ (*.sfz);;"
                       "All files (*)"));
    // The order of these tests matters: plugin is a member, so it may be read only once the
    // guarded pointer shows the editor still exists. An empty path means no file was chosen.
    if (self == nullptr || plugin == nullptr || path.isEmpty())
        return;
    loadPath(path);
}

// Shared by the dialog and by drops. The refresh runs whether or not the file was accepted, since
// a refusal changes the panel, status and tool tip as well.
void SoundFontEditor::loadPath(const QString& path)
{
    if (plugin == nullptr)
        return;
    programList->hide();
    focusSelf();
    plugin->openAnyFile(path.toUtf8().constData());
    refreshFromPlugin();
}

// Picks one message by priority: a missing file, then the last error, then a summary of the loaded
// bank such as "2 programs · 1 region · SFZ". The error comes before the summary, so a refusal is
// seen even while the older bank plays.
QString SoundFontEditor::statusLine() const
{
    if (plugin == nullptr)
        return {};
    const Panel panel = panelOf(*plugin);
    if (panel == Panel::NotLoaded && unloadedFileMissing(*plugin))
        return QStringLiteral("Not on this computer");
    if (!plugin->lastError.empty())
        return QString::fromStdString(plugin->lastError);
    if (panel != Panel::Loaded)
        return {};
    const int programs = int(plugin->programs.size());
    const int regions = plugin->sfzEngine.numRegions();
    const QString dot = QString::fromUtf8(" \u00b7 ");
    QString meta = QStringLiteral("%1 %2").arg(programs).arg(programs == 1 ? "program" : "programs") + dot +
                   QStringLiteral("%1 %2").arg(regions).arg(regions == 1 ? "region" : "regions") + dot +
                   QFileInfo(QString::fromStdString(plugin->filePath)).suffix().toUpper();
    const auto* slot = plugin->sfzEngine.activeSlot();
    const int notes = slot != nullptr && playsSfzFile() ? int(slot->notes.size()) : 0;
    // Ignored opcodes take the place of the note count; only one of the two is ever appended.
    if (const int ignored = plugin->ignoredOpcodes; ignored > 0)
        meta += dot + QStringLiteral("%1 %2 ignored").arg(ignored).arg(ignored == 1 ? "opcode" : "opcodes");
    else if (notes > 0)
        meta += dot + QStringLiteral("%1 %2").arg(notes).arg(notes == 1 ? "note" : "notes");
    return meta;
}

// Decided by elimination: programs are loaded, they are not from a DLS file, and no SF2 data is
// held.
bool SoundFontEditor::playsSfzFile() const
{
    return plugin != nullptr && !plugin->programs.empty() && !plugin->isDls && plugin->sf2Bank.data == nullptr;
}

// Looks at the extension alone, ignoring case, so "BANK.SF2" passes. It filters drags and drops; a
// file chosen in the dialog goes to loadPath without it.
bool SoundFontEditor::isSoundFontPath(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(".sf2") || lower.endsWith(".dls") || lower.endsWith(".sfz");
}

// Must run before the plug-in goes away while the editor lives on. Polling stops, and paintEvent
// from then on draws just the bare chassis.
void SoundFontEditor::detachFromPlugin()
{
    plugin = nullptr;
    if (tickTimer != nullptr)
        tickTimer->stop();
}

// Copies the plug-in's parameters into the dials. It does not test plugin itself; both callers do.
// Values are set directly, not through onChange, so a change from the host is not sent back to it.
void SoundFontEditor::refreshDials()
{
    for (int id = 0; id < kParamCount; ++id) {
        Dial* dial = dials[size_t(id)];
        // A dial in the user's hand is left alone, or the polled value would pull against the
        // drag.
        if (dial == nullptr || dial->dragging)
            continue;
        const float v =
            std::clamp(plugin->params[id].load(std::memory_order_relaxed), dial->info.minValue, dial->info.maxValue);
        // Repaints only for a relative change above about one part in 100000. When either value is
        // 0 the right side is 0, so any difference counts.
        if (std::fabs(v - dial->value) * 100000.0f > std::min(std::fabs(v), std::fabs(dial->value))) {
            dial->value = v;
            dial->update();
        }
    }
}

// The periodic poll. A hidden editor does nothing, and catches up on the first tick after it is
// shown.
void SoundFontEditor::onTick()
{
    if (plugin == nullptr || !isVisible())
        return;
    if (follow.moved(kParamCount, [this](uint32_t id) { return plugin->params[id].load(std::memory_order_relaxed); }))
        refreshDials();
    bool lit = false;
    if (panelOf(*plugin) == Panel::Loaded) {
        float scope[kScopeSamples];
        const int n = plugin->sfzEngine.readScope(scope, kScopeSamples);
        float peak = 0.0f;
        // Takes the loudest of up to 64 recent samples, passing over NaN. The lamp lights above
        // 0.0001, which is 80 dB below full scale.
        for (int i = 0; i < n; ++i)
            if (!std::isnan(scope[i]))
                peak = std::max(peak, std::fabs(scope[i]));
        lit = n > 0 && peak > 0.0001f;
    }
    if (lit != voiceLit) {
        voiceLit = lit;
        // Repaints just the lamp when it changes; the 4-pixel margin covers the glow, which
        // reaches beyond lampRect.
        update(lampRect.adjusted(-4, -4, 4, 4));
    }
    if (readoutParam >= 0 && !readoutActive()) {
        // Cleared before the display is rebuilt, so an expired readout is removed once and not on
        // every later tick.
        readoutParam = -1;
        syncDisplay();
    }
}

void SoundFontEditor::dragEnterEvent(QDragEnterEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && isSoundFontPath(url.toLocalFile())) {
            // Qt delivers the drop only if the drag was accepted here. One usable local file among
            // those dragged is enough.
            event->acceptProposedAction();
            if (!dropPlate->hot) {
                dropPlate->hot = true;
                dropPlate->update();
            }
            return;
        }
}

void SoundFontEditor::dragLeaveEvent(QDragLeaveEvent*)
{
    if (dropPlate->hot) {
        dropPlate->hot = false;
        dropPlate->update();
    }
}

void SoundFontEditor::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared by hand; the handler does
    // not use its argument.
    dragLeaveEvent(nullptr);
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && isSoundFontPath(url.toLocalFile())) {
            event->acceptProposedAction();
            loadPath(url.toLocalFile());
            // Only the first usable file is loaded; the rest of the drop is ignored.
            return;
        }
}

void SoundFontEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

// Draws the cached chassis, then the parts that change with the plug-in: file name, status text,
// voice lamp and group legends.
void SoundFontEditor::paintEvent(QPaintEvent*)
{
    zdpui::isolateFromHostStyle(this);
    QPainter p(this);
    const double dpr = devicePixelRatioF();
    // Gradient, grain and wordmark are rendered once into a pixmap and reused until the size or
    // the screen's pixel ratio changes, which keeps the lamp's frequent repaints cheap.
    if (chassisCache.isNull() || chassisSize != size() || ratioChanged(chassisDpr, dpr)) {
        QImage image(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(tok::kSurround);
        {
            QPainter c(&image);
            // The half-pixel inset centres the one-pixel outline on a pixel row, so it comes out
            // crisp and is not cut off at the edge.
            paintChassis(c, QRectF(0.5, 0.5, width() - 1, height() - 1));
            paintTitle(c, dpr);
        }
        chassisCache = QPixmap::fromImage(std::move(image));
        chassisSize = size();
        chassisDpr = dpr;
    }
    p.drawPixmap(0, 0, chassisCache);
    if (plugin == nullptr)
        return;

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const Panel panel = panelOf(*plugin);
    const int w = width();
    if (panel != Panel::NoFile) {
        const QFont nameFont = tok::detail::make(15, QFont::Medium);
        p.setFont(nameFont);
        p.setPen(tok::kInk);
        const QString file = fileNameOf(panel == Panel::Loaded ? plugin->filePath : unloadedPath(*plugin));
        const QRect nameRect(QPoint(w - 215, 96), QPoint(w - 19, 115));
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(file, Qt::ElideRight, 197));
    }
    if (const QString status = statusLine(); !status.isEmpty()) {
        // A refusal is read whole: wrapped down the side panel, into two
        // lines above the dials while a file plays (the tool tip has it all).
        const QFont metaFont = tok::detail::make(13, QFont::Normal);
        const int step = QFontMetrics(metaFont).lineSpacing();
        const int bottom = panel == Panel::Loaded ? 150 : height() - 19;
        p.setFont(metaFont);
        p.setPen(tok::kInkMeta);
        int top = 116;
        // As many lines as fit, but at least one: with a line step of 15, a playing file leaves
        // (150 - 116) / 15 = 2 lines, and otherwise (273 - 116) / 15 = 10.
        for (const QString& line : wrappedLines(status, metaFont, 197, std::max(1, (bottom - top) / step))) {
            p.drawText(QRect(w - 215, top, 197, step), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += step;
        }
    }
    if (panel != Panel::Loaded)
        return;

    const int m = (lampRect.top() + lampRect.bottom()) / 2;
    p.setFont(tok::detail::make(13, QFont::Medium));
    p.setPen(tok::kInkDim);
    p.drawText(QRect(QPoint(lampRect.right() + 6, m - 8), QPoint(lampRect.right() + 45, m + 7)),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Voice"));
    const QPointF c(lampRect.left() + lampRect.width() / 2, lampRect.top() + lampRect.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0b, 0x0b, 0x0c));
    p.drawEllipse(c, 5.0, 5.0);
    if (voiceLit) {
        QColor glow = tok::kLed;
        glow.setAlpha(70);
        p.setBrush(glow);
        p.drawEllipse(c, 7.0, 7.0);
    }
    QRadialGradient lens(c + QPointF(-1, -1.2), 4.5);
    if (voiceLit) {
        lens.setColorAt(0, QColor(0xff, 0xc2, 0xb8));
        lens.setColorAt(0.4, tok::kLed);
        lens.setColorAt(1, QColor(0xa3, 0x14, 0x0a));
    } else {
        lens.setColorAt(0, QColor(0x6a, 0x2a, 0x26));
        lens.setColorAt(1, QColor(0x2a, 0x0c, 0x0a));
    }
    p.setBrush(lens);
    p.drawEllipse(c, 3.6, 3.6);

    const int cell = (w - 36) / kParamCount;
    const QFont legendFont = tok::detail::make(13, QFont::Medium);
    const QFontMetrics legend(legendFont);
    p.setFont(legendFont);
    // Each pass draws the legend for one group: b moves on to the first cell of the next group,
    // and a then jumps there. For the first group a is 0 and b is 4, so with 87-pixel cells the
    // bracket runs from x 26 to 358, with the name centred at 192.
    for (int a = 0; a < kParamCount;) {
        int b = a;
        while (b < kParamCount && kCells[b].group == kCells[a].group)
            ++b;
        const QColor colour = a == 0   ? tok::kLegend
                              : a == 4 ? tok::kPrintBlue
                              : a == 6 ? tok::kPrintAmber
                                       : tok::kPrintRed;
        const QString name = QString::fromLatin1(kGroupName[kCells[a].group]);
        const double x1 = 18 + cell * a + 8, x2 = 18 + cell * b - 8, cx = (x1 + x2) / 2;
        const double half = legend.horizontalAdvance(name) / 2.0;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(colour);
        p.drawText(QRectF(cx - half - 2, 257, 2 * half + 4, 15), Qt::AlignCenter, name);
        // Antialiasing is off for the bracket lines, so they stay one solid pixel wide, and is
        // switched on again for the next name.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.drawLine(QPointF(x1, 264.5), QPointF(cx - half - 8, 264.5));
        p.drawLine(QPointF(cx + half + 8, 264.5), QPointF(x2, 264.5));
        p.drawLine(QPointF(x1, 258.5), QPointF(x1, 264.5));
        p.drawLine(QPointF(x2, 258.5), QPointF(x2, 264.5));
        a = b;
    }
}

} // namespace soundfont
