/*
 * Turns queued notes and editor presses into drum hits, one audio block at a time, and answers the
 * host about parameters, note names and the editor window. Parameter values live in an array
 * indexed by id; process copies them into the engine at the start of a block, so a change is heard
 * from the next block on. Samples arrive through atomic pointers loaded at the same point. At the
 * end of a block process publishes which samples its voices still hold and then advances the block
 * counter, and reclaim relies on that order to free replaced samples.
 */
#include "DrumMachinePlugin.h"

#include "DrumMachineEditor.h"
#include "DrumTables.h"
#include "dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace drummachine {

namespace {

// Keeps a missing channel null; adding an offset to null would hand the engine a pointer that
// looks usable.
float* offsetInto(float* channel, int offset)
{
    return channel != nullptr ? channel + offset : nullptr;
}

// Adding a half and truncating rounds correctly from 0 up, which covers the ranges of Sound and
// Choke: 2.6 gives 3.
int roundedField(float v)
{
    return int(v + 0.5f);
}

// The longest prefix of at most max bytes that ends on a character boundary.
size_t utf8Prefix(const std::string& s, size_t max)
{
    if (s.size() <= max)
        return s.size();
    size_t n = max;
    // s[n] is the first byte left out. While it is a UTF-8 continuation byte the cut would split a
    // character, so it moves back: for the bytes C3 A9 and a max of 1, n ends at 0.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

uint32_t familyColour(int family)
{
    if (family == 0 || family == 1)
        return 0xFF9A55;
    if (family >= 2 && family <= 4)
        return 0xFF7482;
    if (family >= 5 && family <= 8)
        return 0x62D6EA;
    if (family == 9 || family == 10)
        return 0xF4C95A;
    return 0xB9A0FF;
}

void describeDrumMachine(ondrel::zdp::ZdpDescriptor& out)
{
    std::memset(&out, 0, sizeof out);
    std::snprintf(out.id, sizeof out.id, "%s", "ondrel.drummachine");
    std::snprintf(out.name, sizeof out.name, "%s", "Drum Machine");
    std::snprintf(out.vendor, sizeof out.vendor, "%s", "Ondrel");
    out.kind = ondrel::zdp::kKindInstrument;
    out.version = 100;
    out.paramCount = kParamCount;
}

DrumMachinePlugin::DrumMachinePlugin(ondrel::zdp::IOndrelHost* h) : host(h)
{
    const ondrel::zdp::ZdpParamInfo* rows = paramTable();
    // Defaults are stored by id, not by row, because ids have gaps: the first pad uses 0 to 9 and
    // the second starts at 16.
    for (int r = 0; r < kParamCount; ++r)
        paramValues[rows[r].id].store(rows[r].defaultValue, std::memory_order_relaxed);
    engine.sampleRate = sampleRate;
    engine.reset();
    copyParamsToEngine();
}

void DrumMachinePlugin::describe(ondrel::zdp::ZdpDescriptor& out) const
{
    describeDrumMachine(out);
}

bool DrumMachinePlugin::paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const
{
    // The unsigned cast turns a negative index into a huge one, so one comparison covers both
    // ends.
    if (unsigned(index) >= unsigned(kParamCount))
        return false;
    out = paramTable()[index];
    return true;
}

void DrumMachinePlugin::prepare(double rate, int)
{
    sampleRate = zdpdsp::preparedRate(rate);
    engine.sampleRate = sampleRate;
    engine.reset();
    // Comes after engine.reset(), so the pads end up with the stored parameters whatever the reset
    // did to them.
    copyParamsToEngine();
}

void DrumMachinePlugin::reset()
{
    engine.reset();
    noteCount = 0;
    copyParamsToEngine();
}

void DrumMachinePlugin::copyParamsToEngine()
{
    for (int p = 0; p < drumsynth::kPadCount; ++p) {
        drumsynth::PadParams& pad = engine.pads[p];
        pad.sound = roundedField(value(padParamId(p, kSound)));
        pad.level = value(padParamId(p, kLevel));
        pad.pan = value(padParamId(p, kPan));
        pad.tune = value(padParamId(p, kTune));
        pad.decay = value(padParamId(p, kDecay));
        pad.tone = value(padParamId(p, kTone));
        pad.snap = value(padParamId(p, kSnap));
        pad.drive = value(padParamId(p, kDrive));
        pad.filter = value(padParamId(p, kFilter));
        pad.choke = roundedField(value(padParamId(p, kChoke)));
    }
    engine.velocitySensitivity = std::clamp(value(kVelocityId), 0.0f, 1.0f);
}

void DrumMachinePlugin::process(const float* const*, float* const* out, int frames)
{
    // A host may leave out either channel; each one it passes is written.
    if (out == nullptr || frames <= 0 || (out[0] == nullptr && out[1] == nullptr))
        return;
    copyParamsToEngine();
    // The acquire load pairs with the exchange in publish, so the sample's contents are visible
    // before its pointer is used.
    for (int p = 0; p < drumsynth::kPadCount; ++p)
        engine.samples[p] = published[size_t(p)].load(std::memory_order_acquire);

    const uint32_t write = auditionWrite.load(std::memory_order_acquire);
    // Both counters run on without being masked, so the loop compares with != and survives their
    // wrap; only the slot is masked, which needs a power-of-two size (entry 64 lies in slot 0).
    // The release store after the loop gives the slots back to audition().
    for (uint32_t c = auditionRead.load(std::memory_order_relaxed); c != write; ++c) {
        const AuditionEntry& e = auditionQueue[c & (kAuditionSize - 1)];
        engine.trigger(e.pad, e.velocity);
    }
    auditionRead.store(write, std::memory_order_release);

    float* left = out[0];
    // A host may pass one buffer for both channels. It is then treated as left only, or the gain
    // and clipping below would be applied to it twice.
    float* right = out[1] != out[0] ? out[1] : nullptr;
    int at = 0;
    // Renders up to each note and then triggers it. With 512 frames and offsets 100 and 300 the
    // engine renders 0-100, 100-300 and 300-512. A note whose offset lies before `at` plays at
    // `at`, since rendered audio is not redone, and one past the block is clamped to its end and
    // sounds from the next block.
    for (int i = 0; i < noteCount; ++i) {
        const NoteEvent& e = notes[size_t(i)];
        const int offset = std::clamp(e.offset, 0, frames);
        if (offset > at) {
            engine.render(offsetInto(left, at), offsetInto(right, at), offset - at);
            at = offset;
        }
        const int pad = engine.padForNote(e.note);
        if (pad >= 0)
            engine.trigger(pad, e.velocity);
    }
    noteCount = 0;
    if (at < frames)
        engine.render(offsetInto(left, at), offsetInto(right, at), frames - at);

    // Decibels to a linear factor: -6 dB gives 10^-0.3, about 0.5.
    const float gain = float(std::pow(10.0, 0.05 * double(value(kVolumeId))));
    float peak = 0.0f;
    auto clip = [&](float* channel) {
        for (int i = 0; i < frames; ++i) {
            float y = channel[i] * gain;
            const float a = std::fabs(y);
            // Levels up to 0.89 pass unchanged; above that tanh bends them towards 1.0, joining
            // with the same slope so the knee is smooth. A level of 1.0 becomes about 0.974. The
            // peak is taken after this, so the meter shows what is sent out.
            if (a > 0.89f)
                y = std::copysign(0.89f + 0.11f * std::tanh((a - 0.89f) / 0.11f), y);
            channel[i] = y;
            peak = std::max(peak, std::fabs(y));
        }
    };
    if (left != nullptr)
        clip(left);
    if (right != nullptr)
        clip(right);
    outputPeak.store(peak, std::memory_order_relaxed);

    // The snapshot must be written before the counter moves: the release increment makes these
    // relaxed stores visible to reclaim, which reads the counter first.
    for (int v = 0; v < drumsynth::kVoiceCount; ++v) {
        const drumsynth::Voice& voice = engine.voices[v];
        voiceSnapshot[size_t(v)].store(voice.active ? voice.sample : nullptr, std::memory_order_relaxed);
    }
    blockCounter.fetch_add(1, std::memory_order_release);
}

// Common path for automation, edits, kits and saved state. Ids without a parameter are dropped
// here, which also keeps the array index in range.
void DrumMachinePlugin::storeParameter(uint32_t id, float v)
{
    const ondrel::zdp::ZdpParamInfo* info = paramInfoById(id);
    if (info != nullptr)
        paramValues[id].store(clampParam(*info, v), std::memory_order_relaxed);
}

// Unlike editParameter, this leaves kitIndex alone, so automation does not mark the kit as edited.
void DrumMachinePlugin::setParameter(uint32_t id, float v)
{
    // Automation that is not a number is ignored: the value stays as it was.
    if (std::isfinite(v))
        storeParameter(id, v);
}

float DrumMachinePlugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kValueCount) ? value(id) : 0.0f;
}

