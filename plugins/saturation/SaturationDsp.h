// The saturation's engine: a stereo waveshaper with four curves (Tube,
// Tape, Transformer, Diode). Drive scales the signal into the curve; Bias
// shifts its operating point for even harmonics and the static offset that
// gives is subtracted again, so silence stays silent; Focus tilts the
// signal by shelves at 800 Hz before the curve and undoes the tilt after
// it, moving the distortion towards the highs or the lows (a moved Focus
// glides, the shelves designed anew every 32 frames from reset); the curve runs at
// 1x, 2x or 4x the rate (the kit's oversampler). An automatic gain keeps the
// shaped level near the dry level; Mix and Output follow.
//
// Drive: prepare(rate, maxBlock) sizes the buffers and snaps the smoothers
// to the current values; process() per block (blocks of any length, in
// pieces of maxBlock); setParameter from either thread. The oversampling
// factor follows its parameter between blocks without a new prepare.
// reset() clears the filter and oversampler histories; the next block lands
// the smoothers on the values it finds.
//
// Character: latency 0, 41 or 48 samples (1x, 2x, 4x); the dry path is
// delayed by the same amount, so any Mix stays aligned with the wet path.
#pragma once

#include "ParamStore.h"
#include "SaturationParams.h"

#include "biquad.h"
#include "glide.h"
#include "oversampler.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zdsa {

// The curve of a character (0 Tube .. 3 Diode), in float.
float shapeSample(float x, int character);
// The curve's small-signal gain for a drive (linear) and bias (%): the
// spread of the shaped values of a half-scale sine over the spread of the
// sine, from 64 points of one cycle.
float shaperRmsGain(float drive, int character, float biasPercent);
// The make-up gain for those settings: 1 / shaperRmsGain within 0.05..8.
float autoGainFor(float drive, int character, float biasPercent);
// Samples of latency at an Oversample value (rounded): 0, 41 or 48.
int latencyForOversample(float oversample);

// The tilt around 800 Hz (at most 0.49 of the rate) for a Focus in dB:
// before the curve the lows are cut and the highs lifted by Focus, after
// it the reverse, with slope-1 cookbook shelves.
struct FocusShelves {
    zdpdsp::BiquadCoeffs preLow, preHigh, postLow, postHigh;
};
FocusShelves focusShelves(float focusDb, double sampleRate);

class SaturationDsp {
public:
    SaturationDsp();
    SaturationDsp(const SaturationDsp&) = delete;
    SaturationDsp& operator=(const SaturationDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Without inR the left input feeds both sides; without outR only the
    // left side runs. Nothing happens without inL or outL or for an empty
    // block; before prepare the outputs are silence.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }
    double sampleRate() const { return fs_; }
    // The factor the oversamplers currently run at: 1, 2 or 4.
    int factor() const { return int(channels_[0].oversampler.currentFactor()); }

private:
    friend class HarmonicAnalyser;

    // One side's filters and oversampler.
    struct Channel {
        zdpdsp::Biquad preLow, preHigh, postLow, postHigh;
        zdpdsp::Oversampler oversampler;
        float dcState = 0.0f;
        // The dry input, delayed by the oversampler's latency.
        std::array<float, 64> dry{};

        void clear();
    };

    // The shelves of a run of frames: from `start` to the next run's start.
    struct FocusRun {
        int start = 0;
        bool tilted = false;
        FocusShelves shelves;
    };
    static constexpr int kFocusGrid = 32;

    void updateBlock();
    // Every smoother at its target, as after a long settled stretch.
    void settle();
    // Cuts the next n frames into runs of one Focus design each.
    void planFocus(int n);
    // The pre-curve shelves (or the drive alone) over a piece, then the
    // post-curve ones, run by run.
    void preShelves(Channel& c, const float* in, int n);
    void postShelves(Channel& c, float* wet, int n);
    void runChunk(const float* inL, const float* inR, float* outL, float* outR, int n);
    void wetPath(Channel& c, const float* in, float* wet, int n);
    template <int Character> void shape(float* x, int n, int ratio) const;

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    int blockSize_ = 512;
    zdpdsp::Glide drive_, bias_, mix_, output_, autoGain_, focus_;
    int character_ = 0;
    int oversampleIndex_ = 2;
    // The settings the make-up gain and the shelves were last designed for:
    // both are redone only when these change (NaN: never designed).
    float gainDrive_ = NAN, gainBias_ = NAN;
    int gainCharacter_ = -1;
    float shelfFocus_ = NAN;
    FocusShelves shelves_;
    // Frames left until the next Focus design.
    int focusCountdown_ = 0;
    std::vector<FocusRun> focusRuns_;
    int focusRunCount_ = 0;
    float dcCoef_ = 0.0f;
    int dryAt_ = 0;
    // Set by reset: the next block lands every smoother at once.
    bool settleNext_ = true;
    // The bias holds one value over the running piece.
    bool biasResting_ = false;
    Channel channels_[2];
    // Per sample of a piece: drive, bias and the curve's value at the bias;
    // the pre-shaper signal; the wet sides.
    std::vector<float> driveAt_, biasAt_, shapedBias_, work_, wetL_, wetR_;
};

// The harmonics of 2 to 12 and the residue of the current settings, from
// a 0.5 probe sine of exactly 85 cycles in a 2048-sample frame.
struct HarmonicProfile {
    float fundamentalDb = -120.0f; // against the probe's amplitude
    float harmonicDb[13] = {};     // slots 2..12, against the fundamental
    float residueDb = -120.0f;     // everything else, against the fundamental
};

// Runs a private engine on the probe, on the UI thread.
class HarmonicAnalyser {
public:
    static constexpr int kFrame = 2048;
    static constexpr int kProbeCycles = 85;

    void prepare(double sampleRate);
    // params: the seven values in id order. Leaves the empty profile when
    // null or before prepare.
    void analyse(const float* params, HarmonicProfile& out);
    double sampleRate() const { return fs_; }
    // The frame the last analysis measured.
    const std::vector<float>& frame() const { return output_; }

private:
    double fs_ = 0.0;
    SaturationDsp dsp_;
    std::vector<float> probe_, output_;
};

} // namespace zdsa
