// The polyphonic sound generator of the wavetable synthesizer: up to 32
// voices through the DSP kit's allocator, a Global LFO pair, ramped wheel and
// AT values, and the choice of each oscillator's table from the shared bank or
// the user tables. Renders in sub-blocks of at most 128 samples; modulation
// and coefficients are updated per sub-block. Drive: prepare (builds or
// shares the bank: never on the audio thread), then note events and process
// on the audio thread. No allocation, lock or system call in process.
#pragma once

#include "Modulation.h"
#include "SynthParams.h"
#include "SynthVoice.h"
#include "Wavetable.h"
#include "voice_allocator.h"

#include <memory>

namespace ysynth {

class WavetableSynthEngine {
public:
    static constexpr int kMaxVoices = 32;
    static constexpr int kSubBlock = 128;

    WavetableSynthEngine();

    // The table an oscillator set to `wave` plays: a bank index (the wave
    // clamped into the bank), or -1 for the user table when the wave lies
    // past the bank and the user table is built; Saw when it is not.
    static int tableIndexFor(int wave, int bankSize, const Wavetable* user);

    bool prepare(double sampleRate, int polyphony);
    void setOscTables(int wave1, int wave2);
    void setUserTable(int slot, const Wavetable* table);
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void setSustain(bool down);
    void allNotesOff();
    // Writes frames samples into both buffers.
    void process(float* left, float* right, int frames);

    std::shared_ptr<const WavetableBank> bank;
    zdpdsp::VoiceAllocator allocator;
    bool sustain = false;
    SynthVoice voices[kMaxVoices];
    VoiceScratch scratch;
    VoiceParams vp;
    ModParams mp;
    LfoPair globalLfo;
    GlobalModState global;
    bool primed = false;
    double sampleRate = 48000.0;
    Relaxed<int32_t> voiceCount = 0;
    Relaxed<int32_t> wave[2] = {3, 3};
    Relaxed<const Wavetable*> userTable[2] = {nullptr, nullptr};
    // What the editor shows live, published at the end of every block so the
    // UI thread never reads the voices or LFOs the audio thread is changing:
    // whether a held note sounds, the loudest amplitude envelope and the
    // Global LFOs' phases.
    Relaxed<bool> liveSounding = false;
    Relaxed<float> liveEnvelope = 0.0f;
    Relaxed<float> liveLfoPhase[2] = {0.0f, 0.0f};

private:
    void publishLive(int count);
    void pickTables();
};

} // namespace ysynth
