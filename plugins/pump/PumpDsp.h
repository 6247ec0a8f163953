// The pump's signal path: a tempo-synchronised ducker. At the start of every
// cycle the gain falls by the effective depth (Depth x Mix) over the attack
// and recovers along the release curve (PumpShape.h); the cycle is a note
// division at the host tempo (Sync on) or 1 / Rate (Sync off). While the host
// plays, the cycle phase comes from the host's sample position, so the dips
// sit on the beat; while it stands, the cycle runs on from where it was.
//
// Drive it with prepare(), setTransport() and process() per block; reset()
// restarts the cycle. No latency, no look-ahead. Depth and output gain glide
// over 20 ms, Attack, Release and Curve through two 10 ms stages, so moving
// them never steps the gain; the cycle length follows the tempo at once. Per sample it costs one floor
// and, while recovering, one pow; while the shape glides, one exp2 more.
//
// Threads: parameters, the tempo and displayPhase are relaxed atomics, so
// the UI thread may set parameters and the tempo and read the derived values
// while the audio thread runs; process() reads the parameters once per
// block. Not copyable: it holds atomics.
#pragma once

#include "ParamStore.h"
#include "PumpParams.h"
#include "PumpShape.h"
#include "glide.h"

#include <atomic>
#include <cstdint>

namespace zdpump {

class PumpDsp {
public:
    PumpDsp();
    PumpDsp(const PumpDsp&) = delete;
    PumpDsp& operator=(const PumpDsp&) = delete;

    void prepare(double sampleRate, int maxBlockSize);
    // Restarts the cycle at phase 0; the glides keep their state.
    void reset();

    // The host transport before a block. A tempo that is not above 0 (or not
    // finite) leaves the last one; position and play state are always taken.
    void setTransport(double tempo, double samplePosition, bool playing);
    // The tempo alone, under the same rule; the editor's refresh uses it.
    void setTempo(double tempo);

    // Ids outside the table and non-finite values are ignored; other values
    // are clamped to the row's range.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    double effectivePeriodSeconds() const;
    // 1 / period, or 0 for a vanishing period.
    float effectiveRateHz() const;
    PumpShape currentShape() const;
    float effectiveDepth01() const;
    double tempo() const { return tempo_.load(std::memory_order_relaxed); }
    // The phase after the last processed block; 1 before the first.
    float displayPhase() const { return displayPhase_.load(std::memory_order_relaxed); }

    // Nothing happens without a left input and output or without frames. A
    // null right input feeds the left input to the right output; a null
    // right output leaves the right channel unwritten. Outputs may alias inputs.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);
    // The same over the host's channel arrays.
    void process(const float* const* in, float* const* out, int frames);

private:
    float param(uint32_t id) const { return params_.get(id); }

    double sampleRate_ = 48000.0;
    ondrel::zdp::ParamStore<kParamCount> params_;
    std::atomic<double> tempo_{120.0};
    double samplePosition_ = 0.0;
    bool playing_ = false;
    zdpdsp::Glide depth_;
    zdpdsp::Glide gain_;
    // Attack, Release and Curve as they glide, and whether they were taken
    // once since prepare.
    zdpdsp::Glide attack_, release_, curve_;
    // Their second stages: the shape follows these, so a move starts
    // without a kink in the gain.
    zdpdsp::Glide attackSmooth_, releaseSmooth_, curveSmooth_;
    bool shapeSettled_ = false;
    double phase_ = 0.0;
    std::atomic<float> displayPhase_{1.0f};
};

// The cycle length in seconds for the given values: Sync on (0.5 or more)
// takes the division at `tempo` (120 BPM's half second per beat when the
// tempo is 1 BPM or less), Sync off takes 1 / Rate.
double cyclePeriodSeconds(float rate, float sync, float division, double tempo);

} // namespace zdpump
