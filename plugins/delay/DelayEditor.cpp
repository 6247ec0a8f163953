/*
 * Builds the delay's controls, sends user edits out through pushParam and redraws the echo picture
 * from the plug-in's stored values and the engine's state. buildBody has to run before any
 * refresh, since it creates the widgets that applySyncMode uses unchecked. Edits and displays meet
 * only in the stored parameters: callbacks write them, and the refresh methods read them back
 * through value(). Parameter changes and timer ticks both end in refreshTrain, which gathers one
 * complete view for the canvas.
 */
#include "DelayEditor.h"

#include "Button.h"
#include "DelayPlugin.h"
#include "EchoTrainCanvas.h"
#include "ParamBinding.h"
#include "Readout.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zddl {
namespace {

const zdpui::FrameEditor::Look kLook{"DelayRoot", ":/resources/ondrel-delay-lockup.svg", kDelayId, kDelayName, kAccent,
                                     160};

constexpr float kTrainLimitMs = 16000.0f;

} // namespace

QString divisionText(float v)
{
    // Rounds before clamping, because the row indexes a fixed table: 13.4 becomes 13, and -0.6
    // rounds to -1 and is held at 0.
    const long row = std::clamp(std::lround(v), 0L, long(kDivisionCount - 1));
    return QString::fromLatin1(divisionTable()[size_t(row)].label);
}

std::pair<QString, QString> readoutTexts(bool synced, float ms, double tempo)
{
    if (synced) {
        // Precision falls as the time grows: 7.25 ms gets two decimals, 62.5 ms one and 375 ms
        // none.
        const int decimals = ms < 10.0f ? 2 : ms < 100.0f ? 1 : 0;
        return {QStringLiteral("Delay"), QStringLiteral("%1 ms").arg(zdpui::fixedText(double(ms), decimals))};
    }
    // The negated test also catches a NaN tempo, which `tempo <= 1.0` would let through to
    // nearestDivision.
    if (!(tempo > 1.0))
        return {QStringLiteral("Nearest"), QStringLiteral("--")};
    const int row = nearestDivision(ms, tempo);
    return {QStringLiteral("Nearest"),
            QStringLiteral("~ %1").arg(QString::fromLatin1(divisionTable()[size_t(row)].label))};
}

DelayEditor::DelayEditor(DelayPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    // Called from this constructor's body, where virtual calls already reach DelayEditor's
    // overrides; from the base constructor they would not.
    start();
}

QSize DelayEditor::sizeHint() const
{
    // expandedTo takes the larger value per dimension, so a base hint of 1000 x 300 becomes 1000 x
    // 420.
    return FrameEditor::sizeHint().expandedTo(QSize(900, 420));
}

DelayPlugin* DelayEditor::plugin() const
{
    // The cast is unchecked and relies on the constructor accepting only a DelayPlugin; null stays
    // null, which value() and the refresh methods test for.
    return static_cast<DelayPlugin*>(link());
}

