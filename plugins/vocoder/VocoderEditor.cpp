/*
 * Builds the vocoder's window and keeps it in step with the plugin's parameters and the running
 * engine. Edits leave through widget callbacks that call pushParam with a plain parameter value.
 * The way back reads values through value() and rounded(), which refreshControls uses to set the
 * selectors and toggles, and updateDependents to decide what is shown or enabled and what the band
 * canvas draws. buildBody has to come before either, because both use the widgets without testing
 * them. onTick is separate: it polls the engine's live readings for the band meters and the
 * "Playing" text.
 */
#include "VocoderEditor.h"

#include "BandCanvas.h"
#include "VocoderDsp.h"
#include "VocoderPlugin.h"

#include "Button.h"
#include "Dropdown.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace zdvc {
namespace {

const zdpui::FrameEditor::Look kLook{
    "VocoderRoot", ":/resources/ondrel-vocoder-lockup.svg", kVocoderId, kVocoderName, kAccent, 180};

// Tracks offered in the carrier list; the parameter counts them from 0, the screen from 1.
constexpr int kTracks = 128;
// Audio counts as stopped once no block has come for this long.
constexpr int kStalledMs = 250;
// Cap on the idle counter, so that it cannot overflow while audio stays stopped. Even at a 1 ms
// tick, 1000 ticks are well past kStalledMs, so the cap never hides a stall.
constexpr int kMostIdleTicks = 1000;
// Below this no note is named. The engine's reading starts at 0 Hz, whose logarithm is not finite.
constexpr float kLowestNamedHz = 10.0f;

QString signedNumber(double v, int decimals)
{
    return zdpui::signedFixedText(v, decimals);
}

} // namespace

// Rounds to the nearest semitone and clamps to 0..127 before indexing. For example 69.4 becomes
// 69: 69 % 12 = 9 picks "A" and 69 / 12 - 1 = 4 gives "A4". The lowest name is C-1, the highest
// G9.
QString noteName(float midi)
{
    static constexpr std::array<const char*, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
    const int n = int(std::clamp(std::lround(midi), 0L, 127L));
    return QStringLiteral("%1%2").arg(QLatin1String(kNames[size_t(n % 12)])).arg(n / 12 - 1);
}

// Rounding to an integer first turns -0.3 into a plain 0, so no negative zero reaches the sign
// formatting.
QString transposeText(float v)
{
    return signedNumber(double(std::lround(v)), 0) + QStringLiteral(" st");
}

// The ends are named rather than numbered: 0.9 reads "Saw" and 99.5 "Square", while exactly 1 and
// 99 still show as percentages.
QString shapeText(float v)
{
    if (v < 1.0f)
        return QStringLiteral("Saw");
    if (v > 99.0f)
        return QStringLiteral("Square");
    return QStringLiteral("%1%").arg(zdpui::fixedText(double(v), 0));
}

// Values that one decimal would round to zero get an unsigned "0 st", so 0.04 and -0.04 read
// alike.
QString formantText(float v)
{
    if (std::fabs(v) < 0.05f)
        return QStringLiteral("0 st");
    return signedNumber(double(v), 1) + QStringLiteral(" st");
}

QString frequencyText(float hz)
{
    if (hz >= 1000.0f)
        return QStringLiteral("%1 kHz").arg(zdpui::fixedText(double(hz) / 1000.0, 1));
    return QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(hz), 0));
}

// Precision follows size: one decimal below 10 ms, none up to a second, then seconds with two
// decimals.
QString timeText(float ms)
{
    if (ms >= 1000.0f)
        return QStringLiteral("%1 s").arg(zdpui::fixedText(double(ms) / 1000.0, 2));
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(ms), ms < 10.0f ? 1 : 0));
}

// start() is called from this body, once the FrameEditor base is complete, so a virtual call made
// inside it reaches this class's overrides.
VocoderEditor::VocoderEditor(VocoderPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    start();
}

// Takes the larger of the two sizes on each axis separately: a base hint of 1000 x 600 would give
// 1000 x 644.
QSize VocoderEditor::sizeHint() const
{
    return FrameEditor::sizeHint().expandedTo(QSize(920, 644));
}

