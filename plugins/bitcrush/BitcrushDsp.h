// The bitcrusher's engine: a crude converter pair. The input is driven and
// clipped (hard clip, wrap-around or fold), passes a four-pole anti-alias
// low-pass, is sampled and held at a variable rate, quantised to a number
// of bits (optionally with triangular dither) and passes a four-pole
// reconstruction low-pass, before mix and output gain. ADC Q and DAC Q blend
// each filter with its unfiltered signal, so the stairs and the aliasing can
// be left raw.
//
// Drive: prepare(rate, maxBlock) restarts every smoother at the Init
// settings (6 kHz, 12 bits), from which the first blocks glide to the
// current ones in 5 ms; process() per block; setParameter from either
// thread between blocks. reset() clears the filters and the hold and keeps
// parameters, smoothers and dither.
//
// Character: no latency; both filters' corner follows the Rate (half of
// it, at most 0.475 of the sample rate), opening as it glides up. The engine keeps its
// recent wet left output for the scope, and renderPreview gives the
// transfer of the current settings on a test sine, deterministically.
#pragma once

#include "BitcrushParams.h"
#include "ParamStore.h"

#include "glide.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace zdbc {

// Left and right side by side in one register; the other two lanes idle.
using Lanes = float __attribute__((vector_size(16)));
// A lane-wise condition: all bits set where it holds.
using Mask = int32_t __attribute__((vector_size(16)));

// 2 levels below 1 bit, else 2^min(bits, 24).
float levelsForBits(float bits);
// Mode 0 clamps to [-1, 1], mode 1 wraps round into [-1, 1), mode 2 folds
// back from the rails; inside [-1, 1] all three pass the signal.
float clipSample(float x, int mode);
// The xorshift32 step of the dither and the uniform number in [0, 1) it
// gives after the step.
float nextUniform(uint32_t& state);
// Rounds to the nearest of `levels` steps over [-1, 1] after adding
// triangular dither of `dither` half-steps (two generator steps when
// dither > 0).
float quantiseSample(float x, float levels, float dither, uint32_t& state);

class BitcrushDsp {
public:
    static constexpr int kScopeSize = 2048;

    BitcrushDsp();
    BitcrushDsp(const BitcrushDsp&) = delete;
    BitcrushDsp& operator=(const BitcrushDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Without inR the right channel takes the left input; without outR only
    // the left output is written. Nothing happens without inL or outL or for
    // an empty block.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }
    double sampleRate() const { return fs_; }

    // The newest min(count, 2048) wet left samples, oldest first.
    void readScope(float* dst, int count) const;
    // The current settings' transfer (mix and output aside) on `cycles`
    // cycles of a 500 Hz sine, over at least six hold periods.
    void renderPreview(float* dst, int count, float cycles) const;

private:
    // Both channels' converters: the anti-alias stages, the held values, the
    // reconstruction stages and each channel's dither generator.
    struct Converters {
        Lanes in[4] = {};
        Lanes out[4] = {};
        Lanes held = {};
        uint32_t dither[2] = {};

        Lanes antiAlias(Lanes c, Lanes a);
        Lanes reconstruct(Lanes a);
        void clear();
    };

    void updateBlock();
    // Both filters' corner from the lower of the gliding hold rate and its
    // target: a corner that opened ahead of the stairs let their edges
    // through, one that closes at once hides the rates passed on the way.
    void followRate();
    // The block with the controls stepped every sample.
    void runGliding(const float* inL, const float* inR, float* outL, float* outR, int frames);
    // The settled block: controls held, the two filter chains in one.
    void runSettled(const float* inL, const float* inR, float* outL, float* outR, int frames);

    ondrel::zdp::ParamStore<kParamCount> params_;
    double fs_ = 48000.0;
    zdpdsp::Glide rate_, bits_, dither_, adc_, dac_, drive_, mix_, output_;
    int clipMode_ = 0;
    float coef_ = 0.0f;
    // What the filter coefficient and the two gains were last worked out for
    // (-1 and NaN: nothing yet), so that a block with settings unchanged does
    // none of the exponentials.
    float coefRate_ = -1.0f, driveDb_ = std::numeric_limits<float>::quiet_NaN(),
          outputDb_ = std::numeric_limits<float>::quiet_NaN();
    float phase_ = 1.0f;
    Converters converters_;

    // Written by the audio thread, read by the editor's timer.
    std::array<std::atomic<float>, kScopeSize> scope_{};
    std::atomic<int> scopeIndex_{0};
};

} // namespace zdbc
