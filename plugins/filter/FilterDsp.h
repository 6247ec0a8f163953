// The filter effect's engine: a stereo resonant state-variable filter
// (low-pass, high-pass, band-pass or notch; 12 dB/oct with one stage, 24 with
// two) behind a soft-clipping drive, its cut-off moved by an LFO (free or
// synced to the host tempo, with a stereo phase offset) and by an envelope
// follower on the input or on a sidechain.
//
// Drive: prepare(rate, maxBlock) once, then process() per block; setParameter
// from either thread between blocks; setHostTempo from the plug-in. reset()
// clears the filters, follower, LFO phase and tick but keeps the parameters
// and the random generator; the first block after prepare or reset starts its
// smoothed controls on the values it finds.
//
// Character: each stage is the trapezoidal (bilinear, cut-off prewarped)
// image of the analog s^2 + s/Q + 1 sections, so the response equals
// responseDb() and lands on the cut-off exactly; the band-pass peaks at
// 0 dB. Modulation runs on a control tick every 32 samples (exp, tan and pow
// there only); the coefficients glide linearly across each tick. No latency,
// no allocation; per sample the follower, five one-pole smoothers, the drive
// polynomial and one or two stages per channel.
#pragma once

#include "FilterParams.h"
#include "ParamStore.h"

#include "glide.h"
#include "lfo.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zdfl {

// Q of the first and the resonant stage for res in [0, 1]: Butterworth at 0
// (0.5412 and 1.3066 for the 24 dB low- and high-pass, else 0.7071), times
// 25.4558^res, so 100 % gives Q 18 (12 dB) or 33.26 on the resonant stage.
void stageQs(int type, bool slope24, float res, double& q1, double& q2);
// baseHz x 2^(lfoOct + envOct), held within 20 Hz .. min(0.45 fs, 20 kHz).
float modulatedCutoffHz(float baseHz, float lfoOct, float envOct, double sampleRate);
// The stateless shapes 0..3 at frac(phase); 0 for any other shape.
float lfoShapeValue(int shape, float phase);
// Every shape of the LFO record; shapes 0..3 at frac(phase + offset), the
// random ones from the record (no offset); above 5 reads as sine.
float lfoValueAt(const zdpdsp::Lfo& lfo, int shape, float offset);
// 0 at -36 dBFS and below, 1 at 0 dBFS and above, linear in dB between.
float envelope01(float level);
// The LFO rate: synced, one cycle per division at the tempo (a tempo outside
// (1, 1000) counts as 120), held within 0.02 .. 40 Hz; free, rateHz within
// 0.02 .. 20 Hz.
float effectiveRateHz(bool sync, float rateHz, int division, double tempo);
// The magnitude in dB of the filter at freqHz (floor -120 dB).
double responseDb(int type, bool slope24, float res, double cutoffHz, double freqHz, double sampleRate);

class FilterDsp {
public:
    FilterDsp();

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // sidechain: null or two channel pointers; the follower listens to it
    // only when both are present. Null right pointers: the left channel
    // alone is processed and outR is not written.
    void process(const float* inL, const float* inR, float* outL, float* outR, const float* const* sidechain,
                 int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    void setHostTempo(double bpm) { hostTempo_.store(bpm, std::memory_order_relaxed); }
    double hostTempo() const { return hostTempo_.load(std::memory_order_relaxed); }
    double sampleRate() const { return fs_; }

    // round(Env Source) when it names a host track (0..127), else -1.
    int envSource() const;
    float resolvedRateHz() const;
    // count points from fLo to fHi (logarithmic) at cutoffHz with the stored
    // type, slope and resonance, unsmoothed.
    void magnitudeResponseDb(float* out, int count, double fLo, double fHi, double cutoffHz) const;

    // Live values for the editor, one block old at most.
    float liveCutoff(int channel) const { return liveCutoff_[channel & 1].load(std::memory_order_relaxed); }
    float liveEnvelope() const { return liveEnvelope_.load(std::memory_order_relaxed); }
    float liveLfo() const { return liveLfo_.load(std::memory_order_relaxed); }
    uint32_t blockCounter() const { return blocks_.load(std::memory_order_relaxed); }

private:
    struct Stage {
        double ic1 = 0.0, ic2 = 0.0;
    };

    // Coefficients for the rate, the block values, and every smoothed value
    // at its target with the running state cleared.
    void settle();
    // Every smoothed value at its target, the running state cleared.
    void landOnTargets();
    void updateBlock();
    void controlTick();
    void clearRunning();
    void dampingTargets(double& kA, double& kB) const;
    double runStage(Stage& s, double x, double g, double k) const;
    double channelFilter(int c, double x);
    double ceilingHz() const;

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    std::atomic<double> hostTempo_{120.0};
    zdpdsp::Lfo lfo_;

    // Block values.
    int type_ = kLowPass;
    bool slope24_ = false;
    int shape_ = 0;
    float attackCoef_ = 0.0f, releaseCoef_ = 0.0f;
    float sensitivity_ = 1.0f;
    bool envLinear_ = false;
    double targetLnCutoff_ = 0.0, targetRes_ = 0.0, targetLfoAmount_ = 0.0, targetEnvAmount_ = 0.0, targetStereo_ = 0.0;

    // Control values, smoothed once per tick.
    double lnCutoff_ = 0.0, res_ = 0.0, lfoAmount_ = 0.0, envAmount_ = 0.0, stereo_ = 0.0;
    double tickCoef_ = 0.0;

    double g_[2] = {0.0, 0.0}, gInc_[2] = {0.0, 0.0};
    double kA_ = 1.0, kAInc_ = 0.0, kB_ = 1.0, kBInc_ = 0.0;
    Stage stageA_[2], stageB_[2];

    int tick_ = 0;
    // Set by prepare and reset: the next block lands every glide at once.
    bool settleNext_ = true;
    float envLevel_ = 0.0f;

    zdpdsp::Glide mix_, outGain_, driveGain_, driveComp_, driveBlend_;
    std::array<zdpdsp::Glide*, 5> smoothers() { return {&mix_, &outGain_, &driveGain_, &driveComp_, &driveBlend_}; }

    std::atomic<float> liveCutoff_[2];
    std::atomic<float> liveEnvelope_{0.0f};
    std::atomic<float> liveLfo_{0.0f};
    std::atomic<uint32_t> blocks_{0};
};

} // namespace zdfl