QWidget* DrumMachinePlugin::createEditor(QWidget* parent)
{
    // A second request returns the open editor and ignores the new parent.
    if (editor != nullptr)
        return editor;
    // An exception must not cross into the host, so a failed construction is reported as null.
    try {
        editor = new DrumMachineEditor(this, parent);
    } catch (...) {
        editor = nullptr;
    }
    return editor;
}

void DrumMachinePlugin::editorClosed()
{
    // The host deletes a closed editor when it likes, perhaps after this
    // plug-in has ended: detached, it no longer reaches back here.
    if (editor != nullptr)
        editor->detachFromPlugin();
    editor = nullptr;
}

void DrumMachinePlugin::destroyEditor()
{
    DrumMachineEditor* e = editor;
    editor = nullptr;
    if (e != nullptr) {
        // Once detached, the editor's destructor no longer writes to this object.
        e->detachFromPlugin();
        delete e;
    }
}

void DrumMachinePlugin::destroy()
{
    // The editor holds a pointer to this object, so it goes first. Nothing may touch a member
    // after the delete.
    destroyEditor();
    delete this;
}

// Notes keep the order of the calls and are not sorted by offset. Beyond 256 in one block further
// notes are dropped.
void DrumMachinePlugin::noteOn(int note, float velocity, int sampleOffset)
{
    if (noteCount < kQueueSize)
        notes[size_t(noteCount++)] = {sampleOffset, note, velocity};
}

