/*
 * Builds the editor window, turns gestures into parameter changes or new pattern banks, and
 * redraws from what the engine publishes. Controls write through setParam(); pattern edits copy
 * the whole bank, change one slot and hand the copy back through replaceBank(). In the other
 * direction a timer runs onTick(), which polls the engine's display values and the bank revision
 * and passes them to the pads, canvases, readouts and platter. build() has to run before the
 * refresh methods and onTick(), which use the widgets it creates. The plug-in pointer turns null
 * on detachFromPlugin(), so handlers test it on entry and again after a menu or dialog has run its
 * own event loop.
 */
#include "ShuffleEditor.h"

#include "ChoiceMenu.h"
#include "ShuffleEditorImpl.h"
#include "ShuffleLook.h"
#include "ShuffleParams.h"
#include "ShufflePlugin.h"

#include <QAction>
#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

#include "KnobScale.h"
#include "ParamBinding.h"
#include "ValueFormat.h"

#include <algorithm>
#include <cmath>

namespace zdshuffle {

namespace ui {

// The pattern clipboard, one entry per lane, indexed by the Lane value and empty until the first
// Copy. It lives at namespace scope, so a pattern copied in one editor can be pasted in another of
// the same process, but not into the other lane.
std::array<std::optional<Pattern>, 2> g_clip;

// Measures the text once and fixes the widget's size to it; text set later would not resize the
// label. The width is that of the widest line, so a hint may be broken with a newline.
SmallLabel::SmallLabel(QWidget* parent, const QString& text_) : QWidget(parent), text(text_)
{
    const QFontMetricsF fm(uiFont(this, 11, 400));
    const QStringList lines = text.split(QLatin1Char('\n'));
    double widest = 0.0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    // With a line height of 15, one line gives 19 and is raised to 28, while two lines give 34 and
    // stay. The floor keeps short labels at one common height.
    int h = int(std::ceil(fm.height() * lines.size())) + 4;
    if (h < 25)
        h = 28;
    setFixedSize(int(std::ceil(widest)) + 2, h);
}

// Must use the same font as the constructor measured with, or the text may no longer fit the fixed
// size.
void SmallLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(uiFont(this, 11, 400));
    p.setPen(look().textDim);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace ui

namespace {

using ui::look;

// About 30 refreshes a second. The stall test in onTick() counts ticks, so a change here also
// changes how soon an idle engine is noticed.
constexpr int kTickMs = 33;
// What the composition needs at least: the pad panel's fixed 552 px beside the
// work panel's controls, and the platter's 232 px above the lane heads and
// canvases between the two bars.
constexpr int kMinimumWidth = 1064;
constexpr int kMinimumHeight = 674;

// Turns a slot parameter into an index that is valid for the pattern arrays: 3.6 gives 4, and
// values past an end give the nearest slot. The finite test comes first because rounding a NaN or
// infinity to an integer has no defined result.
int slotOf(float value)
{
    return std::isfinite(value) ? std::clamp(int(std::lround(value)), 0, kSlots - 1) : 0;
}

// A length that is no number counts as the engine's default bar.
double lengthOf(const Pattern& p)
{
    return std::isfinite(p.length) ? double(p.length) : 4.0;
}

// Returns a reference into the given bank, so a write changes that bank in place and the bank must
// outlive the reference. The slot is not range-checked here.
Pattern& slotPattern(Bank& bank, Lane lane, int slot)
{
    return lane == Lane::Time ? bank.time[size_t(slot)] : bank.volume[size_t(slot)];
}

const Pattern& slotPattern(const Bank& bank, Lane lane, int slot)
{
    return lane == Lane::Time ? bank.time[size_t(slot)] : bank.volume[size_t(slot)];
}

} // namespace

// Converts a linear gain to decibels with one decimal: 0.5 gives −6.0. The negated comparison also
// sends NaN to the −∞ text, as it does gains of 0.0001 (−80 dB) and less, so the logarithm never
// sees zero or a negative number.
QString ShuffleEditor::Impl::volumeText(double gain)
{
    if (!(gain > 0.0001))
        return QStringLiteral("−∞");
    QString text = zdpui::fixedText(20.0 * std::log10(gain), 1);
    // The ASCII hyphen is exchanged for the true minus sign that the −∞ text uses as well.
    if (text.startsWith(QLatin1Char('-')))
        text.replace(0, 1, QStringLiteral("−"));
    return text;
}

namespace {

// Zero or less reads "off". With wholeFromTen the decimal is dropped from 10 ms up: 12.4 reads "12
// ms" and 9.4 reads "9.4 ms"; without it both keep their decimal.
QString smoothText(double v, bool wholeFromTen)
{
    if (v <= 0.0)
        return QStringLiteral("off");
    const int decimals = wholeFromTen && v >= 10.0 ? 0 : 1;
    return zdpui::fixedText(v, decimals) + QStringLiteral(" ms");
}

// Draws a rounded body with a half-circle shackle above it, inset by fixed amounts from r. The
// painter's pen and brush are left changed, so the caller must set its own before drawing on.
void paintPadlock(QPainter& p, const QRectF& r, const QColor& color)
{
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r.x() + 2.0, r.y() + 7.0, r.width() - 4.0, r.height() - 8.0), 2.0, 2.0);
    QPainterPath shackle;
    const QRectF arc(r.x() + 4.5, r.y() + 1.0, r.width() - 9.0, 12.0);
    // The path has to start on the arc's left end: arcTo() joins from the current point, which
    // would otherwise be the origin and add a stray line. The sweep of -180 degrees runs from
    // there over the top to the right end.
    shackle.arcMoveTo(arc, 180.0);
    shackle.arcTo(arc, 180.0, -180.0);
    p.drawPath(shackle);
}

// Two bars 3.5 px wide, each 3 px in from its side; the right one therefore starts 6.5 px before
// the right edge.
void paintPause(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(r.x() + 3.0, r.y() + 2.0, 3.5, r.height() - 4.0), 1.5, 1.5);
    p.drawRoundedRect(QRectF(r.right() - 6.5, r.y() + 2.0, 3.5, r.height() - 4.0), 1.5, 1.5);
}

