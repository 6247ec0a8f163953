// The multiband compressor's signal path. Drive it with prepare(), then
// process() per block (any number of frames); reset() clears the running
// state and keeps the parameters.
//
// Each channel is split by an LR4 crossover into low, mid and high bands.
// Every band has one detector fed by both channels (peak, or a 10 ms RMS), a
// soft-knee gain computer and an attack/release envelope with a slow
// follower at eight times the release, so gain recovers slowly after long,
// heavy reduction. The bands' audio runs Lookahead behind their detectors
// (up to 10 ms, reported as latency; a change cross-fades from the old delay
// to the new one over 20 ms) and is mixed dry/wet inside each band,
// then summed and trimmed by Output; Mix, Output and each band's Makeup and
// Threshold glide over 12 ms, and each band's Attack on a log scale over
// 20 ms (stepped with the corners below), so a band that was still closing
// in on its reduction does not snap to it when the Attack is cut short. The corners glide too, on a log scale over 20
// ms, and the crossovers are redesigned every 32 frames counted from reset() while one moves, so a corner swept across
// the audio never clicks and any host block size gives the same samples. The first block after prepare() or reset()
// starts on the values it finds. Bypass passes a band untouched and Solo mutes
// the bands not soloed. With every ratio at 1 and no lookahead the output is the input through the crossovers' all-pass
// (flat magnitude). Per frame and band it costs one logarithm and one exponential; coefficients are computed once per
// block. Standard library and the DSP kit only.
//
// Threads: parameters may be set from the UI thread while the audio thread
// runs; they, the derived gains and the meters are relaxed atomics. process()
// reads the parameters once per block, so a change lands at the next block.
// Not copyable: it owns its delay lines and its atomics.
#pragma once

#include "MultibandParams.h"
#include "ParamStore.h"
#include "crossover.h"
#include "delay_line.h"
#include "glide.h"
#include "tap_fade.h"

#include <atomic>
#include <cstdint>

namespace zdmb {

// The audio thread must never wait on a parameter or a meter.
static_assert(std::atomic<float>::is_always_lock_free);

class MultibandDsp {
public:
    MultibandDsp();
    MultibandDsp(const MultibandDsp&) = delete;
    MultibandDsp& operator=(const MultibandDsp&) = delete;

    // Ids outside the table and non-finite values are ignored; other values
    // are clamped to the row's range.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    void prepare(double sampleRate, int maxBlockSize);
    void reset();
    // See the definition for what a missing array or channel means. `out`
    // may alias `in`.
    void process(const float* const* in, float* const* out, int frames);

    int latencySamples() const;
    // The rate of the last prepare (48000 before one).
    double sampleRate() const { return sampleRate_; }
    // The largest gain reduction of the last block in band b, dB, 0 or more;
    // 0 for a bypassed or muted band.
    float gainReductionDb(int band) const;

    // The corners the crossovers use for the requested ones: the high corner
    // at least 1.5 times the low one, neither above 45 % of the rate. The
    // editor draws its band edges with it.
    static void effectiveCorners(float low, float high, double sampleRate, float& outLow, float& outHigh);

private:
    // One band's gain computer and envelope; the settings are the block's.
    struct Band {
        float threshold = 0.0f, knee = 0.0f, halfKnee = 0.0f, slope = 0.0f;
        float applied = 0.0f, slow = 0.0f;
        float attackCoef = 0.0f, releaseCoef = 0.0f, slowCoef = 0.0f;
        float power = 0.0f;
        // Steps the envelope towards the gain the level `levelDb` asks for;
        // answers the applied gain in dB.
        float follow(float levelDb);
    };
    void recomputeDerived(uint32_t id, float value);
    // One step of the corners' glide towards the block's targets, and the
    // crossovers redesigned for it when they moved.
    void glideCorners();
    void applyCorners();
    // One step of each band's Attack glide, and its coefficient for it.
    void glideAttacks();
    // Lands every glide, the corners and the look-ahead tap on the block's
    // targets at once.
    void settleOnTargets(int32_t lookahead);
    // Lookahead in whole frames, held to what the lines can delay.
    int32_t lookaheadFrames(float ms) const;

    ondrel::zdp::ParamStore<kParamCount> params_;
    std::atomic<float> makeupGain_[kBandCount];
    std::atomic<float> outputGain_{1.0f};
    zdpdsp::Crossover crossovers_[2];
    Band bands_[kBandCount];
    float rmsCoef_ = 0.0f;
    // Left bands 0, 1, 2, then right bands 0, 1, 2.
    zdpdsp::DelayLine delays_[2 * kBandCount];
    // The bands' delay in frames, cross-faded when it changes.
    zdpdsp::TapFade lookahead_;
    // Set by reset: the next block settles on its values.
    bool settleNext_ = true;
    zdpdsp::Glide mix_, output_;
    zdpdsp::Glide makeup_[kBandCount];
    zdpdsp::Glide thresholds_[kBandCount];
    // Each band's Attack in use and the block's target as log2 ms (the
    // target in ms too, which a landed glide uses exactly).
    float attackLog_[kBandCount] = {}, attackLogTarget_[kBandCount] = {}, attackMs_[kBandCount] = {};
    // The corners in use and the block's targets, as log2 Hz (the targets
    // in Hz too, which a landed glide designs with exactly), and the frames
    // into the current redesign step.
    float cornerLow_ = 0.0f, cornerHigh_ = 0.0f;
    float cornerLowTarget_ = 0.0f, cornerHighTarget_ = 0.0f;
    float lowHz_ = 0.0f, highHz_ = 0.0f;
    float cornerCoef_ = 0.0f;
    int32_t cornerPhase_ = 0;
    double sampleRate_ = 48000.0;
    std::atomic<float> gainReductionDb_[kBandCount];
};

} // namespace zdmb
