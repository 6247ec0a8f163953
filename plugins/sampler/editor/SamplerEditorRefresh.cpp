// Values travel back into the editor by polling: the 33 ms tick compares the
// plug-in's model revision and parameters with what the controls last showed,
// and the head timer hands the engine's playheads to the canvas.
#include "SamplerEditorImpl.h"

#include "SamplerLook.h"
#include "SamplerPlugin.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>

namespace ysampler {

using namespace ui;

namespace {

// Controls are touched only when the value they show changes (NaN always does).
void showValue(ValueBox* box, double v)
{
    if (box->value == v)
        return;
    box->value = v;
    box->update();
}

void showValue(Knob* knob, double v)
{
    if (knob->value == v)
        return;
    knob->value = v;
    knob->update();
}

void showValue(Seg* seg, int index)
{
    if (seg->current == index)
        return;
    seg->current = index;
    seg->update();
}

void showValue(Switch* sw, bool on)
{
    if (sw->on == on)
        return;
    sw->on = on;
    sw->update();
}

void showValue(Caption* caption, const QString& text)
{
    if (caption->text == text)
        return;
    caption->text = text;
    caption->updateWidth();
    caption->update();
}

constexpr uint32_t kEnvFirst[3] = {kAttack, kFilterAttack, kPitchAttack};
constexpr uint32_t kEnvFifth[3] = {kVelocity, kFilterEnvelope, kPitchEnvelope};

} // namespace

void SamplerEditor::Impl::refreshAll()
{
    refreshModel();
    refreshZoneControls();
    refreshParams();
    showColumnsForMode();
}

void SamplerEditor::Impl::refreshModel()
{
    if (!plugin)
        return;
    const State& model = plugin->state;
    std::shared_ptr<const SampleBuffer> sample;
    bool missing = false;
    QString message;
    QString path;
    if (!model.zones.empty()) {
        path = QString::fromStdString(model.zones.front().path);
        const auto cached = plugin->sampleCache.find(model.zones.front().path);
        if (cached != plugin->sampleCache.end())
            sample = cached->second;
        if (!sample && !path.isEmpty()) {
            missing = true;
            message = QStringLiteral("%1 is missing - %2")
                          .arg(QFileInfo(path).fileName(),
                               QString::fromStdString(plugin->missingReason(model.zones.front().path)));
        }
    }
    wave->setModel(sample, model, PlayMode(detail::truncParam(kMode, param(kMode))), missing, message);

    if (model.zones.empty()) {
        showValue(fileTitle, QStringLiteral("No sample"));
        showValue(fileDetail, QStringLiteral("drop one on the canvas"));
        return;
    }
    const QFileInfo file(path);
    showValue(fileTitle, file.completeBaseName());
    if (!sample) {
        showValue(fileDetail, file.fileName());
        return;
    }
    QStringList parts;
    parts << file.suffix().toUpper();
    parts << QStringLiteral("%1 kHz").arg(QString::number(sample->rate / 1000.0, 'f', 1));
    parts << (sample->channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
    parts << QStringLiteral("%1 s").arg(QString::number(double(sample->frames()) / sample->rate, 'f', 2));
    const double bpm = model.chop.bpm;
    if (bpm > 0.0)
        parts << QStringLiteral("%1 BPM").arg(QString::number(bpm, 'f', bpm == std::floor(bpm) ? 0 : 2));
    showValue(fileDetail, parts.join(QStringLiteral(" \u00B7 ")));
}

void SamplerEditor::Impl::refreshZoneControls()
{
    if (!plugin)
        return;
    const Zone z = plugin->state.zones.empty() ? Zone() : plugin->state.zones.front();
    showValue(rootBox, z.root);
    showValue(transposeKnob, z.tuneSemitones);
    showValue(zoneFineKnob, z.fineCents);
    showValue(zoneGainKnob, z.gainDb);
    showValue(zonePanKnob, z.pan);
    showValue(loopSwitch, z.loopMode != LoopMode::Off);
    showValue(loopDirSeg, z.loopMode == LoopMode::PingPong ? 1 : 0);
    showValue(crossfadeBox, z.crossfadeMs);
    if (reverseButton->active != z.reverse) {
        reverseButton->active = z.reverse;
        reverseButton->update();
    }
}

void SamplerEditor::Impl::refreshParams()
{
    if (!plugin)
        return;
    auto whole = [this](uint32_t id) { return detail::truncParam(id, param(id)); };
    showValue(modeSeg, whole(kMode));
    showValue(voiceSeg, whole(kVoices));
    showValue(glideBox, param(kGlide));
    showValue(polyphonyBox, param(kPolyphony));
    showValue(outputBox, param(kOutput));
    const int tab = std::clamp(envTabSeg->current, 0, 2);
    for (uint32_t i = 0; i < 4; ++i)
        showValue(envKnobs[i], param(kEnvFirst[tab] + i));
    showValue(envKnobs[4], param(kEnvFifth[tab]));
    showValue(filterSwitch, param(kFilter) >= 0.5f);
    showValue(filterTypeSeg, whole(kFilterType));
    showValue(filterSlopeSeg, param(kFilterSlope) >= 0.5f ? 1 : 0);
    showValue(cutoffKnob, param(kCutoff));
    showValue(resonanceKnob, param(kResonance));
    showValue(keyTrackKnob, param(kKeyTracking));
    showValue(driveKnob, param(kDrive));
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        paramCache[id] = param(id);
    refreshDisplays();
}

void SamplerEditor::Impl::refreshDisplays()
{
    // Without a plug-in param() answers the table defaults.
    const uint32_t first = kEnvFirst[std::clamp(envTabSeg->current, 0, 2)];
    envGraph->attackMs = param(first);
    envGraph->decayMs = param(first + 1);
    envGraph->sustain = param(first + 2) / 100.0;
    envGraph->releaseMs = param(first + 3);
    filterGraph->on = param(kFilter) >= 0.5f;
    filterGraph->type = detail::truncParam(kFilterType, param(kFilterType));
    filterGraph->slope = param(kFilterSlope) >= 0.5f ? 24 : 12;
    filterGraph->cutoffHz = param(kCutoff);
    filterGraph->resonance = param(kResonance) / 100.0;
    filterGraph->sampleRate = plugin ? plugin->sampleRate : 48000.0;
    envGraph->update();
    filterGraph->update();
}

void SamplerEditor::Impl::showColumnsForMode()
{
    if (quick) {
        for (Column* c : {sampleColumn, soundColumn, chopSetupColumn, chopColumn})
            c->hide();
        return;
    }
    const bool chop = chopMode();
    clickToPlayToggle->setVisible(chop);
    hoverToLoopToggle->setVisible(chop);
    sampleColumn->setVisible(!chop);
    soundColumn->setVisible(!chop);
    chopSetupColumn->setVisible(chop);
    chopColumn->setVisible(chop);
}

void SamplerEditor::Impl::onTick()
{
    if (!plugin || !editor->isVisible())
        return;
    if (statusTicks > 0 && --statusTicks == 0)
        showValue(status, QString());
    // Nothing is refreshed under a drag.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    if (plugin->modelRevision != seenModelSerial) {
        seenModelSerial = plugin->modelRevision;
        refreshAll();
        return;
    }
    bool changed = false;
    for (uint32_t id = 0; id < uint32_t(kParamCount) && !changed; ++id)
        changed = !(param(id) == paramCache[id]);
    if (!changed)
        return;
    if (!(param(kRevision) == paramCache[kRevision]) || !(param(kMode) == paramCache[kMode])) {
        refreshModel();
        refreshZoneControls();
    }
    refreshParams();
    showColumnsForMode();
}

void SamplerEditor::Impl::onHeadTick()
{
    if (!plugin || !editor->isVisible())
        return;
    PlayheadReport reports[64];
    for (PlayheadReport& r : reports) {
        r.zoneIndex = -1;
        r.speed = 1.0;
    }
    const int n = plugin->engine.readPlayheads(reports, 64);
    wave->setPlayheads(std::vector<PlayheadReport>(reports, reports + std::max(n, 0)), plugin->sampleRate);
}

} // namespace ysampler
