// The chop-setup and chop columns, the quick-chop strip and the chop edits
// their controls make. Chop-setting edits re-cut the sample at once, so the
// three value boxes act only when a drag ends.
#include "SamplerEditorImpl.h"

#include "SamplerLook.h"
#include "SamplerPlugin.h"
#include "ValueFormat.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ysampler {

using namespace ui;

namespace {

// Built afresh for each read or write. QSettings cannot be copied, but returning the temporary
// constructs it directly in the caller. The editor's own preferences use the same two names, so
// the "sampler/" keys of both files land in one store.
QSettings chopPreferences()
{
    return QSettings(QStringLiteral("Ondrel"), QStringLiteral("Ondrel"));
}

// Cuts the fraction off instead of rounding, so 15.9 reads 15. The slice count and the choke group
// are stored through an int32_t cast that cuts the same way, so the box shows the number the model
// gets.
QString integerText(double v)
{
    return QString::number(static_cast<long long>(v));
}

// A "Row" widget holding one horizontal row, so a method's settings can be
// shown or hidden whole.
QWidget* settingRow(QWidget* parent, QVBoxLayout* body, QHBoxLayout*& row)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("Row"));
    // Handed back through the reference, so the caller goes on filling the row while the returned
    // widget is kept for hiding it.
    row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    body->addWidget(w);
    return w;
}

// The default doubles as the starting value. It is written straight to the field, and the caller
// assigns onChange later, so building a box edits nothing.
ValueBox* chopBox(QWidget* parent, double min, double max, double def, double step, const QString& unit,
                  std::function<QString(double)> formatter)
{
    auto* b = new ValueBox(parent, min, max, def, step, 1);
    b->value = def;
    b->unit = unit;
    b->formatter = std::move(formatter);
    return b;
}

// Sets the range and the text only. The caller assigns onChange after the whole column is built,
// since the handlers refresh controls that have to exist by then.
Knob* chopKnob(QWidget* parent, QHBoxLayout* row, const QString& label, double min, double max, bool bipolar,
               std::function<QString(double)> formatter)
{
    auto* k = new Knob(label, parent);
    k->min = min;
    k->max = max;
    k->bipolar = bipolar;
    k->formatter = std::move(formatter);
    row->addWidget(k);
    return k;
}

QString roundedSt(double v)
{
    return fmtSt(std::round(v));
}

} // namespace

