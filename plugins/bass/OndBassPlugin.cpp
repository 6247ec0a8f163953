/*
 * Turns queued note, bend and wheel events, together with the stored parameter values, into blocks
 * of sound from one voice. process derives the voice parameters, renders up to each event's
 * offset, applies that event, and runs outputStage once over the finished block. setParameter and
 * loadState both write through storeValue, so what the voice reads is already clamped to its row.
 * The note stack decides which note sounds, and the editor hangs on a bare pointer that destroy
 * clears before the plug-in goes.
 */
#include "OndBassPlugin.h"

#include "FloatModeGuard.h"
#include "OndBassEditor.h"
#include "ParamTable.h"
#include "dynamics.h"
#include "float4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondbass {

namespace zdp = ondrel::zdp;

namespace {

constexpr char kMagic[4] = {'Z', 'D', 'B', 'S'};
// The 22 values of four bytes follow magic and version: 8 + 22 * 4 = 96, where the preset index
// starts. A blob that ends there still holds every value, hence the shortest state.
constexpr int kValuesOffset = 8;
constexpr int kPresetOffset = 96;
constexpr int kShortestState = 96;
constexpr double kFallbackRate = 48000.0;
constexpr int kHighestNote = 127;
// Far beyond any bend range; keeps a host's absurd bend from overflowing the
// pitch to infinity.
constexpr float kWidestBend = 48.0f;
// The two add up to 1, so the knee's tanh levels off exactly at the ceiling, and its slope at the
// joint is 1, so the curve has no corner there.
constexpr float kLinearPart = 0.7f;
constexpr float kKneeWidth = 0.3f;

// Assembles the bytes by shifts, so the blob is little-endian on any machine. Each byte is widened
// first, because shifting a promoted int by 24 could reach its sign bit.
uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

void describeBass(zdp::ZdpDescriptor& out)
{
    zdp::fillDescriptor(out, "ondrel.ondbass", "OndBass", zdp::kKindInstrument, 100, kParamCount);
}

OndBassPlugin::OndBassPlugin(zdp::IOndrelHost* host) : host_(host)
{
    // The defaults must be in place before voiceParams() reads them at the end of this
    // constructor.
    for (uint32_t id = 0; id < kParamCount; ++id)
        values_[id].store(paramTable()[id].defaultValue, std::memory_order_relaxed);
    voice_.velocity = 1.0f;
    voice_.driveGain = 1.0f;
    voice_.makeupGain = 1.0f;
    voice_.currentFrequency = Voice::kStartFrequency;
    voice_.targetFrequency = Voice::kStartFrequency;
    voice_.ladder.setMode(zdpdsp::Ladder::kFourStages);
    // A rate is set here so the voice has one even before the host calls prepare.
    voice_.prepare(kFallbackRate);
    voice_.setParams(voiceParams());
}

void OndBassPlugin::describe(zdp::ZdpDescriptor& out) const
{
    describeBass(out);
}

bool OndBassPlugin::paramInfo(int index, zdp::ZdpParamInfo& out) const
{
    return zdp::copyParamRow(paramTable(), kParamCount, index, out);
}

VoiceParams OndBassPlugin::voiceParams() const
{
    float v[kParamCount];
    for (uint32_t id = 0; id < kParamCount; ++id)
        v[id] = value(id);
    return buildVoiceParams(v, modWheel());
}

void OndBassPlugin::prepare(double rate, int)
{
    sampleRate_ = zdpdsp::preparedRate(rate);
    voice_.prepare(sampleRate_);
    // process compares parameters, not the rate, so a rate change alone would not make it call
    // setParams; it has to happen here.
    voice_.setParams(voiceParams());
}

void OndBassPlugin::reset()
{
    voice_.clearRunning();
    eventCount_ = 0;
    stackCount_ = 0;
    voice_.setParams(voiceParams());
}

float OndBassPlugin::storeValue(uint32_t id, float v)
{
    const float stored = clampToRow(id, v);
    values_[id].store(stored, std::memory_order_relaxed);
    return stored;
}

void OndBassPlugin::setParameter(uint32_t id, float v)
{
    // Like every bundle, automation that is no number keeps the stored value.
    if (id < kParamCount && std::isfinite(v))
        storeValue(id, v);
}

float OndBassPlugin::getParameter(uint32_t id) const
{
    return id < kParamCount ? value(id) : 0.0f;
}

int OndBassPlugin::saveState(void* buffer, int capacity) const
{
    // A null or too small buffer is left untouched and the needed size is answered, so a host can
    // ask for the size first.
    if (!buffer || capacity < kStateSize)
        return kStateSize;
    auto* b = static_cast<unsigned char*>(buffer);
    std::memcpy(b, kMagic, 4);
    writeU32(b + 4, kVersion);
    for (uint32_t id = 0; id < kParamCount; ++id) {
        uint32_t bits;
        const float v = value(id);
        std::memcpy(&bits, &v, 4);
        writeU32(b + kValuesOffset + 4 * id, bits);
    }
    writeU32(b + kPresetOffset, uint32_t(presetIndex()));
    return kStateSize;
}

bool OndBassPlugin::loadState(const void* data, int size)
{
    if (!data || size < kShortestState)
        return false;
    // The zero-filled copy lets a blob of 96 to 99 bytes be read at fixed offsets; bytes beyond
    // 100 are ignored. Magic and version are checked before the first store, so a refused blob
    // changes no value.
    unsigned char b[kStateSize] = {};
    std::memcpy(b, data, size_t(std::min(size, kStateSize)));
    if (std::memcmp(b, kMagic, 4) != 0)
        return false;
    const uint32_t version = readU32(b + 4);
    if (version != 1 && version != 2)
        return false;
    for (uint32_t id = 0; id < kParamCount; ++id) {
        const uint32_t bits = readU32(b + kValuesOffset + 4 * id);
        float v;
        std::memcpy(&v, &bits, 4);
        storeValue(id, v);
    }
    // Version 1 or a cut-off index gives -1. A 98-byte version 2 blob, for example, loads its
    // values but no preset.
    setPresetIndex(version == 1 || size < kStateSize ? -1 : int32_t(readU32(b + kPresetOffset)));
    return true;
}

QWidget* OndBassPlugin::createEditor(QWidget* parent)
{
    // One editor at a time: a second call answers the existing one and ignores the new parent. An
    // exception becomes a null result instead of crossing into the host.
    if (!editor_) {
        try {
            editor_ = new OndBassEditor(this, parent);
        } catch (...) {
            editor_ = nullptr;
        }
    }
    return editor_;
}

void OndBassPlugin::detachEditor()
{
    if (editor_)
        editor_->detachFromPlugin();
    editor_ = nullptr;
}

void OndBassPlugin::editorClosed()
{
    detachEditor();
}

void OndBassPlugin::editorDestroyed(const OndBassEditor* editor)
{
    if (editor_ == editor)
        editor_ = nullptr;
}

void OndBassPlugin::destroy()
{
    // detachEditor clears editor_, so the pointer is kept for the delete. Detaching comes first so
    // that the dying editor no longer reaches the plug-in.
    OndBassEditor* editor = editor_;
    detachEditor();
    delete editor;
    delete this;
}

void OndBassPlugin::queue(const Ev& e)
{
    // Events past the 128th in one block are dropped; those already queued keep their order.
    if (eventCount_ < kQueueSize)
        events_[size_t(eventCount_++)] = e;
}

void OndBassPlugin::noteOn(int note, float velocity, int offset)
{
    if (std::isnan(velocity) || note < 0 || note > kHighestNote)
        return;
    queue({Ev::kNoteOn, offset, note, velocity});
}

void OndBassPlugin::noteOff(int note, int offset)
{
    queue({Ev::kNoteOff, offset, note, 0.0f});
}

void OndBassPlugin::pitchBend(float semitones, int offset)
{
    // Tested before the clamp, which would let a NaN through; an infinite bend does clamp.
    if (std::isnan(semitones))
        return;
    queue({Ev::kBend, offset, 0, std::clamp(semitones, -kWidestBend, kWidestBend)});
}

void OndBassPlugin::controlChange(int controller, int value, int offset)
{
    // The factor is 1/127: a wheel at 64 gives about 0.504. Other controllers are ignored.
    if (controller == 1)
        queue({Ev::kModWheel, offset, 0, std::clamp(float(value) * 0.007874016f, 0.0f, 1.0f)});
}

void OndBassPlugin::allNotesOff()
{
    // Acts at once instead of queueing, and discards pending bends and wheel moves along with the
    // notes. Zeroing the level cuts the sound without a release.
    eventCount_ = 0;
    stackCount_ = 0;
    voice_.gate = false;
    voice_.amp.level = 0.0f;
    voice_.amp.stage = AmpEnvelope::kIdle;
}

void OndBassPlugin::applyEvent(const Ev& e)
{
    switch (e.type) {
    case Ev::kNoteOn: {
        const auto end = stack_.begin() + stackCount_;
        // The stack runs oldest to newest with each note once: holding 40, 43, 45 and striking 40
        // again gives 43, 45, 40. Only a seventeenth distinct note pushes out the oldest.
        const auto kept = std::remove_if(stack_.begin(), end, [&](const Held& h) { return h.note == e.note; });
        stackCount_ = int(kept - stack_.begin());
        if (stackCount_ == kStackSize) {
            std::move(stack_.begin() + 1, stack_.end(), stack_.begin());
            --stackCount_;
        }
        stack_[size_t(stackCount_++)] = {e.note, e.value};
        startNote(e.note, e.value);
        break;
    }
    case Ev::kNoteOff:
        releaseNote(e.note);
        break;
    case Ev::kBend:
        voice_.pitchBend = e.value;
        break;
    case Ev::kModWheel:
        // Stored first, because voiceParams() reads the wheel back.
        modWheel_.store(e.value, std::memory_order_relaxed);
        voice_.setParams(voiceParams());
        break;
    default:
        break;
    }
}

void OndBassPlugin::startNote(int note, float velocity)
{
    // The qualifier is needed: the member of the same name hides the free function.
    ondbass::startNote(voice_, noteFrequency(note), velocity);
}

void OndBassPlugin::releaseNote(int note)
{
    if (stackCount_ == 0) {
        releaseGate(voice_);
        return;
    }
    const auto end = stack_.begin() + stackCount_;
    const auto found = std::find_if(stack_.begin(), end, [&](const Held& h) { return h.note == note; });
    if (found == end)
        return;
    // Only the newest note sounds. With 40, 43, 45 held, releasing 40 changes nothing audible,
    // while releasing 45 restarts 43 at its own stored velocity.
    const bool newest = found == end - 1;
    std::move(found + 1, end, found);
    --stackCount_;
    if (!newest)
        return;
    if (stackCount_ == 0) {
        releaseGate(voice_);
        return;
    }
    const Held& top = stack_[size_t(stackCount_ - 1)];
    startNote(top.note, top.velocity);
}

void OndBassPlugin::outputStage(float* out, int frames)
{
    const float gain = std::pow(10.0f, 0.05f * value(kLevel));
    const float ceiling = std::pow(10.0f, 0.05f * value(kCeiling));
    // Samples are measured relative to the ceiling: at a ceiling of 0.5 the knee begins at an
    // output of 0.35. The guard avoids dividing by a vanishing ceiling.
    const float inverse = ceiling > 1e-6f ? 1.0f / ceiling : 1.0f;
    // Most blocks stay below the knee and finite: then the stage is a
    // multiply per sample, four lanes at a time. A NaN fails the test and
    // takes the full path below.
    const int whole = frames & ~3;
    zdpdsp::Int4 beyond{};
    for (int i = 0; i < whole; i += 4) {
        const zdpdsp::Float4 m = zdpdsp::loadFloat4(out + i) * gain * inverse;
        const zdpdsp::Float4 a = (zdpdsp::Float4)((zdpdsp::Uint4)m & 0x7fffffffu);
        beyond |= !(a <= kLinearPart);
    }
    bool beyondKnee = (beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0;
    for (int i = whole; i < frames; ++i)
        beyondKnee |= !(std::abs(out[i] * gain * inverse) <= kLinearPart);
    if (!beyondKnee) {
        zdpdsp::Float4 peaks{};
        for (int i = 0; i < whole; i += 4) {
            // Multiplies in the same order as the full path, so samples below the knee come out
            // alike whichever path a block takes.
            const zdpdsp::Float4 y = zdpdsp::loadFloat4(out + i) * gain * inverse * ceiling;
            zdpdsp::storeFloat4(out + i, y);
            const zdpdsp::Float4 a = (zdpdsp::Float4)((zdpdsp::Uint4)y & 0x7fffffffu);
            peaks = a > peaks ? a : peaks;
        }
        float peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
        for (int i = whole; i < frames; ++i) {
            out[i] = out[i] * gain * inverse * ceiling;
            peak = std::max(peak, std::abs(out[i]));
        }
        outputPeak_.store(peak, std::memory_order_relaxed);
        return;
    }
    float peak = 0.0f;
    bool finite = true;
    for (int i = 0; i < frames; ++i) {
        float m = out[i] * gain * inverse;
        const float a = std::abs(m);
        // With gain and ceiling at 1, a sample of 1.0 becomes 0.7 + 0.3 * tanh(1), about 0.93.
        if (a > kLinearPart)
            m = std::copysign(kLinearPart + kKneeWidth * std::tanh((a - kLinearPart) / kKneeWidth), m);
        float y = m * ceiling;
        // A voice state that overflowed reaches the host as silence.
        if (!std::isfinite(y)) {
            y = 0.0f;
            finite = false;
        }
        out[i] = y;
        peak = std::max(peak, std::abs(y));
    }
    if (!finite)
        voice_.clearRunning();
    outputPeak_.store(peak, std::memory_order_relaxed);
}

void OndBassPlugin::process(const float* const*, float* const* out, int frames)
{
    if (!out || frames <= 0)
        return;
    // The voice is mono: it renders into the first channel the host passed.
    float* const mono = out[0] ? out[0] : out[1];
    if (!mono)
        return;
    const zdp::FloatModeGuard floatMode;
    // The derivations cost seven exponentials: only when a value moved.
    const VoiceParams params = voiceParams();
    if (std::memcmp(&params, &voice_.params, sizeof params) != 0)
        voice_.setParams(params);
    int pos = 0;
    for (int i = 0; i < eventCount_; ++i) {
        const Ev& e = events_[size_t(i)];
        // In a block of 64 with events at 0 and 20, the first applies at once, then 20 frames, the
        // second event and 44 frames follow. An offset behind pos applies at pos; one past the end
        // applies after the last frame.
        const int at = std::clamp(int(e.offset), 0, frames);
        if (at > pos) {
            voice_.render(mono + pos, at - pos);
            pos = at;
        }
        applyEvent(e);
    }
    eventCount_ = 0;
    voice_.render(mono + pos, frames - pos);
    outputStage(mono, frames);
    if (out[1] && out[1] != mono)
        std::copy(mono, mono + frames, out[1]);
}

} // namespace ondbass
