// The flanger effect's engine: per channel a short modulated delay line
// (0.5 to 10 ms) read with linear interpolation, a feedback path with a soft
// limiter, a two-pole low cut on the delayed signal, a polarity switch for
// the wet signal and a dry/wet mix. A sine LFO, free or synced to the host
// tempo, sweeps the delay; the right channel's LFO may be offset in phase.
//
// Drive: prepare(rate, maxBlock) allocates the lines and glides every
// smoothed control from its default to the current value (over 15 ms, or
// two 30 ms glides in a row for what moves the delays); process() per block; setParameter from either thread between
// blocks; setHostTempo from the plug-in. reset() clears the lines, filters
// and LFO phase and keeps parameters and smoothers.
//
// Character: no latency; per sample two table sines (one per channel), the
// eleven one-pole smoothers only in blocks where one still glides, and a tanh
// only while the delayed signal exceeds 0.7. Left and right share one SIMD
// register for everything but the lines' reads and writes.
// At a still delay the response is combMagnitudeDb() below (the limiter
// aside). The loop gain never exceeds 0.95, so the loop stays bounded.
#pragma once

#include "FlangerParams.h"
#include "ParamStore.h"

#include "glide.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zdfl {

// What the comb view needs of one channel at one moment of the sweep.
struct CombSpec {
    float delayMs = 1.0f;
    float feedback = 0.0f; // signed loop gain, -0.95 .. 0.95
    float mix = 0.5f;      // wet share, 0 .. 1
    float lowCutHz = 100.0f;
    bool invert = false;
    double sampleRate = 48000.0;
};

// Loop gain of a Feedback percentage: +-100 % is +-0.95.
float feedbackGain(float percent);
// The sweep rate: rateHz within 0.02 .. 10 Hz; synced, one cycle per
// division at a tempo inside (1, 10000) BPM, at most 50 Hz. Any other tempo
// leaves the free rate in force.
float effectiveRateHz(bool sync, float rateHz, int division, double tempo);
// The LFO's waveform: sin(2 pi x phase) for 0 <= phase < 1, read from an
// interpolated table, within 4e-7 of the exact sine.
float sweepSine(double phase);
// The two tap delays at LFO phase `phase` (cycles): each sweeps from Manual
// (0.5 .. 7 ms) to Manual + (10 - Manual) x depth01; the right one leads by
// stereoCycles.
void channelDelays(float manualMs, float depth01, float stereoCycles, float phase, float& leftMs, float& rightMs);
// |H| in dB (floor -90) of the comb at a still delay for count frequencies:
// H = (1 - mix) + s x HP^2 x Dl / (1 - fb x Dl), Dl the interpolated delay,
// HP the one-pole low cut, s = -mix when inverted. -90 for F <= 0.
void combMagnitudeDb(const CombSpec& spec, const float* freqsHz, int count, float* outDb);

class FlangerDsp {
public:
    FlangerDsp();
    FlangerDsp(const FlangerDsp&) = delete;
    FlangerDsp& operator=(const FlangerDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Null right pointers: the left channel alone is processed and outR is
    // not written. Without prepared lines the block passes nothing through.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    void setHostTempo(double bpm) { hostTempo_.store(bpm, std::memory_order_relaxed); }
    double hostTempo() const { return hostTempo_.load(std::memory_order_relaxed); }
    double sampleRate() const { return fs_; }
    // Length of each delay line in samples (0 before prepare).
    int lineLength() const { return int(lineL_.size()); }

    // The sweep rate from the stored values and the host tempo.
    float effectiveRateHz() const;
    // The comb at delayMs (held within 0.5 .. 10) with the stored values.
    CombSpec combSpecAt(float delayMs) const;
    // The LFO phase in cycles at the end of the last block.
    float livePhase() const { return livePhase_.load(std::memory_order_relaxed); }

private:
    struct Channel {
        int write = 0;
        float a = 0.0f, b = 0.0f; // the two low-cut stages
    };

    // The smoothed controls as one frame of the loop reads them.
    struct FrameControls {
        float manual = 0.0f; // ms, within 0.5 .. 7
        float sweep = 0.0f;  // half the sweep's span, ms
        double stereo = 0.0; // the right channel's lead, cycles
        float feedback = 0.0f;
        float dry = 0.0f, wet = 0.0f, gain = 0.0f; // wet carries the polarity
        float lowCut = 0.0f;                       // the low cut's coefficient
    };

    void updateBlock();
    FrameControls frameControls() const;
    template <bool Stereo, bool Gliding>
    void runBlock(const float* inL, const float* inR, float* outL, float* outR, int frames);

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    std::atomic<double> hostTempo_{120.0};

    std::vector<float> lineL_, lineR_;
    Channel left_, right_;

    // Phase in cycles, kept in double: a float phase near 1 rounds a slow
    // sweep's per-sample increment by several percent.
    double phase_ = 0.0;
    double increment_ = 0.0;
    float lowCutCoef_ = 0.0f;

    // Manual, depth and stereo glide twice in a row: the first three below
    // feed the next three's targets as a frame steps them.
    zdpdsp::Glide manualIn_, depthIn_, stereoIn_;
    zdpdsp::Glide manual_, depth_, stereo_, feedback_, mix_, output_, lowCut_, invert_;
    std::array<zdpdsp::Glide*, 11> smoothers()
    {
        return {&manualIn_, &depthIn_, &stereoIn_, &manual_, &depth_, &stereo_,
                &feedback_, &mix_,     &output_,   &lowCut_, &invert_};
    }

    std::atomic<float> livePhase_{0.0f};
};

} // namespace zdfl