// Creates the widgets first and attaches their callbacks at the end. Cut settings go through
// editChop and re-cut the sample; "A chop plays" and "Edge fade" are plug-in parameters and go
// through writeParam. In the quick-chop view buildQuickStrip later takes several of these widgets
// out again, so this has to run before it.
void SamplerEditor::Impl::buildChopSetup(QVBoxLayout* column)
{
    QVBoxLayout* body = nullptr;
    QWidget* sec = section(chopSetupColumn, QStringLiteral("Chop by"), nullptr, body, true);
    column->addWidget(sec);

    QHBoxLayout* r = row(body);
    chopBySeg = new Seg(
        {QStringLiteral("Hits"), QStringLiteral("Notes"), QStringLiteral("Beat"), QStringLiteral("Equal")}, sec, 24);
    chopBySeg->setToolTip(QStringLiteral("Hits: cut on every drum hit or attack.\n"
                                         "Notes: cut where the pitch changes (vocals, melodies, chords).\n"
                                         "Beat: cut on the beat grid at the sample's tempo.\n"
                                         "Equal: cut into slices of the same length."));
    r->addWidget(chopBySeg, 1);

    everyRow = settingRow(sec, body, r);
    r->addWidget(new Caption(QStringLiteral("Every"), Caption::Label, everyRow));
    everySeg = new Seg({QStringLiteral("1/16"), QStringLiteral("1/8"), QStringLiteral("1/4"), QStringLiteral("Bar"),
                        QStringLiteral("2 Bars")},
                       everyRow, 24);
    r->addWidget(everySeg, 1);

    slicesRow = settingRow(sec, body, r);
    r->addWidget(new Caption(QStringLiteral("Slices"), Caption::Label, slicesRow));
    slicesBox = chopBox(slicesRow, 2, 64, 16, 1, QString(), integerText);
    r->addWidget(slicesBox, 1);

    sensitivityRow = settingRow(sec, body, r);
    r->addWidget(new Caption(QStringLiteral("Sensitivity"), Caption::Label, sensitivityRow));
    sensitivityBox = chopBox(sensitivityRow, 0, 100, 50, 1, QStringLiteral("%"), integerText);
    r->addWidget(sensitivityBox, 1);

    r = row(body);
    r->addWidget(new Caption(QStringLiteral("Tempo"), Caption::Label, sec));
    // Zero stands for a tempo that is not known. The chop notes are then counted at the host's
    // tempo, or at 120 BPM when the host gives none.
    tempoBox = chopBox(sec, 0, 300, 0, 0.01, QStringLiteral("BPM"),
                       [](double v) { return v > 0.0 ? zdpui::fixedText(v, 2) : QStringLiteral("unknown"); });
    r->addWidget(tempoBox, 1);
    auto* detect = new Button(QStringLiteral("Detect"), sec);
    r->addWidget(detect);

    r = row(body);
    chopCountInfo = new Caption(QString(), Caption::Hint, sec);
    r->addWidget(chopCountInfo);
    r->addStretch(1);
    moreButton = new Button(QStringLiteral("More"), sec);
    r->addWidget(moreButton);

    moreRow = new QWidget(sec);
    moreRow->setObjectName(QStringLiteral("Row"));
    auto* more = new QVBoxLayout(moreRow);
    more->setContentsMargins(0, 4, 0, 0);
    more->setSpacing(7);
    body->addWidget(moreRow);
    r = row(more);
    r->addWidget(new Caption(QStringLiteral("Snap to zero"), Caption::Label, moreRow), 1);
    snapSwitch = new Switch(moreRow);
    r->addWidget(snapSwitch);
    r = row(more);
    r->addWidget(new Caption(QStringLiteral("A chop plays"), Caption::Label, moreRow));
    chopPlaysSeg = new Seg({QStringLiteral("To its end"), QStringLiteral("While held")}, moreRow, 24);
    r->addWidget(chopPlaysSeg, 1);
    r = row(more);
    r->addWidget(new Caption(QStringLiteral("Edge fade"), Caption::Label, moreRow));
    edgeFadeBox =
        chopBox(moreRow, 0, 50, 3, 0.5, QStringLiteral("ms"), [](double v) { return zdpui::fixedText(v, 1); });
    r->addWidget(edgeFadeBox, 1);

    // The unfolded state is remembered between editors and starts folded when nothing is stored.
    // The row's visibility and the button's lit state are set together here and in the click
    // handler, and must stay in step.
    const bool showMore = chopPreferences().value(QStringLiteral("sampler/chopMore"), false).toBool();
    moreRow->setVisible(showMore);
    moreButton->active = showMore;

    chopBySeg->onChange = [this](int i) {
        // Must keep the order of chopBySeg's labels, because the segment index picks the entry.
        // The clamp keeps an index outside 0..3 inside the table.
        static constexpr ChopBy kBy[] = {ChopBy::Hits, ChopBy::Notes, ChopBy::Beat, ChopBy::Equal};
        const ChopBy by = kBy[std::clamp(i, 0, 3)];
        editChop([by](ChopSettings& c) { c.by = by; });
    };
    everySeg->onChange = [this](int i) {
        const int every = std::clamp(i, 0, 4);
        editChop([every](ChopSettings& c) {
            static constexpr double kBeats[] = {0.25, 0.5, 1.0};
            // The first three choices are fixed fractions of a beat; the last two are one and two
            // bars, read from the settings being edited. With 4 beats to the bar, index 3 gives 4
            // * (3 - 2) = 4 beats and index 4 gives 4 * 2 = 8.
            c.beatsPerChop = every < 3 ? kBeats[every] : c.beatsPerBar * (every - 2);
        });
    };
    // Each of these re-analyses the sample: only the end of a drag counts.
    slicesBox->onChange = [this](double v, bool final) {
        if (final)
            editChop([v](ChopSettings& c) { c.equalCount = int32_t(v); });
    };
    sensitivityBox->onChange = [this](double v, bool final) {
        if (final)
            editChop([v](ChopSettings& c) { c.sensitivity = v / 100.0; });
    };
    tempoBox->onChange = [this](double v, bool final) {
        if (final)
            editChop([v](ChopSettings& c) { c.bpm = v; });
    };
    detect->onClick = [this] { detectTempo(); };
    moreButton->onClick = [this] {
        // isVisible also depends on every ancestor being shown. A click comes from a button on
        // screen in the same section, so here it tells the row's own state.
        const bool show = !moreRow->isVisible();
        moreRow->setVisible(show);
        moreButton->active = show;
        moreButton->update();
        chopPreferences().setValue(QStringLiteral("sampler/chopMore"), show);
    };
    // Snapping moves the cuts, so it takes the re-cutting path, unlike the two parameters below.
    snapSwitch->onToggle = [this](bool on) { editChop([on](ChopSettings& c) { c.snapToZero = on; }); };
    chopPlaysSeg->onChange = [this](int i) { writeParam(kChopPlays, i > 0 ? 1 : 0); };
    // Ignores the end-of-drag flag: a parameter needs no re-cut, so it can follow the whole drag.
    edgeFadeBox->onChange = [this](double v, bool) { writeParam(kEdgeFade, v); };
}

