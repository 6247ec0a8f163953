// The sound-match voice's wavetable layer: a band-limited oscillator that
// morphs across six waveforms (sine, triangle, saw, square, pulse, narrow
// pulse), up to seven detuned unison copies and a sub-octave sine, through a
// state-variable filter that blends low-, band- and high-pass, under an
// attack-decay-sustain envelope.
//
// Drive: prewarm(rate) off the audio thread (fetches the shared bank for the
// rate and reserves the scratch tables), noteOn per note, block() per 32
// samples with the movement at both ends. The bank of 6 x 21 tables per
// rate is built once per process with inverse FFTs and shared; its cache is
// the only locked operation, so a layer prewarmed at the running rate never
// locks or allocates in noteOn or block.
// Character: the layer's RMS is level / sqrt 2 whatever the waveform,
// detune or sub; no harmonic of a table lies above min(0.414 rate, 18 kHz).
#pragma once

#include "A2ieKnobs.h"

#include <array>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace a2ie {

constexpr double kPi = std::numbers::pi;

// The attack shape every layer uses: rises steeply from 0 at x = 0 and
// levels off at 1 when x reaches 1.
inline double attackCurve(double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return (2.0 - x) * x;
}

struct SynthKnot {
    double t = 0.0;       // s since note start
    double freq = 0.0;    // Hz
    double release = 1.0; // release gain
    double tremolo = 1.0; // tremolo gain
    double lfo = 0.0;     // LFO after its fade-in, -1..1
};

namespace synth {

constexpr int kWaveforms = 6;
constexpr int kTables = 21;
constexpr int kCycle = 8192;
// One cycle plus a guard point before it and two after it.
constexpr int kTableSize = kCycle + 3;

struct Bank {
    double sampleRate = 0.0;
    std::array<int32_t, kTables> harmonics{};
    std::vector<float> tables; // waveform-major: (w * kTables + t) * kTableSize

    const float* table(int waveform, int t) const
    {
        return tables.data() + size_t(waveform * kTables + t) * kTableSize;
    }
};

// The fundamental table t is built for: 16 Hz times 2^(t/2).
double tableFundamental(int t);
// Harmonic k's cosine and sine amplitudes in waveform w.
void harmonic(int waveform, int k, double& a, double& b);

std::shared_ptr<Bank> buildBank(double sampleRate);
// Built on the first call for a rate, then shared; locks a process-wide mutex.
std::shared_ptr<const Bank> bankFor(double sampleRate);

// Adds 32 Catmull-Rom interpolated samples of table a (crossfaded by c
// towards b when b is not null) times gain to acc.
void readBlock(const float* a, const float* b, float c, uint32_t phase, uint32_t inc, float gain, float* acc);

} // namespace synth

class SynthLayer {
public:
    static constexpr int kMaxUnison = 7;

    void prewarm(double sampleRate);
    void noteOn(double f0, const SynthParams& sp, const Params& params, double sampleRate, const SynthKnot& knot0);
    void block(const SynthKnot& k0, const SynthKnot& k1, float* out);
    void setCoefficients(const SynthKnot& k0);

    bool active() const { return active_; }
    int unisonCount() const { return unison_; }
    double unisonRatio(int v) const { return ratio_[size_t(v)]; }
    int preparedTables() const { return tableEnd_ - tableBegin_; }
    double peakBound() const { return peakBound_; }
    double damping() const { return k_; }

private:
    double env(double t) const;
    void morphInto(float* dst, int t) const;

    SynthParams p_;
    double rate_ = 48000.0;
    bool active_ = false;
    std::shared_ptr<const synth::Bank> bank_;
    double bankRate_ = 0.0;
    std::vector<float> scratch_;
    int first_ = 0;
    double morph_ = 0.0;
    int unison_ = 1;
    std::array<double, kMaxUnison> ratio_{};
    std::array<double, kMaxUnison> startPhase_{};
    std::array<float, kMaxUnison> gain_{};
    double subGain_ = 0.0;
    double meanPower_ = 0.5;
    double outGain_ = 0.0;
    bool staticPitch_ = true;
    int tableBegin_ = 0; // N
    int tableEnd_ = 1;   // E + 1, one past the last prepared
    double lp_ = 1.0, bp_ = 0.0, hp_ = 0.0, k_ = 2.0, peakBound_ = 1.5;
    double lastCutoff_ = -1.0;
    float c1_ = 0, c2_ = 0, c3_ = 0, cHp_ = 0, cBand_ = 0, cLow_ = 0;
    float s_ = 0, r_ = 0;
    float amp_ = 0;
    double acc_ = 0.0;
};

} // namespace a2ie