const char* const kMenuStyle = "QMenu { background: #15161A; color: #F4F5F7; border: 1px solid #24252B; }"
                               "QMenu::item { padding: 5px 18px; }"
                               "QMenu::item:selected { background: #2E3038; }"
                               "QMenu::item:disabled { color: #4A4D56; }"
                               "QMenu::separator { height: 1px; background: #24252B; margin: 4px 6px; }";

} // namespace

// Only stores the pointers and allocates the compiled bank that the platter draws from; the
// widgets come later, in build().
ShuffleEditor::Impl::Impl(ShuffleEditor* root_, ShufflePlugin* plugin_)
    : root(root_), plugin(plugin_), thumbs(std::make_unique<CompiledBank>())
{
}

// Without a plug-in every parameter reads as 0, so callers that merely read need no check of their
// own.
float ShuffleEditor::Impl::param(uint32_t id) const
{
    return plugin ? plugin->getParameter(id) : 0.0f;
}

void ShuffleEditor::Impl::setParam(uint32_t id, double value)
{
    // A press on the pad already playing, or a drag past an end, is no edit.
    if (plugin && plugin->getParameter(id) != float(value))
        plugin->setParameterFromEditor(id, float(value));
}

ui::SmallLabel* ShuffleEditor::Impl::smallLabel(QWidget* parent, const QString& text)
{
    return new ui::SmallLabel(parent, text);
}

// Creates one lane's pads and stores them in timePads or volumePads, which refreshPads() and
// onTick() index by slot, so both grids must exist before either runs. Rows hold four pads: index
// 6 lands in row 1, column 2, counted from zero.
QWidget* ShuffleEditor::Impl::padGrid(QWidget* parent, Lane lane)
{
    auto* holder = new QWidget(parent);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    auto& pads = lane == Lane::Time ? timePads : volumePads;
    for (int i = 0; i < kSlots; ++i) {
        auto* pad = new ui::Pad(lane, i, holder);
        zdpui::tagAutomatable(pad, paramTable()[lane == Lane::Time ? kTimeSlot : kVolumeSlot]);
        pad->onPress = [this](Lane l, int s) { padPress(l, s); };
        pad->onRelease = [this](Lane l, int) { padRelease(l); };
        pad->onDoubleClick = [this](Lane l, int s) {
            editedSlot[size_t(l)] = s;
            refreshEditors();
            setExpanded(true);
        };
        pad->onMenu = [this](Lane l, int s, QPoint at) { padMenu(l, s, at); };
        // The wheel steps the slot parameter from its present value and leaves editedSlot alone,
        // so the canvas keeps showing the pattern that was being edited.
        pad->onWheel = [this](Lane l, int notches) {
            const uint32_t id = l == Lane::Time ? kTimeSlot : kVolumeSlot;
            setParam(id, zdpui::knobscale::steppedBy(paramTable()[id], param(id), notches));
        };
        grid->addWidget(pad, i / 4, i % 4);
        pads[size_t(i)] = pad;
    }
    return holder;
}

