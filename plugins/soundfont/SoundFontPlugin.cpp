/*
 * Host calls are turned into engine calls here. A parameter is clamped to its table row, stored as
 * an atomic and then translated by applyParam into a controller, a voice count, an effect return,
 * a gain or a transposition. The last two stay in the plug-in: process multiplies the engine's
 * output by the gain, and the note calls shift their keys. Saving packs the stored values, the
 * program and the file path into a small binary blob. Loading checks the blob's shape first, then
 * restores the parameters, and only then opens the file and picks the program.
 */
#include "SoundFontPlugin.h"

#include "ParamTable.h"
#include "SoundFontEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace soundfont {

using namespace ondrel::zdp;

namespace {

// Row i must describe the ParamId with value i: kTable and params are both indexed by id, and the
// state blob stores values by position alone. Reordering rows would therefore make saved states
// load into the wrong parameters.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kAttack, "Attack", "s", 0.0f, 4.0f, 0.0f, 0},
    {kDecay, "Decay", "s", 0.0f, 4.0f, 0.0f, 0},
    {kSustain, "Sustain", "", 0.0f, 1.0f, 1.0f, 0},
    {kRelease, "Release", "s", 0.0f, 4.0f, 0.0f, 0},
    {kCutoff, "Cutoff", "cents", -9600.0f, 9600.0f, 0.0f, 0},
    {kResonance, "Resonance", "dB", 0.0f, 24.0f, 0.0f, 0},
    {kTranspose, "Transpose", "st", -24.0f, 24.0f, 0.0f, 0},
    {kPolyphony, "Polyphony", "", 8.0f, 256.0f, 64.0f, kParamStepped},
    {kOutput, "Output", "dB", -24.0f, 12.0f, 0.0f, 0},
    {kReverb, "Reverb", "%", 0.0f, 200.0f, 100.0f, 0},
    {kChorus, "Chorus", "%", 0.0f, 200.0f, 100.0f, 0},
};

constexpr uint32_t kBlobVersion = 2;
// Four bytes each for the tag, the version and the value count; the values start right after.
constexpr size_t kBlobHeader = 12;

// Limits to 0..1. NaN fails the comparison and so becomes 0.
float unit(float x)
{
    return x >= 0.0f ? std::min(x, 1.0f) : 0.0f;
}

// The cast truncates toward zero, so the half is added away from zero first: -1.5 becomes -2.0 and
// gives -2, while 1.4 becomes 1.9 and gives 1.
int roundHalfAway(float value)
{
    return int(value < 0.0f ? value - 0.5f : value + 0.5f);
}

// Writes the low byte first whatever the machine's byte order, so a state moves between platforms;
// getU32 is its inverse.
void putU32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The caller must have checked that four bytes are readable at p.
uint32_t getU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeSoundFont(ZdpDescriptor& out)
{
    fillDescriptor(out, "ondrel.soundfont", "SoundFont Player", kKindInstrument, 100, kParamCount);
}

// Only the stored values are set here. The engine gets them when prepare pushes them; outputGain
// and transposeSemis already start at what the defaults of 0 dB and 0 semitones give.
SoundFontPlugin::SoundFontPlugin(IOndrelHost* h) : host(h)
{
    for (int id = 0; id < kParamCount; ++id)
        params[id].store(kTable[id].defaultValue, std::memory_order_relaxed);
}

void SoundFontPlugin::describe(ZdpDescriptor& out) const
{
    describeSoundFont(out);
}

bool SoundFontPlugin::paramInfo(int index, ZdpParamInfo& out) const
{
    return copyParamRow(kTable, kParamCount, index, out);
}

void SoundFontPlugin::prepare(double sampleRate, int maxBlock)
{
    guard.prepare(maxBlock);
    sfzEngine.prepare(heldRate(sampleRate), maxBlock);
    sfzEngine.setNumVoices(int(params[kPolyphony].load(std::memory_order_relaxed) + 0.5f));
    // Sent after the engine is prepared, so values set or restored before this call take effect
    // too.
    pushAllParams();
}

void SoundFontPlugin::reset()
{
    sfzEngine.reset();
}

void SoundFontPlugin::process(const float* const* in, float* const* out, int frames)
{
    if (!BlockGuard::hasWork(out, frames))
        return;
    if (host != nullptr) {
        ZdpTransport t{};
        host->transport(t);
        sfzEngine.observeHostSampleRate(heldRate(t.sampleRate));
    }
    // The guard renders a channel the host left out into scratch.
    guard.run(in, out, nullptr, frames, [this](const float* const*, float* const* o, const float* const*, int n) {
        sfzEngine.processAudio(o, 2, n);
        // Read once per run, so both channels get the same gain even if the parameter changes
        // meanwhile. At 0 dB the gain is exactly 1 and the loop is skipped.
        const float gain = outputGain.load(std::memory_order_relaxed);
        if (gain != 1.0f)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    o[c][i] *= gain;
    });
}

