// The compressor's signal path. Drive it with prepare(), then process() per
// block (any number of frames); reset() clears running state and keeps the
// parameters. A filtered detector (main input or sidechain) gives a peak or
// RMS level; a hard or soft knee gain computer and attack/release ballistics
// (in dB or on linear gain, with an optional auto-release follower at
// 8 x Release) give the gain; a look-ahead delay of up to 20 ms, reported as
// latency, aligns the audio with it (a change cross-fades from the old
// delay to the new one over 20 ms); make-up, wet and dry gains, the
// threshold and the ratio glide over 12 ms, so automating the curve never
// steps the gain's target block by block. A block runs in chunks of 64 frames, pass by pass: the detector and
// the ballistics (with the auto-release follower beside them) are the only
// serial loops; the level logarithm, the gain curve and the powers of ten
// run four frames at a time on the kit's base-2 approximations (levels
// within 1.1e-5 dB, gains within 1e-6 relative: about the rounding of the
// float libm forms), with no libm call per frame.
// Classic keeps its state as a linear gain, so it needs no conversion back
// to dB per frame. Detector, RMS and ballistics coefficients are recomputed
// only when their parameters or the rate change. Standard library and the
// DSP kit only.
//
// Threads: parameters may be set from the UI thread while the audio thread
// runs; they, the derived gains and the meter readings are relaxed atomics.
// process() reads the parameters once per block, so a change lands at the
// next block. Not copyable: it owns its delay lines and its atomics.
#pragma once

#include "CompParams.h"
#include "ParamStore.h"
#include "delay_line.h"
#include "glide.h"
#include "one_pole.h"
#include "tap_fade.h"

#include <atomic>
#include <cstdint>

namespace zdc {

// The audio thread must never wait on a parameter or a meter.
static_assert(std::atomic<float>::is_always_lock_free);

// Block meter readings: peaks linear, gain reduction in dB (0 or more) and
// the detector level of the block's last frame in dB.
struct CompMeters {
    float inputPeakL;
    float inputPeakR;
    float outputPeakL;
    float outputPeakR;
    float gainReductionDb;
    float detectorDb;
};

class CompDsp {
public:
    CompDsp();
    CompDsp(const CompDsp&) = delete;
    CompDsp& operator=(const CompDsp&) = delete;

    // Ids outside the table and non-finite values are ignored; other values
    // are clamped to the row's range.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    void prepare(double sampleRate, int maxBlockSize);
    void reset();
    // Both channel pointers of `in` and `sidechain` may be null (silence /
    // main input); `out` may alias `in` or `sidechain`.
    void process(const float* const* in, float* const* out, const float* const* sidechain, int frames);

    int sidechainSource() const;
    int latencySamples() const;
    float autoMakeupDb() const;
    CompMeters meters() const;

private:
    // Frames per pass of the block-wise path; its buffers live on the stack.
    static constexpr int kChunk = 64;

    // What one block reads from the parameters.
    struct Block {
        bool soft, louder, rms, classic, autoRelease, preview, limit;
        float knee, halfKnee;
        // The look-ahead the block asks for, in frames.
        int32_t lookAhead;
    };
    // Block meters gathered across its chunks.
    struct Peaks {
        float inL = 0.0f, inR = 0.0f, outL = 0.0f, outR = 0.0f, reduction = 0.0f;
        float lastLevelDb = zdpdsp::kFloorDb;
    };

    void runChunk(const Block& b, const float* xL, const float* xR, const float* dL, const float* dR, float* outL,
                  float* outR, int n, Peaks& peaks);
    // Both channels through the look-ahead lines, cross-fading while the
    // delay moves to `wanted`.
    void delayChunk(const float* xL, const float* xR, float* zL, float* zR, int n, int32_t wanted);
    void recomputeDerived(uint32_t id, float value);
    float param(uint32_t id) const { return params_.get(id); }

    ondrel::zdp::ParamStore<kParamCount> params_;
    std::atomic<float> wetGain_{0.0f};
    std::atomic<float> dryGain_{0.0f};
    std::atomic<float> makeupGain_{0.0f};

    zdpdsp::Glide wet_, dry_, makeup_, threshold_;
    // The ratio as the gain curve's slope above the knee.
    zdpdsp::Glide slope_;
    zdpdsp::DetectorFilter left_, right_;
    float meanSquareR_ = 0.0f;
    float cachedHighpass_ = -1.0f;
    float cachedLowpass_ = -1.0f;
    float meanSquareL_ = 0.0f;
    float rmsCoef_ = 0.0f;
    float cachedRmsSize_ = -1.0f;
    float gainDb_ = 0.0f;
    float followerDb_ = 0.0f;
    // The gain state as a gain while Classic runs; linearState_ says which of
    // gainDb_ and gainLin_ holds it.
    float gainLin_ = 1.0f;
    bool linearState_ = false;
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    float autoReleaseCoef_ = 0.0f;
    // The Attack and Release the coefficients were computed for (-1 = none).
    float cachedAttack_ = -1.0f;
    float cachedRelease_ = -1.0f;
    zdpdsp::DelayLine delayL_, delayR_;
    // The delay in frames, cross-faded when it changes.
    zdpdsp::TapFade lookAhead_;
    // Set by reset: the next block lands every glide and the tap at once.
    bool settleNext_ = true;
    double sampleRate_ = 48000.0;

    std::atomic<float> inputPeakL_{0.0f};
    std::atomic<float> inputPeakR_{0.0f};
    std::atomic<float> outputPeakL_{0.0f};
    std::atomic<float> outputPeakR_{0.0f};
    std::atomic<float> gainReductionDb_{0.0f};
    std::atomic<float> detectorDb_{-100.0f};
};

} // namespace zdc
