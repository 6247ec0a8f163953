// One note of the wavetable synthesizer: two unison wavetable oscillators (the
// second can phase-modulate the first), a sine sub-oscillator an octave down,
// white noise, two filters with a tanh drive stage each (state-variable 12 dB
// or ladder 18/24 dB), three ADSR envelopes and a Per-Voice LFO pair. The
// engine prepares it, starts and releases it and lets it add a piece of up to
// 128 samples at a time into the output.
//
// Modulation, envelope and filter coefficients are computed once per control
// segment and ramped inside it; per sample only the sub-oscillator's sine and
// the drive stages' tanh call libm. A segment ends on the engine's grid (every
// 128 samples counted from prepare or reset) and begins there or at the
// voice's note-on; the host's blocks and the other events only cut it into
// pieces, which render the samples the whole segment would. So a take does not
// depend on the host's block size.
#pragma once

#include "Modulation.h"
#include "SynthParams.h"
#include "Wavetable.h"
#include "ladder.h"
#include "svf_tpt.h"

#include <algorithm>
#include <cstdint>

namespace ysynth {

// Exponential segments toward overshooting targets, so each stage reaches
// its goal exactly after its time: attack from 0 to 1, decay from 1 to the
// sustain level, release from 1 to 0.
struct Envelope {
    enum Stage : int { kIdle = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

    double sampleRate = 48000.0;
    float attackMs = 5.0f, decayMs = 200.0f, sustain = 0.8f, releaseMs = 200.0f;
    float attackCoef = 0.0f, decayCoef = 0.0f, releaseCoef = 0.0f;
    float attackTarget = 1.3f, decayTarget = 0.0f, releaseTarget = -0.001f;
    float level = 0.0f;
    int32_t stage = kIdle;

    Envelope() { rebuild(); }
    void prepare(double rate);
    // Recomputes the coefficients only when a value changed.
    void setTimes(float attack, float decay, float sustainLevel, float release);
    void noteOn() { stage = kAttack; }
    void noteOff()
    {
        if (stage != kIdle)
            stage = kRelease;
    }
    // Per sample: inline in the voice's loops.
    float step()
    {
        const float s = std::min(std::max(0.0f, sustain), 1.0f);
        switch (stage) {
        case kAttack:
            level = (level - attackTarget) * attackCoef + attackTarget;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = kDecay;
            }
            break;
        case kDecay:
            level = (level - decayTarget) * decayCoef + decayTarget;
            if (level <= s) {
                level = s;
                stage = s > 1e-5f ? kSustain : kIdle;
            }
            break;
        case kSustain:
            level = s;
            break;
        case kRelease:
            level = (level - releaseTarget) * releaseCoef + releaseTarget;
            if (level <= 0.0f) {
                level = 0.0f;
                stage = kIdle;
            }
            break;
        default:
            break;
        }
        return level;
    }

private:
    void rebuild();
};

// The engine-wide values at the start and the end of a control segment.
struct GlobalModState {
    float lfo1Start = 0.0f, lfo2Start = 0.0f, lfo1End = 0.0f, lfo2End = 0.0f;
    float wheelStart = 0.0f, wheelEnd = 0.0f, atStart = 0.0f, atEnd = 0.0f;
};

// Six buffers lent to one voice at a time.
struct VoiceScratch {
    static constexpr int kFrames = 1024;
    float osc1Left[kFrames] = {}, osc1Right[kFrames] = {};
    float osc2Left[kFrames] = {}, osc2Right[kFrames] = {};
    float fm[kFrames] = {};
    float noise[kFrames] = {};
};

// Sets one channel's state-variable filter as a voice does from the filter
// type (0 LP, 1 BP, 2 HP), the cutoff in Hz and the resonance 0..1; the
// filter keeps its integrators.
void setVoiceSvf(zdpdsp::SvfTpt& filter, int type, float cutoff, float resonance);
// The magnitude of that filter at `hz`: the bilinear image of 1, s, s^2 over
// s^2 + k s + 1 with its prewarped gain and damping, never below 1e-6. What
// the editor draws is what the voice plays.
double svfMagnitude(const zdpdsp::SvfTpt& filter, double hz);
// The low-pass types with a slope of 18 or 24 dB (slope 1 or 2) run the
// ladder instead of the state-variable filter.
bool voiceRunsLadder(int type, int slope);
// Sets one channel's ladder as a voice does: three stages for slope 1, four
// otherwise; the filter keeps its stages.
void setVoiceLadder(zdpdsp::Ladder& filter, int slope, float cutoff, float resonance);
// Half of the loop gain is given back at the input, so resonance thins the
// pass band less.
inline constexpr float kVoiceLadderCompensation = 0.5f;
// The small-signal magnitude of that ladder at `hz`: inputGain P^N / (1 + k P^N)
// with P the prewarped trapezoidal one-pole, never below 1e-6.
double ladderMagnitude(const zdpdsp::Ladder& filter, double hz);

class SynthVoice {
public:
    SynthVoice();