// The first section writes parameters that hold for the whole sampler, the second edits the zone
// of the selected chop, and the third changes all chops at once. The pitch knob and the speed line
// may move to the quick strip afterwards, so their callbacks rely on members and not on their
// place in this column.
void SamplerEditor::Impl::buildChopColumn(QVBoxLayout* column)
{
    QVBoxLayout* body = nullptr;
    // Parented to the column because the section that will show it does not exist yet.
    auto* tapeHint = new Caption(QStringLiteral("tape, realtime"), Caption::Hint, chopColumn);
    QWidget* sec = section(chopColumn, QStringLiteral("Pitch & Speed"), tapeHint, body, false);
    column->addWidget(sec);
    QHBoxLayout* r = row(body);
    r->setSpacing(4);
    pitchKnob = chopKnob(sec, r, QStringLiteral("Pitch"), -24, 24, true, roundedSt);
    pitchFineKnob = chopKnob(sec, r, QStringLiteral("Fine"), -100, 100, true, fmtCt);
    r->addStretch(1);
    matchTempoButton = new Button(QStringLiteral("Match Song Tempo"), sec);
    r->addWidget(matchTempoButton, 0, Qt::AlignTop);
    r = row(body);
    speedLine = new Caption(QString(), Caption::Heading, sec);
    r->addWidget(speedLine);

    // "Chop 1" is only the starting text; the title caption comes back through the last argument
    // so that it can be changed later.
    sec = section(chopColumn, QStringLiteral("Chop 1"), nullptr, body, false, &chopTitle);
    column->addWidget(sec);
    r = row(body);
    chopPitchKnob = chopKnob(sec, r, QStringLiteral("Pitch"), -24, 24, true, roundedSt);
    chopGainKnob = chopKnob(sec, r, QStringLiteral("Gain"), kLowestZoneGainDb, kHighestZoneGainDb, false, fmtDb);
    chopPanKnob = chopKnob(sec, r, QStringLiteral("Pan"), -1, 1, true, fmtPan);
    auto* choke = new QVBoxLayout;
    choke->setSpacing(4);
    choke->addWidget(new Caption(QStringLiteral("Choke"), Caption::Label, sec));
    chokeBox =
        chopBox(sec, 0, 8, 0, 1, QString(), [](double v) { return v < 0.5 ? QStringLiteral("Off") : integerText(v); });
    choke->addWidget(chokeBox);
    choke->addStretch(1);
    r->addLayout(choke);
    r = row(body);
    chopReverseButton = new Button(QStringLiteral("Reverse"), sec);
    chopLoopButton = new Button(QStringLiteral("Loop"), sec);
    chopMuteButton = new Button(QStringLiteral("Mute"), sec);
    for (Button* b : {chopReverseButton, chopLoopButton, chopMuteButton})
        r->addWidget(b, 1);

    sec = section(chopColumn, QStringLiteral("Play with it"), nullptr, body, true);
    column->addWidget(sec);
    r = row(body);
    auto* shuffle = new Button(QStringLiteral("Shuffle Chops"), sec);
    auto* randomReverseButton = new Button(QStringLiteral("Random Reverse"), sec);
    auto* rechop = new Button(QStringLiteral("Re-chop"), sec);
    for (Button* b : {shuffle, randomReverseButton, rechop})
        r->addWidget(b, 1);
    body->addWidget(new Caption(QStringLiteral("Chop 1 plays on C2, chop 2 on C#2, and up."), Caption::Hint, sec));
    body->addWidget(new Caption(QStringLiteral("Ctrl+Z undoes any of these."), Caption::Hint, sec));

    pitchKnob->onChange = [this](double v, bool) {
        writeParam(kPitch, v);
        refreshChopControls();
    };
    pitchFineKnob->onChange = [this](double v, bool) {
        writeParam(kFine, v);
        refreshChopControls();
    };
    matchTempoButton->onClick = [this] {
        // Toggles from the stored parameter, not from the button's look, so a change made by the
        // host is respected. The value is a float, hence the comparison with one half.
        writeParam(kMatchTempo, param(kMatchTempo) >= 0.5f ? 0 : 1);
        refreshChopControls();
    };
    chopPitchKnob->onChange = [this](double v, bool final) {
        // The model gets whole semitones while the knob moves freely; fractions belong to the fine
        // control. Drag steps arrive with final false, and only the last one makes an undo step.
        editSelectedChop([v](Zone& z) { z.tuneSemitones = float(std::round(v)); }, final);
    };
    chopGainKnob->onChange = [this](double v, bool final) {
        editSelectedChop([v](Zone& z) { z.gainDb = float(v); }, final);
    };
    chopPanKnob->onChange = [this](double v, bool final) {
        editSelectedChop([v](Zone& z) { z.pan = float(v); }, final);
    };
    chokeBox->onChange = [this](double v, bool final) {
        editSelectedChop([v](Zone& z) { z.chokeGroup = int32_t(v); }, final);
    };
    chopReverseButton->onClick = [this] { editSelectedChop([](Zone& z) { z.reverse = !z.reverse; }, true); };
    chopLoopButton->onClick = [this] {
        editSelectedChop(
            [](Zone& z) {
                // A ping-pong loop also switches off; the loop always spans the chop.
                z.loopMode = z.loopMode == LoopMode::Off ? LoopMode::Forward : LoopMode::Off;
                // Copied on switching off as well, which does no harm to a loop that is off. An
                // end of -1, meaning the end of the file, is carried over as it is.
                z.loopStart = z.start;
                z.loopEnd = z.end;
            },
            true);
    };
    chopMuteButton->onClick = [this] { editSelectedChop([](Zone& z) { z.mute = !z.mute; }, true); };
    shuffle->onClick = [this] {
        if (!plugin)
            return;
        // The low 32 bits of the millisecond clock serve as the seed, so pressing again gives
        // another order. The plug-in changes its own model here, which is why both refreshes
        // follow by hand.
        plugin->shuffleChops(uint32_t(QDateTime::currentMSecsSinceEpoch()));
        refreshModel();
        refreshChopControls();
    };
    randomReverseButton->onClick = [this] { randomReverse(uint32_t(QDateTime::currentMSecsSinceEpoch())); };
    // An edit that changes nothing still makes the plug-in cut again with the present settings.
    rechop->onClick = [this] { editChop([](ChopSettings&) {}); };
}

