// The polyphonic sound generator of the wavetable synthesizer: up to 32
// voices through the DSP kit's allocator, a Global LFO pair, ramped wheel and
// AT values, and the choice of each oscillator's table from the shared bank or
// the user tables. Drive: prepare (builds or shares the bank: never on the
// audio thread), then note events and process on the audio thread; reset
// silences everything and restarts the modulation as prepare does. No
// allocation, lock or system call in process.
//
// Modulation and coefficients move on a grid of 128 samples counted from
// prepare or reset, whatever blocks the host cuts: the Global LFOs, the wheel,
// AT and bend are taken at each grid step, a voice's note-on starts its own
// segment up to the next one (SynthVoice). Events act at their exact sample,
// so the same events give the same samples at any block size.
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
    // Cuts every voice and restarts the clock, the LFOs and the noise as prepare does.
    void reset();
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
    // Samples rendered since prepare or reset; the grid steps at its multiples of kSubBlock.
    uint64_t clock = 0;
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
    void beginGridStep();
    // Frees the slots whose voices have ended and gives the others their
    // levels, so a choice of slot sees the voices as they are at this sample.
    void syncSlots();
};

} // namespace ysynth
