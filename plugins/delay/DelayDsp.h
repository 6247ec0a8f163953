// The delay effect's engine: a stereo feedback delay, free in milliseconds
// or locked to the host tempo in note divisions, with cross-fed ping-pong
// (optionally in left/right pairs), damping and low-cut filters in the loop
// (gentle one-poles or 12 dB-per-octave biquads, optionally on every echo
// heard), a soft clip in the loop, mid/side width on the wet signal, mix and
// output gain. A time change never glides the pitch: the line is read at
// the old and the new position and the two cross-fade with equal power over
// 20 ms.
//
// Drive: prepare(rate, maxBlock) sizes the lines (6.2 s) and glides every
// smoothed control from the default settings to the current ones;
// process() per block; setParameter from either thread between blocks;
// setHostTempo from the plug-in. reset() clears the lines, filters and the
// echo clock and keeps parameters and tempo.
//
// Character: no latency; an echo arrives exactly one delay time after its
// source; the loop gain is at most 0.98 and the soft clip bounds what goes
// round, so the loop stays bounded. Per sample: two interpolated reads
// (eight during a cross-fade), the one-pole chain or two biquads per
// channel, and a tanh only for loop signals above 0.7.
#pragma once

#include "DelayParams.h"
#include "ParamStore.h"

#include "biquad.h"
#include "delay_line.h"
#include "glide.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace zddl {

// The loop gain of a Feedback percentage: 0 .. 100 % is 0 .. 0.98.
float feedbackGain(float percent);
// The delay time the settings give: synced at a finite tempo above 1 BPM,
// the division's beats (index held within 0 .. 13) at that tempo, else
// timeMs; either way held within 1 .. 6100 ms.
float effectiveDelayMs(bool sync, float timeMs, int division, double bpm);
// The loop's 12 dB designs: RBJ low- and high-pass with Q 1/sqrt(2), the
// damping held within 1 .. 20 kHz and the low cut within 20 .. 1000 Hz.
void steepDampingCoeffs(float hz, double sampleRate, zdpdsp::BiquadCoeffs& out);
void steepLowCutCoeffs(float hz, double sampleRate, zdpdsp::BiquadCoeffs& out);
// The soft clip of the loop: the identity up to 0.7, then a tanh knee that
// approaches 1.
float softClip(float x);

class DelayDsp {
public:
    DelayDsp();
    DelayDsp(const DelayDsp&) = delete;
    DelayDsp& operator=(const DelayDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Stereo needs inR and outR. Without outR only the left output is
    // written; without inR (or outR) the right line runs from the left input.
    // Nothing happens without inL or outL or for an empty block.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }

    void setHostTempo(double bpm) { tempo_.store(bpm, std::memory_order_relaxed); }
    double tempo() const { return tempo_.load(std::memory_order_relaxed); }
    double sampleRate() const { return fs_; }
    int lineLength() const { return left_.size; }

    // The delay time and the read position (samples) the stored values give.
    float effectiveDelayMs() const;
    float currentReadPos() const;

    // What the editor's echo train animates with, as of the last block.
    float echoPhase() const { return echoPhase_.load(std::memory_order_relaxed); }
    int echoCount() const { return echoCountOut_.load(std::memory_order_relaxed); }
    float level() const { return level_.load(std::memory_order_relaxed); }

private:
    // The gentle loop filters of one channel: a damping low-pass, then two
    // one-pole high-passes.
    struct OnePoles {
        float damp = 0.0f, cut1 = 0.0f, cut2 = 0.0f;
    };

    void updateBlock();
    // The block sample by sample: cross-fades, glides, short delays.
    void runGeneral(const float* inL, const float* inR, float* outL, float* outR, bool stereoIn, int frames);
    // A block whose reads all lie before its first write, at one position
    // with settled controls: constant interpolation weights over contiguous
    // memory. Answers false, doing nothing, when the block is not such.
    bool runSteady(const float* inL, const float* inR, float* outL, float* outR, bool stereoIn, int frames);
    // What the feedback writes and the outputs of a steady block take: the
    // settled controls, and per frame the inputs, the taps into the loop and
    // the taps heard (left and right of a frame side by side), all from one
    // chunk.
    struct Feedback {
        float pp, g, dryIn, halfPp, gDryIn, dryOut, wetMid, wetSide;
        bool pairs;
    };
    struct Run {
        const float *xl, *xr, *y, *heard;
        float *outL, *outR;
    };
    static constexpr int kChunk = 64;
    // Frames from .. to of a chunk into the lines (indexed like the chunk)
    // and the outputs.
    static void feedBack(const Feedback& fb, const Run& r, int from, int to, float* lineL, float* lineR);
    void seedSteepFilters();
    float readPosFor(float ms) const;
    float tap(const zdpdsp::DelayLine& line, float position) const;
    // The read at a position that is not cross-fading, in the steady blocks'
    // form (four fixed weights), so both paths give the same samples.
    float settledTap(const zdpdsp::DelayLine& line, float position) const;

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    std::atomic<double> tempo_{120.0};

    zdpdsp::DelayLine left_, right_;
    float slot_[2] = {0.0f, 0.0f};
    int active_ = 0;
    float fade_ = -1.0f; // cross-fade position, -1 while none runs
    float fadeStep_ = 0.0f;

    zdpdsp::Glide feedback_, pingPong_, width_, mix_, output_;
    bool highQuality_ = true, everyEcho_ = false, pairs_ = false, steepBefore_ = false, filterOn_ = true;

    OnePoles onePoleL_, onePoleR_;
    float dampCoef_ = 0.0f, cutCoef_ = 0.0f;
    // What the exponentials above and the output gain were last worked out
    // for (-1 and NaN: nothing yet), so that a block with settings unchanged
    // does none of them.
    float coefDamp_ = -1.0f, coefCut_ = -1.0f, gainDb_ = std::numeric_limits<float>::quiet_NaN();
    zdpdsp::Biquad dampL_, dampR_, cutL_, cutR_;
    float designedDamp_ = -1.0f, designedCut_ = -1.0f;

    float clock_ = 0.0f;
    int echoes_ = 0;
    float samplesPerEcho_ = 1.0f;
    float peak_ = 0.0f;
    float peakDecay_ = 0.0f;

    std::atomic<float> echoPhase_{0.0f};
    std::atomic<int> echoCountOut_{0};
    std::atomic<float> level_{0.0f};
};

} // namespace zddl
