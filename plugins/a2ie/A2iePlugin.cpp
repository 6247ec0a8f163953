#include "A2iePlugin.h"

#include "A2ieEditor.h"
#include "BlockGuard.h"
#include "FloatModeGuard.h"
#include "PairListBlob.h"
#include "ParamTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace a2iei {

namespace {

constexpr char kBlobMagic[5] = "ZDAE";
constexpr uint32_t kVersion = 1;
// The audition plays as long as a render may hold a note.
constexpr float kShortestAuditionMs = 50.0f;
constexpr float kLongestAuditionMs = 3000.0f;
constexpr float kAuditionVelocity = 100.0f / 127.0f;

ondrel::zdp::ZdpParamInfo rowAt(int slot)
{
    ondrel::zdp::ZdpParamInfo row{};
    paramInfoAt(slot, row);
    return row;
}

} // namespace

void describeA2ie(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.a2ie", "Sound Match", ondrel::zdp::kKindInstrument, 100, kParamCount);
}

Plugin::Plugin(ondrel::zdp::IOndrelHost* host) : host_(host)
{
    for (int slot = 0; slot < kParamCount; ++slot)
        values_[size_t(slot)].store(rowAt(slot).defaultValue, std::memory_order_relaxed);
    for (Slot& s : slots_)
        s.voice.prewarm(sampleRate_);
    rebuildParams();
}

void Plugin::describe(ondrel::zdp::ZdpDescriptor& out) const
{
    describeA2ie(out);
}

bool Plugin::paramInfo(int index, ondrel::zdp::ZdpParamInfo& out) const
{
    return paramInfoAt(index, out);
}

void Plugin::prepare(double rate, int)
{
    // A rate no audio runs at (denormal, absurdly high, not finite) would
    // only overflow the tables and coefficients derived from it.
    const double held = ondrel::zdp::heldRate(rate);
    sampleRate_ = held > 0.0 ? held : 48000.0;
    for (Slot& s : slots_) {
        s.voice.prewarm(sampleRate_);
        s.active = 0;
    }
    rebuildParams();
}

void Plugin::reset()
{
    for (Slot& s : slots_)
        s.active = 0;
    eventCount_ = 0;
    auditionNote_ = -1;
    auditionLeft_ = 0;
    auditionRemaining.store(0, std::memory_order_relaxed);
}

bool Plugin::store(int slot, float v)
{
    // A value that is not finite keeps the stored one: NaN would otherwise
    // reach every voice through the engine parameters.
    if (slot < 0 || !std::isfinite(v))
        return false;
    const ondrel::zdp::ZdpParamInfo row = rowAt(slot);
    values_[size_t(slot)].store(std::clamp(v, row.minValue, row.maxValue), std::memory_order_relaxed);
    paramRevision.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void Plugin::setParameter(uint32_t id, float v)
{
    store(slotFor(id), v);
}

void Plugin::setParameterFromEditor(uint32_t id, float v)
{
    const int slot = slotFor(id);
    store(slot, v);
    if (host_)
        host_->parameterChanged(id, slot >= 0 ? value(slot) : 0.0f);
}

float Plugin::getParameter(uint32_t id) const
{
    const int slot = slotFor(id);
    return slot >= 0 ? value(slot) : 0.0f;
}

a2ie::Patch Plugin::patch() const
{
    a2ie::Patch p;
    for (int slot = 0; slot < a2ie::kKnobCount; ++slot)
        p.values[a2ie::knobTable()[size_t(slot)].id] = value(slot);
    return p;
}

void Plugin::rebuildParams()
{
    params_ = a2ie::apply(patch());
}

void Plugin::process(const float* const*, float* const* out, int frames)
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
    const ondrel::zdp::FloatModeGuard floatMode;
    const uint32_t revision = paramRevision.load(std::memory_order_relaxed);
    if (revision != appliedRevision_) {
        appliedRevision_ = revision;
        rebuildParams();
    }
    const auto gain = float(std::pow(10.0, (double(value(kVolumeSlot)) + value(kMatchGainSlot)) / 20.0));
    runAudition(frames);

    int pos = 0;
    for (int i = 0; i < eventCount_; ++i) {
        const Ev& e = events_[size_t(i)];
        const int at = std::clamp(e.sampleOffset, 0, frames);
        if (at > pos) {
            renderInto(left, pos, at - pos);
            pos = at;
        }
        applyEvent(e);
    }
    eventCount_ = 0;
    renderInto(left, pos, frames - pos);

    for (int i = 0; i < frames; ++i) {
        const float v = left[i] * gain;
        left[i] = std::isfinite(v) ? v : 0.0f;
    }
    if (right && right != left)
        std::memcpy(right, left, sizeof(float) * size_t(frames));
}

