/*
 * Builds the phaser's editor, a phase canvas above three panels of controls, and keeps it in step
 * with the plug-in. User gestures go out through pushParam; stored values come back through
 * refreshControls, while updateDependents derives the readouts and the canvas settings from them.
 * onTick covers what moves without an edit: the sweep phase and the tempo-locked rate. The plug-in
 * pointer can be null, so the code that reads the engine checks it first.
 */
#include "PhaserEditor.h"

#include "Button.h"
#include "Dropdown.h"
#include "ParamBinding.h"
#include "PhaserPhaseCanvas.h"
#include "PhaserPlugin.h"
#include "Readout.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zdph {
namespace {

const zdpui::FrameEditor::Look kLook{
    "PhaserRoot", ":/resources/ondrel-phaser-lockup.svg", kPhaserId, kPhaserName, kAccent, 160};
constexpr int kColumnWidth = 86;
constexpr int kReadoutHeight = 36;

QString degreesText(float v)
{
    return QStringLiteral("%1%2").arg(zdpui::fixedText(double(v), 0)).arg(QChar(0x00B0));
}

} // namespace

QString formatRate(float hz)
{
    // Two decimals below 10 Hz and one from there on: 0.5 reads 0.50 Hz, 10 reads 10.0 Hz.
    return QStringLiteral("%1 Hz").arg(zdpui::fixedText(double(hz), hz >= 10.0f ? 1 : 2));
}

QString formatNotchDepth(float mix)
{
    const float r = notchResidual(mix);
    // This test has to precede the logarithm, which has no finite value at 0. A mix of 0.5 leaves
    // 0 and reads Full, 0.25 leaves 0.5 and reads -6.0 dB, and 0 or 1 reads None.
    if (r < 0.004f)
        return QStringLiteral("Full");
    if (r > 0.999f)
        return QStringLiteral("None");
    return QStringLiteral("%1 dB").arg(zdpui::fixedText(20.0 * std::log10(double(r)), 1));
}

PhaserEditor::PhaserEditor(PhaserPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    // Called from this constructor's body because virtual calls made while the base class is being
    // constructed would not reach the overrides of this class.
    start();
}

PhaserPlugin* PhaserEditor::plugin() const
{
    // The cast relies on the constructor accepting nothing but a PhaserPlugin; a null link stays
    // null.
    return static_cast<PhaserPlugin*>(link());
}

float PhaserEditor::value(ParamId id) const
{
    // Without a plug-in the table's default stands in. The id is used as an index, so the table's
    // rows must keep the order of ParamId.
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

void PhaserEditor::buildBody(QVBoxLayout* root)
{
    canvas_ = new PhaserPhaseCanvas(kAccent, this);
    canvas_->centreDragged = [this](float hz) {
        pushParam(kCentre, hz);
        // Reading the value back after the push brings the knob and the readouts along with the
        // drag.
        refreshFromPlugin();
    };
    canvas_->depthDragged = [this](float percent) {
        pushParam(kDepth, percent);
        refreshFromPlugin();
    };
    root->addWidget(canvas_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(buildPhasePanel(), 0);
    row->addWidget(buildSweepPanel(), 1);
    row->addWidget(buildOutputPanel(), 0);
    root->addLayout(row);
}

QWidget* PhaserEditor::buildPhasePanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Phase"), this, Qt::Vertical);
    panel->setFixedWidth(252);

    stages_ = new zdpui::SegmentedControl(kAccent, panel);
    // The item id is the position in kStageCounts, and that position is what the parameter stores,
    // not the number of stages; stageCountFor converts it back.
    for (int i = 0; i < 5; ++i)
        stages_->addItem(QString::number(kStageCounts[i]), i);
    zdpui::tagAutomatable(stages_, paramTable()[kStages]);
    stages_->onChange = [this](int i) { pushParam(kStages, float(i)); };
    panel->inner->addWidget(stages_);

    auto* knobs = new QHBoxLayout;
    knobs->setContentsMargins(0, 0, 0, 0);
    knobs->setSpacing(3);
    panel->inner->addLayout(knobs);
    addKnob(panel, knobs, kCentre, zdpui::Knob::Large);
    addKnob(panel, knobs, kFeedback, zdpui::Knob::Small);
    notches_ = new zdpui::Readout(kAccent, panel);
    notches_->setCaption(QStringLiteral("Notches"));
    notches_->setAccentText(true);
    notches_->setFixedHeight(kReadoutHeight);
    knobs->addWidget(notches_, 1, Qt::AlignVCenter);
    panel->inner->addStretch(1);
    return panel;
}

QWidget* PhaserEditor::buildSweepPanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Sweep"), this, Qt::Horizontal);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    panel->inner->addLayout(column);

    sync_ = new zdpui::Button(QStringLiteral("Sync"), kAccent, panel);
    sync_->setCheckable(true);
    zdpui::tagAutomatable(sync_, paramTable()[kSync]);
    sync_->setFixedWidth(kColumnWidth);
    sync_->onToggle = [this](bool on) { pushParam(kSync, on ? 1.0f : 0.0f); };
    column->addWidget(sync_);

    division_ = new zdpui::Dropdown(kAccent, panel);
    // Item ids are rows of divisionTable, the same index the engine uses to look up the beats, so
    // both follow the table's order.
    for (int i = 0; i < kDivisionCount; ++i)
        division_->addItem(QString::fromLatin1(divisionTable()[size_t(i)].label), i);
    zdpui::tagAutomatable(division_, paramTable()[kDivision]);
    division_->setFixedWidth(kColumnWidth);
    division_->onSelect = [this](int i) { pushParam(kDivision, float(i)); };
    column->addWidget(division_);

    rate_ = new zdpui::Readout(kAccent, panel);
    rate_->setCaption(QStringLiteral("Sweep rate"));
    rate_->setAccentText(true);
    rate_->setFixedSize(kColumnWidth, kReadoutHeight);
    column->addWidget(rate_);
    column->addStretch(1);

    panel->inner->addSpacing(10);
    addKnob(panel, panel->inner, kRate, zdpui::Knob::Large);
    addKnob(panel, panel->inner, kDepth, zdpui::Knob::Small);
    addKnob(panel, panel->inner, kSpread, zdpui::Knob::Small);
    panel->inner->addStretch(1);
    return panel;
}

