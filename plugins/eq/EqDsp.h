// The seven-band parametric equaliser's engine. Drive it with prepare(),
// then process() per block; reset() clears the filter memory and keeps the
// parameters and the gliding values.
//
// Each band is one to four second-order sections in series (the DSP kit's
// cookbook designs), run in double precision per channel: the five middle
// bands are one bell or shelf, the outer two are high- and low-pass cut
// bands of 12 to 48 dB per octave built from the sections of a Butterworth
// filter of twice their count. The sections run as trapezoidal
// state-variable filters (svf_section.h): their states stay bounded however
// automation moves the designs, where direct-form sections swept from 20 Hz
// to 20 kHz at Q 10 rang up to 29 dB above the loudest setting passed. A
// band at 0 dB runs too, so that it moves on from states that followed the
// signal at its place; a band that is off keeps the states it had.
// Frequency, gain and Q glide towards the parameters one step every 32
// frames, counted from prepare() or reset() whatever the host's blocks
// (frequency in the log domain, about 63 % of the way in 20 ms); a step that
// moved a band redesigns its sections, and over the next 32 frames their
// g, k and output mix slide straight from the old design to the new one
// frame by frame: an automated band sweeps instead of clicking, and any
// split into host blocks gives the same output. The first
// step after prepare() starts at the targets. The output gain glides per
// sample with a 20 ms time constant, and starts on its value after
// prepare(). Measured on a 1 kHz sine at -12 dBFS, a full-range Gain step
// of a bell at 1 kHz leaves -75 dBFS above 5 kHz (peak after an 8th-order
// Butterworth high-pass), an Output step -59 dBFS.
// No latency; the response matches the analog-prototype designs through the
// bilinear transform (measured against scipy within 0.02 dB at the corner).
// Cost per stereo frame: one section per band that is on, flat or not (four
// for a 48 dB/oct cut), left and right in one SIMD pair; sections are
// designed once per 32 frames while a band glides, and not at all while it
// stays settled.
//
// The response functions evaluate the parameter targets (not the gliding
// values) for the editor's curve view, from the UI thread while audio runs.
//
// Threads: parameters are relaxed atomics set from either thread and read by
// process() at the 32-frame steps (while nothing glides, at a block's first
// step only: its later steps could not change anything). Nothing is
// allocated; copying is not allowed (the parameter store's atomics are not
// copyable).
#pragma once

#include "EqParams.h"
#include "ParamStore.h"
#include "biquad.h"
#include "glide.h"
#include "svf_section.h"

#include <atomic>
#include <cstdint>

namespace zdq {

// Left and right in one SIMD pair of doubles.
using StereoPair = double __attribute__((vector_size(16)));

class EqDsp {
public:
    static constexpr int kMaxSections = 4;
    // Frames between two glide steps of the bands.
    static constexpr int kControlStep = 32;

    EqDsp();
    EqDsp(const EqDsp&) = delete;
    EqDsp& operator=(const EqDsp&) = delete;

    // A rate not above 0 means 44100 Hz; the block size is not needed.
    // Clears the filter memory; the next block jumps to the targets.
    void prepare(double sampleRate, int maxBlock);
    void reset();
    // A null in[1] reads the left input for the right channel; a null out[1]
    // leaves only the left result, in out[0]. out may alias in.
    void process(const float* const* in, float* const* out, int frames);
    // The same on split channels: inR and outR may be null.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Ids outside the table and non-finite values are ignored. Values are
    // clamped to the row; On is stored as 0 or 1 (on from 0.5), Shape and
    // Slope rounded to whole numbers, halves away from zero.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

    // Designs a band's sections into sections[0..3] and sets count to the
    // number used; the rest become the identity. The response functions
    // read these; the audio runs the same responses as buildSvfBand's.
    static void buildBand(const BandSpec& spec, int shape, int slope, double freqHz, double gainDb, double q,
                          double sampleRate, zdpdsp::BiquadCoeffs* sections, int& count);
    static void buildSvfBand(const BandSpec& spec, int shape, int slope, double freqHz, double gainDb, double q,
                             double sampleRate, zdpdsp::SvfCoeffs* sections, int& count);

    // Responses in dB at `points` log-spaced frequencies from fromHz to toHz,
    // from the parameter targets. A band that is off, or outside 0..6, reads 0.
    void bandMagnitudeResponseDb(int band, float* out, int points, double fromHz, double toHz) const;
    // The whole equaliser, output gain included.
    void magnitudeResponseDb(float* out, int points, double fromHz, double toHz) const;
    double magnitudeDbAt(double freqHz) const;

private:
    // One section's two integrator states, per channel.
    struct Memory {
        StereoPair ic1{}, ic2{};
    };
    // A section's coefficients, each in both lanes.
    struct PairCoeffs {
        StereoPair a1, a2, a3, m0, m1, m2;
    };
    struct BandState {
        double freq = 1000.0;
        double gain = 0.0;
        double q = 1.0;
        int shape = 0;
        int count = 1;
        bool on = true;
        // The inputs of the current design; a block that finds them unchanged
        // keeps its sections (the same inputs design the same coefficients).
        int slope = -1;
        bool designed = false;
        // The last glide stood still at these targets with this glide
        // factor, so the next one with the same ones would too.
        bool settled = false;
        double settledFreq = 0.0, settledGain = 0.0, settledQ = 0.0, settledGlide = 0.0;
        zdpdsp::SvfCoeffs sections[kMaxSections];
        // The design before the last step: the sections slide from it to
        // theirs over the control step after a glide step moved them.
        zdpdsp::SvfCoeffs from[kMaxSections];
        bool sliding = false;
        Memory memory[kMaxSections];
    };

    // Glides the band one step towards its targets and designs its
    // sections when anything changed; true when it designed them.
    bool glideBand(int band, double glide, double rate);
    // Frames through the bands that are on and the output gain, with no
    // glide step among them (but the first); out may alias in.
    void runSpan(const float* inL, const float* inR, float* outL, float* outR, int frames);
    // Runs `count` sections in series over frames 0..n-1 of buf, in place,
    // their designs from[s] + (to[s] - from[s]) / 32 x (phase + i + 1) at
    // frame i.
    static void runSliding(const zdpdsp::SvfCoeffs* const* from, const zdpdsp::SvfCoeffs* const* to,
                           Memory* const* memory, int count, StereoPair* buf, int n, int phase);
    // Runs `count` sections in series over frames 0..n-1 of buf, in place.
    static void runSections(const PairCoeffs* coeffs, Memory* const* memory, int count, StereoPair* buf, int n);

    // The band's sections at its parameter targets.
    void designTargets(int band, zdpdsp::BiquadCoeffs* sections, int& count) const;
    // The response in dB of `count` sections at freqHz.
    double sectionsDbAt(const zdpdsp::BiquadCoeffs* sections, int count, double freqHz, double rate) const;
    double bandDbAt(int band, double freqHz, double rate) const;
    double rateForResponse() const;

    ondrel::zdp::ParamStore<kParamCount> params_;
    BandState bands_[kBandCount];
    std::atomic<double> sampleRate_{44100.0};
    double glideCoef_ = 0.0;
    bool primed_ = false;
    // Frames since the last glide step.
    int controlPhase_ = 0;
    zdpdsp::Glide output_;
};

} // namespace zdq
