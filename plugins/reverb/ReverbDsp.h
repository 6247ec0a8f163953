// The reverb's engine: a shoebox room whose width, depth and height, source
// and listener give up to 18 early reflections (image sources of first and
// second order, each a delayed, attenuated and panned copy of the input)
// and the lengths and decay gains of an eight-line feedback delay network
// for the tail. Three sparse 32-tap diffusion kernels and eight all-passes
// inside the loop, slow modulation of the line delays, damping in the loop,
// stereo width, low and high cut on the wet signal and dry/wet mix follow.
//
// Drive: prepare(rate, maxBlock) off the audio thread, then process() per
// block; setParameter from either thread between blocks. The geometry is
// taken up lazily at the next block boundary, allocation-free. reset()
// clears the signal state and keeps parameters, smoothers, taps and the
// modulation phases.
#pragma once

#include "ParamStore.h"
#include "ReverbParams.h"

#include "delay_line.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zdr {

// The output low cut and high cut of one channel: the low cut subtracts a
// one-pole low-pass, the high cut is a one-pole low-pass.
struct OutputFilter {
    float lowState = 0.0f;
    float highState = 0.0f;
    float step(float v, float lowCoeff, float highCoeff);
};
// exp(-2 pi fc / rate), at most 0.9999: the one-pole coefficient of a cut.
float cutCoefficient(float hz, double sampleRate);

// The eight-point mix: the natural-order Hadamard matrix over sqrt(8).
void hadamard8(const float (&in)[8], float (&out)[8]);

class ReverbDsp {
public:
    static constexpr int kLines = 8;
    static constexpr int kMaxTaps = 18;
    static constexpr int kKernelTaps = 32;

    struct Tap {
        float delay;
        float left;
        float right;
    };
    struct DiffKernel {
        int32_t delays[kKernelTaps];
        float gains[kKernelTaps];
    };

    ReverbDsp();
    ReverbDsp(const ReverbDsp&) = delete;
    ReverbDsp& operator=(const ReverbDsp&) = delete;

    void prepare(double sampleRate, int maxBlock);
    void reset();
    // Both inputs and outputs must be valid; before prepare() the outputs
    // are silent.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Unknown ids and non-finite values are ignored; others are clamped.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const { return params_.get(id); }
    double sampleRate() const { return fs_; }

    // What the last rebuilds derived, for tests and displays.
    int tapCount() const { return tapCount_; }
    const Tap& tap(int i) const { return taps_[size_t(i)]; }
    const DiffKernel& kernel(int i) const { return kernels_[size_t(i)]; }
    float lineDelay(int k) const { return baseDelay_[size_t(k)]; }
    float lineFeedback(int k) const { return feedback_[size_t(k)]; }
    float lateInputLevel() const { return lateLevel_; }
    // The modulation's displacement of line k now, in samples.
    float modulationOffset(int k) const;
    // Line k's modulation frequency in Hz.
    static float lfoRate(int k);

private:
    void rebuildLateNetwork();
    void rebuildEarlyReflections();
    void buildKernels();

    double fs_ = 44100.0;
    bool prepared_ = false;
    ondrel::zdp::ParamStore<kParamCount> params_;
    float target_[kParamCount] = {};
    float work_[kParamCount] = {};
    float seen_[7];
    bool earlyStale_ = true;
    float smooth_ = 0.0f;

    zdpdsp::DelayLine input_;
    zdpdsp::DelayLine earlySum_;
    std::array<Tap, kMaxTaps> taps_{};
    int tapCount_ = 0;
    int inputLength_ = 0;

    std::array<zdpdsp::DelayLine, kLines> lines_;
    std::array<float, kLines> baseDelay_{};
    std::array<float, kLines> feedback_{};
    std::array<float, kLines> dampState_{};
    float dampCoeff_ = 0.0f;
    std::array<float, kLines> phase_{};
    std::array<float, kLines> phaseStep_{};
    // One sample's turn of each line's modulation phasor: the sine comes
    // from a rotation per sample, seeded from the phase at each block.
    std::array<double, kLines> turnCos_{};
    std::array<double, kLines> turnSin_{};
    std::array<float, kLines> hqState_{};
    bool hqWasOn_ = false;

    std::array<DiffKernel, 3> kernels_{};
    std::array<std::vector<float>, 3> rings_;
    int ringMask_ = 0;
    int ringIndex_ = 0;

    std::array<std::vector<float>, kLines> allpass_;
    std::array<int32_t, kLines> allpassDelay_{};
    int allpassMask_ = 0;
    int allpassIndex_ = 0;

    float lateLevel_ = 0.35f;
    float builtDiffusion_ = -1.0f;

    OutputFilter filterL_;
    OutputFilter filterR_;
};

} // namespace zdr
