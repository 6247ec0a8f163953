/*
 * Lays out the chorus's controls and carries values between them and the plug-in. Edits on the
 * mode switch and the Voices selector leave through pushParam, and refreshControls brings the
 * stored values back to those two. The Rate and Depth texts look up the stored mode whenever they
 * are asked for, so updateDependents only has to repaint these knobs. onTick bypasses the controls
 * and feeds the lanes from stored parameters and the engine's readings.
 */
#include "ChorusEditor.h"

#include "Caption.h"
#include "ChorusModeSwitch.h"
#include "ChorusPlugin.h"
#include "ChorusVoiceLanes.h"
#include "ParamBinding.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zdch {

namespace {

constexpr zdpui::FrameEditor::Look kLook{
    "ChorusRoot", ":/resources/ondrel-chorus-lockup.svg", "ondrel.chorus", "Ondrel Chorus", kAccent, 170,
};
constexpr int kMinWidth = 940;
constexpr int kMinHeight = 470;
constexpr int kSideWidth = 150;

// Zero for NaN or infinity, for which lround has no defined result; as a voice count that gives
// segment 0 - 2 = -2, which refreshControls skips.
int rounded(float v)
{
    return std::isfinite(v) ? int(std::lround(v)) : 0;
}

} // namespace

ChorusEditor::ChorusEditor(ChorusPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent), plugin_(plugin)
{
    // While the base constructor runs, virtual calls do not reach this class's overrides; here
    // they do, and the control pointers already hold their null defaults.
    start();
}

ChorusEditor::~ChorusEditor()
{
    // Told here, while the flag is still ours to hand back.
    if (attached())
        plugin_->editorDestroyed(this);
}

int ChorusEditor::currentMode() const
{
    // modeIndex holds the result to 0 .. 2, so callers index voicingTable() with it unchecked.
    return attached() ? modeIndex(link()->parameter(kMode)) : 0;
}

void ChorusEditor::buildBody(QVBoxLayout* root)
{
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(10);
    modes_ = new ChorusModeSwitch(kAccent, this);
    zdpui::tagAutomatable(modes_, paramTable()[kMode]);
    modes_->setFixedWidth(kSideWidth);
    modes_->onChange = [this](int index) { pushParam(kMode, float(index)); };
    middle->addWidget(modes_, 0);
    lanes_ = new ChorusVoiceLanes(kAccent, this);
    middle->addWidget(lanes_, 1);
    root->addLayout(middle, 1);

    auto* panel = new zdpui::SectionPanel(QString(), this, Qt::Horizontal);
    QBoxLayout* row = panel->inner;
    row->setSpacing(16);

    addKnob(panel, row, kRate, zdpui::Knob::Large);
    addKnob(panel, row, kDepth, zdpui::Knob::Large);
    row->addStretch(1);
    panel->addSeam();

    auto* column = new QWidget(panel);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    auto* caption = new zdpui::Caption(QStringLiteral("Voices"), zdpui::Caption::Label, column);
    caption->setMuted(true);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setFixedHeight(caption->sizeHint().height());
    stack->addWidget(caption);
    voices_ = new zdpui::SegmentedControl(kAccent, column);
    // Items go in ascending order from kMinVoices, so segment k means k + 2 voices: segment 3
    // pushes 5, and a stored 5 selects segment 3.
    for (int n = kMinVoices; n <= kMaxVoices; ++n)
        voices_->addItem(QString::number(n), n);
    zdpui::tagAutomatable(voices_, paramTable()[kVoices]);
    voices_->setFixedWidth(kSideWidth);
    // Through the push path like every edit, so the preset shown follows.
    voices_->onChange = [this](int k) { pushParam(kVoices, float(k + kMinVoices)); };
    stack->addWidget(voices_);
    row->addWidget(column, 0, Qt::AlignVCenter);
    addKnob(panel, row, kSpread, zdpui::Knob::Small);
    row->addStretch(1);
    panel->addSeam();

    addKnob(panel, row, kBbd, zdpui::Knob::Small);
    addKnob(panel, row, kNoise, zdpui::Knob::Small);
    addKnob(panel, row, kLowCut, zdpui::Knob::Small);
    row->addStretch(1);
    panel->addSeam();

    addKnob(panel, row, kMix, zdpui::Knob::Large);
    addKnob(panel, row, kWidth, zdpui::Knob::Small);
    addKnob(panel, row, kOutput, zdpui::Knob::Small);
    root->addWidget(panel, 0);

    for (zdpui::Knob* knob : knobs()) {
        if (knob->info.id == kRate)
            knob->setCaption(QStringLiteral("Rate"));
        else if (knob->info.id == kDepth)
            knob->setCaption(QStringLiteral("Depth"));
    }
}

void ChorusEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    case kRate:
        // From 0.25 to 1 and from 1 to 4 are both a factor of four, so a logarithmic scale puts
        // the neutral multiplier 1 at mid-travel.
        knob.setLogarithmic(true);
        knob.textFn = [this](float v) {
            // A multiplier of 1 in mode 2 reads 9.75 Hz; 2 gives 19.5, past the 10 Hz mark, and
            // shows one decimal.
            const double hz = double(v) * voicingTable()[currentMode()].rateHz;
            return QStringLiteral("%1 Hz").arg(zdpui::fixedText(hz, hz >= 10.0 ? 1 : 2));
        };
        break;
    case kDepth:
        knob.setLogarithmic(true);
        knob.textFn = [this](float v) {
            return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(v) * voicingTable()[currentMode()].depthMs, 2));
        };
        break;
    case kLowCut:
        knob.setLogarithmic(true);
        break;
    default:
        break;
    }
}

void ChorusEditor::refreshControls()
{
    // setCurrentIndex never calls onChange, so a refresh does not push the value back as an edit.
    modes_->setCurrentIndex(rounded(link()->parameter(kMode)));
    const int segment = rounded(link()->parameter(kVoices)) - kMinVoices;
    if (segment >= 0 && segment < voices_->items.size() && segment != voices_->currentIndex)
        voices_->setCurrentIndex(segment);
}

void ChorusEditor::updateDependents()
{
    syncVoicingReadouts();
}

void ChorusEditor::syncVoicingReadouts()
{
    for (zdpui::Knob* knob : knobs())
        if (knob->info.id == kRate || knob->info.id == kDepth)
            knob->update();
}

void ChorusEditor::onTick()
{
    if (!attached() || !lanes_ || !lanes_->isVisible())
        return;
    const ChorusDsp& engine = plugin_->engine();
    // Spread is stored in percent and handed over as a fraction: 100 becomes 1.
    lanes_->setState(rounded(link()->parameter(kVoices)), link()->parameter(kSpread) * 0.01f, engine.effectiveDepthMs(),
                     engine.effectiveRateHz(), engine.publishedPhase());
}

QSize ChorusEditor::sizeHint() const
{
    // Without a layout there is nothing to measure, so the minimum stands alone.
    if (!layout())
        return {kMinWidth, kMinHeight};
    const QSize wanted = layout()->sizeHint();
    return {std::max(wanted.width(), kMinWidth), std::max(wanted.height(), kMinHeight)};
}

} // namespace zdch