// Mostly rehouses widgets that already exist: adding them to a layout here takes them from their
// old parents. It therefore needs both chop columns, the two listening switches and the status
// caption built beforehand, and after it those widgets are no longer in the columns or the header.
void SamplerEditor::Impl::buildQuickStrip(QVBoxLayout* main)
{
    auto* strip = new QuickStrip(editor);
    strip->setFixedHeight(128);
    auto* lanes = new QHBoxLayout(strip);
    lanes->setContentsMargins(0, 0, 0, 0);
    lanes->setSpacing(0);

    QVBoxLayout* body = nullptr;
    QWidget* sec = section(strip, QStringLiteral("Chop by"), chopCountInfo, body, false);
    sec->setFixedWidth(280);
    // The cast gives the braced list one element type; the others are already QWidget pointers.
    for (QWidget* w : {static_cast<QWidget*>(chopBySeg), everyRow, slicesRow, sensitivityRow})
        body->addWidget(w);
    body->addStretch(1);
    lanes->addWidget(sec);

    sec = section(strip, QStringLiteral("Listen"), nullptr, body, false);
    sec->setFixedWidth(176);
    QHBoxLayout* r = row(body);
    r->addWidget(new Caption(QStringLiteral("Click to play"), Caption::Label, sec), 1);
    r->addWidget(clickToPlaySwitch);
    r = row(body);
    r->addWidget(new Caption(QStringLiteral("Hover to loop"), Caption::Label, sec), 1);
    r->addWidget(hoverToLoopSwitch);
    // Both switches were hidden explicitly when created, and moving to a new parent does not undo
    // that.
    clickToPlaySwitch->show();
    hoverToLoopSwitch->show();
    body->addStretch(1);
    lanes->addWidget(sec);

    sec = section(strip, QStringLiteral("Pitch"), new Caption(QStringLiteral("tape, realtime"), Caption::Hint, strip),
                  body, false);
    sec->setFixedWidth(212);
    r = row(body);
    r->addWidget(pitchKnob);
    r->addWidget(speedLine, 1);
    body->addStretch(1);
    lanes->addWidget(sec);

    sec = section(strip, QStringLiteral("Use the chops"), nullptr, body, true);
    r = row(body);
    quickTrackButton = new Button(QStringLiteral("New Sampler Track"), sec);
    quickTrackButton->primary = true;
    r->addWidget(quickTrackButton);
    r->addStretch(1);
    r = row(body);
    quickSplitButton = new Button(QStringLiteral("Split Clip"), sec);
    quickPadsButton = new Button(QStringLiteral("Pads"), sec);
    r->addWidget(quickSplitButton);
    r->addWidget(quickPadsButton);
    r->addStretch(1);
    // The status leaves the header, which is hidden in this view; messages about splitting or
    // loading pads would otherwise not be seen.
    body->addWidget(status);
    body->addStretch(1);
    lanes->addWidget(sec, 1);

    // A button shows only when some ancestor offers the method. The click handlers look it up
    // again by the same signature, so the strings here and there have to match.
    quickTrackButton->setVisible(hostWindowWith(editor, "zdpQuickChopsToTrack(QVariantList,QString)"));
    quickSplitButton->setVisible(hostWindowWith(editor, "zdpQuickSplitClip(QVariantList)"));
    quickPadsButton->setVisible(hostWindowWith(editor, "zdpChopsToPads(QVariantList)"));
    quickTrackButton->onClick = [this] { quickToTrack(); };
    quickSplitButton->onClick = [this] { quickSplitClip(); };
    quickPadsButton->onClick = [this] { sendChops(false); };
    main->addWidget(strip);

    if (!plugin)
        return;
    // The parent is known to exist, because the constructor builds this strip only after reading a
    // property from it. The region counts only when both ends are given; otherwise both become -1,
    // the same pair selectMode passes for no region.
    const QVariantList region = editor->parentWidget()->property("zdpChopRegionSeconds").toList();
    const double start = region.size() < 2 ? -1.0 : region[0].toDouble();
    const double end = region.size() < 2 ? -1.0 : region[1].toDouble();
    plugin->enterChopMode(start, end);
    // Read after enterChopMode, so the revision that call leaves behind counts as already seen.
    seenModelSerial = plugin->modelRevision;
}

