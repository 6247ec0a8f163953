#include "SamplerPlugin.h"

#include "BlockGuard.h"
#include "FloatModeGuard.h"
#include "ParamTable.h"
#include "SamplerBlob.h"
#include "editor/SamplerEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ysampler {

using namespace ondrel::zdp;

namespace {

// The host's velocity 0 .. 1 as 1 .. 127; what is not a number plays as 0.
int32_t velocityOf(float velocity)
{
    const float scaled = std::isfinite(velocity) ? velocity * 127.0f + 0.5f : 0.0f;
    return int32_t(std::clamp(scaled, 1.0f, 127.0f));
}

LiveEnvelope envelopeOf(float attack, float decay, float sustainPercent, float release)
{
    return {attack, decay, sustainPercent / 100.0f, release};
}

} // namespace

SamplerPlugin::SamplerPlugin(IOndrelHost* h) : host(h)
{
    for (int id = 0; id < kParamCount; ++id)
        params[id].store(paramTable()[id].defaultValue, std::memory_order_relaxed);
    engine.prepare(sampleRate, maxBlock);
}

void SamplerPlugin::describe(ZdpDescriptor& out) const
{
    describeSampler(out);
}

bool SamplerPlugin::paramInfo(int index, ZdpParamInfo& out) const
{
    return copyParamRow(paramTable(), kParamCount, index, out);
}

void SamplerPlugin::prepare(double rate, int maxBlockSize)
{
    // Rates that are no audio rate (not finite, at most 1 kHz) play at 48 kHz.
    const double held = heldRate(rate);
    sampleRate = held > 0.0 ? held : 48000.0;
    maxBlock = maxBlockSize < 2 ? 1 : maxBlockSize;
    engine.prepare(sampleRate, maxBlock);
    eventCount = 0;
}

void SamplerPlugin::reset()
{
    engine.allSoundOff();
    eventCount = 0;
}

LiveParams SamplerPlugin::liveParams() const
{
    float v[kParamCount];
    for (int id = 0; id < kParamCount; ++id)
        v[id] = params[id].load(std::memory_order_relaxed);
    auto whole = [&](uint32_t id) { return detail::truncParam(id, v[id]); };
    auto on = [&](uint32_t id) { return isOn(v[id]); };
    LiveParams p;
    p.mode = whole(kMode);
    p.voiceMode = whole(kVoices);
    p.maxVoices = whole(kPolyphony);
    p.glideMs = v[kGlide];
    p.outputDb = v[kOutput];
    p.velocityAmount = v[kVelocity] / 100.0f;
    p.velocityCurve = whole(kVelocityCurve);
    p.pitchSemitones = v[kPitch];
    p.fineCents = v[kFine];
    p.matchTempo = on(kMatchTempo);
    p.sourceBpm = sampleBpm.load(std::memory_order_relaxed);
    p.hostTempo = hostTempo.load(std::memory_order_relaxed);
    p.amp = envelopeOf(v[kAttack], v[kDecay], v[kSustain], v[kRelease]);
    p.filterOn = on(kFilter);
    p.filterType = whole(kFilterType);
    p.filterSlope = on(kFilterSlope) ? 24 : 12;
    p.cutoffHz = v[kCutoff];
    p.resonance = v[kResonance] / 100.0f;
    p.filterEnvOctaves = v[kFilterEnvelope];
    p.keyTracking = v[kKeyTracking] / 100.0f;
    p.velocityToCutoff = 0.0f;
    p.drive = v[kDrive] / 100.0f;
    p.filterEnv = envelopeOf(v[kFilterAttack], v[kFilterDecay], v[kFilterSustain], v[kFilterRelease]);
    p.pitchEnvSemitones = v[kPitchEnvelope];
    p.pitchEnv = envelopeOf(v[kPitchAttack], v[kPitchDecay], v[kPitchSustain], v[kPitchRelease]);
    p.chopPlays = whole(kChopPlays);
    p.edgeFadeMs = v[kEdgeFade];
    p.layerOverride = -1.0f;
    p.layerSmoothingMs = 30.0f;
    p.expressionEnabled = false;
    p.legatoCrossfadeMs = 0.0f;
    return p;
}