void Plugin::runAudition(int frames)
{
    const int32_t request = auditionRequest.exchange(0, std::memory_order_relaxed);
    if (request >= 1) {
        if (auditionNote_ >= 0)
            noteReleased(auditionNote_);
        auditionNote_ = request - 1;
        // Clamped before it becomes a count: a stored length can be any float.
        const float ms = auditionMs.load(std::memory_order_relaxed);
        const float held =
            std::isnan(ms) ? kShortestAuditionMs : std::clamp(ms, kShortestAuditionMs, kLongestAuditionMs);
        auditionLeft_ = int64_t(double(held) * 0.001 * sampleRate_);
        start(auditionNote_, kAuditionVelocity);
    } else if (auditionNote_ >= 0) {
        if (frames >= auditionLeft_) {
            noteReleased(auditionNote_);
            auditionNote_ = -1;
            auditionLeft_ = 0;
        } else {
            auditionLeft_ -= frames;
        }
    }
    auditionRemaining.store(auditionNote_ >= 0 ? int32_t(auditionLeft_) : 0, std::memory_order_relaxed);
}

void Plugin::renderInto(float* out, int start, int count)
{
    if (count < 1) {
        for (Slot& s : slots_)
            if (s.active && s.voice.finished())
                s.active = 0;
        return;
    }
    std::fill(out + start, out + start + count, 0.0f);
    for (Slot& s : slots_) {
        if (!s.active)
            continue;
        a2ie::Voice& v = s.voice;
        for (int chunk = 0; chunk < count && s.active; chunk += kChunk) {
            const int end = std::min(chunk + kChunk, count);
            for (int pos = chunk; pos < end;) {
                if (v.readPos >= a2ie::Voice::kBlock) {
                    v.synthBlock();
                    v.readPos = 0;
                }
                const int n = std::min(a2ie::Voice::kBlock - v.readPos, end - pos);
                const float* src = v.buffer.data() + v.readPos;
                float* dst = out + start + pos;
                if (s.fading) {
                    float g = s.gain;
                    for (int i = 0; i < n; ++i) {
                        dst[i] += src[i] * g;
                        g = std::max(g - s.fadeStep, 0.0f);
                    }
                    s.gain = g;
                } else {
                    const float g = s.gain;
                    for (int i = 0; i < n; ++i)
                        dst[i] += src[i] * g;
                }
                v.readPos += n;
                v.delivered += uint64_t(n);
                pos += n;
            }
            if (s.fading && s.gain <= 0.0f)
                s.active = 0;
        }
        if (s.active && v.finished())
            s.active = 0;
    }
}

void Plugin::fadeOut(Slot& s)
{
    s.held = 0;
    s.fading = 1;
    s.fadeStep = s.gain / float(std::max(0.003 * sampleRate_, 1.0));
}

void Plugin::releaseSlot(Slot& s)
{
    s.voice.release();
}

void Plugin::start(int note, float velocity)
{
    int sounding = 0;
    Slot* oldest = nullptr;
    for (Slot& s : slots_) {
        if (!s.active || s.fading)
            continue;
        if (s.note == note) {
            fadeOut(s);
            continue;
        }
        ++sounding;
        if (!oldest || s.stamp < oldest->stamp)
            oldest = &s;
    }
    if (sounding >= kPolyphony && oldest)
        fadeOut(*oldest);

    Slot* chosen = nullptr;
    for (Slot& s : slots_) {
        if (!s.active) {
            chosen = &s;
            break;
        }
    }
    if (!chosen) {
        for (Slot& s : slots_)
            if (s.fading && (!chosen || s.gain < chosen->gain))
                chosen = &s;
    }
    if (!chosen)
        return;

    // Each note its own noise: voices fed one sequence would add in
    // amplitude, a chord's noise four times as loud as one note's.
    const uint32_t seed = a2ie::Voice::kSeed ^ a2ie::detail::fmix32(noteCounter_ + 1);
    chosen->voice.noteOn(std::clamp(note, 0, 127), params_, sampleRate_, seed);
    chosen->active = 1;
    chosen->held = 1;
    chosen->fading = 0;
    chosen->sustained = 0;
    chosen->note = note;
    const double v = std::round(double(velocity) * 127.0);
    chosen->gain = v < 1.0 ? 0.001f : float(std::pow(std::min(v, 127.0) / 100.0, 1.5));
    chosen->fadeStep = 0.0f;
    chosen->stamp = ++noteCounter_;
}