// Unknown ids and values that clampToRow refuses change nothing. The clamped value is stored as
// well as applied, so getParameter, the saved state and a later pushAllParams all agree with what
// the engine was given.
void SoundFontPlugin::setParameter(uint32_t id, float value)
{
    if (id >= uint32_t(kParamCount))
        return;
    float clamped = 0.0f;
    if (!clampToRow(kTable[id], value, clamped))
        return;
    params[id].store(clamped, std::memory_order_relaxed);
    applyParam(id, clamped);
}

float SoundFontPlugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? params[id].load(std::memory_order_relaxed) : 0.0f;
}

// Scales a value already in its row's range to what the engine takes. The time controls divide by
// their 4 s maximum, so an attack of 1 s sends 0.25; a cutoff of 0 cents sends 0.5, the middle of
// the controller's travel.
void SoundFontPlugin::applyParam(uint32_t id, float value)
{
    switch (id) {
    case kAttack:
        sfzEngine.setMacroParam(73, unit(value / 4.0f));
        break;
    case kDecay:
        sfzEngine.setMacroParam(75, unit(value / 4.0f));
        break;
    case kSustain:
        // Inverted: full sustain lowers nothing.
        sfzEngine.setMacroParam(102, value < 0.0f ? 1.0f : unit(1.0f - std::min(value, 1.0f)));
        break;
    case kRelease:
        sfzEngine.setMacroParam(72, unit(value / 4.0f));
        break;
    case kCutoff:
        sfzEngine.setMacroParam(74, unit((value + 9600.0f) / 19200.0f));
        break;
    case kResonance:
        sfzEngine.setMacroParam(71, unit(value / 24.0f));
        break;
    case kTranspose:
        // Kept here rather than sent: noteOn and noteOff add it to the key.
        transposeSemis.store(roundHalfAway(value), std::memory_order_relaxed);
        break;
    case kPolyphony:
        sfzEngine.setNumVoices(int(value + 0.5f));
        break;
    case kOutput:
        // Decibels to a linear factor: 12 dB gives about 3.98, -24 dB about 0.063.
        outputGain.store(float(std::pow(10.0, double(value) / 20.0)), std::memory_order_relaxed);
        break;
    case kReverb:
    case kChorus:
        // 100 % sends 1.0, and -1 goes out in place of a level unless the program is a translated
        // one. The flag is read only here, so after it changes both parameters must be applied
        // again to reach the engine.
        sfzEngine.setEffectReturn(id == kReverb ? 1 : 2,
                                  translatedProgram.load(std::memory_order_relaxed) ? value * 0.01f : -1.0f);
        break;
    default:
        break;
    }
}

void SoundFontPlugin::pushAllParams()
{
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        applyParam(id, params[id].load(std::memory_order_relaxed));
}