// Lays out the top bar, the pad panel beside the work panel, and the bottom bar. Some callbacks
// use widgets that are created further down, such as the Snap choice with the two canvases; that
// works because they run on user input, after this method has returned.
void ShuffleEditor::Impl::build()
{
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new ui::Panel(root);
    top->setFixedHeight(58);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(20, 0, 20, 0);
    topRow->setSpacing(14);
    topRow->addWidget(new ui::Brand(top));
    patternsButton = new ui::TextButton(QStringLiteral("Patterns  ▾"), top);
    patternsButton->onClick = [this] { patternsMenu(); };
    topRow->addWidget(patternsButton);
    topRow->addWidget(smallLabel(top, QStringLiteral("Switch on")));
    switchOnSeg = new ui::Seg({"Now", "1/16", "1/8", "Beat", "Bar"}, top);
    switchOnSeg->onChange = [this](int i) { setParam(kSwitchOn, i); };
    zdpui::tagAutomatable(switchOnSeg, paramTable()[kSwitchOn]);
    topRow->addWidget(switchOnSeg);
    topRow->addWidget(smallLabel(top, QStringLiteral("Pads")));
    padModeSeg = new ui::Seg({"Latch", "Hold"}, top);
    padModeSeg->onChange = [this](int i) { setParam(kPadMode, i); };
    zdpui::tagAutomatable(padModeSeg, paramTable()[kPadMode]);
    topRow->addWidget(padModeSeg);
    topRow->addStretch(1);
    lockButton = new ui::TextButton(QStringLiteral("Lock"), top);
    lockButton->icon = paintPadlock;
    lockButton->onClick = [this] { setLocked(!locked); };
    topRow->addWidget(lockButton);
    column->addWidget(top);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);

    auto* padPanel = new ui::Panel(root);
    padPanel->rightRule = true;
    padPanel->topRule = true;
    padPanel->setFixedWidth(552);
    auto* padColumn = new QVBoxLayout(padPanel);
    padColumn->setContentsMargins(16, 12, 16, 14);
    padColumn->setSpacing(8);
    auto* timeCaption = new ui::Caption(padPanel);
    timeCaption->title = QStringLiteral("Time");
    timeCaption->color = ui::timeColor;
    timeCaption->subtitle = QStringLiteral("Keys C3–B3 · automate “Time Slot”");
    timeCaption->setFixedHeight(26);
    padColumn->addWidget(timeCaption);
    padColumn->addWidget(padGrid(padPanel, Lane::Time), 1);
    padColumn->addSpacing(6);
    auto* volumeCaption = new ui::Caption(padPanel);
    volumeCaption->title = QStringLiteral("Volume");
    volumeCaption->color = ui::volColor;
    volumeCaption->subtitle = QStringLiteral("Keys C4–B4 · automate “Volume Slot”");
    volumeCaption->setFixedHeight(26);
    padColumn->addWidget(volumeCaption);
    padColumn->addWidget(padGrid(padPanel, Lane::Volume), 1);
    middle->addWidget(padPanel);

    auto* work = new ui::Panel(root);
    work->topRule = true;
    auto* workColumn = new QVBoxLayout(work);
    workColumn->setContentsMargins(16, 12, 16, 12);
    workColumn->setSpacing(10);

    liveView = new QWidget(work);
    auto* liveRow = new QHBoxLayout(liveView);
    liveRow->setContentsMargins(0, 0, 0, 0);
    liveRow->setSpacing(14);
    platter = new ui::Platter(liveView);
    // The platter and both canvases point at the one snapshot held here, which onTick() refills,
    // so they draw from the same copy of the engine's peaks.
    platter->tap = &snap;
    liveRow->addWidget(platter);
    auto* readouts = new QVBoxLayout;
    readouts->setSpacing(8);
    readouts->addStretch(1);
    const auto readout = [&](const QString& label) {
        auto* r = new ui::Readout(liveView);
        r->label = label;
        r->setFixedHeight(56);
        readouts->addWidget(r);
        return r;
    };
    speedReadout = readout(QStringLiteral("Speed"));
    readingReadout = readout(QStringLiteral("Reading"));
    volumeReadout = readout(QStringLiteral("Volume"));
    auto* knobs = new QHBoxLayout;
    knobs->setSpacing(10);
    mixKnob = new ui::Knob(QStringLiteral("Mix"), 0, 100, 100, look().accentTime, liveView);
    mixKnob->format = [](double v) { return zdpui::fixedText(v, 0) + QStringLiteral("%"); };
    mixKnob->onChange = [this](double v) { setParam(kMix, v); };
    zdpui::tagAutomatable(mixKnob, paramTable()[kMix]);
    outputKnob = new ui::Knob(QStringLiteral("Output"), -24, 24, 0, look().beat1, liveView);
    outputKnob->format = [](double v) { return zdpui::fixedText(v, 1) + QStringLiteral(" dB"); };
    outputKnob->onChange = [this](double v) { setParam(kOutput, v); };
    zdpui::tagAutomatable(outputKnob, paramTable()[kOutput]);
    knobs->addWidget(mixKnob);
    knobs->addWidget(outputKnob);
    knobs->addStretch(1);
    readouts->addLayout(knobs);
    readouts->addStretch(1);
    liveRow->addLayout(readouts, 1);
    workColumn->addWidget(liveView, 5);

    auto* snapRow = new QHBoxLayout;
    snapRow->setSpacing(8);
    snapRow->addWidget(smallLabel(work, QStringLiteral("Snap")));
    snapSeg = new ui::Seg({"1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"}, work);
    // Sets the field alone, without running onChange, so the canvases keep their own initial
    // snapStep until the user makes a choice.
    snapSeg->selected = 2;
    snapSeg->onChange = [this](int i) {
        const double step = kSnapDivs[std::clamp(i, 0, 5)];
        timeCanvas->snapStep = step;
        volumeCanvas->snapStep = step;
        timeCanvas->update();
        volumeCanvas->update();
    };
    snapRow->addWidget(snapSeg);
    snapRow->addStretch(1);
    editButton = new ui::TextButton(QStringLiteral("Edit pattern ↗"), work);
    editButton->accented = true;
    editButton->onClick = [this] { setExpanded(!expanded); };
    snapRow->addWidget(editButton);
    workColumn->addLayout(snapRow);

    // Makes a value box bound to one parameter and puts it in a lane's head. The onChange lambda
    // takes id by value because it outlives this call.
    const auto valueBox = [&](ui::LaneHead* head, const QString& label, double lo, double hi, double def, double ppu,
                              uint32_t id) {
        auto* box = new ui::ValueBox(label, lo, hi, def, ppu, head);
        box->onChange = [this, id](double v) { setParam(id, v); };
        zdpui::tagAutomatable(box, paramTable()[id]);
        // Inserting before the row's last item keeps that item at the end and lines the boxes up
        // in the order they are made: Smooth, then Jump fade.
        head->row->insertWidget(head->row->count() - 1, box);
        return box;
    };

    timeHead = new ui::LaneHead(Lane::Time, work);
    timeHead->seg->onChange = [this](int i) { setLength(Lane::Time, i); };
    timeHead->onDoubleClick = [this] { rename(Lane::Time, editedSlot[0]); };
    timeSmoothBox = valueBox(timeHead, QStringLiteral("Smooth"), 0, 200, 0, 1, kTimeSmooth);
    timeSmoothBox->format = [](double v) { return smoothText(v, true); };
    jumpFadeBox = valueBox(timeHead, QStringLiteral("Jump fade"), 0.5, 40, 4, 4, kJumpFade);
    jumpFadeBox->format = [](double v) { return zdpui::fixedText(v, 1) + QStringLiteral(" ms"); };
    workColumn->addWidget(timeHead);
    timeCanvas = new ui::EnvCanvas(Lane::Time, work);
    timeCanvas->tap = &snap;
    timeCanvas->onEdit = [this](const Pattern& p, bool commit) { edited(Lane::Time, p, commit); };
    workColumn->addWidget(timeCanvas, 4);

    volumeHead = new ui::LaneHead(Lane::Volume, work);
    volumeHead->seg->onChange = [this](int i) { setLength(Lane::Volume, i); };
    volumeHead->onDoubleClick = [this] { rename(Lane::Volume, editedSlot[1]); };
    volumeSmoothBox = valueBox(volumeHead, QStringLiteral("Smooth"), 0, 20, 1.5, 8, kVolumeSmooth);
    volumeSmoothBox->format = [](double v) { return smoothText(v, false); };
    depthBox = valueBox(volumeHead, QStringLiteral("Depth"), 0, 100, 100, 1.5, kVolumeDepth);
    depthBox->format = [](double v) { return zdpui::fixedText(v, 0) + QStringLiteral("%"); };
    workColumn->addWidget(volumeHead);
    volumeCanvas = new ui::EnvCanvas(Lane::Volume, work);
    volumeCanvas->tap = &snap;
    volumeCanvas->onEdit = [this](const Pattern& p, bool commit) { edited(Lane::Volume, p, commit); };
    workColumn->addWidget(volumeCanvas, 2);
    middle->addWidget(work, 1);
    column->addLayout(middle, 1);

    auto* bottom = new ui::Panel(root);
    bottom->topRule = true;
    bottom->setFixedHeight(60);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 10, 16, 10);
    bottomRow->setSpacing(14);
    holdButton = new ui::TextButton(QStringLiteral("Hold bar"), bottom);
    holdButton->setFixedHeight(40);
    holdButton->accent = look().beat1;
    holdButton->icon = paintPause;
    // Toggles the requested value, not what the engine is doing at the moment. The two differ
    // while a hold waits for its switch point, and a click during that wait sets the request back
    // to 0.
    holdButton->onClick = [this] { setParam(kHold, param(kHold) > 0.5f ? 0.0 : 1.0); };
    zdpui::tagAutomatable(holdButton, paramTable()[kHold]);
    bottomRow->addWidget(holdButton);
    keyStrip = new ui::KeyStrip(bottom);
    keyStrip->onPress = [this](Lane l, int s) { padPress(l, s); };
    keyStrip->onRelease = [this](Lane l, int) { padRelease(l); };
    bottomRow->addWidget(keyStrip, 1);
    keysHint = smallLabel(bottom, QStringLiteral("A MIDI keyboard plays these while\nthis window is in front"));
    bottomRow->addWidget(keysHint);
    trackHint = smallLabel(bottom, QStringLiteral("Not on a track yet: add Shuffle to\na track's effects to hear it"));
    // Starts hidden, with keysHint showing; onTick() swaps the two only when the stall state
    // changes, so this has to match the state before the first stall.
    trackHint->hide();
    bottomRow->addWidget(trackHint);
    column->addWidget(bottom);
}