QWidget* PhaserEditor::buildOutputPanel()
{
    auto* panel = new zdpui::SectionPanel(QStringLiteral("Output"), this, Qt::Vertical);
    // The width stays at the size hint, leaving spare room in the row to the Sweep panel, which
    // has the stretch.
    panel->setSizePolicy(QSizePolicy::Fixed, panel->sizePolicy().verticalPolicy());

    auto* knobs = new QHBoxLayout;
    knobs->setContentsMargins(0, 0, 0, 0);
    knobs->setSpacing(3);
    panel->inner->addLayout(knobs);
    knobs->addStretch(1);
    addKnob(panel, knobs, kMix, zdpui::Knob::Large);
    addKnob(panel, knobs, kOutput, zdpui::Knob::Small);
    knobs->addStretch(1);

    depth_ = new zdpui::Readout(kAccent, panel);
    depth_->setCaption(QStringLiteral("Notch depth"));
    depth_->setFixedHeight(kReadoutHeight);
    panel->inner->addWidget(depth_);
    panel->inner->addStretch(1);
    // 152 px, or what the two knobs need where the host's font widens their
    // value text.
    panel->setMinimumWidth(std::max(152, panel->sizeHint().width()));
    return panel;
}

void PhaserEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    // On a logarithmic knob equal travel means an equal frequency ratio, so the low end is not
    // squeezed into a sliver.
    case kCentre:
        knob.setLogarithmic(true);
        break;
    case kRate:
        knob.setLogarithmic(true);
        knob.textFn = formatRate;
        break;
    case kSpread:
        knob.textFn = degreesText;
        break;
    default:
        break;
    }
}

void PhaserEditor::refreshControls()
{
    const long stages = std::lround(value(kStages));
    // An index outside the control's items leaves the current selection alone.
    if (stages >= 0 && stages < stages_->items.size())
        stages_->setCurrentIndex(int(stages));
    division_->setCurrentIndex(int(std::lround(value(kDivision))));
    sync_->setChecked(value(kSync) > 0.5f);
}

void PhaserEditor::updateDependents()
{
    syncReadouts();
    pushSettingsToCanvas();
}

void PhaserEditor::syncReadouts()
{
    if (!plugin())
        return;
    // Every two stages make one notch, so 4 stages read 2.
    notches_->setText(QString::number(stageCountFor(value(kStages)) / 2));
    // Asking the engine shows the rate in effect, with sync and the limits applied, which can
    // differ from the Rate knob.
    rate_->setText(formatRate(plugin()->engine().resolvedRateHz()));
    depth_->setText(formatNotchDepth(value(kMix) / 100.0f));
    // The engine ignores the division while sync is off, so the list is disabled then.
    division_->setEnabled(value(kSync) > 0.5f);
}

void PhaserEditor::pushSettingsToCanvas()
{
    if (!plugin() || !canvas_)
        return;
    // The canvas takes fractions where the parameters hold percent: a feedback of -50 goes in as
    // -0.5. Centre and spread pass unchanged in Hz and degrees.
    PhaserPhaseCanvas::Settings s;
    s.stages = stageCountFor(value(kStages));
    s.centreHz = value(kCentre);
    s.depth = value(kDepth) / 100.0f;
    s.spreadDeg = value(kSpread);
    s.feedback = value(kFeedback) / 100.0f;
    s.mix = value(kMix) / 100.0f;
    s.sampleRate = plugin()->engine().sampleRate();
    canvas_->setSettings(s);
}

void PhaserEditor::onTick()
{
    if (!plugin() || !canvas_ || !canvas_->isVisible())
        return;
    // The host's tempo can change with no parameter moving, so a synced rate is read again on each
    // visible tick, after the transport refresh. A free rate changes through its parameter and
    // needs no polling here.
    if (rate_ && value(kSync) > 0.5f) {
        plugin()->refreshTransport();
        rate_->setText(formatRate(plugin()->engine().resolvedRateHz()));
    }
    canvas_->setLfoPhase(plugin()->engine().publishedPhase());
}

} // namespace zdph
