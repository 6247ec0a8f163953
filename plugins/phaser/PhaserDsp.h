// The phaser effect's engine: per channel a chain of 2 to 12 identical
// first-order all-pass stages inside a feedback loop, mixed with the dry
// signal so that the chain cuts a notch wherever its phase reaches an odd
// multiple of 180 degrees. A sine sweeps the break frequency up to two
// octaves either side of the centre, free or locked to the host tempo; the
// right channel's sweep can lead the left one by up to half a cycle.
//
// Drive: prepare(rate, maxBlock), then process() per block; setParameter
// from either thread between blocks; setHostTempo from the plug-in. reset()
// silences the chains and restarts the sweep at phase 0, keeping the
// parameters; the next block starts its glides on the values it finds.
//
// Character: no latency, no allocation. The feedback loop is solved without
// a delay (the chain's output is predicted from the stage states, then the
// stages run on the loop's input), so the notches sit exactly where the
// all-pass phase law puts them. The sweep law (sines, powers, two tangents)
// runs once per 32-frame sub-block, counted from prepare or reset (not from
// the host's blocks, so every block size gives the same samples), on
// centre, depth and spread that glide there over 20 ms; the coefficients
// glide toward the sub-block's end value with 3 ms smoothing, feedback, mix
// and output gain with 20 ms per sample.
#pragma once

#include "ParamStore.h"
#include "PhaserParams.h"

#include <atomic>
#include <cstdint>

namespace zdph {

// The stage coefficient for a break frequency: f held to 5 Hz .. 0.49 fs,
// t = tan(pi f / fs), a = (t - 1) / (t + 1).
double allpassCoefficient(double breakHz, double sampleRate);
// The two break frequencies at modulation phase `phase` (0..1): the centre
// (held to 30 .. 12000 Hz) times 2^(2 depth sin(2 pi p)), the right channel
// at p + spread / 360; both held to 30 .. 12000 Hz. depth is a fraction.
void cornerFrequencies(float centreHz, float depth, float spreadDeg, float phase, float& leftHz, float& rightHz);
// The phase in degrees (0 down to -180 x stages) of `stages` all-pass stages
// with break frequency breakHz at freqHz; fewer than 2 stages count as 1.
double cascadePhaseDeg(int stages, double breakHz, double freqHz, double sampleRate);
// The notch frequencies, ascending, of `stages` stages (fewer than 3 count
// as 2): where the chain's phase is -180, -540, ... degrees; at most six.
// Answers their count and writes them to `out` when it is not null.
int notchFrequencies(int stages, double breakHz, double sampleRate, float* out);
// What survives at the bottom of a notch for a mix fraction: |1 - 2 mix|
// (mix held to at most 1), 1 for a negative mix.
float notchResidual(float mix);

class PhaserDsp {
public:
    static constexpr int kMaxStages = 12;

    PhaserDsp();

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Null right pointers: the left input stands for both and only outL is
    // written. Nothing happens for a null inL or outL or frames < 1.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);
    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    void setHostTempo(double bpm) { hostTempo_.store(bpm, std::memory_order_relaxed); }
    double hostTempo() const { return hostTempo_.load(std::memory_order_relaxed); }
    double sampleRate() const { return fs_; }

    // The sweep rate the next block will use, from the stored values and
    // tempo: synced, one cycle per division (a tempo outside (1, 1000)
    // counts as 120), else Rate; held to 0.02 .. 10 Hz.
    float resolvedRateHz() const;
    // The modulation phase at the end of the last block, for the editor.
    float publishedPhase() const { return published_.load(std::memory_order_relaxed); }
    int activeStages() const { return active_; }

private:
    struct Stage {
        double xPrev = 0.0, yPrev = 0.0;
    };
    struct Smoothed {
        float current = 0.0f, target = 0.0f, coef = 0.0f;
        void step();
        void snap(float v) { current = target = v; }
    };

    static constexpr int kSubBlock = 32;

    // Per-block derivation of stage count, targets and rate.
    void updateBlock();
    // Once per sub-block: steps the sweep's glides and aims the coefficients.
    void startSubBlock();
    // Sets the coefficient targets for the glided sweep at `phase`.
    void aimAt(float phase);
    // Puts every glide and both coefficients on their targets at once.
    void settleOnTargets();
    void clearChains();
    // One sample of one channel's loop over its first n stages; answers the
    // chain output.
    static float runChannel(Stage* chain, int n, double a, float feedback, float x);
    float feedbackTarget() const;
    float mixTarget() const;
    float gainTarget() const;
    float octavesTarget() const; // log2 of the centre in Hz
    float depthTarget() const;   // a fraction
    float spreadTarget() const;  // degrees

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    std::atomic<double> hostTempo_{120.0};
    double clockRate_ = 48000.0;
    // In double: a float phase near 1 moves in steps of 6e-8, against 4e-7
    // a sample for a 0.02 Hz sweep at 48 kHz, which would bend slow rates by
    // several percent. The published phase is rounded to float.
    double phase_ = 0.0;
    double increment_ = 0.0;
    Stage left_[kMaxStages];
    Stage right_[kMaxStages];
    Smoothed coefL_, coefR_, feedback_, mix_, gain_;
    // Stepped once per sub-block.
    Smoothed octaves_, depth_, spread_;
    int subFrame_ = 0;
    // Set by reset: the next block lands every glide at once.
    bool settleNext_ = true;
    int active_ = 4;
    std::atomic<float> published_{0.0f};
};

} // namespace zdph
