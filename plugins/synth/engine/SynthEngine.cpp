/*
 * Plays notes by pairing each allocator slot with the voice of the same index and summing the
 * voices into a stereo block. Note and pedal calls change the slots first and then pass starts and
 * releases on to the voices, stamped with the shared sample clock. process cuts its block at the
 * grid steps, hands each voice the controller and Global LFO ramps, and moves the clock on. An
 * event lands at the current clock, so a caller places it inside a block by splitting the process
 * call there. prepare must succeed before anything sounds.
 */
#include "SynthEngine.h"

#include <algorithm>

namespace ysynth {

WavetableSynthEngine::WavetableSynthEngine()
{
    allocator.setVoiceCount(0);
    globalLfo.prepare(sampleRate, 0);
}

bool WavetableSynthEngine::prepare(double rate, int polyphony)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    voiceCount = std::clamp(polyphony, 1, kMaxVoices);
    // The bank depends on the sample rate. Without one, prepare fails and process writes silence.
    bank = sharedWavetableBank(sampleRate);
    if (!bank)
        return false;
    reset();
    pickTables();
    return true;
}

void WavetableSynthEngine::reset()
{
    allocator.setVoiceCount(voiceCount);
    sustain = false;
    for (int i = 0; i < voiceCount; ++i)
        voices[i].prepare(sampleRate, uint32_t(i + 1));
    globalLfo.prepare(sampleRate, 0);
    global = GlobalModState{};
    primed = false;
    clock = 0;
    publishLive(0);
}

int WavetableSynthEngine::tableIndexFor(int wave, int bankSize, const Wavetable* user)
{
    constexpr int kSaw = 3;
    const int w = std::clamp(wave, 0, bankSize);
    // With a bank of 10 tables, waves 0 to 9 pick those tables. Wave 10 and above becomes 10 and
    // gives -1 if the user table has a level, else 3. A negative wave gives 0.
    return w < bankSize ? w : user && user->levelCount >= 1 ? -1 : kSaw;
}

void WavetableSynthEngine::pickTables()
{
    if (!bank)
        return;
    const int n = int(bank->tables.size());
    for (int o = 0; o < 2; ++o) {
        // The pointer is read once, so the table that was tested is the one that gets used. The
        // engine does not own it: the caller keeps it alive while it can be played.
        const Wavetable* user = userTable[o];
        const int index = tableIndexFor(wave[o], n, user);
        vp.table[o] = index < 0 ? user : &bank->tables[size_t(index)];
    }
}

void WavetableSynthEngine::setOscTables(int wave1, int wave2)
{
    if (!bank)
        return;
    wave[0] = wave1;
    wave[1] = wave2;
    pickTables();
}

void WavetableSynthEngine::setUserTable(int slot, const Wavetable* table)
{
    userTable[slot & 1] = table;
    pickTables();
}

void WavetableSynthEngine::syncSlots()
{
    for (int i = 0; i < voiceCount; ++i) {
        auto& s = allocator.voices[size_t(i)];
        if (!s.active)
            continue;
        const Envelope& amp = voices[i].env[0];
        // A slot stays taken through its release and is freed once the amplitude envelope is idle.
        if (amp.stage != Envelope::kIdle)
            s.level = amp.level;
        else
            s = zdpdsp::VoiceAllocator::Voice{};
    }
}

void WavetableSynthEngine::noteOn(int note, int velocity)
{
    if (velocity < 1) {
        noteOff(note);
        return;
    }
    syncSlots();
    // A key struck again while its voice still sounds for it restarts that
    // voice (the allocator retriggers the key's released entry), so one
    // note-off ends the key.
    bool struckAgain[kMaxVoices] = {};
    for (int i = 0; i < voiceCount; ++i) {
        auto& s = allocator.voices[size_t(i)];
        if (s.active && !s.released && s.note == note) {
            // Marking the entry released makes it eligible for the retrigger; the flag array
            // remembers which voices have not been told.
            s.released = true;
            struckAgain[i] = true;
        }
    }
    const int64_t chosen = allocator.noteOn(note, velocity);
    // The low 32 bits hold the slot, negative when there is none; the flags lie above them.
    const int slot = int(int32_t(uint32_t(chosen)));
    // A marked voice that was not chosen is released in the allocator but still held in its
    // envelope. Without this call it would sound on with no key to end it.
    for (int i = 0; i < voiceCount; ++i)
        if (struckAgain[i] && i != slot)
            voices[i].noteOff(clock);
    if (slot < 0 || slot >= voiceCount)
        return;
    // A slot taken over from a sounding voice keeps its phases, filter state and levels, which
    // avoids a click.
    const bool retrigger = (chosen & (zdpdsp::VoiceAllocator::kStolenFlag | zdpdsp::VoiceAllocator::kReusedFlag)) != 0;
    voices[slot].noteOn(note, velocity, retrigger, mp, clock);
}

