/*
 * Takes the host's calls, keeps the parameter values, and renders blocks through the engine,
 * chorus and output gain. A parameter change is stored and pushed on at once, while notes and
 * controllers wait in a queue that the next process call plays out at their sample offsets. That
 * queue has no lock, so the event calls and process must not overlap. Until prepare succeeds,
 * process writes silence and drops the queue. Process also marks its start and end in two atomics,
 * from which sweepRetired tells when a replaced wavetable may be freed.
 */
#include "YSynthPlugin.h"

#include "FloatModeGuard.h"
#include "dynamics.h"
#include "editor/OndSynthUI.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace ysynth {

namespace zdp = ondrel::zdp;

namespace {

// Stretch length when the host names no positive block size.
constexpr int kSpareFallback = 512;
// Upper bound of the spare buffer; longer blocks are rendered in several stretches.
constexpr int kSpareMost = 8192;
// Positions in the chorus's own parameter list, unrelated to the synth's ids such as kChorus.
constexpr int kChorusNoiseIndex = 9;
constexpr int kChorusModeIndex = 0;
constexpr int kChorusMixIndex = 1;

float controllerValue(int value)
{
    return std::clamp(float(value) / 127.0f, 0.0f, 1.0f);
}

} // namespace

void describeSynth(zdp::ZdpDescriptor& out)
{
    // The zero fill ends each string, since the copies below stop one byte short of the field.
    std::memset(&out, 0, sizeof out);
    std::strncpy(out.id, "ondrel.ondsynth", sizeof out.id - 1);
    std::strncpy(out.name, "OndSynth", sizeof out.name - 1);
    std::strncpy(out.vendor, "Ondrel", sizeof out.vendor - 1);
    out.kind = zdp::kKindInstrument;
    out.version = 300;
    out.paramCount = kParamCount;
    out.reserved = 0;
}

YSynthPlugin::YSynthPlugin(zdp::IOndrelHost* h) : host(h)
{
    for (int i = 0; i < kParamCount; ++i)
        params[i] = kParamTable[i].defaultValue;
    chorus.setParameter(kChorusNoiseIndex, 0.0f);
    // Needs the defaults stored above. The engine itself first receives them in prepare.
    applyChorusRule();
}

void YSynthPlugin::describe(zdp::ZdpDescriptor& out) const
{
    describeSynth(out);
}

bool YSynthPlugin::paramInfo(int index, zdp::ZdpParamInfo& out) const
{
    // As unsigned, a negative index becomes a huge one, so one comparison covers both ends.
    if (unsigned(index) >= unsigned(kParamCount))
        return false;
    out = kParamTable[index];
    return true;
}

void YSynthPlugin::applyChorusRule()
{
    // 0 turns the mix off and leaves the mode alone, so the tail in renderStretch runs on in the
    // same mode. 1, 2 and 3 select modes 0, 1 and 2, and anything higher counts as 3.
    const int m = wholeOf(heardValue(kChorus, params[kChorus]));
    if (m >= 1) {
        chorus.setParameter(kChorusModeIndex, float(std::min(m, 3) - 1));
        chorus.setParameter(kChorusMixIndex, heardValue(kChorusMix, params[kChorusMix]));
    } else {
        chorus.setParameter(kChorusMixIndex, 0.0f);
    }
}

void YSynthPlugin::prepare(double rate, int maxBlockSize)
{
    // Set first, because the table builds and the chorus below use it.
    sampleRate = zdpdsp::preparedRate(rate);
    try {
        for (int slot = 0; slot < 2; ++slot) {
            if (!userData[slot].valid())
                continue;
            // A table already built for this rate stays; a new rate needs a new build.
            if (installed[slot] && installed[slot]->sampleRate == sampleRate)
                continue;
            auto table = buildUserTable(userData[slot], sampleRate);
            if (!table)
                break;
            installUserTable(slot, std::move(table));
        }
    } catch (...) {
        // The slots keep the tables they had.
    }
    prepared_ = engine.prepare(sampleRate, wholeOf(heardValue(kPolyphony, params[kPolyphony])));
    const int block = maxBlockSize > 0 ? maxBlockSize : kSpareFallback;
    chorus.prepare(sampleRate, block);
    // At least one sample long: process advances by this size and would loop forever on 0.
    spare_.assign(size_t(std::clamp(block, 1, kSpareMost)), 0.0f);
    chorusTail = 0;
    // Pushes the whole stored set again, which is also how the constructor's defaults first reach
    // the engine.
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        applyParam(engine, shell, id, params[id]);
    applyChorusRule();
    eventCount = 0;
}

void YSynthPlugin::reset()
{
    // Running state is cleared, not faded: a release left sounding would
    // play into whatever the host renders next.
    engine.reset();
    chorus.reset();
    chorusTail = 0;
    eventCount = 0;
}