void SamplerPlugin::renderSpan(float* left, float* right, int from, int to)
{
    // The engine clears and writes both buffers; an output the host left out
    // is rendered into scratch and thrown away.
    for (int pos = from; pos < to;) {
        const int n = std::min(kPiece, to - pos);
        engine.render(left ? left + pos : scratchLeft, right ? right + pos : scratchRight, n);
        pos += n;
    }
}

void SamplerPlugin::dispatch(const QueuedEvent& e)
{
    switch (e.type) {
    case QueuedEvent::kNoteOn:
        engine.noteOn(e.a, e.b, 0.0f);
        break;
    case QueuedEvent::kNoteOff:
        engine.noteOff(e.a);
        break;
    case QueuedEvent::kController:
        engine.controlChange(e.a, e.b);
        break;
    case QueuedEvent::kAllNotesOff:
        engine.allNotesOff();
        break;
    default:
        break;
    }
}

void SamplerPlugin::process(const float* const* /*in*/, float* const* out, int frames)
{
    if (!out || frames <= 0 || (!out[0] && !out[1]))
        return;
    const FloatModeGuard floatMode;
    float* left = out[0];
    // A host passing one buffer twice gets the left channel only.
    float* right = out[1] != out[0] ? out[1] : nullptr;

    double tempo = 0.0;
    if (host) {
        ZdpTransport transport{};
        host->transport(transport);
        tempo = std::isfinite(transport.tempo) ? transport.tempo : 0.0;
    }
    hostTempo.store(tempo, std::memory_order_relaxed);
    engine.setLiveParams(liveParams());

    int at = 0;
    for (int i = 0; i < eventCount; ++i) {
        const int frame = std::clamp(events[i].offset, 0, frames);
        if (frame > at) {
            renderSpan(left, right, at, frame);
            at = frame;
        }
        dispatch(events[i]);
    }
    eventCount = 0;
    // The engine writes silence for any sample that came out non-finite.
    renderSpan(left, right, at, frames);
}

void SamplerPlugin::queue(const QueuedEvent& e)
{
    if (eventCount < kQueueSize) {
        events[eventCount++] = e;
        return;
    }
    // A full queue must still let notes end: a note-off or all-notes-off
    // acts at once and cancels the queued note-ons it would have ended, so
    // none of them starts after it. Other events are dropped.
    if (e.type != QueuedEvent::kNoteOff && e.type != QueuedEvent::kAllNotesOff)
        return;
    for (int i = 0; i < eventCount; ++i)
        if (events[i].type == QueuedEvent::kNoteOn && (e.type == QueuedEvent::kAllNotesOff || events[i].a == e.a))
            events[i].type = QueuedEvent::kCancelled;
    dispatch(e);
}

void SamplerPlugin::noteOn(int note, float velocity, int sampleOffset)
{
    queue({QueuedEvent::kNoteOn, sampleOffset, note, velocityOf(velocity)});
}

void SamplerPlugin::noteOff(int note, int sampleOffset)
{
    queue({QueuedEvent::kNoteOff, sampleOffset, note, 0});
}

void SamplerPlugin::controlChange(int controller, int value, int sampleOffset)
{
    queue({QueuedEvent::kController, sampleOffset, controller, value});
}

void SamplerPlugin::allNotesOff()
{
    queue({QueuedEvent::kAllNotesOff, 0, 0, 0});
}

void SamplerPlugin::setParameter(uint32_t id, float value)
{
    // A value that is no number keeps the stored one, as in every bundle:
    // automation glitching to NaN must not jump a setting to its default.
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    params[id].store(heldParam(id, value), std::memory_order_relaxed);
}

float SamplerPlugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params[id].load(std::memory_order_relaxed) : 0.0f;
}