// The cast is unchecked and relies on the constructor accepting nothing but a VocoderPlugin. A
// null link stays null, which value() and onTick test for.
VocoderPlugin* VocoderEditor::plugin() const
{
    return static_cast<VocoderPlugin*>(link());
}

// Without a plugin the table's default stands in, so the controls can still be filled. The table
// is indexed by id, so its rows must stay in id order.
float VocoderEditor::value(ParamId id) const
{
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

// For stepped parameters held as floats. Halves round away from zero, as the engine's setParameter
// does, and a track value of -1 stays -1.
int VocoderEditor::rounded(ParamId id) const
{
    return int(std::lround(value(id)));
}

// Null when no knob carries the id. updateDependents uses the result unchecked, so each knob it
// asks for must have been added while building.
zdpui::Knob* VocoderEditor::knobFor(uint32_t id) const
{
    for (zdpui::Knob* knob : knobs())
        if (knob->info.id == id)
            return knob;
    return nullptr;
}

zdpui::Button* VocoderEditor::addToggle(QWidget* panel, QBoxLayout* layout, uint32_t id, const QString& text, int width)
{
    auto* button = new zdpui::Button(text, kAccent, panel);
    button->setCheckable(true);
    button->setFixedWidth(width);
    zdpui::tagAutomatable(button, paramTable()[id]);
    // The id is captured by value because the callback outlives this call.
    button->onToggle = [this, id](bool on) { pushParam(id, on ? 1.0f : 0.0f); };
    layout->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

void VocoderEditor::buildCarrierPanel(QBoxLayout* row)
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Carrier"), this, Qt::Horizontal);
    row->addWidget(panel, 1);

    auto* modes = new QVBoxLayout;
    modes->setSpacing(5);
    carrier_ = new zdpui::SegmentedControl(kAccent, panel);
    // Each item's data is the item count before it is added, giving 0, 1 and 2. These are the
    // kCarrier values that updateDependents and onTick compare against, so the order of the names
    // matters.
    for (const char* text : {"Synth", "Noise", "Track"})
        carrier_->addItem(QString::fromLatin1(text), carrier_->items.size());
    carrier_->setFixedWidth(196);
    zdpui::tagAutomatable(carrier_, paramTable()[kCarrier]);
    carrier_->onChange = [this](int i) { pushParam(kCarrier, float(carrier_->items[i].data.toInt())); };
    modes->addWidget(carrier_);
    pitchMode_ = new zdpui::SegmentedControl(kAccent, panel);
    pitchMode_->addItem(QStringLiteral("Follow voice"), 0);
    pitchMode_->addItem(QStringLiteral("Fixed note"), 1);
    pitchMode_->setFixedWidth(196);
    zdpui::tagAutomatable(pitchMode_, paramTable()[kCarrierPitch]);
    pitchMode_->onChange = [this](int i) { pushParam(kCarrierPitch, float(pitchMode_->items[i].data.toInt())); };
    modes->addWidget(pitchMode_);
    chord_ = new zdpui::Dropdown(kAccent, panel);
    // The item data is the row in the chord table, which is also the value pushed to kChord.
    for (int c = 0; c < kChordCount; ++c)
        chord_->addItem(QStringLiteral("Chord: %1").arg(QString::fromLatin1(chordInfo(c).name)), c);
    chord_->setFixedWidth(196);
    zdpui::tagAutomatable(chord_, paramTable()[kChord]);
    chord_->onSelect = [this](int i) { pushParam(kChord, float(chord_->items[i].data.toInt())); };
    modes->addWidget(chord_);
    modes->addStretch(1);
    panel->inner->addLayout(modes);
    panel->inner->addSpacing(10);
    panel->inner->addStretch(1);

    auto* synth = new QHBoxLayout;
    synth->setSpacing(3);
    addKnob(panel, synth, kTranspose, zdpui::Knob::Large);
    addKnob(panel, synth, kNote, zdpui::Knob::Large);
    addKnob(panel, synth, kShape, zdpui::Knob::Small);
    addKnob(panel, synth, kDetune, zdpui::Knob::Small);
    panel->inner->addLayout(synth);
    panel->inner->addStretch(1);
    panel->inner->addSpacing(10);

    auto* side = new QVBoxLayout;
    side->setSpacing(5);
    snap_ = addToggle(panel, side, kSnap, QStringLiteral("Snap to notes"), 118);
    track_ = new zdpui::Dropdown(kAccent, panel);
    // "No track" comes first with data -1, so list positions run one ahead of track numbers:
    // position 5 holds track 4, shown as "Track 5". Callbacks therefore push the data, not the
    // position.
    track_->addItem(QStringLiteral("No track"), -1);
    for (int t = 0; t < kTracks; ++t)
        track_->addItem(QStringLiteral("Track %1").arg(t + 1), t);
    track_->setFixedWidth(118);
    zdpui::tagAutomatable(track_, paramTable()[kCarrierTrack]);
    track_->onSelect = [this](int i) { pushParam(kCarrierTrack, float(track_->items[i].data.toInt())); };
    side->addWidget(track_);
    playing_ = new zdpui::Readout(kAccent, panel);
    playing_->setCaption(QStringLiteral("Playing"));
    playing_->setFixedSize(118, 34);
    playing_->setText(QStringLiteral("-"));
    side->addWidget(playing_);
    side->addStretch(1);
    panel->inner->addLayout(side);
}

void VocoderEditor::buildBody(QVBoxLayout* root)
{
    canvas_ = new BandCanvas(kAccent, this);
    // Slot 0 maps to kBandLevel1 and the rest follow by addition, so the level ids must be
    // consecutive.
    canvas_->onBandEdit = [this](int slot, float dB) { pushParam(uint32_t(kBandLevel1 + slot), dB); };
    root->addWidget(canvas_, 1);

    auto* first = new QHBoxLayout;
    first->setSpacing(16);
    buildCarrierPanel(first);
    auto* output = new zdpui::SectionPanel(QStringLiteral("Output"), this, Qt::Horizontal);
    output->setFixedWidth(168);
    output->inner->addStretch(1);
    addKnob(output, output->inner, kMix, zdpui::Knob::Large);
    addKnob(output, output->inner, kOutput, zdpui::Knob::Small);
    output->inner->addStretch(1);
    first->addWidget(output);
    root->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(16);
    auto* bands = new zdpui::SectionPanel(QStringLiteral("Bands"), this, Qt::Horizontal);
    bands->inner->addStretch(1);
    addKnob(bands, bands->inner, kBands, zdpui::Knob::Large);
    for (ParamId id : {kFormant, kSharpness, kLow, kHigh})
        addKnob(bands, bands->inner, id, zdpui::Knob::Small);
    bands->inner->addStretch(1);
    second->addWidget(bands, 5);
    auto* envelope = new zdpui::SectionPanel(QStringLiteral("Envelope"), this, Qt::Horizontal);
    envelope->inner->addStretch(1);
    addKnob(envelope, envelope->inner, kAttack, zdpui::Knob::Small);
    addKnob(envelope, envelope->inner, kRelease, zdpui::Knob::Small);
    addKnob(envelope, envelope->inner, kConsonants, zdpui::Knob::Large);
    envelope->inner->addStretch(1);
    freeze_ = addToggle(envelope, envelope->inner, kFreeze, QStringLiteral("Freeze"), 84);
    second->addWidget(envelope, 4);
    root->addLayout(second);
}

// Sets how a knob displays its value; ids not listed keep the knob as it came.
void VocoderEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    case kTranspose:
        knob.setCaption(QStringLiteral("Pitch"));
        knob.bipolar = true;
        knob.textFn = transposeText;
        break;
    case kNote:
        knob.textFn = noteName;
        break;
    case kShape:
        knob.textFn = shapeText;
        break;
    case kDetune:
        knob.textFn = [](float v) { return QStringLiteral("%1 ct").arg(zdpui::fixedText(double(v), 0)); };
        break;
    case kBands:
        knob.textFn = [](float v) { return QString::number(std::lround(v)); };
        break;
    case kFormant:
        knob.bipolar = true;
        knob.textFn = formantText;
        break;
    case kLow:
    case kHigh:
        knob.setLogarithmic(true);
        knob.textFn = frequencyText;
        break;
    case kAttack:
    case kRelease:
        knob.setLogarithmic(true);
        knob.textFn = timeText;
        break;
    default:
        break;
    }
}