void YSynthPlugin::setParameter(uint32_t id, float value)
{
    // Unknown ids and non-finite values are dropped before they can be stored; finite ones are
    // kept as given, even out of range.
    if (id >= uint32_t(kParamCount) || !std::isfinite(value))
        return;
    params[id] = value;
    applyParam(engine, shell, id, value);
    // The chorus is not among applyParam's targets, so its two parameters are passed on here.
    if (id == kChorus || id == kChorusMix)
        applyChorusRule();
}

float YSynthPlugin::getParameter(uint32_t id) const
{
    return id < uint32_t(kParamCount) ? float(params[id]) : 0.0f;
}

QWidget* YSynthPlugin::createEditor(QWidget* parent)
{
    // A QPointer turns null when its widget is destroyed; those entries are dropped before a new
    // one joins.
    std::erase_if(editors, [](const QPointer<ondsynth::OndSynthUI>& e) { return e.isNull(); });
    // Cleared before the build, so a failure leaves no current editor.
    editor = nullptr;
    try {
        auto* built = new ondsynth::OndSynthUI(this, parent);
        editors.emplace_back(built);
        editor = built;
    } catch (...) {
        return nullptr;
    }
    return editor.data();
}

void YSynthPlugin::editorClosed()
{
    // A closed editor may stay on screen until its parent goes; it keeps no
    // way back into this plug-in.
    for (const QPointer<ondsynth::OndSynthUI>& e : editors)
        if (e)
            e->detachFromPlugin();
    editors.clear();
    editor = nullptr;
}

void YSynthPlugin::refreshEditors()
{
    for (const QPointer<ondsynth::OndSynthUI>& e : editors)
        if (e)
            e->refreshFromPlugin();
}

void YSynthPlugin::destroy()
{
    // The open editor goes while the plug-in it points to still exists. Older ones are then
    // detached by editorClosed, and only after that is the object deleted; a caller must not touch
    // it again.
    if (ondsynth::OndSynthUI* open = editor.data()) {
        editor = nullptr;
        delete open;
    }
    editorClosed();
    delete this;
}

void YSynthPlugin::queue(const Event& e)
{
    if (eventCount >= kQueueSize) {
        // A lost key-up or pedal release would leave a note hanging: the
        // queued events take effect at once, in order, to make room.
        const bool release = e.type == kNoteOff || (e.type == kPedal && e.value < 0.5f);
        if (!release)
            return;
        // Leaves the queue empty, so the release goes into the first place with its own offset.
        // Other events that meet a full queue are dropped.
        applyQueuedNow();
    }
    events[size_t(eventCount++)] = e;
}

void YSynthPlugin::applyQueuedNow()
{
    for (int i = 0; i < eventCount; ++i)
        apply(events[size_t(i)]);
    eventCount = 0;
}

void YSynthPlugin::noteOn(int note, float velocity, int offset)
{
    if (!std::isfinite(velocity))
        return;
    // The lower bound of 1 keeps a very soft note a note-on with a sounding velocity; 1.0 gives
    // 127.
    const int v = std::clamp(wholeOf(velocity * 127.0f), 1, 127);
    queue({kNoteOn, offset, note, v, 0.0f});
}

void YSynthPlugin::noteOff(int note, int offset)
{
    queue({kNoteOff, offset, note, 0, 0.0f});
}

void YSynthPlugin::pitchBend(float semitones, int offset)
{
    // A bend stays in the engine until the next one, so a NaN here would outlast its block.
    if (!std::isfinite(semitones))
        return;
    queue({kBend, offset, 0, 0, semitones});
}

void YSynthPlugin::controlChange(int controller, int value, int offset)
{
    // Wheel, pedal and controller 74, which is treated as aftertouch, are handled; other numbers
    // are ignored. The pedal is down from 64 up.
    switch (controller) {
    case 1:
        queue({kWheel, offset, 0, 0, controllerValue(value)});
        break;
    case 64:
        queue({kPedal, offset, 0, 0, value >= 64 ? 1.0f : 0.0f});
        break;
    case 74:
        queue({kAftertouch, offset, 0, 0, controllerValue(value)});
        break;
    default:
        break;
    }
}

void YSynthPlugin::allNotesOff()
{
    // Queued note-ons are discarded too, or they would start sounding in the next block.
    eventCount = 0;
    engine.allNotesOff();
}

void YSynthPlugin::apply(const Event& e)
{
    switch (e.type) {
    case kNoteOn:
        engine.noteOn(e.note, e.velocity);
        break;
    case kNoteOff:
        engine.noteOff(e.note);
        break;
    case kBend:
        // An input of 2 reaches the full range: with a range of 12, 2 gives 2 * 12 * 0.5 = 12
        // semitones and -1 gives -6.
        engine.vp.bendSemitones = e.value * heardValue(kBendRange, params[kBendRange]) * 0.5f;
        break;
    case kWheel:
        engine.mp.wheel = e.value;
        break;
    case kPedal:
        engine.setSustain(e.value > 0.5f);
        break;
    case kAftertouch:
        engine.mp.at = e.value;
        break;
    default:
        break;
    }
}

