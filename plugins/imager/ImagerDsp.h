// The imager's signal path. The side (L - R) / 2 is split into three bands by
// a Linkwitz-Riley crossover and each band scaled by its width; the mid
// (L + R) / 2 runs through the crossover's two all-pass sections, so at unit
// widths the output is the input through the low- and high-edge all-passes on
// both channels (flat, the same phase on both). The image is then rotated,
// the side high-passed below Mono Below (fourth order), and balance and
// output gain applied.
//
// Drive it with prepare() and process() per block; updateBlock() runs at the
// start of each block, so parameter changes take effect there and glide with
// a 20 ms time constant: widths, rotation and gains per sample; the crossover
// edges and Mono Below's frequency on a logarithmic scale, redesigned every
// 32 frames (counted from prepare or reset, whatever the host's blocks);
// Mono Below's high-pass fades in and out over the same time when it is
// switched on or off. reset() clears filters and meters but keeps
// parameters and glides. No latency. Per sample: one three-band split, two
// all-pass sections, up to two high-pass sections and, while anything
// glides, nine smoother steps.
// The split and the all-passes run over 32 frames at a time, two sections a
// step and the cascade's levels on successive frames, so they overlap
// instead of waiting on one another.
//
// For the editor it measures the correlation of the input, the output and the
// output's three bands (smoothed a quarter of the way per block) and keeps
// the last 2048 output samples per channel. That work runs only while
// metering is on (the plug-in turns it on while an editor is attached); a
// new engine meters. It runs over whole blocks apart from the audio loop:
// the input before it and the output after it, four frames a step; the band
// meters split the mean of every four output frames (mid and side side by
// side) with the crossover designed for a quarter of the rate, which is
// plenty for a correlation reading.
//
// Threads: parameters, readings, rings and the write counter are relaxed
// atomics the UI thread reads (and, for parameters, writes) while the audio
// thread runs; a torn ring only affects the display. prepare() and reset()
// must not overlap process(). Not copyable: it holds atomics.
#pragma once

#include "ImagerParams.h"
#include "PairedSplit.h"
#include "ParamStore.h"
#include "SidePath.h"
#include "biquad.h"
#include "crossover.h"
#include "smoother.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zdim {

class ImagerDsp {
public:
    static constexpr int kScopeSize = 2048;
    // Correlation readings move this fraction of the way per block.
    static constexpr float kCorrelationStep = 0.25f;

    ImagerDsp();
    ImagerDsp(const ImagerDsp&) = delete;
    ImagerDsp& operator=(const ImagerDsp&) = delete;

    void prepare(double sampleRate, int maxBlockSize);
    void reset();
    void updateBlock();

    // Ids outside the table and non-finite values are ignored; other values
    // are clamped to the row's range.
    void setParameter(uint32_t id, float value);
    float getParameter(uint32_t id) const;

    // Nothing happens without a left input and output or without frames. The
    // block is stereo when both right pointers are given; otherwise the right
    // input is the left and only outL is written.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // UI thread: correlation readings and scope capture on or off.
    void setEditorAttached(bool attached) { metering_.store(attached, std::memory_order_relaxed); }

    float outputCorrelation() const { return readings_.output.load(std::memory_order_relaxed); }
    float inputCorrelation() const { return readings_.input.load(std::memory_order_relaxed); }
    // Band 0 low, 1 mid, 2 high.
    float bandCorrelation(int band) const { return readings_.bands[band].load(std::memory_order_relaxed); }
    float effectiveLowX() const { return readings_.lowX.load(std::memory_order_relaxed); }
    float effectiveHighX() const { return readings_.highX.load(std::memory_order_relaxed); }
    // The sample for write count w lives at index w % kScopeSize.
    float scopeLeft(int index) const { return scopeLeft_[size_t(index)].load(std::memory_order_relaxed); }
    float scopeRight(int index) const { return scopeRight_[size_t(index)].load(std::memory_order_relaxed); }
    uint32_t scopeWriteCount() const { return scopeWriteCount_.load(std::memory_order_relaxed); }

private:
    // One correlation meter: a block's sums and the smoothed reading.
    struct Correlation {
        double lr = 0.0;
        double ll = 0.0;
        double rr = 0.0;
        float smoothed = 1.0f;

