#include "TrioPlugin.h"

#include "BlockGuard.h"
#include "FloatModeGuard.h"
#include "PairListBlob.h"
#include "ParamTable.h"
#include "TrioEditor.h"
#include "TrioPresets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trio {

namespace {

constexpr char kMagic[5] = "ZDTR";
constexpr uint32_t kVersion = 1;

int waveOf(float v)
{
    return std::clamp(int(v + 0.5f), 0, 5);
}

int choiceOf(float v)
{
    return std::clamp(int(v + 0.5f), 0, 2);
}

} // namespace

void describeTrio(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.ternsynth", "TernSynth", ondrel::zdp::kKindInstrument, 100, kRowCount);
}

TrioPlugin::TrioPlugin(ondrel::zdp::IOndrelHost* h) : host(h)
{
    for (int row = 0; row < kRowCount; ++row)
        values_[size_t(row)].store(paramTable()[row].defaultValue, std::memory_order_relaxed);
    engine.prepare(sampleRate);
    pushSettings();
}

void TrioPlugin::describe(ondrel::zdp::ZdpDescriptor& out) const
{
    describeTrio(out);
}

bool TrioPlugin::paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const
{
    return ondrel::zdp::copyParamRow(paramTable(), kRowCount, index, out);
}

void TrioPlugin::prepare(double rate, int)
{
    // A rate no audio runs at (denormal, absurdly high, not finite) would
    // only overflow the increments and coefficients derived from it.
    const double held = ondrel::zdp::heldRate(rate);
    sampleRate = held > 0.0 ? held : 48000.0;
    engine.prepare(sampleRate);
    pushSettings();
}

void TrioPlugin::reset()
{
    engine.reset();
    eventCount = 0;
}

float TrioPlugin::store(int row, float v)
{
    const float stored = storedValue(row, v);
    values_[size_t(row)].store(stored, std::memory_order_relaxed);
    return stored;
}

void TrioPlugin::setParameter(uint32_t id, float v)
{
    // As in every bundle, a value that is not finite keeps the stored one.
    const int row = rowOf(id);
    if (row >= 0 && std::isfinite(v))
        store(row, v);
}

float TrioPlugin::getParameter(uint32_t id) const
{
    const int row = rowOf(id);
    return row >= 0 ? value(row) : 0.0f;
}

void TrioPlugin::pushSettings()
{
    Settings& s = engine.settings;
    const bool mono = value(rowOf(kMono)) >= 0.5f;
    if (mono != s.mono)
        engine.releaseAll(true);
    for (int k = 0; k < 3; ++k) {
        OscSettings& o = s.osc[size_t(k)];
        const int base = 6 * k;
        o.wave = waveOf(value(base));
        o.pitch = std::round(value(base + 1)); // halves away from zero
        o.fine = value(base + 2);
        o.level = value(base + 3);
        o.pan = value(base + 4);
        o.spread = value(base + 5);
    }
    s.filterType = choiceOf(value(rowOf(kFilterType)));
    s.cutoff = value(rowOf(kCutoff));
    s.resonance = value(rowOf(kResonance));
    s.envToFilter = value(rowOf(kEnvToFilter));
    s.attack = value(rowOf(kAttack));
    s.decay = value(rowOf(kDecay));
    s.sustain = value(rowOf(kSustain));
    s.release = value(rowOf(kRelease));
    s.lfoRate = value(rowOf(kLfoRate));
    s.lfoAmount = value(rowOf(kLfoAmount));
    s.lfoTarget = choiceOf(value(rowOf(kLfoTarget)));
    s.glide = value(rowOf(kGlide));
    s.mono = mono;
    s.volume = value(rowOf(kVolume));
    s.bendRange = value(rowOf(kBendRange));
}

void TrioPlugin::process(const float* const*, float* const* out, int frames)
{
    if (!out || frames <= 0)
        return;
    float* left = out[0];
    float* right = out[1];
    // A host that passes only its second channel still gets it written.
    if (!left) {
        left = right;
        right = nullptr;
    }
    if (!left)
        return;
    ondrel::zdp::FloatModeGuard floatMode;
    pushSettings();
    int pos = 0;
    for (int i = 0; i < eventCount; ++i) {
        const Ev& e = events[size_t(i)];
        const int at = std::clamp(e.sampleOffset, 0, frames);
        if (at > pos) {
            renderSpan(left, right, pos, at);
            pos = at;
        }
        applyEvent(e);
    }
    eventCount = 0;
    renderSpan(left, right, pos, frames);
}

void TrioPlugin::renderSpan(float* left, float* right, int from, int to)
{
    if (to <= from)
        return;
    if (right && right != left) {
        engine.render(left + from, right + from, to - from);
        return;
    }
    float scratch[kScratchFrames];
    for (int pos = from; pos < to; pos += kScratchFrames) {
        const int n = std::min(kScratchFrames, to - pos);
        engine.render(left + pos, scratch, n);
    }
}

