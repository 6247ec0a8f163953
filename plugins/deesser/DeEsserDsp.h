// The de-esser's signal path. Drive it with prepare(), then process() per
// block; reset() clears the running state and keeps the parameters.
//
// A sixth-order Butterworth high-pass and low-pass pair (three sections each)
// takes a 2/3-octave band around Frequency from the mono sum; its power,
// smoothed over 3 ms, drives a gain computer that holds the band at the
// threshold (infinite ratio, 3 dB smoothstep knee) but never reduces by more
// than Range. The gain moves at the Attack rate down and the Release rate up.
// Wideband mode scales the whole signal; split mode scales only the high
// band of an LR4 splitter a third of an octave and a semitone below the
// centre, so at gain 1 the output is the splitter's all-pass. Listen outputs
// the detector band itself. Output glides over 12 ms; a moved Frequency
// glides on a log scale over 20 ms, the band and the split redesigned every
// 32 frames counted from reset(), so it never clicks and any host block size
// gives the same samples. The first block after prepare() or reset() starts
// on the values it finds. No latency.
// Per frame: six detector sections and one sqrt, plus four splitter sections
// per channel in split mode; sines and cosines only while Frequency moves. The block runs in
// passes over chunks (three detector sections at a time, then the gain,
// then both splitters side by side in one SIMD lane pair) with every state
// in registers; each pass rounds as the frame-by-frame cascade does, so the
// output is the same to the bit. Standard library and the DSP kit only.
//
// Threads: parameters may be set from the UI thread while the audio thread
// runs; they and the meter readings are relaxed atomics. process() reads the
// parameters once per block, so a change lands at the next block. Not
// copyable: it owns atomics.
#pragma once

#include "DeEsserParams.h"
#include "ParamStore.h"
#include "biquad.h"
#include "crossover2.h"

#include <atomic>
#include <cstdint>

namespace zdde {

// The audio thread must never wait on a parameter or a meter.
static_assert(std::atomic<float>::is_always_lock_free);

// Block meter readings: the largest reduction of the block in dB (0 or
// more), the largest band RMS in dB (-120 for silence) and the input's
// largest magnitude, linear.
struct DeEsserMeters {
    float reductionDb;
    float bandLevelDb;
    float inputPeak;
};

class DeEsserDsp {
public:
    DeEsserDsp();
    DeEsserDsp(const DeEsserDsp&) = delete;
    DeEsserDsp& operator=(const DeEsserDsp&) = delete;

    // Ids outside the table and non-finite values are ignored; other values
    // are clamped to the row's range. Nothing is derived until the next block.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    void prepare(double sampleRate, int maxBlockSize);
    void reset();
    // Nothing is written without inL, outL or a frame. The right channel is
    // processed only with both inR and outR; otherwise the input is mono and
    // an outR that is given gets the same signal as outL. Outputs may alias
    // inputs.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n);
    // The host's channel arrays: nothing without both arrays.
    void process(const float* const* in, float* const* out, int frames);

    DeEsserMeters meters() const;
    double sampleRate() const { return sampleRate_; }

private:
    static constexpr int kSections = 3;
    // Frames per pass: the per-frame gains wait on the stack for the splitters.
    static constexpr int kChunk = 256;

    struct BlockMeters {
        float smallestGain;
        float largestPower;
        float largestInput;
    };

    // Coefficients and switches from the parameters, once per block.
    void updateBlock();
    // The detector band and the splitters for a Frequency of `freq` Hz.
    void designFrequency(float freq);
    // One step of Frequency's glide, and the filters redesigned for it.
    void glideFrequency();
    void clearRunningState();
    // The detector, the gain computer and both glides over n frames of the
    // mono sum: the band, the gain and the output gain of every frame.
    void detectAndGain(const float* l, const float* r, float* band, float* gain, float* outputGain, int n,
                       BlockMeters& block);
    // Split mode's output: both splitters at once, the high band scaled.
    void splitAndApply(const float* l, const float* r, bool stereo, const float* gain, const float* outputGain,
                       float* outL, float* outR, int n);

    ondrel::zdp::ParamStore<kParamCount> params_;
    double sampleRate_ = 48000.0;
    zdpdsp::Biquad bandHighpass_[kSections];
    zdpdsp::Biquad bandLowpass_[kSections];
    // Frequency in use and the block's target, as log2 Hz (the target in Hz
    // too, which a landed glide designs with exactly), and the frames into
    // the current redesign step.
    float frequency_ = 0.0f, frequencyTarget_ = 0.0f, frequencyHz_ = 0.0f;
    float frequencyCoeff_ = 0.0f;
    int32_t frequencyPhase_ = 0;
    // Set by reset: the next block lands Output and Frequency at once.
    bool settleNext_ = true;
    float bandPower_ = 0.0f;
    float powerCoeff_ = 0.0f;
    zdpdsp::Crossover2 crossoverLeft_, crossoverRight_;
    float gain_ = 1.0f;
    float attackCoeff_ = 0.0f;
    float releaseCoeff_ = 0.0f;
    float thresholdGain_ = 1.0f;
    float floorGain_ = 1.0f;
    bool split_ = true;
    bool listen_ = false;
    float outputGain_ = 1.0f;
    float outputTarget_ = 1.0f;
    float outputCoeff_ = 0.0f;

    std::atomic<float> reductionDb_{0.0f};
    std::atomic<float> bandLevelDb_{-120.0f};
    std::atomic<float> inputPeak_{0.0f};
};

} // namespace zdde