float DelayEditor::value(ParamId id) const
{
    // Without a plug-in the control shows its table default, such as 38 for kFeedback; indexing by
    // id works because row i holds id i.
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

zdpui::Button* DelayEditor::switchFor(uint32_t id) const
{
    for (const auto& [switchId, button] : switches_)
        if (switchId == id)
            return button;
    return nullptr;
}

void DelayEditor::addSwitch(QWidget* panel, QBoxLayout* layout, uint32_t id, const QString& text, const QString& tip)
{
    auto* button = new zdpui::Button(text, kAccent, panel);
    button->setCheckable(true);
    button->setToolTip(tip);
    zdpui::tagAutomatable(button, paramTable()[id]);
    // id is captured by value because the callback outlives this call.
    button->onToggle = [this, id](bool on) { pushParam(id, on ? 1.0f : 0.0f); };
    layout->addWidget(button, 0, Qt::AlignVCenter);
    // refreshControls walks this list, so a switch left out of it would not follow its stored
    // value.
    switches_.emplace_back(id, button);
}

void DelayEditor::buildBody(QVBoxLayout* root)
{
    canvas_ = new EchoTrainCanvas(kAccent, this);
    canvas_->onEdit = [this](uint32_t id, float v) { takeCanvasEdit(id, v); };
    // Only the canvas has a stretch factor here, so extra height goes to it before the control
    // row.
    root->addWidget(canvas_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    root->addLayout(row);

    // Each addPanel call points this at the new panel, so a group's controls must be created
    // before the next call.
    QWidget* panel = nullptr;
    QBoxLayout* time = addPanel(row, QStringLiteral("Time"), 3, panel);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    readout_ = new zdpui::Readout(kAccent, panel);
    readout_->setFixedHeight(38);
    column->addWidget(readout_);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    sync_ = new zdpui::SegmentedControl(kAccent, panel);
    sync_->addItem(QStringLiteral("Sync"), 1);
    sync_->addItem(QStringLiteral("Free"), 0);
    zdpui::tagAutomatable(sync_, paramTable()[kSync]);
    // Segment 0 is Sync, so index and parameter run opposite ways: index 0 stores 1, index 1
    // stores 0.
    sync_->onChange = [this](int i) { pushParam(kSync, i == 0 ? 1.0f : 0.0f); };
    controls->addWidget(sync_, 0, Qt::AlignVCenter);
    // Both knobs join the same layout; applySyncMode hides one, and the layout gives no room to a
    // hidden widget.
    division_ = addKnob(panel, controls, kDivision, zdpui::Knob::Large);
    time_ = addKnob(panel, controls, kTime, zdpui::Knob::Large);
    column->addLayout(controls);
    time->addLayout(column);
    time->addStretch(1);

    QBoxLayout* feedback = addPanel(row, QStringLiteral("Feedback"), 2, panel);
    addKnob(panel, feedback, kFeedback, zdpui::Knob::Large);
    addKnob(panel, feedback, kPingPong, zdpui::Knob::Small);
    addSwitch(panel, feedback, kPingPongPairs, QStringLiteral("Pairs"),
              QStringLiteral("Ping-pong repeats in equal left/right pairs: Feedback is applied once per round trip.\n"
                             "Off: every bounce loses Feedback."));
    feedback->addStretch(1);

    QBoxLayout* tone = addPanel(row, QStringLiteral("Tone"), 2, panel);
    addKnob(panel, tone, kDamping, zdpui::Knob::Small);
    addKnob(panel, tone, kLowCut, zdpui::Knob::Small);
    auto* toneSwitches = new QVBoxLayout;
    toneSwitches->setSpacing(4);
    addSwitch(panel, toneSwitches, kFilter, QStringLiteral("Filter"),
              QStringLiteral("Damping and Low Cut filter the repeats.\n"
                             "Off: the repeats are not filtered at all - each is exactly Feedback times the one "
                             "before."));
    addSwitch(panel, toneSwitches, kFilterEveryEcho, QStringLiteral("Every echo"),
              QStringLiteral("Damping and Low Cut shape every repeat, the first one included.\n"
                             "Off: the first repeat is a clean copy and each later one is one more pass through "
                             "them."));
    addSwitch(panel, toneSwitches, kSteepFilters, QStringLiteral("12 dB"),
              QStringLiteral("Damping and Low Cut fall at 12 dB per octave (2-pole Butterworth).\n"
                             "Off: the original, gentler filters (Damping 6 dB per octave)."));
    tone->addLayout(toneSwitches);
    tone->addStretch(1);

    QBoxLayout* output = addPanel(row, QStringLiteral("Output"), 3, panel);
    addKnob(panel, output, kMix, zdpui::Knob::Large);
    addKnob(panel, output, kWidth, zdpui::Knob::Small);
    addKnob(panel, output, kOutput, zdpui::Knob::Small);
    addSwitch(panel, output, kHighQuality, QStringLiteral("HQ"),
              QStringLiteral("High-quality repeats: the delay line is read with a 4-point curve, so repeats keep "
                             "their top end.\n"
                             "Off: the original, slightly duller repeats (projects saved before this switch "
                             "existed)."));
    output->addStretch(1);
}

void DelayEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    // These ranges span large ratios: on a linear Time knob, 1 to 100 ms would fill only about 5 %
    // of the travel. Ranges starting at 0 stay linear, as 0 has no logarithm.
    case kTime:
    case kDamping:
    case kLowCut:
        knob.setLogarithmic(true);
        break;
    case kDivision:
        knob.textFn = divisionText;
        break;
    default:
        break;
    }
}

void DelayEditor::takeCanvasEdit(uint32_t id, float v)
{
    pushParam(id, v);
    // The value is read back after the push, so the knob shows what is stored rather than the raw
    // v.
    for (zdpui::Knob* knob : knobs())
        if (knob->info.id == id)
            knob->setValue(std::clamp(value(ParamId(id)), knob->info.minValue, knob->info.maxValue));
}

void DelayEditor::applySyncMode(bool synced)
{
    division_->setVisible(synced);
    time_->setVisible(!synced);
    sync_->setCurrentIndex(synced ? 0 : 1);
}

void DelayEditor::refreshControls()
{
    // The 0.5 threshold matches the one refreshTrain uses, so buttons and picture agree.
    for (const auto& [id, button] : switches_)
        button->setChecked(value(ParamId(id)) >= 0.5f);
}

void DelayEditor::updateDependents()
{
    applySyncMode(value(kSync) >= 0.5f);
    refreshTrain();
}

void DelayEditor::refreshTrain()
{
    if (!plugin() || !canvas_)
        return;
    const DelayDsp& dsp = plugin()->engine();
    const bool synced = value(kSync) >= 0.5f;
    // The engine's figure already includes tempo and limits: division row 8 is half a beat, 250 ms
    // at 120 BPM.
    const float ms = dsp.effectiveDelayMs();
    const auto [caption, text] = readoutTexts(synced, ms, dsp.tempo());
    // The caption changes only between synced and free, so most ticks can leave it alone.
    if (readout_->caption != caption)
        readout_->setCaption(caption);
    readout_->setText(text);

    TrainView view;
    view.delayMs = ms;
    view.synced = synced;
    // Same rounding and clamping as divisionText, so the view's division matches the knob's label.
    view.division = int32_t(std::clamp(std::lroundf(value(kDivision)), 0L, long(kDivisionCount - 1)));
    view.tempo = dsp.tempo();
    view.feedback = value(kFeedback);
    view.echoPhase = dsp.echoPhase();
    view.echoCount = dsp.echoCount();
    view.level = dsp.level();
    // Must precede trainHorizonMs, which needs both the taps filled in here and their count.
    view.repeats = echoTrain(ms, value(kFeedback), value(kPingPong), value(kDamping), dsp.sampleRate(), kTrainLimitMs,
                             kMaxRepeats, view.taps, value(kPingPongPairs) >= 0.5f, value(kFilterEveryEcho) >= 0.5f,
                             value(kSteepFilters) >= 0.5f, value(kFilter) >= 0.5f);
    view.horizonMs = trainHorizonMs(ms, view.repeats, view.taps);
    canvas_->setView(view);
}

void DelayEditor::onTick()
{
    if (!plugin() || !canvas_ || !canvas_->isVisible())
        return;
    // The tempo is fetched first; in the other order the picture would lag one tick behind it.
    plugin()->syncTransport();
    refreshTrain();
}

} // namespace zddl
