// The compressor's signal path. Drive it with prepare(), then process() per
// block (any number of frames); reset() clears running state and keeps the
// parameters. A filtered detector (main input or sidechain) gives a peak or
// RMS level; a hard or soft knee gain computer and attack/release ballistics
// (in dB or on linear gain, with an optional auto-release follower at
// 8 x Release) give the gain; a look-ahead delay of up to 20 ms, reported as
// latency, aligns the audio with it; make-up, wet and dry gains glide over
// 12 ms. Per frame it costs one log10 and one power of ten (three more with
// Classic); detector and RMS coefficients are recomputed only when their
// parameters or the rate change. Standard library only.
//
// Threads: parameters may be set from the UI thread while the audio thread
// runs; they, the derived gains and the meter readings are relaxed atomics.
// process() reads the parameters once per block, so a change lands at the
// next block. Not copyable: it owns its delay lines and its atomics.
#pragma once

#include "CompParams.h"

#include <atomic>
#include <cstdint>
#include <vector>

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
    struct Glide {
        float current = 0.0f;
        float target = 0.0f;
        float coef = 0.0f;
        void step();
    };
    struct OnePole {
        float state = 0.0f;
        float coef = 0.0f;
        float lowpass(float x);
    };
    // High-pass 1, high-pass 2, low-pass 1, low-pass 2.
    struct DetectorChain {
        OnePole hp1, hp2, lp1, lp2;
        float run(float x);
        void setHighpass(float a);
        void setLowpass(float a);
        void clear();
    };
    struct DelayLine {
        std::vector<float> buffer;
        int32_t write = 0;
        // Writes x and reads `delay` samples behind it (0 reads x back); an
        // unprepared, empty line reads silence.
        float push(float x, int delay);
    };

    void recomputeDerived(uint32_t id, float value);
    float param(uint32_t id) const { return params_[id].load(std::memory_order_relaxed); }

    std::atomic<float> params_[kParamCount];
    std::atomic<float> wetGain_{0.0f};
    std::atomic<float> dryGain_{0.0f};
    std::atomic<float> makeupGain_{0.0f};

    Glide wet_, dry_, makeup_;
    DetectorChain left_, right_;
    float meanSquareR_ = 0.0f;
    float cachedHighpass_ = -1.0f;
    float cachedLowpass_ = -1.0f;
    float meanSquareL_ = 0.0f;
    float rmsCoef_ = 0.0f;
    float cachedRmsSize_ = -1.0f;
    float gainDb_ = 0.0f;
    float followerDb_ = 0.0f;
    float attackCoef_ = 0.0f;
    float releaseCoef_ = 0.0f;
    float autoReleaseCoef_ = 0.0f;
    DelayLine delayL_, delayR_;
    int32_t lookAhead_ = 0;
    double sampleRate_ = 48000.0;

    std::atomic<float> inputPeakL_{0.0f};
    std::atomic<float> inputPeakR_{0.0f};
    std::atomic<float> outputPeakL_{0.0f};
    std::atomic<float> outputPeakR_{0.0f};
    std::atomic<float> gainReductionDb_{0.0f};
    std::atomic<float> detectorDb_{-100.0f};
};

} // namespace zdc