void YSynthPlugin::renderStretch(float* left, float* right, int frames, int base, int total, bool last, int& next)
{
    int cursor = 0;
    for (; next < eventCount; ++next) {
        const Event& e = events[size_t(next)];
        // Offsets count from the start of the block: 600 in a stretch that begins at 512 is 88
        // here. One that lies before the cursor is applied at the cursor, without rendering
        // backwards.
        const int at = std::clamp(int(e.sampleOffset), 0, total) - base;
        // The last stretch takes whatever is left. An offset of 2000 in a block of 256 is clamped
        // to 256, so its event is applied after the final sample and is heard from the next block
        // on.
        if (!last && at >= frames)
            break; // a later stretch's
        if (at > cursor) {
            engine.process(left + cursor, right + cursor, at - cursor);
            cursor = at;
        }
        apply(e);
    }
    if (cursor < frames)
        engine.process(left + cursor, right + cursor, frames - cursor);

    if (params[kChorus] >= 0.5f) {
        // Rearmed while the chorus is on, so switching it off leaves a tenth of a second, 4800
        // samples at 48 kHz. In blocks of 512 that is nine full blocks and 192 samples of the
        // tenth.
        chorusTail = int32_t(sampleRate * 0.1);
        chorus.process(left, right, left, right, frames);
    } else if (chorusTail > 0) {
        // Counted in samples, not blocks, so the tail ends at the same sample
        // whatever blocks the host cuts.
        const int n = std::min(frames, int(chorusTail));
        chorus.process(left, right, left, right, n);
        chorusTail -= n;
        if (chorusTail <= 0)
            chorus.reset();
    }
    const float gain = shell.outputGain;
    if (gain != 1.0f) {
        for (int i = 0; i < frames; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
    }
}

void YSynthPlugin::process(const float* const*, float* const* out, int frames)
{
    if (!out || frames <= 0 || (!out[0] && !out[1]))
        return;
    float* const left = out[0];
    float* const right = out[1];
    if (!prepared_) {
        for (float* channel : {left, right})
            if (channel)
                std::fill(channel, channel + frames, 0.0f);
        // Events do not pile up for a later start, and the counter still moves so that retired
        // tables age.
        eventCount = 0;
        blockCounter.fetch_add(1, std::memory_order_release);
        return;
    }
    const zdp::FloatModeGuard floatMode;
    insideProcess.store(true, std::memory_order_relaxed);
    // Pairs with the fence in sweepRetired: either the sweep sees this block
    // running or this block reads the table pointers stored before it.
    std::atomic_thread_fence(std::memory_order_seq_cst);

    if (host) {
        zdp::ZdpTransport transport{};
        host->transport(transport);
        // A tempo of 1 or less, or NaN, leaves the previous one in force.
        if (transport.tempo > 1.0)
            engine.mp.tempo = transport.tempo;
    }

    int next = 0;
    if (left && right) {
        renderStretch(left, right, frames, 0, frames, true, next);
    } else {
        // With one channel missing, the spare buffer stands in for it and limits the stretch: 1000
        // frames with a spare of 512 become 512 and 488. next carries the queue position from one
        // stretch to the next.
        const int stretch = int(spare_.size());
        for (int at = 0; at < frames; at += stretch) {
            const int n = std::min(stretch, frames - at);
            renderStretch(left ? left + at : spare_.data(), right ? right + at : spare_.data(), n, at, frames,
                          at + n >= frames, next);
        }
    }
    eventCount = 0;

    // Nothing non-finite leaves the bundle, whatever the stored values did.
    float peaks[2] = {0.0f, 0.0f};
    for (int c = 0; c < 2; ++c) {
        float* channel = out[c];
        if (!channel)
            continue;
        float p = 0.0f;
        for (int i = 0; i < frames; ++i) {
            const float a = std::abs(channel[i]);
            // NaN fails every comparison, so the negated test catches it together with infinity.
            if (!(a <= FLT_MAX)) {
                channel[i] = 0.0f;
                continue;
            }
            p = std::max(p, a);
        }
        peaks[c] = p;
    }
    // Stored once per block, so a reader sees finished maxima and not a partly scanned block.
    peak[0] = peaks[0];
    peak[1] = peaks[1];

    blockCounter.fetch_add(1, std::memory_order_release);
    // Cleared last, because a sweep that finds the flag down takes it that no block is reading a
    // table.
    insideProcess.store(false, std::memory_order_release);
}

} // namespace ysynth