// Always a finished edit, so callers with a draggable control must wait for the end of the drag
// themselves. The model is refreshed before the controls that show it.
void SamplerEditor::Impl::editChop(const std::function<void(ChopSettings&)>& edit)
{
    if (!plugin)
        return;
    plugin->editChop(edit, true);
    refreshModel();
    refreshChopControls();
}

void SamplerEditor::Impl::editSelectedChop(const std::function<void(Zone&)>& edit, bool final)
{
    if (!plugin)
        return;
    State copy = plugin->state;
    // The selection can be none (-1) or left over from before a re-cut: with chop index 12
    // selected and only 8 chops left, the edit is dropped.
    if (selectedChop < 0 || selectedChop >= int(copy.zones.size()))
        return;
    edit(copy.zones[size_t(selectedChop)]);
    // A final edit advances "Revision" once: one undo step per gesture.
    plugin->setState(copy, final);
    refreshModel();
    refreshChopControls();
}

void SamplerEditor::Impl::detectTempo()
{
    if (!plugin)
        return;
    const double bpm = plugin->detectBpmNow();
    if (bpm > 0.0)
        showStatus(QStringLiteral("Tempo detected: %1 BPM").arg(zdpui::fixedText(bpm, 2)), Caption::Hint);
    else
        showStatus(QStringLiteral("No clear tempo in this sample"), Caption::Warning);
    // Refreshed whether or not a tempo was found, so the controls show what the plug-in now holds.
    refreshModel();
    refreshChopControls();
}

// Draws a new direction for every chop instead of flipping the present one, so about 30 in 100 end
// up reversed however often it is pressed. The same clock value gives the same result.
void SamplerEditor::Impl::randomReverse(uint32_t clock)
{
    if (!plugin)
        return;
    State copy = plugin->state;
    // The xorshift steps below turn zero into zero forever, which would reverse every chop; any
    // other start value will do.
    uint32_t x = clock != 0 ? clock : 625341585u;
    for (Zone& z : copy.zones) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Remainders 0 to 29 reverse the chop, 30 to 99 play it forward.
        z.reverse = x % 100 < 30;
    }
    // All chops are handed over in one final edit, so a single undo brings the former directions
    // back.
    plugin->setState(copy, true);
    refreshModel();
    refreshChopControls();
}

} // namespace ysampler