// Shared by the pads and the key strip. A press selects the slot for editing as well as for
// playing, so the canvas shows what was just triggered.
void ShuffleEditor::Impl::padPress(Lane lane, int slot)
{
    if (!plugin)
        return;
    editedSlot[size_t(lane)] = slot;
    refreshEditors();
    const uint32_t id = lane == Lane::Time ? kTimeSlot : kVolumeSlot;
    // In Hold mode the slot to go back to must be read before setParam() overwrites it. With slot
    // 2 playing, a press on 5 saves 2, and the release sets 2 again.
    if (param(kPadMode) > 0.5f)
        padRestoreSlot[size_t(lane)] = int(std::lround(param(id)));
    setParam(id, slot);
}

// Puts back the slot saved by padPress(). A saved value of -1 means there is none, so a release
// without a matching press changes nothing.
void ShuffleEditor::Impl::padRelease(Lane lane)
{
    if (!plugin)
        return;
    if (param(kPadMode) > 0.5f && padRestoreSlot[size_t(lane)] >= 0)
        setParam(lane == Lane::Time ? kTimeSlot : kVolumeSlot, padRestoreSlot[size_t(lane)]);
    // Cleared in either mode: if the mode went to Latch while the pad was down, the pressed slot
    // stays and the old one cannot come back on a later release.
    padRestoreSlot[size_t(lane)] = -1;
}

// Needs a plug-in; the callers check for it. Recording the new revision keeps onTick() from taking
// this edit for one made elsewhere, which also means the caller has to refresh the pads and
// canvases itself.
void ShuffleEditor::Impl::replaceBank(const Bank& bank, bool commit)
{
    plugin->replaceBank(bank, commit);
    lastRevision = plugin->bankRevision();
}

// Works on a copy of the bank: target refers into that copy, so the plug-in sees nothing until
// replaceBank() hands over the finished bank. Name, length and points are replaced together.
void ShuffleEditor::Impl::replacePattern(Lane lane, int slot, const Pattern& pattern, bool commit)
{
    Bank bank = plugin->bank();
    Pattern& target = slotPattern(bank, lane, slot);
    target.name = pattern.name;
    target.length = pattern.length;
    target.points = pattern.points;
    replaceBank(bank, commit);
}

// Receives patterns from a canvas. The pads are refreshed but not the editors, since the canvas is
// the source of this pattern and need not be refilled from the bank.
void ShuffleEditor::Impl::edited(Lane lane, const Pattern& pattern, bool commit)
{
    if (!plugin)
        return;
    replacePattern(lane, editedSlot[size_t(lane)], pattern, commit);
    refreshPads();
}