    void prepare(double rate, uint32_t seed);
    void reset();
    // `now` is the engine's sample clock at the event.
    void noteOn(int note, int velocity, bool retrigger, const ModParams& mp, uint64_t now);
    void noteOff(uint64_t now);
    // Adds the samples now .. now + frames, which lie before gridEnd (the end
    // of the engine's grid step); global holds the engine-wide values from
    // now to gridEnd.
    void render(float* left, float* right, int frames, const VoiceParams& vp, const ModParams& mp,
                const GlobalModState& global, VoiceScratch& scratch, uint64_t now, uint64_t gridEnd);

    double sampleRate = 48000.0;
    WavetableOsc osc[2];
    Envelope env[3]; // amplitude, modulation, oscillator 2
    zdpdsp::SvfTpt svf1[2], svf2[2];
    zdpdsp::Ladder ladder1[2], ladder2[2];
    bool usesLadder1 = false;
    bool usesLadder2 = false;
    bool filter2InUse = false;
    float subPhase = 0.0f, subIncCurrent = 0.0f, subIncTarget = 0.0f;
    LfoPair lfo;
    uint32_t noiseState = 0;
    // The noise is drawn at 48 kHz whatever the rate and read between its
    // draws with four-point cubic interpolation, so every rate plays the same
    // noise (filtered noise keeps its level); at 48 kHz each sample is a
    // draw, two samples late. noiseTaps holds the last four draws, noisePhase
    // the position between the middle two.
    float noiseTaps[4] = {};
    double noisePhase = 0.0;
    double noiseStep = 1.0;
    uint32_t seed = 0;
    ModTargets targetsStart, targetsEnd;
    bool firstBlock = false;
    int32_t note = -1;
    float velocity = 1.0f;
    float noteHz = 440.0f;

private:
    // What a control segment holds fixed, and the start and step of every
    // ramp across its span.
    struct Segment {
        uint64_t begin = 0, end = 0; // on the engine's clock
        bool running = false;        // false: the voice was silent at its start
        int32_t span = 0;
        bool osc2Sounds = false, fm = false;
        float fmDepth = 0.0f, subLevel = 0.0f, noiseLevel = 0.0f;
        float velGain = 0.0f, ampStart = 1.0f, ampStep = 0.0f;
        float panStart[2] = {1.0f, 1.0f}, panStep[2] = {};
        float g1Start = 0.0f, g1Step = 0.0f, g2Start = 0.0f, g2Step = 0.0f;
        float subIncStep = 0.0f;
        float drive1 = 0.0f, makeup1 = 1.0f, drive2 = 0.0f, makeup2 = 1.0f;
        bool to2Osc1 = false, to2Osc2 = false, to2Sub = false, to2Noise = false;
        bool serial = false, linked = true;
    };
    // What a filter pair's coefficients were last set from: the same values
    // again leave them as they are, without their tan() per channel.
    struct FilterSetting {
        bool ladder = false;
        int type = -1, slope = -1;
        float cutoff = 0.0f, reso = 0.0f;
        bool operator==(const FilterSetting&) const = default;
    };
    struct Filter {
        zdpdsp::SvfTpt* svf;
        zdpdsp::Ladder* ladder;
        bool& usesLadder;
        FilterSetting& setting;
    };
    FilterSetting setting1, setting2;
    Segment seg;
    // The LFO pair as the segment found it, and the modulation envelope as it
    // stood at modEnvAt (the segment's start or its last note-off): both run
    // ahead to the segment's end when it begins, so an event inside it steps
    // them again from there.
    LfoPair lfoAtBegin;
    Envelope modEnv;
    uint64_t modEnvAt = 0;

    void beginSegment(const VoiceParams& vp, const ModParams& mp, const GlobalModState& global, uint64_t now,
                      uint64_t gridEnd);
    void updateBlock(const VoiceParams& vp, const ModParams& mp, const GlobalModState& global, int frames);
    void renderPiece(float* left, float* right, int frames, int offset, VoiceScratch& scratch);
    void setFilter(Filter f, int type, int slope, float cutoff, float reso, float w);
    void clearFilters(bool second);
};

} // namespace ysynth
