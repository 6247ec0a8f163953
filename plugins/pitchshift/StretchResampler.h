// The pitch shifter's stretch-and-read stage: each 64-sample chunk is
// time-stretched by its ratio r (and transposed by the residual q) into an
// output ring, which is then read back at the chunk's rate through a
// Kaiser-windowed sinc, so the stretch becomes a pitch shift of r x q.
//
// Drive: prepare(rate, extra) off the audio thread (allocates; `extra` is
// how far behind the input the reads run), push() once per chunk and read()
// once per sample on the audio thread, reset() between runs. Reads faster
// than one sample per sample low-pass at 0.97 of the reading rate's Nyquist.
#pragma once

#include "StretchEngine.h"

#include <cstdint>
#include <vector>

namespace zdps {

class StretchResampler {
public:
    static constexpr int kChunk = 64;
    static constexpr int kChunkSlots = 4096;

    void prepare(double rate, int extra);
    void reset();

    int inputLatency() const { return inputLatency_; }
    int outputLatency() const { return outputLatency_; }

    // One chunk of n samples starting at input sample chunkStart, stretched
    // by `ratio`, transposed by `residual`, formants by `formant` (1 = off)
    // with the fundamental in cycles per sample (0 = unknown).
    void push(const float* left, const float* right, int n, int64_t chunkStart, double ratio, double residual,
              double formant, double fundamental);
    // The wet sample pair for input sample `count`, `latency` samples late.
    void read(int64_t count, int latency, float& left, float& right) const;

private:
    static constexpr int kSincSteps = 512;
    static constexpr int kSincCrossings = 16;
    static constexpr int kScratch = 276;

    StretchEngine stretch_;
    int inputLatency_ = 0;
    int outputLatency_ = 0;
    struct SincEntry {
        double value = 0.0;
        double slope = 0.0; // to the next entry
    };

    std::vector<float> ring_; // left and right interleaved
    int64_t mask_ = 0;
    int64_t written_ = 0;
    double position_ = 0.0;
    std::vector<double> chunkStart_;
    std::vector<float> chunkRate_;
    std::vector<float> scratchL_, scratchR_;
    std::vector<SincEntry> sinc_;
    bool hasData_ = false;
};

} // namespace zdps