// Gives the edited pattern a new length: a longer one is filled with repeats of the pattern, a
// shorter one cuts off the points past its end. The result is committed as a single edit.
void ShuffleEditor::Impl::setLength(Lane lane, int choice)
{
    if (!plugin || locked)
        return;
    const int slot = editedSlot[size_t(lane)];
    Pattern p = slotPattern(plugin->bank(), lane, slot);
    const double newLength = kLens[std::clamp(choice, 0, 3)];
    // Tiled as the engine plays it: a length beyond its range counts as the
    // nearest it plays, so the copies never stall at a zero stride.
    if (newLength == lengthOf(p))
        return;
    const double current = std::clamp(lengthOf(p), 0.25, 16.0);
    std::vector<Point> points;
    if (newLength > current) {
        // Each pass lays down one copy starting at e. A 2-beat pattern with points at 0 and 1
        // grown to 4 beats gets copies at 0 and 2, hence points at 0, 1, 2 and 3. The small margin
        // keeps a rounding remainder from starting one more copy, and a last copy that does not
        // fit is cut at newLength.
        for (double e = 0.0; e < newLength - 0.0001; e += current)
            for (const Point& pt : p.points)
                if (e + pt.x <= newLength && (e == 0.0 || pt.x < current))
                    points.push_back({float(e + pt.x), pt.y, pt.curve});
    } else {
        // Points past the new end are dropped and none is added at the end itself. Lengthening the
        // pattern again repeats what is left and does not bring them back.
        for (const Point& pt : p.points)
            if (pt.x <= newLength)
                points.push_back(pt);
    }
    p.points = std::move(points);
    p.length = float(newLength);
    replacePattern(lane, slot, p, true);
    refreshPads();
    refreshEditors();
}

// The dialog runs its own event loop, in which this object may be destroyed. Both guards are
// therefore locals, and alive must be tested before any member, plugin included, is touched.
void ShuffleEditor::Impl::rename(Lane lane, int slot)
{
    if (!plugin || locked)
        return;
    const QPointer<ShuffleEditor> alive(root);
    const QPointer<QInputDialog> dialog = new QInputDialog(root);
    dialog->setWindowTitle(QStringLiteral("Rename pattern"));
    dialog->setLabelText(QStringLiteral("Name"));
    dialog->setTextValue(QString::fromStdString(slotPattern(plugin->bank(), lane, slot).name));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The host may have closed the window or ended the plug-in meanwhile.
    if (alive.isNull() || dialog.isNull())
        return;
    // The text is read before the dialog is deleted; the deletion comes before the accept test so
    // that a cancelled dialog is freed too.
    const QString typed = dialog->textValue();
    delete dialog.data();
    if (!accepted || !plugin)
        return;
    // Cut at 40 code points, so no surrogate pair or UTF-8 sequence is split.
    const QList<uint> codePoints = typed.trimmed().toUcs4();
    const QList<uint> kept = codePoints.mid(0, 40);
    // Read again from the bank, because the pattern may have changed while the dialog was open;
    // only its name is replaced.
    Pattern p = slotPattern(plugin->bank(), lane, slot);
    p.name = QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).toStdString();
    replacePattern(lane, slot, p, true);
    refreshPads();
    refreshEditors();
}

// Opens the menu for a pad that need not be the one being edited: Rename, Copy, Paste and Reset
// act on the given slot, and Edit alone moves editedSlot to it.
void ShuffleEditor::Impl::padMenu(Lane lane, int slot, QPoint globalPos)
{
    if (!plugin)
        return;
    const QPointer<ShuffleEditor> alive(root);
    zdpui::GuardedMenu guarded(root);
    QMenu& menu = guarded.menu();
    menu.setStyleSheet(QString::fromLatin1(kMenuStyle));
    QAction* edit = menu.addAction(QStringLiteral("Edit"));
    QAction* renameAction = menu.addAction(QStringLiteral("Rename…"));
    renameAction->setEnabled(!locked);
    menu.addSeparator();
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    QAction* paste = menu.addAction(QStringLiteral("Paste"));
    // Needs something in this lane's own clipboard. Copy, by contrast, stays enabled under the
    // lock because it leaves the bank as it is.
    paste->setEnabled(ui::g_clip[size_t(lane)].has_value() && !locked);
    QAction* reset = menu.addAction(QStringLiteral("Reset to factory"));
    reset->setEnabled(!locked);
    // The menu ran an event loop, so the editor may be gone or detached by now. The order counts:
    // alive is a local, while plugin is a member and may be read only once alive has passed.
    if (!guarded.exec(globalPos) || alive.isNull() || !plugin)
        return;
    QAction* chosen = guarded.chosen();
    if (chosen == edit) {
        editedSlot[size_t(lane)] = slot;
        refreshEditors();
        setExpanded(true);
    } else if (chosen == renameAction) {
        rename(lane, slot);
    } else if (chosen == copy) {
        ui::g_clip[size_t(lane)] = slotPattern(plugin->bank(), lane, slot);
    } else if (chosen == paste && ui::g_clip[size_t(lane)]) {
        const Pattern clip = *ui::g_clip[size_t(lane)];
        replacePattern(lane, slot, clip, true);
        refreshPads();
        refreshEditors();
    } else if (chosen == reset) {
        // Takes the factory pattern of the same slot number, and with it the factory name and
        // length, so a renamed pad loses its name.
        replacePattern(lane, slot, lane == Lane::Time ? factory::timePattern(slot) : factory::volumePattern(slot),
                       true);
        refreshPads();
        refreshEditors();
    }
}

