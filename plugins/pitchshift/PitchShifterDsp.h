// The pitch shifter's engine: up to 25 semitones either way with formant
// shift and Keep Formants, at a latency fixed per sample rate.
//
// Each 64-sample chunk is stretched by the part of the ratio between 0.5 and
// 4.25 and transposed by what lies outside it (StretchResampler), then read
// back at the chunk's rate. A pitch detector gives the formant stage the
// fundamental. Parameters are recorded per chunk and read where the audio
// they applied to leaves the engine, so a change is heard with its audio,
// one latency later; the dry path is delayed by the same latency for Mix.
// Mix and Output ramp per sample across each heard chunk, from the chunk
// before's values to its own (smoothed per chunk, 15 ms time constant).
//
// Drive: prepare(rate, maxBlock) off the audio thread (allocates; rates are
// held to 8 kHz .. 768 kHz), process() per block, reset() between runs.
// Latency at 48 kHz: 9712 samples; at 44.1 kHz: 8931.
#pragma once

#include "PitchShifterParams.h"
#include "StretchResampler.h"

#include "pitch_detector.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zdps {

class PitchShifterDsp {
public:
    PitchShifterDsp();
    PitchShifterDsp(const PitchShifterDsp&) = delete;
    PitchShifterDsp& operator=(const PitchShifterDsp&) = delete;

    // Reconfigures when the rate changed (or never was), then resets.
    void prepare(double sampleRate, int maxBlock);
    void reset();
    // A null inR reads inL; a null outR is skipped; nothing happens without
    // inL or outL or for an empty block.
    void process(const float* inL, const float* inR, float* outL, float* outR, int n);

    // Non-finite values become the default; values are clamped, Pitch and
    // Keep Formants rounded half away from zero; unknown ids are ignored.
    void setParameter(uint32_t id, float value);
    // 0 for unknown ids.
    float getParameter(uint32_t id) const;

    int latencySamples() const { return latency_; }
    double sampleRate() const { return rate_; }

    // Published at the end of every block, for the editor's timer.
    uint32_t blockCount() const { return blocks_.load(std::memory_order_relaxed); }
    float inputHz() const { return inputHz_.load(std::memory_order_relaxed); }
    float heardSemis() const { return heardSemis_.load(std::memory_order_relaxed); }

    static float requestedSemis(float pitch, float fine);

private:
    // A chunk's smoothed pitch and formant, and the Mix and Output asked for
    // in it (they glide sample by sample where they are heard).
    struct ChunkValues {
        double semis = 0.0;
        double formant = 0.0;
        double mix = 1.0;
        double gain = 1.0;
        int keep = 0;
    };
    struct DryLine {
        std::vector<float> ring;
        int mask = 0;
        int index = 0;
        float step(float x, int delay);
    };

    void configure(double rate);
    void pushChunk(int64_t chunkStart);
    const ChunkValues& chunkAt(int64_t sample) const;

    std::atomic<float> params_[kParamCount];
    std::atomic<uint32_t> blocks_{0};
    std::atomic<float> inputHz_{0.0f};
    std::atomic<float> heardSemis_{0.0f};

    double rate_ = 48000.0;
    bool configured_ = false;
    StretchResampler resampler_;
    int64_t count_ = 0;
    zdpdsp::PitchDetector detector_;
    float heldHz_ = 0.0f;
    int misses_ = 0;
    int latency_ = 0;
    DryLine dry_[2];
    float chunkL_[StretchResampler::kChunk] = {};
    float chunkR_[StretchResampler::kChunk] = {};
    ChunkValues smooth_;
    bool firstChunk_ = true;
    double smoothing_ = 0.0;       // per chunk, for pitch and formant
    double sampleSmoothing_ = 0.0; // per sample, for Mix and Output as heard
    double heardMix_ = 1.0, heardGain_ = 1.0;
    std::vector<ChunkValues> chunks_;
};

} // namespace zdps
