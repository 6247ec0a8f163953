// Values travel back into the editor by polling: the 33 ms tick compares the
// plug-in's model revision and parameters with what the controls last showed,
// and the head timer hands the engine's playheads to the canvas.
#include "SamplerEditorImpl.h"

#include "SamplerLook.h"
#include "SamplerPlugin.h"
#include "ValueFormat.h"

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

// The value is written straight into the control, bypassing commit() and with it onChange, so a
// polled value is not sent back to the plug-in as a user edit.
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

// A caption's minimum width follows its text, so it has to be measured again before the repaint;
// otherwise a longer text would be elided to fit the old width.
void showValue(Caption* caption, const QString& text)
{
    if (caption->text == text)
        return;
    caption->text = text;
    caption->updateWidth();
    caption->update();
}

// Indexed by envelope tab. Each entry is the first of four parameter ids read by adding 0 to 3, so
// attack, decay, sustain and release must stay consecutive in the parameter enum. The fifth knob
// has no such neighbour and takes its id from the second table.
constexpr uint32_t kEnvFirst[3] = {kAttack, kFilterAttack, kPitchAttack};
constexpr uint32_t kEnvFifth[3] = {kVelocity, kFilterEnvelope, kPitchEnvelope};

} // namespace

// Runs whenever the model revision moves. The chop controls are filled here even outside chop
// mode, while onTick() refreshes them for plain parameter changes only when that mode is on.
void SamplerEditor::Impl::refreshAll()
{
    refreshModel();
    refreshZoneControls();
    refreshParams();
    showColumnsForMode();
    refreshChopControls();
}

// File name, format and missing state come from the first zone alone, also when chopping has
// produced many zones.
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
        // This is a lookup only: a path without a cached buffer is reported as missing below
        // instead of being loaded here.
        const auto cached = plugin->sampleCache.find(model.zones.front().path);
        if (cached != plugin->sampleCache.end())
            sample = cached->second;
        // A zone with an empty path is not reported as missing, because there is no file name to
        // put in the message.
        if (!sample && !path.isEmpty()) {
            missing = true;
            message = QStringLiteral("%1 is missing - %2")
                          .arg(QFileInfo(path).fileName(),
                               QString::fromStdString(plugin->missingReason(model.zones.front().path)));
        }
    }
    // Must stay ahead of the early returns below, so the canvas also learns about an empty model
    // or a missing file.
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
    parts << QStringLiteral("%1 kHz").arg(zdpui::fixedText(sample->rate / 1000.0, 1));
    parts << (sample->channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
    // The cast makes this a floating-point division; 66150 frames at 44100 Hz come out as 1.5
    // seconds.
    parts << QStringLiteral("%1 s").arg(zdpui::fixedText(double(sample->frames()) / sample->rate, 2));
    const double bpm = model.chop.bpm;
    // Zero means no known tempo and adds nothing. A whole tempo such as 120 gets no decimals,
    // while 120.5 gets two.
    if (bpm > 0.0)
        parts << QStringLiteral("%1 BPM").arg(zdpui::fixedText(bpm, bpm == std::floor(bpm) ? 0 : 2));
    showValue(fileDetail, parts.join(QStringLiteral(" \u00B7 ")));
}

void SamplerEditor::Impl::refreshZoneControls()
{
    if (!plugin)
        return;
    // With no zone loaded, a default-constructed Zone supplies the values, so the controls fall
    // back to its defaults instead of keeping those of the previous sample.
    const Zone z = plugin->state.zones.empty() ? Zone() : plugin->state.zones.front();
    showValue(rootBox, z.root);
    showValue(transposeKnob, z.tuneSemitones);
    showValue(zoneFineKnob, z.fineCents);
    showValue(zoneGainKnob, z.gainDb);
    showValue(zonePanKnob, z.pan);
    showValue(loopSwitch, z.loopMode != LoopMode::Off);
    // Only PingPong lights the second segment; a loop that is off also shows the first.
    showValue(loopDirSeg, z.loopMode == LoopMode::PingPong ? 1 : 0);
    showValue(crossfadeBox, z.crossfadeMs);
    if (reverseButton->active != z.reverse) {
        reverseButton->active = z.reverse;
        reverseButton->update();
    }
}

