/*
 * Lays out the saturation's controls and keeps them in step with the parameters. Switches push a
 * choice to the plugin, and refreshControls() moves them when a stored value differs from what
 * they show. updateDependents() rewrites the two readouts at once but only marks the harmonics as
 * stale; onTick() does that heavier work later, on the editor's own analyser and not on the
 * playing engine. Without a plugin, values come from the parameter table and no analysis runs.
 */
#include "SaturationEditor.h"

#include "ParamBinding.h"
#include "Readout.h"
#include "SaturationHarmonics.h"
#include "SaturationPlugin.h"
#include "SectionPanel.h"
#include "SegmentedControl.h"
#include "ValueFormat.h"

#include <QBoxLayout>

#include <algorithm>
#include <cmath>

namespace zdsa {
namespace {

const zdpui::FrameEditor::Look kLook{
    "SaturationRoot", ":/resources/ondrel-saturation-lockup.svg", kSaturationId, kSaturationName, kAccent, 160};

QString signedText(double v, int decimals)
{
    // The sign of the text as shown, so a value that rounds to 0 reads "+0".
    const QString number = zdpui::fixedText(v, decimals);
    return number.startsWith(QLatin1Char('-')) ? number : QStringLiteral("+") + number;
}

} // namespace

QString formatAutoGain(float gain)
{
    return signedText(20.0 * std::log10(std::max(double(gain), 1e-6)), 1) + QStringLiteral(" dB");
}

// At 48 kHz, 48 samples take 1 ms. An unknown rate, passed as 0, shows 0 ms instead of dividing by
// it, and without latency the time is left out.
QString formatLatency(float oversample, double sampleRate)
{
    const int samples = latencyForOversample(oversample);
    if (samples == 0)
        return QStringLiteral("0");
    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return QStringLiteral("%1 \u00b7 %2 ms").arg(samples).arg(zdpui::fixedText(ms, 2));
}

SaturationEditor::SaturationEditor(SaturationPlugin* plugin, QWidget* parent) : FrameEditor(plugin, kLook, parent)
{
    // The analyser needs its rate before the controls are built, because buildBody() derives the
    // probe's frequency from it and an unprepared analyser reports 0.
    analyser_.prepare(plugin ? plugin->engine().sampleRate() : 48000.0);
    start();
}

// The cast is unchecked, so link() has to yield a SaturationPlugin or null. Callers test for null.
SaturationPlugin* SaturationEditor::plugin() const
{
    return static_cast<SaturationPlugin*>(link());
}

float SaturationEditor::value(ParamId id) const
{
    return plugin() ? plugin()->getParameter(id) : paramTable()[id].defaultValue;
}

// Each item's data is its position, and that number is pushed as the parameter value, so the names
// must follow the parameter's own order. Picking "4x" in the oversampling switch sends 2.
zdpui::SegmentedControl* SaturationEditor::addSwitch(QWidget* parent, ParamId id,
                                                     std::initializer_list<const char*> names)
{
    auto* control = new zdpui::SegmentedControl(kAccent, parent);
    int data = 0;
    for (const char* name : names)
        control->addItem(QString::fromLatin1(name), data++);
    zdpui::tagAutomatable(control, paramTable()[id]);
    control->onChange = [this, control, id](int i) {
        if (i >= 0 && i < control->items.size())
            pushParam(id, float(control->items[i].data.toInt()));
    };
    return control;
}

QSize SaturationEditor::sizeHint() const
{
    return QSize(764, 430).expandedTo(minimumSizeHint());
}

void SaturationEditor::addHeaderControls(QHBoxLayout* header)
{
    oversample_ = addSwitch(this, kOversample, {"Off", "2x", "4x"});
    header->addWidget(oversample_, 0, Qt::AlignVCenter);
}

void SaturationEditor::buildBody(QVBoxLayout* root)
{
    harmonics_ = new SaturationHarmonics(kAccent, this);
    // The frequency of the analyser's probe, its cycles per frame times the rate: 48000 * 85 /
    // 2048 is about 1992 Hz.
    harmonics_->setProbeHz(analyser_.sampleRate() * HarmonicAnalyser::kProbeCycles / HarmonicAnalyser::kFrame);
    root->addWidget(harmonics_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* drive = new zdpui::SectionPanel(QStringLiteral("Drive"), this, Qt::Horizontal);
    drive->inner->addStretch(1);
    addKnob(drive, drive->inner, kDrive, zdpui::Knob::Large);
    addKnob(drive, drive->inner, kBias, zdpui::Knob::Large);
    drive->inner->addStretch(1);
    row->addWidget(drive, 3);

    auto* character = new zdpui::SectionPanel(QStringLiteral("Character"), this, Qt::Vertical);
    character_ = addSwitch(character, kCharacter, {"Tube", "Tape", "Transformer", "Diode"});
    character->inner->addWidget(character_, 0, Qt::AlignHCenter);
    auto* focus = new QHBoxLayout;
    focus->addStretch(1);
    addKnob(character, focus, kFocus, zdpui::Knob::Small);
    focus->addStretch(1);
    character->inner->addLayout(focus);
    row->addWidget(character, 4);

    auto* output = new zdpui::SectionPanel(QStringLiteral("Output"), this, Qt::Vertical);
    auto* readouts = new QHBoxLayout;
    readouts->setSpacing(5);
    autoGain_ = new zdpui::Readout(kAccent, output);
    autoGain_->setCaption(QStringLiteral("Auto Gain"));
    latency_ = new zdpui::Readout(kAccent, output);
    latency_->setCaption(QStringLiteral("Latency"));
    // A size down, so "48 · 1.00 ms" fits the narrow panel.
    QFont small = font();
    // pointSizeF() is -1 for a font sized in pixels, and a point size must be above zero, so the
    // result is held at 1 or more.
    small.setPointSizeF(std::max(1.0, small.pointSizeF() - 1.5));
    for (zdpui::Readout* readout : {autoGain_, latency_}) {
        readout->setFont(small);
        readout->setFixedHeight(36);
        readouts->addWidget(readout, 1);
    }
    output->inner->addLayout(readouts);
    auto* knobs = new QHBoxLayout;
    knobs->addStretch(1);
    addKnob(output, knobs, kMix, zdpui::Knob::Small);
    addKnob(output, knobs, kOutput, zdpui::Knob::Small);
    knobs->addStretch(1);
    output->inner->addLayout(knobs);
    row->addWidget(output, 3);

    root->addLayout(row);
}

void SaturationEditor::configureKnob(zdpui::Knob& knob, uint32_t id)
{
    switch (id) {
    case kDrive:
        knob.textFn = [](float v) { return QStringLiteral("%1 dB").arg(zdpui::fixedText(double(v), 1)); };
        break;
    case kBias:
        knob.textFn = [](float v) { return signedText(double(v), 0); };
        break;
    case kFocus:
        knob.textFn = [](float v) { return signedText(double(v), 1) + QStringLiteral(" dB"); };
        break;
    // Mix and Output keep the text the knob already has.
    default:
        break;
    }
}

// Rounds and clamps as the engine does in updateBlock(), so the switch shows the choice that is
// heard. A switch already in place is left alone.
void SaturationEditor::refreshControls()
{
    const int o = std::clamp(int(std::lround(value(kOversample))), 0, 2);
    if (o != oversample_->currentIndex)
        oversample_->setCurrentIndex(o);
    const int c = std::clamp(int(std::lround(value(kCharacter))), 0, kCharacterCount - 1);
    if (c != character_->currentIndex)
        character_->setCurrentIndex(c);
}

// The gain shown is computed from the stored settings, not read from the engine, so it gives the
// end value while the sound may still be gliding there.
void SaturationEditor::updateDependents()
{
    const float drive = std::pow(10.0f, value(kDrive) / 20.0f);
    autoGain_->setText(formatAutoGain(autoGainFor(drive, int(std::lround(value(kCharacter))), value(kBias))));
    latency_->setText(formatLatency(value(kOversample), plugin() ? plugin()->engine().sampleRate() : 0.0));
    pending_ = true;
}

void SaturationEditor::onTick()
{
    // The mark stays set while the display is hidden, so the analysis is made up for on the first
    // tick after it appears. Several changes between two ticks cost one analysis.
    if (!plugin() || !pending_ || !harmonics_->isVisible())
        return;
    pending_ = false;
    float values[kParamCount];
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        values[id] = plugin()->getParameter(id);
    HarmonicProfile profile;
    analyser_.analyse(values, profile);
    ++analyses_;
    harmonics_->setProfile(profile);
}

} // namespace zdsa
