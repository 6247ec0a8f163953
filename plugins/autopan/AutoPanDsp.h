// The auto-pan's engine: moves a stereo signal between the outputs (Pan) or
// modulates its level (Tremolo) with a low-frequency wave that runs freely in
// Hz or follows the host's tempo and, while the host plays, its position.
//
// Drive: prepare(rate, maxBlock), then setTransport() and process() per
// block; setParameter from either thread between blocks. reset() restarts the
// free-running count and the smoothing but keeps the parameters.
//
// Character: no latency, no buffers. The wave and the gain law are evaluated
// at every 32nd sample index (a grid of absolute indices, so it lines up with
// the host's timeline); per sample the gains are interpolated linearly across
// the segment, then smoothed by a one-pole of the Smooth time (none at 0 ms).
// Depth and the Smooth time glide over about 20 ms, segment by segment (a
// shorter time snapping the lagging gains onto the wave would click), Output
// over about 10 ms per sample. The host's position names the block's first
// sample; the anchor on its grid is kept while the blocks join, so every
// host block size gives the same samples.
#pragma once

#include "AutoPanWave.h"
#include "smoother.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace zdap {

class AutoPanDsp {
public:
    AutoPanDsp();
    AutoPanDsp(const AutoPanDsp&) = delete;
    AutoPanDsp& operator=(const AutoPanDsp&) = delete;

    // A rate of 1000 Hz or less, or not finite, runs at 48 kHz.
    void prepare(double sampleRate, int maxBlock);
    void reset();

    // Ids above 30 and non-finite values are ignored; stepped ids round to
    // the nearest whole number (halves away from zero).
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    // The host's transport for the next block, samplePosition its first
    // sample. A tempo that is not finite and above 0 keeps the previous one;
    // a non-finite quarter-note position counts as absent. A block that gets
    // no transport of its own while playing goes on from the last one.
    void setTransport(double tempo, double samplePosition, bool playing, bool hasMusicalPosition, double quarterNotes);
    // The tempo alone, from the editor's tick; same rule as setTransport.
    void setHostTempo(double bpm);
    double hostTempo() const { return hostTempo_.load(std::memory_order_relaxed); }
    double sampleRate() const { return sampleRate_; }

    // From the current parameter values, not the copy the last block latched.
    Settings settings() const;
    // The cycle position of a sample index under the last latched block.
    double cycleAt(int64_t sample) const;
    Gains tickGains(int64_t sample) const;
    double cycleSeconds() const;

    // Null inR feeds the left input to both sides; null outR writes the left
    // output alone.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n);

    // For the editor, one block old at most: the cycle position at the end of
    // the last block and the depth it ended with.
    double cycleForEditor() const { return editorCycle_.load(std::memory_order_relaxed); }
    float depthForEditor() const { return editorDepth_.load(std::memory_order_relaxed); }

private:
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    static constexpr int kSegment = 32;

    // Seconds the Smooth time takes to glide to a new value.
    static constexpr double kSmoothGlideSeconds = 0.02;

    void latch();
    // Anchors the wave at the block's first sample s0 unless `keep` (the
    // block joins the last one at the same tempo) and the host's grid still
    // agrees with the anchor.
    void anchor(int64_t s0, bool keep);
    // Once per segment: the Smooth time's glide and the coefficient from it.
    void stepSmoothing();
    // Depth, Output and the Smooth time onto the latched values at once.
    void settleOnTargets();
    void values(float (&out)[kParamCount]) const;

    double sampleRate_ = 48000.0;
    std::atomic<float> params_[kParamCount];

    // From the transport.
    std::atomic<double> hostTempo_{120.0};
    double hostPosition_ = 0.0;
    double hostQuarters_ = 0.0;
    bool hostPlaying_ = false;
    bool quartersValid_ = false;
    bool transportFresh_ = false; // set since the last block

    // Latched per block.
    Settings latched_;
    bool followTempo_ = true;
    double beatsPerCycle_ = 1.0;
    double rate_ = 1.0;
    bool anchored_ = false;
    bool anchorHasQuarters_ = false;
    int64_t anchorSample_ = 0;
    double anchorQuarters_ = 0.0;
    double tempoInUse_ = 120.0;
    float outputTarget_ = 1.0f;

    int64_t freeCounter_ = 0;
    int64_t expectedStart_ = kNone;
    int64_t segment_ = kNone;
    Gains segStart_, segEnd_;
    float depth_ = 0.6f;
    Gains smoothed_;
    zdpdsp::Smoother smoothMs_;
    float smoothCoef_ = 1.0f;
    float outputGain_ = 1.0f;
    // Set by reset: the next block lands every glide at once.
    bool settleNext_ = true;

    std::atomic<double> editorCycle_{0.0};
    std::atomic<float> editorDepth_{0.6f};
};

} // namespace zdap
