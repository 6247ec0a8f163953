#pragma once

#include <cstdint>
#include <vector>

#include "IrData.h"
#include "fft.h"

namespace zdcv {

// Stereo convolution with a fixed response and no latency: each output sample
// is the linear convolution of the input up to and including that sample with
// the response, within float rounding. Taps 0-63 are summed directly per
// sample, taps 64-2047 run as up to 31 uniform 64-sample overlap-save
// partitions (128-point transforms), taps from 2048 on as 1024-sample
// partitions (2048-point transforms) whose spectral work is spread over the 16
// short blocks of a cycle, so no call does a whole long partition pass.
// Build it off the audio thread (the constructor allocates everything; an
// allocation failure propagates), then call process from one thread with any
// block size; clear() forgets the input heard so far without allocating.
// Copying is deleted (megabytes of spectra for a long response).
class ConvEngine {
public:
    static constexpr int kHeadTaps = 64;
    static constexpr int kBlock = 64;
    static constexpr int kShortSize = 128;
    static constexpr int kShortBins = kShortSize / 2 + 1;
    static constexpr int kMaxShort = 31;
    static constexpr int kCycle = 1024;
    static constexpr int kLongSize = 2048;
    static constexpr int kLongBins = kLongSize / 2 + 1;
    static constexpr int kBlocksPerCycle = kCycle / kBlock;
    // Blocks 0-13 of a cycle accumulate; 14 finishes, 15 starts the next.
    static constexpr int kAccumulateBlocks = kBlocksPerCycle - 2;

    struct Channel {
        float head[kHeadTaps] = {};
        // The last 64 inputs twice over, so a run of 64 from historyPos reads
        // them newest first without wrapping.
        float history[2 * kHeadTaps] = {};
        std::int32_t historyPos = 0;

        std::int32_t shortCount = 0;
        std::vector<float> shortRe, shortIm;
        std::vector<float> shortFdlRe, shortFdlIm;
        std::int32_t shortFdlPos = 0;
        float shortWindow[kShortSize] = {};
        float shortOut[kBlock] = {};

        std::int32_t longCount = 0;
        std::vector<float> longRe, longIm;
        std::vector<float> longFdlRe, longFdlIm;
        std::int32_t longFdlPos = 0;
        std::vector<float> longWindow;
        std::vector<float> longOut;
        std::vector<float> longNext;
        std::vector<float> accRe, accIm;
        std::int32_t longDone = 0;
    };

    explicit ConvEngine(const IrData& ir);
    ConvEngine(const ConvEngine&) = delete;
    ConvEngine& operator=(const ConvEngine&) = delete;

    // Per sample: reads the left input, writes the left output, then the
    // right; an output may share its own channel's input buffer and both
    // inputs may be one buffer, but outL must not be inR.
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept;

    // The left channel alone, for a caller that uses only the left output:
    // the same left output as process, at half the cost. An engine runs one
    // of the two for its whole life (the right channel's state stays behind).
    void processLeft(const float* in, float* out, int frames) noexcept;

    // Back to the state of a new engine: silence in, silence out.
    void clear() noexcept;

    const Channel& leftChannel() const noexcept { return left; }
    const Channel& rightChannel() const noexcept { return right; }
    int currentCycleBlock() const noexcept { return cycleBlock; }

private:
    void build(Channel& c, const std::vector<float>& taps);
    static void clear(Channel& c) noexcept;
    float step(Channel& c, float x) noexcept;
    void tick(bool withRight) noexcept;
    void stage1(Channel& c) noexcept;
    void stage2Start(Channel& c) noexcept;
    void stage2Accumulate(Channel& c, int upTo) noexcept;
    void stage2Finish(Channel& c) noexcept;
    // Fills bins N/2+1..N-1 of the scratch spectrum by conjugate symmetry,
    // transforms back and leaves the real result in scratchRe.
    void inverseFromHalf(const zdpdsp::Fft& fft, const float* re, const float* im, int size) noexcept;

    Channel left, right;
    std::int32_t blockPos = 0;
    std::int32_t cycleBlock = 0;
    zdpdsp::Fft fft128, fft2048;
    std::vector<double> scratchRe, scratchIm;
};

} // namespace zdcv
