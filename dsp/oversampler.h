#pragma once

#include "halfband.h"

#include <algorithm>
#include <vector>

namespace zdpdsp {

// Runs a nonlinear stage at 1x, 2x or 4x the base rate so its harmonics alias
// far less: one or two half-band stages (83 taps, then 29 taps at 4x, both
// designed for 106 dB) up, the owner's processing in place, the same stages
// down. Drive it with prepare(maxBlock, factor) (the only call that allocates),
// then per block either process(in, out, n, highRate), which takes blocks of
// any length in chunks of maxBlock, or upsample(in, n), process the returned
// n * factor samples in place, downsample(out, n) with n <= maxBlock.
// reset() clears the filter histories. Latency at the base rate: 41 samples at
// 2x, 48 at 4x (latencySamples). Measured up to 0.417 of the base rate:
// passband ripple 4.8e-5 dB (2x) and 1.3e-4 dB (4x); images and aliases
// 104.4 dB down or more; a round trip of in-band sines equals the delayed input
// within 1e-6 (2x) and 9e-6 (4x) of full scale. Cost: ondrel-host bench --dsp.
// Copyable: owning vectors only.
class Oversampler {
public:
    enum class Factor { x1 = 1, x2 = 2, x4 = 4 };

    void prepare(int maxBlock, Factor factor);
    void reset();
    // Switches the factor between blocks without designing again: both
    // stages are always designed. A new factor clears the histories, since
    // they hold samples of the old rate.
    void setFactor(Factor newFactor);

    // Frames beyond maxBlock are not taken: the high-rate buffer holds
    // maxBlock * factor samples.
    float* upsample(const float* in, int n);
    void downsample(float* out, int n);

    // upsample, highRate(float* samples, int count) in place, downsample, over
    // as many chunks of at most maxBlock frames as n needs. `in` may equal `out`.
    template <typename HighRate> void process(const float* in, float* out, int n, HighRate&& highRate)
    {
        const int ratio = static_cast<int>(factor);
        for (int done = 0; done < n;) {
            const int chunk = std::min(n - done, maxBlock);
            if (chunk <= 0)
                return;
            float* high = upsample(in + done, chunk);
            highRate(high, chunk * ratio);
            downsample(out + done, chunk);
            done += chunk;
        }
    }

    int latencySamples() const { return latencyFor(factor); }
    // The round trip's delay at the base rate for a factor: 0, 41 or 48.
    static int latencyFor(Factor f);
    Factor currentFactor() const noexcept { return factor; }
    int maxBlockSize() const noexcept { return maxBlock; }

private:
    int clampBlock(int n) const { return std::clamp(n, 0, maxBlock); }

    Factor factor = Factor::x1;
    Halfband2x stage1, stage2;
    std::vector<float> buffer;  // up to 4 * maxBlock high-rate samples
    std::vector<float> buffer2; // up to 2 * maxBlock samples between the 4x stages
    int maxBlock = 0;
};

} // namespace zdpdsp
