// The beat-repeat effect's input ring and its read head. Sample n (counted
// since the last clear) lives at index n & mask; samples before `validFrom`
// read as silence, so audio from before a transport jump is never heard.
// Reading at a fractional position and speed uses, by how many newer samples
// exist: a Kaiser-windowed sinc (16 zero crossings, beta 8.6, cut-off 0.9 of
// Nyquist) stretched by the speed above 1 so a fast head does not alias,
// then four-point Catmull-Rom, then linear between the newest two samples.
// The sinc costs 2 ceil(16 s) taps at speed s (32 at normal speed), both
// channels sharing each weight. Sized and cleared by prepare(), read on the
// audio thread with no allocation. Standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdshuffle {

struct History {
    static constexpr int kCrossings = 16;
    static constexpr int kSteps = 256;
    static constexpr int kKernelSize = kCrossings * kSteps + 2;
    // Kept free beyond eight beats behind, so the sinc's newer taps and a
    // fading head never run into samples being overwritten.
    static constexpr int64_t kGuard = 4168;

    // The smallest power of two that holds eight seconds plus the guard.
    static int64_t sizeFor(double sampleRate);

    // Sizes (may throw on allocation) and clears.
    void prepare(double sampleRate);
    void clear();
    void buildKernel();

    void write(float l, float r)
    {
        const int64_t at = written & mask;
        left[size_t(at)] = l;
        right[size_t(at)] = r;
        ++written;
    }

    // The stereo sample at `pos` (a fractional sample count) for a head
    // moving `rate` samples per output sample.
    void read(double pos, double rate, float& l, float& r) const;

    std::vector<float> left, right;
    std::array<float, kKernelSize> kernel{};
    int64_t size = 0;
    int64_t mask = 0;
    // Signed, so sums such as written - size + 72 stay meaningful right after
    // a clear.
    int64_t written = 0;
    int64_t validFrom = 0;

private:
    // Two taps side by side; the double sums run in partial sums.
    using Float2 = float __attribute__((vector_size(8)));
    using Double2 = double __attribute__((vector_size(16)));

    // The 32 normal-speed weights of one fraction and their sum. A head off
    // the grid at a steady rate meets few fractions (one besides the grid
    // at half time), so the weights are kept for the fraction last read.
    struct Weights {
        double fraction = -1.0;
        double sum = 0.0;
        alignas(32) double weight[2 * kCrossings] = {};
    };

    // The sinc at normal speed with every tap recorded.
    void readUnstretched(int64_t i, double f, float& l, float& r) const;
    void weighFraction(double f) const;

    float at(const std::vector<float>& channel, int64_t n) const
    {
        return n < validFrom ? 0.0f : channel[size_t(n & mask)];
    }

    // The kernel by phase: phases_[k][n] is entry k + 256 n, so the weights
    // of one side of a normal-speed read lie side by side (a fraction just
    // above 0 reaches row 257).
    alignas(16) std::array<std::array<float, kCrossings>, kSteps + 2> phases_{};
    // Only the audio thread reads the ring, so the cache needs no guard.
    mutable Weights weights_;
};

} // namespace zdshuffle