void TrioPlugin::applyEvent(const Ev& e)
{
    switch (e.type) {
    case kNoteOn:
        engine.noteOn(e.note, e.value);
        break;
    case kNoteOff:
        engine.noteOff(e.note);
        break;
    case kBend:
        // The ABI's +-2 is full deflection, which moves Bend Range semitones.
        engine.bend = 0.5f * engine.settings.bendRange * e.value;
        break;
    case kWheel:
        engine.modWheel = std::clamp(e.value, 0.0f, 1.0f);
        break;
    case kPedal:
        engine.sustainPedal = e.value >= 0.5f;
        if (engine.sustainPedal)
            engine.releaseSweep();
        else
            engine.pedalUp();
        break;
    default:
        break;
    }
}

void TrioPlugin::queue(const Ev& e)
{
    if (eventCount < kQueueSize)
        events[size_t(eventCount++)] = e;
}

void TrioPlugin::noteOn(int note, float velocity, int offset)
{
    // A velocity that is not a number says nothing about the note: ignored.
    if (!std::isnan(velocity))
        queue({kNoteOn, offset, note, velocity});
}

void TrioPlugin::noteOff(int note, int offset)
{
    queue({kNoteOff, offset, note, 0.0f});
}

void TrioPlugin::pitchBend(float bend, int offset)
{
    // A bend that is not finite would detune every voice for good: ignored.
    if (std::isfinite(bend))
        queue({kBend, offset, 0, bend});
}

void TrioPlugin::controlChange(int controller, int v, int offset)
{
    if (controller == 64)
        queue({kPedal, offset, 0, v >= 64 ? 1.0f : 0.0f});
    else if (controller == 1)
        queue({kWheel, offset, 0, float(v) / 127.0f});
}

void TrioPlugin::allNotesOff()
{
    eventCount = 0;
    engine.releaseAll(false);
}

void TrioPlugin::applyPreset(int index)
{
    if (unsigned(index) >= unsigned(kPresetCount))
        return;
    const Preset& p = presets()[index];
    for (int row = 0; row < kRowCount; ++row) {
        const uint32_t id = paramTable()[row].id;
        if (id == kBendRange)
            continue;
        const float stored = store(row, presetValue(p, row));
        if (host)
            host->parameterChanged(id, stored);
    }
    presetIndex_.store(index, std::memory_order_relaxed);
}

int TrioPlugin::saveState(void* buffer, int capacity) const
{
    if (!buffer || capacity < kBlobSize)
        return kBlobSize;
    namespace blob = ondrel::zdp::blob;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, kMagic, 4);
    blob::putU32(p + 4, kVersion);
    blob::putU32(p + 8, uint32_t(kRowCount));
    blob::putU32(p + 12, uint32_t(presetIndex()));
    for (int row = 0; row < kRowCount; ++row) {
        blob::putU32(p + 16 + 8 * row, paramTable()[row].id);
        blob::putF32(p + 20 + 8 * row, value(row));
    }
    return kBlobSize;
}

bool TrioPlugin::loadState(const void* data, int size)
{
    const ondrel::zdp::PairListReader reader(data, size, kMagic, kVersion);
    if (!reader.valid() || ondrel::zdp::blob::getU32(static_cast<const unsigned char*>(data) + 4) != kVersion)
        return false;
    // The stored count is unsigned; the reader already bounds it by the bytes given.
    const uint32_t stored = ondrel::zdp::blob::getU32(static_cast<const unsigned char*>(data) + 8);
    const uint32_t available = uint32_t(size - ondrel::zdp::kPairListHeaderBytes) / ondrel::zdp::kPairBytes;
    const uint32_t n = std::min(stored, available);
    for (uint32_t i = 0; i < n; ++i) {
        const int row = rowOf(reader.id(int(i)));
        if (row >= 0)
            store(row, reader.value(int(i)));
    }
    const uint32_t preset = reader.headerWord();
    presetIndex_.store(preset < uint32_t(kPresetCount) ? int32_t(preset) : -1, std::memory_order_relaxed);
    return true;
}

QWidget* TrioPlugin::createEditor(QWidget* parent)
{
    if (!editor)
        editor = new TrioEditor(this, parent);
    return editor;
}

void TrioPlugin::editorClosed()
{
    // The host may free the editor's widget after the plug-in: the editor
    // lets go of the plug-in here, so neither its timer nor its destructor
    // reaches a plug-in that is gone.
    if (editor)
        editor->detachFromPlugin();
    editor = nullptr;
}

void TrioPlugin::destroyEditor()
{
    if (!editor)
        return;
    TrioEditor* open = editor;
    editor = nullptr;
    open->detachFromPlugin();
    delete open;
}

void TrioPlugin::destroy()
{
    destroyEditor();
    delete this;
}

} // namespace trio
