// The chorus's signal path: two to six taps of one mono delay line, each
// swept by the same sine at its own phase offset, panned across the stereo
// field at constant power and summed; the wet sum then passes a
// bucket-brigade colour (a one-pole low-pass from 18 kHz down to 5.5 kHz, a
// tanh-shaped drive of up to 2.6 and a hiss of at most 0.002), a
// 12 dB/octave low cut, a mid/side width stage, and is mixed with the dry
// input.
//
// Drive it with prepare(rate) whenever the rate changes, then process() per
// block; reset() silences the line and filters and restarts the sweep at
// phase 0 without touching parameters. Mode, Voices, Rate and Low Cut take
// effect at the next block; Depth, Spread, BBD (its drive and its colour's
// corner), Noise, Width, Mix and Output glide there over about 20 ms. No
// latency: the dry path is not delayed.
// Per sample it costs one table read per voice for the sweep and two
// rational soft clips while the colour is on; exponentials run once per
// block. The line (40 ms) is the only allocation and happens in prepare.
//
// Threads: parameters may be set from the UI thread while process() runs
// (relaxed atomics, read once per block); effectiveRateHz, effectiveDepthMs
// and publishedPhase serve the editor's timer. Not copyable: it owns its
// line and its atomics. Standard library and the DSP kit only, so the
// synthesizer can build the same engine in.
#pragma once

#include "ChorusParams.h"
#include "ParamStore.h"
#include "delay_line.h"
#include "glide.h"
#include "one_pole.h"

#include <atomic>
#include <cstdint>

namespace zdch {

constexpr int kMinVoices = 2;
constexpr int kMaxVoices = 6;

// The voice law: for voices (held to 2 .. 6) with spread (fraction, held to
// 0 .. 1), depth in ms and modulation phase (cycles), writes each voice's
// delay in ms and pan (-1 left .. +1 right) when both arrays are given
// (room for kMaxVoices); answers the voice count. The sweep is centred on
// max(depth + 0.6, 5) ms, so no delay comes below 0.6 ms.
int voiceLayout(int voices, float spread, float depthMs, float phase, float* delaysMs, float* pans);

// The colour's saturation curve: tanh's [7/6] Pade approximant, held at
// +-1 from where it reaches 1 (x = 4.9718); within 1e-4 of tanh for any x.
float softClip(float x);

// The colour low-pass's corner for a BBD amount: 18 kHz at 0 falling
// geometrically to 5.5 kHz at 1; 18 kHz for negative amounts.
float bbdCutoffHz(float bbd);

class ChorusDsp {
public:
    ChorusDsp();
    ChorusDsp(const ChorusDsp&) = delete;
    ChorusDsp& operator=(const ChorusDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();

    // Ids beyond the table and non-finite values are ignored; others are
    // clamped to the row.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    // Derives the per-block values from the stored parameters.
    void updateBlock();

    // Null inL or outL, or no frames: nothing happens. Null inR or outR:
    // mono, the left input stands for the right and only outL is written.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // From the stored parameters and the voicing table, not the glides.
    float effectiveRateHz() const;
    float effectiveDepthMs() const;
    // The modulation phase at the end of the last block.
    float publishedPhase() const { return published_.load(std::memory_order_relaxed); }

    double sampleRate() const { return sampleRate_; }

private:
    void settleGlides();

    double sampleRate_ = 48000.0;
    ondrel::zdp::ParamStore<kParamCount> params_;
    zdpdsp::DelayLine line_;

    float phase_ = 0.0f;
    float increment_ = 0.0f;

    zdpdsp::Glide spread_, bbd_, noise_, width_, mix_, gain_;
    // Depth moves the taps: two 20 ms glides in a row start the move without
    // a jump in the delays' speed, which would click on a steady tone.
    zdpdsp::Glide depthIn_, depth_;
    // The colour's low-pass coefficient, so a BBD change never snaps it.
    zdpdsp::Glide colour_;

    int mode_ = 0;
    int voices_ = kMinVoices;
    // Constant-power pan gains of the voices, 1/sqrt(n) included.
    float panL_[kMaxVoices] = {};
    float panR_[kMaxVoices] = {};

    zdpdsp::OnePole colourL_, colourR_, lowCut1L_, lowCut2L_, lowCut1R_, lowCut2R_;

    uint32_t hiss_ = 0xC0FFEEu;

    std::atomic<float> published_{0.0f};
};

} // namespace zdch