void WavetableSynthEngine::noteOff(int note)
{
    syncSlots();
    // A slot the pedal already holds has its key up: the kit's allocator skips
    // it, so a repeated key's second note-off reaches the newer voice.
    const int slot = allocator.noteOff(note, sustain);
    // With the pedal down the allocator has noted the key as up, and the voice holds until
    // setSustain(false).
    if (slot < 0 || sustain)
        return;
    for (int i = 0; i < voiceCount; ++i) {
        const auto& s = allocator.voices[size_t(i)];
        if (s.active && s.released && s.note == note && voices[i].note == note)
            voices[i].noteOff(clock);
    }
}

void WavetableSynthEngine::setSustain(bool down)
{
    const bool wasDown = sustain;
    sustain = down;
    if (down)
        return;
    for (int i = 0; i < voiceCount; ++i) {
        auto& s = allocator.voices[size_t(i)];
        if (s.active && s.sustained) {
            s.sustained = false;
            s.released = true;
        }
    }
    // Repeating a pedal-up releases nothing a second time.
    if (!wasDown)
        return;
    for (int i = 0; i < voiceCount; ++i) {
        const auto& s = allocator.voices[size_t(i)];
        if (s.active && s.released)
            voices[i].noteOff(clock);
    }
}

void WavetableSynthEngine::allNotesOff()
{
    // The pedal is forgotten too, so later note-offs release at once. Voices fade through their
    // release; reset is what cuts them.
    sustain = false;
    for (int i = 0; i < voiceCount; ++i) {
        auto& s = allocator.voices[size_t(i)];
        if (!s.active)
            continue;
        s.released = true;
        s.sustained = false;
        voices[i].noteOff(clock);
    }
}

void WavetableSynthEngine::beginGridStep()
{
    // The LFOs run a whole grid step ahead, however short the host's block is, and process
    // interpolates between the two edges.
    globalLfo.advance(mp, kSubBlock);
    global.lfo1Start = globalLfo.startValue[0];
    global.lfo2Start = globalLfo.startValue[1];
    global.lfo1End = globalLfo.endValue[0];
    global.lfo2End = globalLfo.endValue[1];
    // max() first so that NaN lands on 0.
    const float wheel = std::min(std::max(0.0f, float(mp.wheel)), 1.0f);
    const float aftertouch = std::min(std::max(0.0f, float(mp.at)), 1.0f);
    // A new wheel value is reached at the end of the step. The first step has no earlier value and
    // starts on the current one instead of sweeping up from 0.
    global.wheelStart = primed ? global.wheelEnd : wheel;
    global.atStart = primed ? global.atEnd : aftertouch;
    global.wheelEnd = wheel;
    global.atEnd = aftertouch;
    primed = true;
}

void WavetableSynthEngine::process(float* left, float* right, int frames)
{
    if (!left || !right || frames < 1)
        return;
    // The voices add to the buffers, so these must start at zero.
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    const int count = voiceCount;
    if (!bank) {
        publishLive(count);
        return;
    }
    for (int at = 0; at < frames;) {
        const int pos = int(clock % uint64_t(kSubBlock));
        if (pos == 0)
            beginGridStep();
        // At clock 64 a block of 100 is cut into 64 samples up to the grid step and then 36 after
        // it.
        const int m = std::min(kSubBlock - pos, frames - at);
        // A voice that starts inside the step ramps from where the engine's
        // ramps stand at its first sample.
        GlobalModState from = global;
        if (pos > 0) {
            const float t = float(pos) / float(kSubBlock);
            from.lfo1Start += (global.lfo1End - global.lfo1Start) * t;
            from.lfo2Start += (global.lfo2End - global.lfo2Start) * t;
            from.wheelStart += (global.wheelEnd - global.wheelStart) * t;
            from.atStart += (global.atEnd - global.atStart) * t;
        }
        const uint64_t gridEnd = clock + uint64_t(kSubBlock - pos);
        // Every voice, sounding or not: one whose note ended inside the step
        // runs on to its end, so its state is the same however it was cut.
        for (int i = 0; i < count; ++i)
            voices[i].render(left + at, right + at, m, vp, mp, from, scratch, clock, gridEnd);
        clock += uint64_t(m);
        at += m;
    }
    // Ended voices are freed before publishing, so the editor does not see them as sounding.
    syncSlots();
    publishLive(count);
}

void WavetableSynthEngine::publishLive(int count)
{
    bool sounding = false;
    float envelope = 0.0f;
    for (int i = 0; i < count && i < allocator.voiceCount; ++i) {
        const auto& s = allocator.voices[size_t(i)];
        if (!s.active)
            continue;
        sounding = sounding || s.note >= 0;
        envelope = std::max(envelope, voices[i].env[0].level);
    }
    liveSounding = sounding;
    liveEnvelope = envelope;
    liveLfoPhase[0] = globalLfo.lfo[0].phase;
    liveLfoPhase[1] = globalLfo.lfo[1].phase;
}

} // namespace ysynth
