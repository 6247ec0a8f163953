// The three-oscillator synthesizer's sound engine: sixteen voices (or one
// mono voice with a last-note stack and legato glide), each with three
// oscillators (sine, triangle, saw, square, 25 % pulse, noise; the corners
// and steps smoothed by two-sample polynomial corrections), an optional
// detuned left/right copy per oscillator, a state-variable filter per
// channel and one ADSR envelope for level and cutoff; one free-running sine
// LFO for all voices; master gain with a soft knee above 0.7.
//
// Drive: prepare(rate) off the audio thread, then per block the owner writes
// `settings`, `bend`, `modWheel` and `sustain`, calls noteOn/noteOff and the
// release operations at event offsets and render() between them.
// Modulation, coefficients and glide run once per 32-sample control block;
// increments and gains ramp per sample across it. The active voices render
// four abreast, one per lane, a run of up to 32 samples at a time with each
// oscillator's wave chosen once: phases in single precision within a run,
// in double between runs and wherever a step or corner correction applies;
// the sine is the kit's polynomial (within 2.5e-7 of sin). Measured: saw,
// square, pulse and triangle at 2093 Hz and 48 kHz keep every alias below
// 20 kHz 40 dB under the fundamental (the saw's first, at 22.9 kHz, is 38.8
// dB down; a plain saw aliases at -23 dB there), while the corrections take
// 0.1 dB off the fundamental and 0.4 dB off the second harmonic. No allocation; plain
// value type, copies are independent. Standard library and the DSP kit only.
#pragma once

#include "svf_tpt.h"
#include "voice_allocator.h"

#include <array>
#include <cstdint>
#include <limits>

namespace trio {

struct OscSettings {
    int wave = 2;       // 0 sine, 1 triangle, 2 saw, 3 square, 4 pulse, 5 noise
    float pitch = 0.0f; // whole semitones
    float fine = 0.0f;  // cents
    float level = 0.8f;
    float pan = 0.0f;
    float spread = 0.0f; // cents between the left and the right copy
};

struct Settings {
    std::array<OscSettings, 3> osc{};
    int filterType = 0; // 0 low-pass, 1 band-pass, 2 high-pass
    float cutoff = 20000.0f;
    float resonance = 0.15f;
    float envToFilter = 0.0f;
    float attack = 2.0f, decay = 300.0f, sustain = 0.8f, release = 180.0f; // ms, level
    float lfoRate = 5.0f;
    float lfoAmount = 0.0f;
    int lfoTarget = 0;  // 0 pitch, 1 filter, 2 volume
    float glide = 0.0f; // ms
    bool mono = false;
    float volume = -6.0f; // dB
    float bendRange = 2.0f;
};

class Engine {
public:
    static constexpr int kVoices = 16;
    static constexpr int kControlBlock = 32;
    static constexpr int kStackSize = 16;

    enum Stage : int32_t { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

    struct Voice {
        double envRate = 48000.0;
        // The envelope settings the coefficients were made for.
        float envA = 0.0f, envD = 0.0f, envS = 0.0f, envR = 0.0f;
        double attackCoef = 0.0, decayCoef = 0.0, releaseCoef = 0.0;
        double attackTarget = 1.3, decayTarget = 0.0, releaseTarget = -0.001;
        double level = 0.0;
        int32_t stage = kIdle;
        zdpdsp::SvfTpt filter[2];
        double phase[3][2] = {};
        double inc[3][2] = {};
        double incStep[3][2] = {};
        float gain[3][2] = {};
        float gainStep[3][2] = {};
        bool spreadOn[3] = {};
        float currentPitch = 60.0f, targetPitch = 60.0f, glideStep = 1e9f;
        float velocityGain = 0.0f;
        int32_t note = -1;
        bool active = false;
        bool released = false;
        uint32_t noise[2] = {};
        // The inputs the last control update worked from and what it made of
        // them, so that unchanged ones skip the exp2, cos, sin and tan work
        // (NaN: nothing yet; the filters' cutoff is theirs).
        struct ControlCache {
            static constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
            float note[3][2] = {{kNone, kNone}, {kNone, kNone}, {kNone, kNone}};
            double inc[3][2] = {};
            float pan[3] = {kNone, kNone, kNone};
            float level[3] = {kNone, kNone, kNone};
            float gain[3][2] = {};
            float octaves = kNone;
            float cutoff = kNone;
        } cache;
    };

    struct StackEntry {
        int32_t note;
        float velocity;
    };

    Engine() { prepare(48000.0); }

    void prepare(double sampleRate);
    void reset();
    // Writes (not adds) `frames` samples of both channels.
    void render(float* left, float* right, int frames);
    void noteOn(int note, float velocity);
    void noteOff(int note);
    // Every held entry released, then the sweep.
    void pedalUp();
    // Note stack emptied, pedal off, every entry released, then the sweep;
    // a change of Mono also forgets the mono voice.
    void releaseAll(bool modeChange);
    // Voices whose entry was released enter their release stage.
    void releaseSweep();

    // Written by the owner before each block and at events.
    Settings settings;
    float bend = 0.0f;     // semitones
    float modWheel = 0.0f; // 0..1
    bool sustainPedal = false;

    double sampleRate = 48000.0;
    // White noise of one density at every rate, so filtered noise keeps its
    // level: a noise sample is the generator's signed word times this (2^-31
    // at 48 kHz, its variance growing with the rate).
    float noiseScale = 0x1p-31f;
    std::array<Voice, kVoices> voices{};
    zdpdsp::VoiceAllocator allocator;
    std::array<StackEntry, kStackSize> stack{};
    int stackCount = 0;
    int monoVoice = -1;
    float lastNote = -1.0f;
    int samplesLeft = 0;
    double lfoPhase = 0.0;
    float lfoPitch = 0.0f;  // semitones
    float lfoFilter = 0.0f; // octaves
    float masterGain = 0.0f, masterStep = 0.0f;

private:
    void controlUpdate();
    void voiceControl(Voice& v, bool fresh);
    void renderRun(float* left, float* right, int frames);
    void glideTo(Voice& v, float note);
    void sweepFinished();
};

} // namespace trio