// The two single resets act on the patterns open in the canvases, which need not be the ones
// playing. Factory content goes in as a committed edit.
void ShuffleEditor::Impl::patternsMenu()
{
    if (!plugin)
        return;
    const QPointer<ShuffleEditor> alive(root);
    zdpui::GuardedMenu guarded(root);
    QMenu& menu = guarded.menu();
    menu.setStyleSheet(QString::fromLatin1(kMenuStyle));
    QAction* resetTime = menu.addAction(QStringLiteral("Reset the time pattern being edited"));
    QAction* resetVolume = menu.addAction(QStringLiteral("Reset the volume pattern being edited"));
    menu.addSeparator();
    QAction* resetAll = menu.addAction(QStringLiteral("Reset all 24 patterns to factory"));
    for (QAction* a : {resetTime, resetVolume, resetAll})
        a->setEnabled(!locked);
    const QPoint at = patternsButton->mapToGlobal(QPoint(0, patternsButton->height() + 4));
    if (!guarded.exec(at) || alive.isNull() || !plugin)
        return;
    QAction* chosen = guarded.chosen();
    if (chosen == resetTime)
        replacePattern(Lane::Time, editedSlot[0], factory::timePattern(editedSlot[0]), true);
    else if (chosen == resetVolume)
        replacePattern(Lane::Volume, editedSlot[1], factory::volumePattern(editedSlot[1]), true);
    else if (chosen == resetAll)
        replaceBank(factory::defaultBank(), true);
    else
        return;
    // replaceBank() has already recorded the new revision, so onTick() would not refresh the
    // widgets for this change.
    refreshPads();
    refreshEditors();
}

// Locks pattern content: length, name, paste, reset and drawing. Pads, knobs and the other
// parameter controls keep working. The canvases get a flag of their own because edited() does not
// check locked.
void ShuffleEditor::Impl::setLocked(bool on)
{
    locked = on;
    lockButton->setOn(on);
    lockButton->text = on ? QStringLiteral("Locked") : QStringLiteral("Lock");
    // The text's length changes, so the layout has to ask the button for its size again; a repaint
    // alone would not do that.
    lockButton->updateGeometry();
    lockButton->update();
    timeCanvas->locked = on;
    volumeCanvas->locked = on;
    timeCanvas->update();
    volumeCanvas->update();
}

// Hiding the live view leaves its share of the height to the two lanes. onTick() also stops
// feeding the platter while it is hidden.
void ShuffleEditor::Impl::setExpanded(bool on)
{
    expanded = on;
    liveView->setVisible(!on);
    editButton->text = on ? QStringLiteral("Back to live view") : QStringLiteral("Edit pattern ↗");
    editButton->updateGeometry();
    editButton->update();
}

void ShuffleEditor::Impl::refreshPads()
{
    if (!plugin)
        return;
    const Bank& bank = plugin->bank();
    for (int i = 0; i < kSlots; ++i) {
        timePads[size_t(i)]->setPattern(bank.time[size_t(i)]);
        volumePads[size_t(i)]->setPattern(bank.volume[size_t(i)]);
    }
    // Recompiled in place, so the pattern pointer the platter holds into thumbs stays valid. This
    // bank belongs to the editor and is separate from those swapped into the engine.
    compile(bank, *thumbs);
}

// Fills both canvases and lane heads from the edited slots, whichever slots are playing.
void ShuffleEditor::Impl::refreshEditors()
{
    if (!plugin)
        return;
    const Bank& bank = plugin->bank();
    for (Lane lane : {Lane::Time, Lane::Volume}) {
        const int slot = editedSlot[size_t(lane)];
        const Pattern& p = slotPattern(bank, lane, slot);
        (lane == Lane::Time ? timeCanvas : volumeCanvas)->setPattern(p);
        ui::LaneHead* head = lane == Lane::Time ? timeHead : volumeHead;
        const double length = lengthOf(p);
        // A length between two choices lights the next longer one: 3 beats lights the second
        // button, and anything above 8 the last. Setting selected directly does not call
        // setLength().
        head->seg->selected = length <= 2.0 ? 0 : length <= 4.0 ? 1 : length <= 8.0 ? 2 : 3;
        head->seg->update();
        const QString title = QString::fromStdString(p.name);
        const QString subtitle =
            (lane == Lane::Time ? QStringLiteral("Time pad %1 · %2") : QStringLiteral("Volume pad %1 · %2"))
                .arg(slot + 1)
                .arg(ui::lengthLabel(length));
        if (title != head->title || subtitle != head->subtitle) {
            head->title = title;
            head->subtitle = subtitle;
            head->update();
        }
    }
}

