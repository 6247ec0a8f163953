// One note of the sound-match instrument: up to 128 tone partials with their
// own levels, attacks and decays, white noise through a blended
// state-variable filter, and the wavetable layer, under a shared movement
// (pitch drop, vibrato, tremolo, release).
//
// Drive: noteOn, then synthBlock() whenever the 32-sample block buffer is
// used up; release by setting the release knot (release()). Slow quantities
// (exponentials, formant weights, envelopes) are computed at knots, one
// every 32 samples; between knots the partials run as two-term sine
// recursions with linear amplitude ramps, four partials to a vector lane
// group, so the audio path calls no libm function per sample and allocates
// nothing. Partials that cannot become audible are dropped at note start and
// as they fade, so the cost falls as the note decays.
#pragma once

#include "A2ieKnobs.h"
#include "A2ieWavetable.h"

#include <array>
#include <cstdint>

namespace a2ie {

namespace detail {
// Steady-state output power of the blended state-variable filter for white
// input of unit variance (1 when the Lyapunov system is singular).
double svfNoisePowerGain(double g, double k, double lp, double bp, double hp);
// MurmurHash3's 32-bit finaliser, the noise generator's mixing step.
uint32_t fmix32(uint32_t h);
// The noise sample at a note's sample position for a seed, uniform in -1..1.
float noiseSample(uint32_t seed, uint64_t position);
} // namespace detail

class Voice {
public:
    static constexpr int kBlock = 32;
    static constexpr int kMaxPartials = 128;
    static constexpr int kLanes = 132;
    static constexpr uint32_t kSeed = 0xA21E5EEDu;

    void prewarm(double sampleRate) { layer.prewarm(sampleRate); }
    void noteOn(int note, const Params& params, double sampleRate, uint32_t seed);
    void synthBlock();
    SynthKnot synthKnotAt(double t) const;
    // Releases at the first knot boundary at or after the samples delivered;
    // a second call does nothing.
    void release();
    // Copies the next n samples to dst, rendering blocks as needed.
    void pull(float* dst, int n);
    // No partials, noise or layer left.
    bool finished() const { return count_ == 0 && !noiseOn_ && !layer.active(); }

    int partialCount() const { return count_; }
    // Frequency ratio of the partial in slot i.
    double partialRatio(int i) const { return ratio_[size_t(i)]; }
    bool released() const { return released_; }
    double releaseTime() const { return releaseTime_; }

    std::array<float, kBlock> buffer{};
    int readPos = kBlock;
    uint64_t delivered = 0;
    SynthLayer layer;

private:
    void setupTone();
    void setupNoise();
    void toneKnot(double t, double f, float* amps, double* envLargest);
    void noiseKnot(double t, float& amp, double& envelope);
    void renderPartials(double f);
    // Four partials side by side in one vector of 32-bit lanes.
    using Lanes = float __attribute__((vector_size(16)));
    template <int Groups> void renderGroups(int group, Lanes (&acc)[kBlock]);
    double releaseGain(double t) const;
    double tremoloGain(double t) const;
    double fade(double t) const;
    void removePartial(int i);

    Params p_;
    double rate_ = 48000.0;
    double dt_ = kBlock / 48000.0;
    double f0_ = 440.0;
    uint32_t seed_ = kSeed;
    uint64_t knot_ = 0;
    bool released_ = false;
    double releaseTime_ = 0.0;
    int64_t releaseKnot_ = -1;
    double lfoW_ = 0.0;
    double top_ = 18000.0;
    double fadeStart_ = 14000.0;
    int count_ = 0;
    bool pastAttack_ = false;
    double phase_ = 0.0;
    double curFreq_ = 0.0;
    double weightFreq_ = -1.0;
    double coefFreq_ = -1.0;
    double threshold_ = 0.0;
    double susMul_ = 1.0;
    double susLevel_ = 0.0;
    double invSusDecay_ = 0.0;

    alignas(16) std::array<float, kLanes> q_{};
    alignas(16) std::array<float, kLanes> sinW_{};
    alignas(16) std::array<float, kLanes> ampStart_{};
    alignas(16) std::array<float, kLanes> ampEnd_{};
    alignas(16) std::array<float, kLanes> ratioF_{};
    alignas(16) std::array<float, kLanes> log2Ratio_{};
    alignas(16) std::array<float, kLanes> weight_{};
    std::array<double, kLanes> ratio_{};
    std::array<double, kLanes> base_{};
    std::array<double, kLanes> largest_{};
    std::array<double, kLanes> attack_{};
    std::array<double, kLanes> decayRate_{};
    std::array<double, kLanes> decayMul_{};
    std::array<double, kLanes> decayVal_{};
    std::array<double, kLanes> susVal_{};
    std::array<double, kLanes> envStart_{};
    std::array<double, kLanes> envEnd_{};
    std::array<uint8_t, kLanes> started_{};
    std::array<uint8_t, kLanes> fadeBand_{};

    bool noiseOn_ = false;
    double nk_ = 2.0, nLp_ = 0.0, nBp_ = 0.0, nHp_ = 0.0;
    double noiseGain_ = 0.0;
    double noiseDecayVal_ = 1.0;
    bool noiseStarted_ = false;
    double noiseMul_ = 1.0;
    double noiseSus_ = 0.0;
    double noiseCutoff_ = -1.0;
    float n1_ = 0, n2_ = 0, n3_ = 0, nCHp_ = 0, nCBand_ = 0, nCLow_ = 0;
    float ns_ = 0, nr_ = 0;
    float noiseAmp_ = 0;
    double noiseEnv_ = 0.0;
};

} // namespace a2ie