// Layout: tag, version, value count, the values as raw float bits, bank, preset, a flag for a
// selected program, path length, path bytes. With eleven values everything before the path takes
// 12 + 44 + 16 = 72 bytes.
std::vector<unsigned char> SoundFontPlugin::stateBlob() const
{
    std::vector<unsigned char> out;
    try {
        // With no file open, the path of one that could not be found or opened on loading is
        // written back, so saving again does not lose it.
        const std::string& path = !filePath.empty() ? filePath : missingPath;
        out.reserve(72 + path.size());
        out.insert(out.end(), {'Y', 'S', 'F', '2'});
        putU32(out, kBlobVersion);
        putU32(out, uint32_t(kParamCount));
        for (const auto& p : params) {
            const float v = p.load(std::memory_order_relaxed);
            uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            putU32(out, bits);
        }
        putU32(out, uint32_t(std::max(selectedBank, 0)));
        putU32(out, uint32_t(std::max(selectedPreset, 0)));
        // Negative numbers were stored as 0 above; this flag tells "no program" from a real bank
        // 0, preset 0.
        putU32(out, selectedBank >= 0 ? 1u : 0u);
        putU32(out, uint32_t(path.size()));
        out.insert(out.end(), path.begin(), path.end());
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

// Returns the size needed even when out is null or too small, and copies only when the whole blob
// fits, so a caller can ask first and allocate afterwards. 0 means there is no state to save.
int SoundFontPlugin::saveState(void* out, int capacity) const
{
    const std::vector<unsigned char> blob = stateBlob();
    if (blob.empty() || blob.size() > size_t(INT32_MAX))
        return 0;
    if (out != nullptr && capacity >= int(blob.size()))
        std::memcpy(out, blob.data(), blob.size());
    return int(blob.size());
}

bool SoundFontPlugin::loadState(const void* data, int size)
{
    if (data == nullptr || size < 16)
        return false;
    const auto* b = static_cast<const unsigned char*>(data);
    const uint64_t total = uint64_t(size);
    if (std::memcmp(b, "YSF2", 4) != 0)
        return false;
    const uint32_t version = getU32(b + 4);
    // A newer layout is refused; older ones go on and are adjusted below.
    if (version > kBlobVersion)
        return false;
    // Offsets in 64 bits: a count near 2^32 must not wrap past the blob. A
    // blob without its trailer is refused whole, before anything changes.
    const uint64_t count = getU32(b + 8);
    // For eleven values the trailer starts at 12 + 44 = 56, and its four fields need the blob to
    // be at least 72 bytes long.
    const uint64_t trailer = kBlobHeader + count * 4;
    if (trailer + 16 > total)
        return false;
    try {
        const uint32_t pathBytes = getU32(b + trailer + 12);
        const uint64_t pathAt = trailer + 16;
        // Copied before any parameter is stored, so running out of memory here changes nothing. A
        // length that runs past the blob leaves the path empty, and only the parameters are
        // restored.
        std::string path;
        if (pathBytes != 0 && pathAt + pathBytes <= total)
            path.assign(reinterpret_cast<const char*>(b + pathAt), pathBytes);

        // Values beyond the known parameters are skipped; parameters the blob does not reach keep
        // their current values.
        for (uint64_t i = 0; i < std::min<uint64_t>(count, kParamCount); ++i) {
            const uint32_t bits = getU32(b + kBlobHeader + 4 * i);
            float v = 0.0f;
            std::memcpy(&v, &bits, 4);
            float clamped = 0.0f;
            if (clampToRow(kTable[i], v, clamped)) // a non-finite value keeps the current one
                params[i].store(clamped, std::memory_order_relaxed);
        }
        // For older blobs both effects end at 0, whatever the loop above stored, rather than at
        // the table's default of 100.
        if (version != kBlobVersion) {
            params[kReverb].store(0.0f, std::memory_order_relaxed);
            params[kChorus].store(0.0f, std::memory_order_relaxed);
        }
        const int32_t bank = int32_t(getU32(b + trailer));
        const int32_t preset = int32_t(getU32(b + trailer + 4));
        const bool loaded = getU32(b + trailer + 8) == 1;
        pushAllParams();
        if (path.empty())
            return true;
        if (openAnyFile(path.c_str())) {
            if (loaded)
                selectProgramByNumber(bank, preset);
        } else {
            // A file that does not open is not a failed load: the parameters are in place, and the
            // path and program are remembered.
            missingPath = path;
            pendingBank = loaded ? bank : -1;
            pendingPreset = loaded ? preset : -1;
        }
        return true;
    } catch (...) {
        return false;
    }
}

QWidget* SoundFontPlugin::createEditor(QWidget* parent)
{
    // One editor at a time: a second call returns the open one. An exception while building it
    // becomes a null result and does not reach the host.
    if (editor != nullptr)
        return editor;
    try {
        editor = new SoundFontEditor(this, parent);
    } catch (...) {
        editor = nullptr;
    }
    return editor;
}

void SoundFontPlugin::editorClosed()
{
    // The host deletes a closed editor when it likes, perhaps after this
    // plug-in has ended: detached, it no longer reaches back here.
    if (editor != nullptr)
        editor->detachFromPlugin();
    editor = nullptr;
}

void SoundFontPlugin::destroy()
{
    // The member is cleared and the editor detached before the delete, so nothing the editor does
    // while closing can reach this object. No member may be touched after the last line.
    SoundFontEditor* open = editor;
    editor = nullptr;
    if (open != nullptr) {
        open->detachFromPlugin();
        delete open;
    }
    delete this;
}

void SoundFontPlugin::send(int status, int data1, int data2, int offset)
{
    sfzEngine.handleMidiEvent(status, data1, data2, offset);
}

void SoundFontPlugin::noteOn(int note, float velocity, int offset)
{
    const int key = note + transposeSemis.load(std::memory_order_relaxed);
    if (key < 0 || key > 127)
        return;
    // What is not a number plays as the softest note.
    const float scaled = std::isfinite(velocity) ? velocity * 127.0f + 0.5f : 0.0f;
    // A velocity of 0.5 gives 64. The lower limit is 1 because in MIDI a note-on with velocity 0
    // means note-off.
    send(0x90, key, int(std::clamp(scaled, 1.0f, 127.0f)), offset);
}

void SoundFontPlugin::noteOff(int note, int offset)
{
    const int key = note + transposeSemis.load(std::memory_order_relaxed);
    if (key < 0 || key > 127)
        return;
    send(0x80, key, 0, offset);
}

void SoundFontPlugin::allNotesOff()
{
    sfzEngine.allNotesOff(0);
}

// Two semitones are the full throw of the wheel. The result is a 14-bit value centred on 8192,
// sent low seven bits first: +2 gives 16383, -2 gives 1, and +1 gives 12287, sent as 127 and 95.
void SoundFontPlugin::pitchBend(float semitones, int offset)
{
    const float b = std::isfinite(semitones) ? std::clamp(semitones * 0.5f, -1.0f, 1.0f) : 0.0f;
    const int v = int(b * 8191.0f + 8192.0f);
    send(0xE0, v & 127, (v >> 7) & 127, offset);
}

void SoundFontPlugin::controlChange(int cc, int value, int offset)
{
    // The wrapper keeps the parameters' controllers from the host unless
    // the loaded text binds them itself.
    if (cc < 0 || cc > 127)
        return;
    // A controller number out of range was dropped above; a value out of range is only pulled to
    // the nearest end.
    send(0xB0, cc, std::clamp(value, 0, 127), offset);
}

} // namespace soundfont