// A released key does nothing: hits are not held by their notes.
void DrumMachinePlugin::noteOff(int, int) {}

void DrumMachinePlugin::allNotesOff()
{
    // Queued notes are dropped too, or the next block would trigger them after the fade.
    noteCount = 0;
    engine.fadeAll();
}

void DrumMachinePlugin::editParameter(uint32_t id, float v)
{
    storeParameter(id, v);
    kitIndex.store(-1, std::memory_order_relaxed);
    // Reads the value back so the host hears the limited one: a Level of 9 is reported as 6.
    if (host != nullptr)
        host->parameterChanged(id, getParameter(id));
}

bool DrumMachinePlugin::audition(int pad, float velocity)
{
    const uint32_t write = auditionWrite.load(std::memory_order_relaxed);
    // The unsigned difference is the number waiting, even after the counters wrap. With write at
    // 70 and read at 6 the ring is full; with read at 7 the entry goes to slot 6.
    if (write - auditionRead.load(std::memory_order_acquire) > uint32_t(kAuditionSize - 1))
        return false;
    auditionQueue[write & (kAuditionSize - 1)] = {pad, velocity};
    // Published after the entry is filled in, so process cannot read a half-written one.
    auditionWrite.store(write + 1, std::memory_order_release);
    return true;
}