void VocoderEditor::refreshControls()
{
    // An index outside the items leaves the current choice standing.
    const auto select = [](zdpui::SegmentedControl* control, int index) {
        if (index >= 0 && index < control->items.size())
            control->setCurrentIndex(index);
    };
    select(carrier_, rounded(kCarrier));
    select(pitchMode_, rounded(kCarrierPitch));
    chord_->setCurrentIndex(std::clamp(rounded(kChord), -1, int(chord_->items.size()) - 1));
    snap_->setChecked(value(kSnap) > 0.5f);
    freeze_->setChecked(value(kFreeze) > 0.5f);
    const int track = rounded(kCarrierTrack);
    // Position 0 is "No track", so a value that matches no item falls back to it.
    int index = 0;
    for (int i = 0; i < track_->items.size(); ++i)
        if (track_->items[i].data.toInt() == track)
            index = i;
    track_->setCurrentIndex(index);
}

void VocoderEditor::updateDependents()
{
    const int mode = rounded(kCarrier);
    const bool fixed = rounded(kCarrierPitch) == 1;
    // A "Track" carrier with no track chosen plays the synthesizer.
    const bool synth = mode == 0 || (mode == 2 && value(kCarrierTrack) < 0.0f);
    zdpui::Knob* pitch = knobFor(kTranspose);
    zdpui::Knob* note = knobFor(kNote);
    // Pitch and Note exclude each other: following the voice shows the first, a fixed note the
    // second.
    pitch->setVisible(!fixed);
    note->setVisible(fixed);
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* w :
         {static_cast<QWidget*>(pitch), static_cast<QWidget*>(note), static_cast<QWidget*>(knobFor(kShape)),
          static_cast<QWidget*>(knobFor(kDetune)), static_cast<QWidget*>(pitchMode_), static_cast<QWidget*>(chord_)})
        w->setEnabled(synth);
    snap_->setEnabled(synth && !fixed);
    track_->setEnabled(mode == 2);
    knobFor(kConsonants)->setEnabled(mode != 1);

    BandCanvas::Settings s;
    s.bands = rounded(kBands);
    s.lowHz = value(kLow);
    s.highHz = value(kHigh);
    s.formant = value(kFormant);
    // All level slots are passed whatever the band count, since bands are resampled from them.
    for (int slot = 0; slot < kLevelSlots; ++slot)
        s.levels[size_t(slot)] = value(ParamId(kBandLevel1 + slot));
    canvas_->setSettings(s);
}