// Copies the parameters into the controls, then into paramCache, then into the two graphs.
// Refreshing the cache here is what lets the next onTick() find nothing to do.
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
    // The clamp keeps the index inside the three-entry id tables.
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
    // Every id is cached, including those without a control here, because onTick() compares them
    // all; one left out would count as changed on each tick. A NaN never equals its cached copy
    // and does keep the refresh running.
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
    // The parameter is a percentage and the graph wants a fraction, so 75 becomes 0.75.
    envGraph->sustain = param(first + 2) / 100.0;
    envGraph->releaseMs = param(first + 3);
    filterGraph->on = param(kFilter) >= 0.5f;
    filterGraph->type = detail::truncParam(kFilterType, param(kFilterType));
    // FilterGraph::magnitude() tests for exactly 24 to add its second stage.
    filterGraph->slope = param(kFilterSlope) >= 0.5f ? 24 : 12;
    filterGraph->cutoffHz = param(kCutoff);
    filterGraph->resonance = param(kResonance) / 100.0;
    filterGraph->sampleRate = plugin ? plugin->sampleRate : 48000.0;
    envGraph->update();
    filterGraph->update();
}

void SamplerEditor::Impl::showColumnsForMode()
{
    // The quick layout uses none of these columns. Returning here also leaves the visibility of
    // the chop toggles and buttons untouched.
    if (quick) {
        for (Column* c : {sampleColumn, soundColumn, chopSetupColumn, chopColumn})
            c->hide();
        return;
    }
    const bool chop = chopMode();
    clickToPlayToggle->setVisible(chop);
    hoverToLoopToggle->setVisible(chop);
    // Both export buttons also depend on hostWindowWith() answering for the exact method
    // signature, so these texts must match the host's methods.
    toPatternButton->setVisible(chop && hostWindowWith(editor, "zdpChopsToPattern(QVariantList,QString)"));
    toPadsButton->setVisible(chop && hostWindowWith(editor, "zdpChopsToPads(QVariantList)"));
    sampleColumn->setVisible(!chop);
    soundColumn->setVisible(!chop);
    chopSetupColumn->setVisible(chop);
    chopColumn->setVisible(chop);
}