        void add(float l, float r)
        {
            lr += double(l) * r;
            ll += double(l) * l;
            rr += double(r) * r;
        }
        // Ends the block: moves the reading towards the block's correlation
        // and clears the sums.
        float finish();
        void clear();
    };

    enum Meter { kOutputMeter, kInputMeter, kLowMeter, kMidMeter, kHighMeter, kMeterCount };
    enum Glide {
        kLowGlide,
        kMidGlide,
        kHighGlide,
        kSinGlide,
        kCosGlide,
        kLeftGlide,
        kRightGlide,
        kOutGlide,
        kMonoGlide, // Mono Below's high-pass: 0 out, 1 in
        kGlides
    };
    // Frames between two steps of the frequency glides.
    static constexpr int kControlStep = 32;

    struct Edges {
        double low;
        double high;
    };
    // Where the parameters put a crossover's edges at its rate.
    Edges placeEdges(const zdpdsp::Crossover& crossover) const;
    // One step of the frequency glides, redesigning what moved; `monoA` and
    // `monoB` are the audio loop's copies of the high-pass sections.
    void glideFrequencies(zdpdsp::Biquad& monoA, zdpdsp::Biquad& monoB);
    // Mono Below's sections at the glide's frequency.
    void designMonoBelow(zdpdsp::Biquad& monoA, zdpdsp::Biquad& monoB);
    // A frequency glide's design frequency: exactly the target once settled.
    static double frequencyOf(const zdpdsp::Smoother& glide, double targetHz);
    void clearFilters();
    void clearMeters();
    // Puts every glide and the crossover on its target, for the first block.
    void settleOnTargets();
    // A block's pairs into a meter's sums, four frames a step.
    static void addPairs(Correlation& meter, const float* left, const float* right, int frames);
    // The output's meters, over the finished block; whether a group of
    // frames reached the band meters.
    bool meterOutput(const float* outL, const float* outR, int frames);

    double sampleRate_ = 48000.0;
    ondrel::zdp::ParamStore<kParamCount> params_;
    // The side's crossover holds the edges and coefficients; the audio path
    // runs its sections in pairs.
    zdpdsp::Crossover side_;
    SidePath path_;
    zdpdsp::Biquad monoA_;
    zdpdsp::Biquad monoB_;
    // The crossover's edges and Mono Below's frequency glide as log2 of
    // their frequency in hertz, one step per control step, towards these
    // targets.
    zdpdsp::Smoother lowEdge_;
    zdpdsp::Smoother highEdge_;
    zdpdsp::Smoother monoEdge_;
    Edges edgesHz_{};
    double monoBelowHz_ = 0.0;
    // Mono Below's sections are designed for this frequency.
    double monoFrequency_ = 0.0;
    // Mono Below's sections are running (fading in, in or fading out).
    bool monoRunning_ = false;
    bool settleNext_ = true;
    // Frames since the last step of the frequency glides.
    int controlPhase_ = 0;
    std::array<zdpdsp::Smoother, kGlides> glides_{};
    // The band meters run at a quarter of the rate, on the mean of each
    // group of four frames: the crossover's edges designed for that rate
    // (the high edge held below 0.45 of it), the split, and the group so far.
    static constexpr int kMeterDecimation = 4;
    zdpdsp::Crossover meterEdges_;
    PairedSplit outSplit_;
    // The open group's sums of L + R and L - R.
    float heldMid_ = 0.0f;
    float heldSide_ = 0.0f;
    int held_ = 0;
    std::array<Correlation, kMeterCount> meters_{};
    std::array<std::atomic<float>, kScopeSize> scopeLeft_{};
    std::array<std::atomic<float>, kScopeSize> scopeRight_{};
    std::atomic<uint32_t> scopeWriteCount_{0};
    struct Readings {
        std::atomic<float> output{1.0f};
        std::atomic<float> input{1.0f};
        std::array<std::atomic<float>, 3> bands{1.0f, 1.0f, 1.0f};
        std::atomic<float> lowX{250.0f};
        std::atomic<float> highX{2800.0f};
    } readings_;
    std::atomic<bool> metering_{true};
};

} // namespace zdim