void VocoderEditor::onTick()
{
    if (!plugin() || !canvas_ || !canvas_->isVisible())
        return;
    const VocoderDsp& dsp = plugin()->engine();
    const uint32_t block = dsp.blockCount();
    // Only a difference counts, so the block counter may wrap around without harm.
    if (block == lastBlock_) {
        idleTicks_ = std::min(idleTicks_ + 1, kMostIdleTicks);
    } else {
        lastBlock_ = block;
        idleTicks_ = 0;
    }
    const int intervalMs = timer() ? std::max(timer()->interval(), 1) : 1;
    // Idle ticks times the timer interval approximate the silence: at 30 ms, 8 ticks make 240 and
    // still count as running, while 9 make 270 and count as stalled. The levels and count then
    // stay zero, which empties the meters.
    const bool stalled = idleTicks_ * intervalMs > kStalledMs;
    std::array<float, kMaxBands> levels{};
    int count = 0;
    if (!stalled) {
        count = dsp.liveBandCount();
        for (int b = 0; b < kMaxBands; ++b)
            levels[size_t(b)] = dsp.liveBandLevel(b);
    }
    canvas_->setLive(levels.data(), count);

    QString text;
    const int mode = rounded(kCarrier);
    const int track = rounded(kCarrierTrack);
    // A "Track" carrier without a track falls through to the note, matching the synthesizer it
    // plays. The note is 12 semitones per octave from 440 Hz at 69, so 220 Hz gives 57, "A3".
    if (mode == 1)
        text = QStringLiteral("Noise");
    else if (mode == 2 && track >= 0)
        text = QStringLiteral("Track %1").arg(track + 1);
    else if (stalled || dsp.carrierHz() < kLowestNamedHz)
        text = QStringLiteral("-");
    else
        text = noteName(12.0f * std::log2(dsp.carrierHz() / 440.0f) + 69.0f);
    // Ticks that change nothing leave the readout untouched.
    if (text != playing_->text)
        playing_->setText(text);
}

} // namespace zdvc
