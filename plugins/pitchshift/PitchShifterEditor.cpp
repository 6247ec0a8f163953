#include "PitchShifterEditor.h"

#include "Button.h"
#include "ParamBinding.h"
#include "PitchLadder.h"
#include "PitchShifterPlugin.h"
#include "SectionPanel.h"
#include "ValueFormat.h"

#include <QBoxLayout>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace zdps {
namespace {

const zdpui::FrameEditor::Look kLook{
    "PitchShifterRoot", ":/resources/ondrel-pitchshifter-lockup.svg", kPitchShifterId, kPitchShifterName, kAccent, 170};

// The input marker goes this long after the last processed block.
constexpr int kInputHoldMs = 250;
constexpr int kMostIdleTicks = 1000;

} // namespace

QString signedText(float v, int decimals, const char* unit)
{
    const QString u = QString::fromUtf8(unit);
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        return QStringLiteral("0 %1").arg(u);
    return QStringLiteral("%1%2 %3")
        .arg(v > 0 ? QStringLiteral("+") : QStringLiteral("-"))
        .arg(zdpui::fixedText(std::fabs(double(v)), decimals))
        .arg(u);
}

PitchShifterEditor::PitchShifterEditor(PitchShifterPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    start();
}

PitchShifterPlugin* PitchShifterEditor::plugin() const
{
    return static_cast<PitchShifterPlugin*>(link());
}

float PitchShifterEditor::value(ParamId id) const
{
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

QSize PitchShifterEditor::sizeHint() const
{
    const QSize hint = layout() ? layout()->sizeHint() : QSize();
    return hint.expandedTo(QSize(480, 600));
}

void PitchShifterEditor::buildBody(QVBoxLayout* root)
{
    ladder_ = new PitchLadder(kAccent, this);
    ladder_->onPitch = [this](int semis) {
        pushParam(kPitch, float(semis));
        refreshFromPlugin();
    };
    ladder_->onFormant = [this](float semis) {
        pushParam(kFormant, semis);
        refreshFromPlugin();
    };
    root->addWidget(ladder_, 1);

    auto* shift = new zdpui::SectionPanel(QStringLiteral("Shift"), this, Qt::Horizontal);
    addKnob(shift, shift->inner, kPitch, zdpui::Knob::Large);
    addKnob(shift, shift->inner, kFine, zdpui::Knob::Small);
    addKnob(shift, shift->inner, kFormant, zdpui::Knob::Small);
    shift->inner->addSpacing(10);
    keep_ = new zdpui::Button(QStringLiteral("Keep formants"), kAccent, shift);
    keep_->setCheckable(true);
    keep_->setToolTip(QStringLiteral("Hold the formants (the vowel, the body of the sound) where they were while the "
                                     "pitch moves, so a voice still sounds like the same singer. Off, they move with "
                                     "the pitch."));
    zdpui::tagAutomatable(keep_, paramTable()[kKeepFormants]);
    keep_->onToggle = [this](bool on) { pushParam(kKeepFormants, on ? 1.0f : 0.0f); };
    shift->inner->addWidget(keep_, 0, Qt::AlignVCenter);
    shift->inner->addStretch(1);
    root->addWidget(shift);

    auto* output = new zdpui::SectionPanel(QStringLiteral("Output"), this, Qt::Horizontal);
    addKnob(output, output->inner, kMix, zdpui::Knob::Large);
    addKnob(output, output->inner, kOutput, zdpui::Knob::Small);
    output->inner->addStretch(1);
    root->addWidget(output);
}

void PitchShifterEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    if (id == kPitch)
        knob.textFn = [](float v) { return signedText(v, 0, "st"); };
    else if (id == kFine)
        knob.textFn = [](float v) { return signedText(v, 0, "ct"); };
    else if (id == kFormant)
        knob.textFn = [](float v) { return signedText(v, 1, "st"); };
}

void PitchShifterEditor::refreshControls()
{
    keep_->setChecked(value(kKeepFormants) >= 0.5f);
}

void PitchShifterEditor::updateDependents()
{
    PitchLadder::Settings s;
    s.pitch = int(std::lround(value(kPitch)));
    s.fine = value(kFine);
    s.formant = value(kFormant);
    s.keepFormants = value(kKeepFormants) >= 0.5f;
    ladder_->setSettings(s);
}

void PitchShifterEditor::onTick()
{
    if (!plugin() || !ladder_ || !ladder_->isVisible())
        return;
    const uint32_t blocks = plugin()->engine().blockCount();
    if (blocks == lastBlocks_)
        idleTicks_ = std::min(idleTicks_ + 1, kMostIdleTicks);
    else
        idleTicks_ = 0;
    lastBlocks_ = blocks;
    const int interval = std::max(1, timer() ? timer()->interval() : 1);
    ladder_->setInputHz(idleTicks_ * interval <= kInputHoldMs ? plugin()->engine().inputHz() : 0.0f);
}

} // namespace zdps
