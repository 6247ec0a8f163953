// The gate's signal path. Drive it with prepare(), then process() per block
// (any number of frames); reset() clears running state, leaves every channel
// closed at Range and keeps the parameters.
//
// A detector on the main input or the sidechain (two one-pole high-pass and
// two one-pole low-pass sections, then a peak or 10 ms RMS level) drives an
// open/hold/closed state machine per channel, with the close threshold
// Hysteresis below the open one. The gain moves in dB between 0 and a floor
// (Range, or with Soft 2 dB per dB below the close threshold) at the attack
// rate when rising and the release rate when falling; Auto holds a falling
// gain above a follower at 6 x Release. Duck reads the state the other way
// round. Stereo link runs one detector on the mono mix for both channels.
// The audio runs Pre-open behind the detector (up to 20 ms, reported as
// latency; a change cross-fades from the old delay to the new one over
// 20 ms) so the gate is open when a transient arrives; wet, dry and output
// gains glide over 12 ms. The first block after prepare() or reset() starts
// on the values it finds. The block runs in passes over chunks: each
// detector into a buffer, its levels in dB, the gain curve, the curve as
// linear gains, then the audio. Per frame and detector channel it costs one
// log (one sqrt more with RMS) and one exp, both from the kit's block
// conversions, two frames per instruction; filter coefficients are
// recomputed only when their corners or the rate change. Standard library
// and the DSP kit only.
//
// Threads: parameters may be set from the UI thread while the audio thread
// runs; they, the derived gains and the meter readings are relaxed atomics.
// process() reads the parameters once per block, so a change lands at the
// next block. Not copyable: it owns its delay lines and its atomics.
#pragma once

#include "GateParams.h"
#include "ParamStore.h"
#include "delay_line.h"
#include "glide.h"
#include "one_pole.h"
#include "tap_fade.h"

#include <atomic>
#include <cstdint>

namespace zdg {

// The audio thread must never wait on a parameter or a meter.
static_assert(std::atomic<float>::is_always_lock_free);

// Block meter readings: output peaks linear, the largest gain reduction in
// dB (0 or more) and the detector level of the block's last frame in dB.
struct GateMeters {
    float outputPeakL;
    float outputPeakR;
    float gainReductionDb;
    float detectorDb;
};

class GateDsp {
public:
    GateDsp();
    GateDsp(const GateDsp&) = delete;
    GateDsp& operator=(const GateDsp&) = delete;

    // Ids outside the table and non-finite values are ignored; other values
    // are clamped to the row's range.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    void prepare(double sampleRate, int maxBlockSize);
    void reset();
    // Both channel pointers of `in` may be null (silence); the sidechain is
    // used only with both its channels. `out` may alias `in` or `sidechain`.
    void process(const float* const* in, float* const* out, const float* const* sidechain, int frames);

    int sidechainSource() const;
    int latencySamples() const;
    GateMeters meters() const;

private:
    // One detector and the gate state it drives.
    struct Channel {
        zdpdsp::DetectorFilter filter;
        float meanSquare = 0.0f;
        float gainDb = 0.0f;
        float slowDb = 0.0f;
        bool open = false;
        int32_t hold = 0;
    };
    // What the state machine and the gain need for one block.
    struct BlockSettings {
        float openDb, closeDb, rangeDb;
        float attackCoef, releaseCoef, autoCoef;
        int32_t holdFrames;
        bool soft, autoRelease, duck, rms;
    };

    void recomputeDerived(uint32_t id, float value);
    float param(uint32_t id) const { return params_.get(id); }
    // Frames of the chunks the block is processed in: a chunk's detector
    // levels and gains wait on the stack for its audio.
    static constexpr int kChunk = 256;

    // Runs n detector samples through channel `c` in place (x ends as the
    // filtered signal); `levelDb` gets their levels in dB.
    void detect(Channel& c, float* x, float* levelDb, bool rms, int n) const;
    // Steps the channel's state and gain for level `v` dB; answers the gain in dB.
    static float gate(Channel& c, float v, const BlockSettings& s);
    // gate() over n levels on a copy of the channel held for the pass; answers
    // the lowest gain in dB (0 or less).
    static float gateBlock(Channel& c, const float* levelDb, float* gainDb, const BlockSettings& s, int n);
    // Pre-open in whole frames, held to what the lines can delay.
    int32_t preOpenFrames(float ms, double rate) const;
    // One frame of both channels through the Pre-open lines, cross-fading
    // while the delay moves to `wanted`.
    void delayFrame(float xL, float xR, float& zL, float& zR, int32_t wanted);

    ondrel::zdp::ParamStore<kParamCount> params_;
    std::atomic<float> wetGain_{0.0f};
    std::atomic<float> dryGain_{0.0f};
    std::atomic<float> outputGain_{0.0f};

    zdpdsp::Glide wet_, dry_, output_;
    Channel channels_[2];
    float cachedHighpass_ = -1.0f;
    float cachedLowpass_ = -1.0f;
    float rmsCoef_ = 0.0f;
    zdpdsp::DelayLine delayL_, delayR_;
    // The delay in frames, cross-faded when it changes.
    zdpdsp::TapFade preOpen_;
    // Set by reset: the next block lands the glides, the tap and the closed
    // gain on its values at once.
    bool settleNext_ = true;
    double sampleRate_ = 48000.0;

    std::atomic<float> outputPeakL_{0.0f};
    std::atomic<float> outputPeakR_{0.0f};
    std::atomic<float> gainReductionDb_{0.0f};
    std::atomic<float> detectorDb_{-120.0f};
};

} // namespace zdg