int SamplerPlugin::saveState(void* buffer, int capacity) const
{
    try {
        // A size query encodes, and the copy that follows writes those very
        // bytes: a parameter moving in between must not change the size the
        // host was told.
        if (!buffer || savedBlob.empty()) {
            State copy = state;
            paramsToState(copy, [&](uint32_t id) { return params[id].load(std::memory_order_relaxed); });
            savedBlob = encode(copy);
        }
        const int n = int(savedBlob.size());
        if (buffer && capacity >= n) {
            std::memcpy(buffer, savedBlob.data(), savedBlob.size());
            savedBlob.clear();
        }
        return n;
    } catch (...) {
        savedBlob.clear();
        return 0;
    }
}

bool SamplerPlugin::loadState(const void* data, int size)
{
    if (!data || size < 1)
        return false;
    try {
        State loaded;
        if (!decode(data, size_t(size), loaded))
            return false;
        float values[kParamCount];
        for (int id = 0; id < kParamCount; ++id)
            values[id] = params[id].load(std::memory_order_relaxed);
        paramsFromState(loaded, [&](uint32_t id, float value) { values[id] = value; });

        // The new model and its program are built aside; the sample records
        // are put back when that fails, so a refused load changes nothing.
        auto cache = sampleCache;
        auto failed = failedPaths;
        auto errors = sampleErrors;
        std::optional<RootResult> root;
        try {
            // A file that was missing at an earlier load may be there now.
            for (const Zone& z : loaded.zones) {
                failedPaths.erase(z.path);
                sampleErrors.erase(z.path);
            }
            decodeMissing(loaded);
            root = analyseFreshZones(loaded);
            pruneCache(loaded);
            engine.setProgram(programOf(loaded));
        } catch (...) {
            sampleCache.swap(cache);
            failedPaths.swap(failed);
            sampleErrors.swap(errors);
            return false;
        }

        for (int id = 0; id < kParamCount; ++id)
            params[id].store(values[id], std::memory_order_relaxed);
        state = std::move(loaded);
        sampleBpm.store(state.chop.bpm, std::memory_order_relaxed);
        if (root)
            rememberRoot(*root);
        savedBlob.clear();
        ++modelRevision;
        return true;
    } catch (...) {
        return false;
    }
}

void SamplerPlugin::setState(const State& s, bool countEdit)
{
    if (&s != &state)
        state = s;
    savedBlob.clear();
    rebuildProgram();
    ++modelRevision;
    if (!countEdit)
        return;
    const float now = params[kRevision].load(std::memory_order_relaxed);
    // In double: 16777216 + 1 is not a float.
    const float next = std::isnan(now) ? 0.0f : float(std::fmod(double(now) + 1.0, double(kRevisionWrap)));
    const float stored = heldParam(kRevision, next);
    params[kRevision].store(stored, std::memory_order_relaxed);
    if (host)
        host->parameterChanged(kRevision, stored);
}

QWidget* SamplerPlugin::createEditor(QWidget* parent)
{
    if (!editor)
        editor = new SamplerEditor(this, parent);
    return editor;
}

void SamplerPlugin::editorClosed()
{
    // The host may keep the closed editor and delete it later, after this
    // plug-in is gone: it must hold no pointer back and run no timer.
    if (editor)
        editor->detachFromPlugin();
    editor = nullptr;
}

void SamplerPlugin::destroy()
{
    if (editor) {
        editor->detachFromPlugin();
        delete editor;
    }
    delete this;
}

bool SamplerPlugin::noteInfo(int note, ZdpNoteInfo& out) const
{
    if (state.zones.empty())
        return false;
    const bool chop = detail::truncParam(kMode, params[kMode].load(std::memory_order_relaxed)) == 2;
    for (size_t i = 0; i < state.zones.size(); ++i) {
        const Zone& z = state.zones[i];
        if (z.keyLow != note || z.keyHigh != note || (!chop && z.name.empty()))
            continue;
        std::memset(&out, 0, sizeof out);
        if (z.name.empty())
            std::snprintf(out.name, sizeof out.name, "Chop %d", int(i + 1));
        else
            std::strncpy(out.name, z.name.c_str(), sizeof out.name - 1);
        return true;
    }
    return false;
}

} // namespace ysampler