// The timer's work, on the UI thread: free replaced banks, pick up outside bank changes, copy the
// engine's display values into live, correct them if the engine stands still, then update the
// widgets. Most widgets are repainted only on a change, to keep a tick cheap.
void ShuffleEditor::Impl::onTick()
{
    if (!plugin)
        return;
    ShuffleDsp& dsp = plugin->engine();
    dsp.collectGarbage();
    // replaceBank() records its own revisions, so a difference here means the bank was changed by
    // something other than this editor.
    if (plugin->bankRevision() != lastRevision) {
        refreshPads();
        refreshEditors();
        lastRevision = plugin->bankRevision();
    }

    const DisplayValues& dv = dsp.display();
    constexpr auto relaxed = std::memory_order_relaxed;
    live.beat = dv.beat.load(relaxed);
    live.behind = dv.behind.load(relaxed);
    live.rate = dv.rate.load(relaxed);
    live.gain = dv.gain.load(relaxed);
    // The active slot is clamped because it indexes thumbs further down. Pending slots are merely
    // compared with pad numbers, where -1 or a stray value matches no pad.
    live.timeSlot = std::clamp(dv.timeSlot.load(relaxed), 0, kSlots - 1);
    live.volumeSlot = std::clamp(dv.volumeSlot.load(relaxed), 0, kSlots - 1);
    live.pendingTime = dv.pendingTime.load(relaxed);
    live.pendingVolume = dv.pendingVolume.load(relaxed);
    live.pendingHold = dv.pendingHold.load(relaxed);
    live.timeToSwitch = dv.beatsToSwitch.load(relaxed);
    live.holding = dv.holding.load(relaxed);
    live.playing = dv.playing.load(relaxed);
    snap.take(dsp.tap());

    const bool wasStalled = stalled;
    const uint64_t blocks = dsp.blockCounter();
    // A block counter that stands still means process() is not being called. Counted from zero,
    // the eighth unchanged tick in a row sets stalled, roughly a quarter of a second; one new
    // block clears it. The cap on stallTicks keeps it from growing without end.
    if (blocks == lastBlockCount) {
        if (stallTicks >= 7)
            stalled = true;
        if (stallTicks <= 999)
            ++stallTicks;
    } else {
        lastBlockCount = blocks;
        stallTicks = 0;
        stalled = false;
    }
    // An engine that runs no blocks publishes no new slots, so a pressed pad would not light up.
    // The parameters are shown instead, with nothing pending.
    if (stalled) {
        live.timeSlot = slotOf(param(kTimeSlot));
        live.volumeSlot = slotOf(param(kVolumeSlot));
        live.pendingTime = -1;
        live.pendingVolume = -1;
        live.timeToSwitch = 0.0;
    }
    if (stalled != wasStalled) {
        keysHint->setVisible(!stalled);
        trackHint->setVisible(stalled);
    }

    const double g = dsp.gridQuarters();
    double progress = 1.0;
    // Progress towards the next switch, from 0 to 1. With a grid of 1 beat and 0.25 beats to go it
    // is 0.75. It is 1 without a grid, which also avoids the division by zero, and for a negative
    // distance.
    if (g > 0.0) {
        const double ratio = live.timeToSwitch / g;
        progress = ratio < 0.0 ? 1.0 : 1.0 - std::min(ratio, 1.0);
    }

    for (Lane lane : {Lane::Time, Lane::Volume}) {
        const auto& pads = lane == Lane::Time ? timePads : volumePads;
        const int activeSlot = lane == Lane::Time ? live.timeSlot : live.volumeSlot;
        const int pendingSlot = lane == Lane::Time ? live.pendingTime : live.pendingVolume;
        for (int i = 0; i < kSlots; ++i) {
            ui::Pad* pad = pads[size_t(i)];
            const bool active = i == activeSlot;
            const bool pending = i == pendingSlot;
            const bool editing = i == editedSlot[size_t(lane)];
            // The comparisons must come before the assignments below, which overwrite the state of
            // the previous tick. The light is aimed only when the active state flips.
            bool changed = pending != pad->pending || editing != pad->editing;
            if (active != pad->active) {
                pad->lit.aim(active ? 1.0 : 0.0);
                changed = true;
            }
            if (std::fabs(progress - pad->progress) >= 0.01)
                changed = true;
            pad->active = active;
            pad->pending = pending;
            pad->editing = editing;
            pad->progress = progress;
            if (changed)
                pad->update();
        }
    }

    if (keyStrip->activeTime != live.timeSlot || keyStrip->activeVolume != live.volumeSlot) {
        keyStrip->activeTime = live.timeSlot;
        keyStrip->activeVolume = live.volumeSlot;
        keyStrip->update();
    }

    const auto show = [](ui::Readout* r, const QString& value, const QString& unit) {
        if (r->value == value && r->unit == unit)
            return;
        r->value = value;
        r->unit = unit;
        r->update();
    };
    // During a hold the rate and the distance behind live give way to fixed words, since the
    // engine is looping recorded audio and not following the time pattern.
    show(speedReadout, live.holding ? QStringLiteral("held") : ui::rateLabel(live.rate), {});
    show(readingReadout, live.holding ? QStringLiteral("last bar") : ui::behindLabel(live.behind), {});
    show(volumeReadout, volumeText(live.gain), QStringLiteral("dB"));

    // The parameter is the authority, so host automation shows up here too. The field is set
    // without running onChange, and nothing is sent back to the plug-in.
    const int switchOn = std::clamp(int(std::lround(param(kSwitchOn))), 0, 4);
    if (switchOnSeg->selected != switchOn) {
        switchOnSeg->selected = switchOn;
        switchOnSeg->update();
    }
    const int padMode = param(kPadMode) > 0.5f ? 1 : 0;
    if (padModeSeg->selected != padMode) {
        padModeSeg->selected = padMode;
        padModeSeg->update();
    }
    // The same control is passed twice, once for its value and once as the widget to repaint. A
    // control being dragged is left alone, so that the polled value does not pull it away from the
    // mouse.
    const auto follow = [this](ui::DragValue* control, QWidget* widget, uint32_t id) {
        const double v = param(id);
        if (control->dragging || control->value == v)
            return;
        control->value = v;
        widget->update();
    };
    follow(mixKnob, mixKnob, kMix);
    follow(outputKnob, outputKnob, kOutput);
    follow(timeSmoothBox, timeSmoothBox, kTimeSmooth);
    follow(jumpFadeBox, jumpFadeBox, kJumpFade);
    follow(volumeSmoothBox, volumeSmoothBox, kVolumeSmooth);
    follow(depthBox, depthBox, kVolumeDepth);

    // The button lights as soon as a hold is requested and stays lit until the engine has really
    // let go. In the text, a pending change takes precedence over the present state.
    const bool holdOn = live.holding || live.pendingHold == 1;
    if (holdOn != holdButton->on)
        holdButton->setOn(holdOn);
    QString holdText = live.holding ? QStringLiteral("Holding") : QStringLiteral("Hold bar");
    if (live.pendingHold == 0)
        holdText = QStringLiteral("Releasing…");
    else if (live.pendingHold == 1)
        holdText = QStringLiteral("Holding at the bar…");
    if (holdText != holdButton->text) {
        holdButton->text = holdText;
        holdButton->update();
    }

    if (platter->isVisible()) {
        platter->tap = &snap;
        // The platter shows the playing time slot, whereas the canvases show the edited ones.
        platter->pattern = &thumbs->patterns[size_t(live.timeSlot)];
        platter->live = live;
        platter->notOnTrack = stalled;
        platter->update();
    }

    const double beat = std::isfinite(live.beat) ? live.beat : 0.0;
    // Folds the running beat into the canvas's pattern; -1 stands for no play position. fmod()
    // keeps the sign of the beat, so one before zero needs the span added: beat -1 in a span of 4
    // becomes 3.
    const auto playAt = [&](ui::EnvCanvas* canvas, bool playing) {
        if (!playing)
            return -1.0;
        const double L = canvas->span();
        const double m = std::fmod(beat, L);
        return m < 0.0 ? m + L : m;
    };
    timeCanvas->tap = &snap;
    timeCanvas->nowBeat = beat;
    // The position appears only if the edited pattern is the one playing. A hold takes it away
    // from the time lane but not from the volume lane.
    timeCanvas->playBeat = playAt(timeCanvas, editedSlot[0] == live.timeSlot && !live.holding);
    timeCanvas->behind = live.behind;
    timeCanvas->update();
    volumeCanvas->tap = &snap;
    volumeCanvas->nowBeat = beat;
    volumeCanvas->playBeat = playAt(volumeCanvas, editedSlot[1] == live.volumeSlot);
    volumeCanvas->behind = 0.0;
    volumeCanvas->update();
}

