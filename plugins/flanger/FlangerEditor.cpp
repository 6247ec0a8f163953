/*
 * Builds the panels of knobs and switches around the comb view and keeps them matched to the
 * plug-in's stored parameters. Edits leave through pushParam; stored values come back through
 * refreshControls, updateDependents and applySyncMode. onTick redraws the combs from stored values
 * and the engine's live sweep phase. buildBody creates the widgets that the refresh methods use,
 * most of them without a null check, so it has to run first.
 */
#include "FlangerEditor.h"

#include "Button.h"
#include "FlangerCombCanvas.h"
#include "FlangerPlugin.h"
#include "ParamBinding.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zdfl {
namespace {

const zdpui::FrameEditor::Look kLook{
    "FlangerRoot", ":/resources/ondrel-flanger-lockup.svg", kFlangerId, kFlangerName, kAccent, 160};

} // namespace

QString divisionText(float v)
{
    // Rounds first, then clamps: 4.4 gives row 4, "2 Bar", while 13.6 rounds to 14 and is held at
    // row 13, "1/8".
    const long row = std::clamp(std::lround(v), 0L, long(kDivisionCount - 1));
    return QString::fromLatin1(divisionTable()[size_t(row)].label);
}

QString manualText(float ms)
{
    return QStringLiteral("%1 ms").arg(zdpui::fixedText(double(ms), 2));
}

QString feedbackText(float percent)
{
    return zdpui::plusOrMinusText(percent, 0) + QLatin1Char('%');
}

QString stereoText(float degrees)
{
    return QStringLiteral("%1 deg").arg(std::lround(double(degrees)));
}

FlangerEditor::FlangerEditor(FlangerPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    // The object is a FlangerEditor by now, so virtual calls made from here reach its overrides;
    // during the base constructor they would not.
    start();
}

FlangerPlugin* FlangerEditor::plugin() const
{
    return static_cast<FlangerPlugin*>(link());
}

float FlangerEditor::value(ParamId id) const
{
    // The table index is the id itself, which holds because row i describes id i.
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

void FlangerEditor::buildBody(QVBoxLayout* root)
{
    canvas_ = new FlangerCombCanvas(kAccent, this);
    canvas_->onChange = [this](uint32_t id, float v) { takeCanvasEdit(id, v); };
    root->addWidget(canvas_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    root->addLayout(row);

    // Each addPanel call points this at its new panel, so a panel's controls must be created
    // before the next call.
    QWidget* panel = nullptr;
    QBoxLayout* sweep = addPanel(row, QStringLiteral("Sweep"), 4, panel);
    sync_ = new zdpui::SegmentedControl(kAccent, panel);
    sync_->addItem(QStringLiteral("Free"), 0);
    sync_->addItem(QStringLiteral("Sync"), 1);
    zdpui::tagAutomatable(sync_, paramTable()[kSync]);
    sync_->onChange = [this](int i) { pushParam(kSync, i == 1 ? 1.0f : 0.0f); };
    sweep->addWidget(sync_, 0, Qt::AlignVCenter);
    // Rate and Division both join the layout here; applySyncMode then leaves just one of them
    // visible.
    rate_ = addKnob(panel, sweep, kRate, zdpui::Knob::Large);
    division_ = addKnob(panel, sweep, kDivision, zdpui::Knob::Large);
    addKnob(panel, sweep, kDepth, zdpui::Knob::Large);
    addKnob(panel, sweep, kStereo, zdpui::Knob::Small);
    sweep->addStretch(1);

    QBoxLayout* comb = addPanel(row, QStringLiteral("Comb"), 2, panel);
    addKnob(panel, comb, kManual, zdpui::Knob::Large);
    addKnob(panel, comb, kFeedback, zdpui::Knob::Large);
    invert_ = new zdpui::Button(QStringLiteral("Invert"), kAccent, panel);
    invert_->setCheckable(true);
    invert_->setToolTip(QStringLiteral("Subtract the delayed copy instead of adding it: the teeth move half a step\n"
                                       "and the comb nulls at the very bottom (DC). Feedback's sign is a different "
                                       "control."));
    zdpui::tagAutomatable(invert_, paramTable()[kInvert]);
    invert_->onToggle = [this](bool on) { pushParam(kInvert, on ? 1.0f : 0.0f); };
    comb->addWidget(invert_, 0, Qt::AlignVCenter);
    comb->addStretch(1);

    QBoxLayout* output = addPanel(row, QStringLiteral("Output"), 3, panel);
    addKnob(panel, output, kLowCut, zdpui::Knob::Small);
    addKnob(panel, output, kMix, zdpui::Knob::Large);
    addKnob(panel, output, kOutput, zdpui::Knob::Small);
    output->addStretch(1);
}

void FlangerEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    case kRate:
    case kLowCut:
        // Rate spans 0.02 to 10 Hz, so on a linear knob everything below 1 Hz would crowd into the
        // first tenth of the travel.
        knob.setLogarithmic(true);
        break;
    case kDivision:
        knob.textFn = divisionText;
        break;
    case kManual:
        knob.setLogarithmic(true);
        knob.textFn = manualText;
        break;
    case kFeedback:
        knob.textFn = feedbackText;
        break;
    case kStereo:
        knob.textFn = stereoText;
        break;
    default:
        break;
    }
}

void FlangerEditor::takeCanvasEdit(uint32_t id, float v)
{
    pushParam(id, v);
    for (zdpui::Knob* knob : knobs())
        if (knob->info.id == id)
            knob->setValue(v);
}

void FlangerEditor::applySyncMode()
{
    // With no plug-in, value() would answer the table's Free default, so the controls are left as
    // they are.
    if (!plugin())
        return;
    const bool synced = value(kSync) > 0.5f;
    division_->setVisible(synced);
    rate_->setVisible(!synced);
    sync_->setCurrentIndex(synced ? 1 : 0);
}

void FlangerEditor::refreshControls()
{
    invert_->setChecked(value(kInvert) > 0.5f);
}

void FlangerEditor::updateDependents()
{
    applySyncMode();
    if (plugin() && canvas_)
        canvas_->setControls(value(kManual), value(kFeedback));
}

void FlangerEditor::onTick()
{
    if (!plugin() || !canvas_ || !canvas_->isVisible())
        return;
    plugin()->refreshHostTempo();
    const FlangerDsp& dsp = plugin()->engine();
    const float m = value(kManual);
    const float depth = value(kDepth);
    const float d = depth < 0.0f ? 0.0f : std::min(100.0f, depth) * 0.01f;
    const float s = value(kStereo);
    float leftMs, rightMs;
    // Stereo goes from degrees to cycles, 90 becoming 0.25. Manual and Depth are the stored
    // targets, so the view can run ahead of the sound while the engine's smoothers glide.
    channelDelays(m, d, s / 360.0f, dsp.livePhase(), leftMs, rightMs);
    // The sweep's two ends, by the same rule as channelDelays: Manual 0.8 ms at Depth 55 % runs
    // from 0.8 to 0.8 + 9.2 x 0.55 = 5.86 ms.
    const float shortest = m < 0.5f ? 0.5f : std::min(7.0f, m);
    const float longest = shortest + (10.0f - shortest) * d;
    canvas_->setComb(dsp.combSpecAt(leftMs), dsp.combSpecAt(rightMs), s > 0.5f, shortest, longest);
}

} // namespace zdfl