void Plugin::noteReleased(int note)
{
    for (Slot& s : slots_) {
        if (!s.active || s.fading || s.note != note || !s.held)
            continue;
        s.held = 0;
        if (pedal_)
            s.sustained = 1;
        else
            releaseSlot(s);
    }
}

void Plugin::applyEvent(const Ev& e)
{
    switch (e.type) {
    case kNoteOn:
        start(e.note, e.value);
        break;
    case kNoteOff:
        noteReleased(e.note);
        break;
    case kPedal:
        pedal_ = e.value >= 0.5f;
        if (!pedal_) {
            for (Slot& s : slots_) {
                if (s.active && s.sustained && !s.fading) {
                    releaseSlot(s);
                    s.sustained = 0;
                }
            }
        }
        break;
    default:
        break;
    }
}

void Plugin::queue(const Ev& e)
{
    if (eventCount_ < kQueueSize)
        events_[size_t(eventCount_++)] = e;
}

void Plugin::noteOn(int note, float velocity, int offset)
{
    // A velocity that is not a number says nothing about the note: ignored.
    if (!std::isnan(velocity))
        queue({kNoteOn, offset, note, velocity});
}

void Plugin::noteOff(int note, int offset)
{
    queue({kNoteOff, offset, note, 0.0f});
}

void Plugin::controlChange(int controller, int v, int offset)
{
    if (controller == 64)
        queue({kPedal, offset, 0, v >= 64 ? 1.0f : 0.0f});
}

void Plugin::allNotesOff()
{
    eventCount_ = 0;
    for (Slot& s : slots_) {
        if (s.active && !s.fading)
            releaseSlot(s);
        s.held = 0;
    }
    pedal_ = false;
}

int Plugin::saveState(void* buffer, int capacity) const
{
    std::vector<uint8_t> record;
    appendSource(record, source);
    const int size = kPairsBytes + int(record.size());
    if (!buffer || capacity < size)
        return size;
    namespace blob = ondrel::zdp::blob;
    auto* p = static_cast<unsigned char*>(buffer);
    std::memcpy(p, kBlobMagic, 4);
    blob::putU32(p + 4, kVersion);
    blob::putU32(p + 8, uint32_t(kParamCount));
    for (int slot = 0; slot < kParamCount; ++slot) {
        blob::putU32(p + 12 + 8 * slot, rowAt(slot).id);
        blob::putF32(p + 16 + 8 * slot, value(slot));
    }
    if (!record.empty())
        std::memcpy(p + kPairsBytes, record.data(), record.size());
    return size;
}

bool Plugin::loadState(const void* data, int size)
{
    namespace blob = ondrel::zdp::blob;
    if (!data || size < 12)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (std::memcmp(p, kBlobMagic, 4) != 0 || blob::getU32(p + 4) != kVersion)
        return false;
    const uint32_t pairs = std::min(blob::getU32(p + 8), uint32_t(size - 12) / 8u);
    for (uint32_t i = 0; i < pairs; ++i)
        store(slotFor(blob::getU32(p + 12 + 8 * i)), blob::getF32(p + 16 + 8 * i));
    readSource(p + 12 + 8 * size_t(pairs), p + size, source);
    sourceRevision.fetch_add(1, std::memory_order_relaxed);
    return true;
}

QWidget* Plugin::createEditor(QWidget* parent)
{
    if (!editor)
        editor = new A2IEEditor(this, parent);
    return editor;
}

void Plugin::editorClosed()
{
    // The host may keep showing the closed editor after destroy; detached,
    // it no longer reaches into this plug-in.
    if (A2IEEditor* closed = editor) {
        editor = nullptr;
        closed->detachFromPlugin();
    }
}

void Plugin::destroy()
{
    if (A2IEEditor* open = editor) {
        editor = nullptr;
        open->detachFromPlugin();
        delete open;
    }
    delete this;
}

} // namespace a2iei