void DrumMachinePlugin::applyKit(int kit, bool notifyHost)
{
    // Kits are applied samples first, then parameters. Values go through storeParameter because
    // editParameter would mark the kit as edited.
    if (kit < 0 || kit >= drumsynth::kKitCount)
        return;
    const drumsynth::Kit& k = drumsynth::kits()[kit];
    for (int p = 0; p < drumsynth::kPadCount; ++p) {
        const char* name = k.samples[p];
        if (k.pads[p].sound == drumsynth::kSampleModel && name != nullptr)
            setPadSample(p, std::string("lib:") + name, nullptr);
        else
            setPadSample(p, std::string(), nullptr);
    }
    const ondrel::zdp::ZdpParamInfo* rows = paramTable();
    for (int r = 0; r < kParamCount; ++r) {
        const uint32_t id = rows[r].id;
        // Velocity is not part of a kit, so the user's setting survives a kit change.
        if (id == kVelocityId)
            continue;
        float v = k.volumeDb;
        if (id != kVolumeId) {
            // An id splits into pad and field: 37 is pad index 2, field 5, Tone. The list below
            // must therefore follow the order of PadField. Volume is kept out because 256 / 16
            // would index past the last pad.
            const drumsynth::PadParams& pad = k.pads[id / 16];
            const float fields[kFieldCount] = {float(pad.sound), pad.level, pad.pan,   pad.tune,   pad.decay,
                                               pad.tone,         pad.snap,  pad.drive, pad.filter, float(pad.choke)};
            v = fields[id % 16];
        }
        storeParameter(id, v);
        if (notifyHost && host != nullptr)
            host->parameterChanged(id, getParameter(id));
    }
    kitIndex.store(kit, std::memory_order_relaxed);
}

std::string DrumMachinePlugin::padBaseName(int pad) const
{
    pad = std::clamp(pad, 0, drumsynth::kPadCount - 1);
    const int sound = roundedField(value(padParamId(pad, kSound)));
    if (sound != drumsynth::kSampleModel)
        return drumsynth::modelSpec(sound).name;
    const std::string& ref = padSampleRefs[size_t(pad)];
    if (ref.empty())
        return "Empty";
    if (ref.rfind("lib:", 0) == 0) {
        const std::string id = ref.substr(4);
        const drumsynth::LibrarySound* s = drumsynth::findLibrarySound(id);
        // An identifier the library does not know is shown as it is.
        return s != nullptr ? std::string(s->name) : id;
    }
    // Both separators are accepted. "kits/kick.v2.wav" becomes "kick.v2", and a name with its one
    // dot in front stays whole.
    const size_t slash = ref.find_last_of("/\\");
    std::string file = slash == std::string::npos ? ref : ref.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0)
        file.resize(dot);
    return file;
}

// Collects all sixteen pads, because the name is worked out among the others and not from this pad
// alone. `keep` marks sample pads that have no sample.
std::string DrumMachinePlugin::padDisplayName(int pad) const
{
    std::string names[drumsynth::kPadCount];
    drumsynth::PadParams params[drumsynth::kPadCount];
    bool keep[drumsynth::kPadCount];
    for (int p = 0; p < drumsynth::kPadCount; ++p) {
        names[p] = padBaseName(p);
        params[p].sound = roundedField(value(padParamId(p, kSound)));
        params[p].tune = value(padParamId(p, kTune));
        params[p].choke = roundedField(value(padParamId(p, kChoke)));
        keep[p] = params[p].sound == drumsynth::kSampleModel && padSampleRefs[size_t(p)].empty();
    }
    return drumsynth::padNameAmong(pad, names, params, keep);
}

// A synth pad's family is its model number and a library sound carries its own. User files, empty
// pads and unknown identifiers get 14, which familyColour maps to its last colour.
int DrumMachinePlugin::padFamily(int pad) const
{
    pad = std::clamp(pad, 0, drumsynth::kPadCount - 1);
    const int sound = roundedField(value(padParamId(pad, kSound)));
    if (sound != drumsynth::kSampleModel)
        return sound;
    const std::string& ref = padSampleRefs[size_t(pad)];
    if (ref.rfind("lib:", 0) == 0)
        if (const drumsynth::LibrarySound* s = drumsynth::findLibrarySound(std::string_view(ref).substr(4)))
            return s->model;
    return 14;
}

bool DrumMachinePlugin::noteInfo(int note, ondrel::zdp::ZdpNoteInfo& out) const
{
    if (note < 36 || note > 51)
        return false;
    const int pad = note - 36;
    try {
        const std::string name = padDisplayName(pad);
        std::memset(out.name, 0, sizeof out.name);
        // One byte less than the field is copied, so the zero from the memset stays as terminator.
        std::memcpy(out.name, name.data(), utf8Prefix(name, sizeof out.name - 1));
        out.color = familyColour(padFamily(pad));
        out.hasColor = 1;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace drummachine