// Needs a plug-in that is not null. The order matters: build() creates the widgets, the refreshes
// fill them, and the revision is stored before the first onTick(), which would otherwise fill them
// again. That direct call gives the window live values without waiting for the timer.
ShuffleEditor::ShuffleEditor(ShufflePlugin* plugin, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Impl>(this, plugin))
{
    // Tells Qt not to clear the background first, which obliges paintEvent() to cover the whole
    // exposed area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    d->editedSlot = {slotOf(plugin->getParameter(kTimeSlot)), slotOf(plugin->getParameter(kVolumeSlot))};
    d->build();
    d->refreshPads();
    d->refreshEditors();
    d->lastRevision = plugin->bankRevision();
    d->onTick();
    d->timer = new QTimer(this);
    d->timer->setInterval(kTickMs);
    connect(d->timer, &QTimer::timeout, this, [this] { d->onTick(); });
    d->timer->start();
    plugin->setEditor(this);
}

// Deregisters only if the plug-in still names this editor, so that another one registered since
// then is not cleared. After detachFromPlugin() the pointer is null and the plug-in is not
// touched.
ShuffleEditor::~ShuffleEditor()
{
    if (d->plugin && d->plugin->editor() == this)
        d->plugin->setEditor(nullptr);
}

// After this the window can outlive the plug-in: no tick runs any more, and the handlers find a
// null pointer and do nothing.
void ShuffleEditor::detachFromPlugin()
{
    d->timer->stop();
    d->plugin = nullptr;
}

QTimer* ShuffleEditor::timer() const
{
    return d->timer;
}

// The larger of the layout's wish and 1180 × 720, taken per axis: a layout asking for 1200 × 600
// gives 1200 × 720.
QSize ShuffleEditor::sizeHint() const
{
    const QSize hint = layout() ? layout()->sizeHint() : QSize(0, 0);
    return hint.expandedTo(QSize(1180, 720));
}

QSize ShuffleEditor::minimumSizeHint() const
{
    const QSize hint = layout() ? layout()->minimumSize() : QSize(0, 0);
    return hint.expandedTo(QSize(kMinimumWidth, kMinimumHeight));
}

void ShuffleEditor::paintEvent(QPaintEvent* e)
{
    zdpui::isolateFromHostStyle(this);
    const double ratio = devicePixelRatioF();
    const QSize device(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // The gradient and stripes are costly to draw, so they are kept in a pixmap at device
    // resolution and redrawn only when that size changes. A width of 1180 at a ratio of 1.5 needs
    // 1770 pixels.
    if (d->background.isNull() || d->background.size() != device) {
        d->background = QPixmap(device);
        // Set before the painter is opened, so the drawing below can use the widget's logical
        // coordinates.
        d->background.setDevicePixelRatio(ratio);
        QPainter bp(&d->background);
        QRadialGradient glow(QPointF(0.7 * width(), 0.0), 0.95 * width());
        glow.setColorAt(0.0, QColor(29, 30, 36));
        glow.setColorAt(0.6, QColor(13, 13, 16));
        glow.setColorAt(1.0, QColor(8, 8, 10));
        bp.fillRect(QRectF(0, 0, width(), height()), glow);
        bp.setPen(QPen(QColor(255, 255, 255, 4), 1.0));
        // Faint vertical lines every 3 px; the half-pixel offset centres the 1 px pen on a pixel
        // column instead of across two.
        for (int x = 0; x < width(); x += 3)
            bp.drawLine(QPointF(x + 0.5, 0.0), QPointF(x + 0.5, height()));
    }
    QPainter p(this);
    p.setClipRect(e->rect());
    p.drawPixmap(0, 0, d->background);
}

void ShuffleEditor::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        // Puts the repaint off until the event loop is reached again, after the palette change has
        // been delivered. With this as the context object, the call is dropped if the editor is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            update();
            for (QWidget* w : findChildren<QWidget*>())
                w->update();
        });
    }
    QWidget::changeEvent(e);
}

} // namespace zdshuffle
