// The utility's engine: a stereo channel strip for gain staging and channel
// housekeeping. Per sample: input trim, an optional DC blocker (one pole at
// 20 Hz), per-channel polarity, a channel mode (stereo, mono, swapped, left,
// right, side), mid/side width, an optional mono bass (two one-pole
// high-passes on the side at Mono Below), an equal-power balance and the
// output gain.
//
// Drive: prepare(rate, maxBlock), then process() per block with both
// channels present; setParameter from either thread, taken at the next
// block start; reset() snaps every smoother to its target and clears the
// filters and meters, and the first block after it starts on the values it
// finds. Gains, width, balance and polarity glide over an 8 ms
// one-pole, so an inverted channel passes through silence instead of
// jumping. Channel, DC Filter and Mono Bass change only at the bottom of a
// 1.5 ms fade: the output falls to below 0.002 (about 9.3 ms), switches with
// cleared filter states, and fades back.
//
// Character: no latency; at the defaults the output is the input exactly.
// Once per block it publishes the input and output peaks per channel and
// the output's correlation, smoothed a quarter of the way per block.
#pragma once

#include "ParamStore.h"
#include "UtilityParams.h"

#include "smoother.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace zdu {

// Left and right gains of the equal-power balance for Pan in percent: both
// 1 at the centre, √2 and 0 at the ends.
void balanceGains(float pan, float& left, float& right);

class UtilityDsp {
public:
    UtilityDsp();
    UtilityDsp(const UtilityDsp&) = delete;
    UtilityDsp& operator=(const UtilityDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Nothing happens unless both channels of both sides are present and
    // there is a frame to process.
    void process(const float* const* in, float* const* out, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    // The soft bypass: while set, the engine plays the table defaults
    // through its smoothers and fades; the stored values stay the user's.
    void setBypassed(bool bypassed) { bypassed_.store(bypassed, std::memory_order_relaxed); }
    bool bypassed() const { return bypassed_.load(std::memory_order_relaxed); }

    // The last block's linear peaks (channel 0 left, 1 right): the input
    // after the trim, and the output.
    float inputPeak(int channel) const { return inPeak_[channel & 1].load(std::memory_order_relaxed); }
    float outputPeak(int channel) const { return outPeak_[channel & 1].load(std::memory_order_relaxed); }
    // The output's correlation, -1 .. 1, smoothed per block.
    float correlation() const { return correlation_.load(std::memory_order_relaxed); }

    // Coefficients, for the tests: the 8 ms smoothers, the 1.5 ms switch
    // fade, the DC blocker and the mono-bass stages.
    float smoothingCoefficient() const { return input_.coeff; }
    float fadeCoefficient() const { return fade_.coeff; }
    float dcCoefficient() const { return dcCoef_; }
    float monoBassCoefficient() const { return monoCoef_; }

private:
    // One block's peaks and the output's correlation sums.
    struct BlockSums {
        float peakInL = 0.0f, peakInR = 0.0f, peakOutL = 0.0f, peakOutR = 0.0f;
        double lr = 0.0, ll = 0.0, rr = 0.0;

        void add(float yl, float yr)
        {
            peakOutL = peakOutL > std::fabs(yl) ? peakOutL : std::fabs(yl);
            peakOutR = peakOutR > std::fabs(yr) ? peakOutR : std::fabs(yr);
            lr += double(yl) * yr;
            ll += double(yl) * yl;
            rr += double(yr) * yr;
        }
    };
    // Mid = midL l + midR r and side = sideL l + sideR r of the trimmed
    // channels, through polarity, mode and width.
    struct MidSide {
        float midL, midR, sideL, sideR;
    };

    // Every smoother steps per sample and the switches wait for the fade.
    void runGliding(const float* const* in, float* const* out, int frames, int wantedMode, bool wantedDc,
                    bool wantedMonoBass, BlockSums& sums);
    // Everything arrived: constant gains around the active filters.
    template <bool Dc, bool MonoBass>
    void runSettled(const float* const* in, float* const* out, int frames, BlockSums& sums);
    // Four frames a step in one register per channel: GCC's -O2 does not
    // vectorise these loops on its own.
    using Lanes = float __attribute__((vector_size(16)));
    using Wide = double __attribute__((vector_size(32)));
    // Arrived with no filter on: one 2 x 2 matrix, exact at the defaults.
    void runMatrix(const float* const* in, float* const* out, int frames, BlockSums& sums);
    MidSide settledMidSide() const;
    // The block's peaks and correlation sums, from its input and output.
    static void measure(const float* const* in, const float* const* out, int frames, float gain, BlockSums& sums);

    // What the block runs towards: the values, or the defaults while bypassed.
    void latchValues(float (&v)[kParamCount]) const;
    void setTargets(const float (&v)[kParamCount]);
    // Every smoother on its target and every switch on its value, at once.
    void startOn(const float (&v)[kParamCount]);

    ondrel::zdp::ParamStore<kParamCount> params_;
    std::atomic<bool> bypassed_{false};
    double rate_ = 48000.0;

    // Gains follow their values in dB; they are worked out only when one moves.
    float inputDb_ = 0.0f;
    float inputGain_ = 1.0f;
    float outputDb_ = 0.0f;
    float outputGain_ = 1.0f;
    // Balance gains follow Pan, the same way.
    float balancePan_ = 0.0f;
    float balanceLeft_ = 1.0f;
    float balanceRight_ = 1.0f;

    zdpdsp::Smoother input_, output_, width_, left_, right_, polarityL_, polarityR_;
    zdpdsp::Smoother fade_;

    int mode_ = kStereo;
    bool dcOn_ = false;
    bool monoBassOn_ = false;
    bool pending_ = false;
    // Set by reset: the next block starts on the values it finds.
    bool settleNext_ = true;

    float dcCoef_ = 0.0f;
    float dcStateL_ = 0.0f;
    float dcStateR_ = 0.0f;
    float monoCoef_ = 0.0f;
    float monoStateA_ = 0.0f;
    float monoStateB_ = 0.0f;
    float monoBelowFor_ = -1.0f;

    float correlationState_ = 1.0f;

    // Written once per block by the audio thread, read by the editor's timer.
    std::atomic<float> inPeak_[2] = {};
    std::atomic<float> outPeak_[2] = {};
    std::atomic<float> correlation_{1.0f};
};

} // namespace zdu