void SamplerEditor::Impl::refreshChopControls()
{
    if (!plugin)
        return;
    const State& model = plugin->state;
    const ChopSettings& c = model.chop;
    const int by = int(c.by);
    // Hand-cut chops match no segment; -1 lights none, since Seg paints a cell as chosen only when
    // its index equals current.
    showValue(chopBySeg, c.by == ChopBy::Hits    ? 0
                         : c.by == ChopBy::Notes ? 1
                         : c.by == ChopBy::Beat  ? 2
                         : c.by == ChopBy::Equal ? 3
                                                 : -1);
    const double bpc = c.beatsPerChop;
    const double bar = c.beatsPerBar;
    // Tested from longest to shortest. With four beats per bar, 8 beats pick segment 4, 4 beats
    // pick 3, 1 beat picks 2, half a beat picks 1 and a quarter picks 0. The small tolerance keeps
    // a bar length that was rounded slightly down in its own segment.
    showValue(everySeg, bpc >= 2.0 * bar - 1e-9 ? 4 : bpc >= bar - 1e-9 ? 3 : bpc >= 1.0 ? 2 : bpc >= 0.5 ? 1 : 0);
    showValue(slicesBox, c.equalCount);
    showValue(sensitivityBox, c.sensitivity * 100.0);
    showValue(tempoBox, c.bpm);
    showValue(snapSwitch, c.snapToZero);
    everyRow->setVisible(by == int(ChopBy::Beat));
    slicesRow->setVisible(by == int(ChopBy::Equal));
    sensitivityRow->setVisible(by == int(ChopBy::Hits) || by == int(ChopBy::Notes));
    const int count = int(model.zones.size());
    showValue(
        chopCountInfo,
        (c.by == ChopBy::Manual ? QStringLiteral("%1 chops, cut by hand") : QStringLiteral("%1 chops")).arg(count));

    showValue(chopPlaysSeg, detail::truncParam(kChopPlays, param(kChopPlays)));
    showValue(edgeFadeBox, param(kEdgeFade));
    showValue(pitchKnob, param(kPitch));
    showValue(pitchFineKnob, param(kFine));
    const bool match = param(kMatchTempo) >= 0.5f;
    if (matchTempoButton->active != match) {
        matchTempoButton->active = match;
        matchTempoButton->update();
    }
    // Relaxed order is enough, as the tempo is a single number and no other data is read on the
    // strength of it.
    const double hostBpm = plugin->hostTempo.load(std::memory_order_relaxed);
    // Tempo matching needs both tempos: a 100 BPM sample in a 120 BPM host plays at 1.2x.
    // Otherwise pitch decides, with cents turned into semitones first; +12 semitones and 0 cents
    // give 2x.
    const double speed = match && c.bpm > 0.0 && hostBpm > 0.0
                             ? hostBpm / c.bpm
                             : std::exp2((double(param(kFine)) / 100.0 + double(param(kPitch))) / 12.0);
    QString line = quick ? QStringLiteral("%1x").arg(zdpui::fixedText(speed, 2))
                         : QStringLiteral("%1x speed").arg(zdpui::fixedText(speed, 2));
    if (c.bpm > 0.0)
        line += (quick ? QStringLiteral("   %1 BPM") : QStringLiteral(", plays at %1 BPM"))
                    .arg(zdpui::fixedText(c.bpm * speed, 1));
    showValue(speedLine, line);

    // Brings the selection back into range after chops vanish: with chop 7 selected and five left
    // it becomes 4, and with none left it becomes -1. The next test selects the first chop as soon
    // as one exists.
    if (selectedChop >= count)
        selectedChop = count - 1;
    if (selectedChop < 0 && count > 0)
        selectedChop = 0;
    if (wave->selectedChop != selectedChop) {
        wave->selectedChop = selectedChop;
        wave->update();
    }
    if (selectedChop < 0)
        return;
    // The index is valid here, because the steps above limited it to the zone count and a negative
    // one has returned.
    const Zone& z = model.zones[size_t(selectedChop)];
    showValue(chopTitle, QStringLiteral("Chop %1  %2").arg(selectedChop + 1).arg(keyName(z.keyLow)));
    showValue(chopPitchKnob, z.tuneSemitones);
    showValue(chopGainKnob, z.gainDb);
    showValue(chopPanKnob, z.pan);
    showValue(chokeBox, z.chokeGroup);
    for (auto [button, lit] :
         {std::pair(chopReverseButton, z.reverse), std::pair(chopLoopButton, z.loopMode != LoopMode::Off),
          std::pair(chopMuteButton, z.mute)})
        if (button->active != lit) {
            button->active = lit;
            button->update();
        }
}

void SamplerEditor::Impl::onTick()
{
    if (!plugin || !editor->isVisible())
        return;
    // The countdown runs before the mouse check, so a status text also expires during a drag. It
    // stands still while the editor is hidden.
    if (statusTicks > 0 && --statusTicks == 0)
        showValue(status, QString());
    // Nothing is refreshed under a drag.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // A model change refreshes everything, parameters and their cache included, so the comparison
    // below is not needed on this tick.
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
    // Has to come before refreshParams(), which overwrites the cached values compared here. The
    // mode counts as a model change because refreshModel() passes it to the canvas.
    if (!(param(kRevision) == paramCache[kRevision]) || !(param(kMode) == paramCache[kMode])) {
        refreshModel();
        refreshZoneControls();
    }
    refreshParams();
    showColumnsForMode();
    if (chopMode())
        refreshChopControls();
}

void SamplerEditor::Impl::onHeadTick()
{
    if (!plugin || !editor->isVisible())
        return;
    PlayheadReport reports[64];
    // Gives every slot a neutral value, no zone and normal speed, before the engine writes to the
    // array.
    for (PlayheadReport& r : reports) {
        r.zoneIndex = -1;
        r.speed = 1.0;
    }
    const int n = plugin->engine.readPlayheads(reports, 64);
    // Only the reported entries are copied; a negative count is treated as none, so the range
    // cannot run backwards.
    wave->setPlayheads(std::vector<PlayheadReport>(reports, reports + std::max(n, 0)), plugin->sampleRate);
}

} // namespace ysampler
