// The beat-repeat effect's input ring and its read head. Sample n (counted
// since the last clear) lives at index n & mask; samples before `validFrom`
// read as silence, so audio from before a transport jump is never heard.
// Reading at a fractional position and speed uses, by how many newer samples
// exist: a Kaiser-windowed sinc (16 zero crossings, beta 8.6, cut-off 0.9 of
// Nyquist) stretched by the speed above 1 so a fast head does not alias,
// then four-point Catmull-Rom, then linear between the newest two samples.
// The sinc costs 2 ceil(16 s) taps at speed s (32 at normal speed), both
// channels sharing each weight; at normal speed the weights and the sums
// run in float lanes (within 1e-6 of full scale of the sums in double).
// Sized and cleared by prepare(), read on the audio thread with no
// allocation. Standard library only.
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
    // The sinc at normal speed: both sides' 16 weights interpolated between
    // two rows of a phase table and summed with the samples in float lanes.
    void readUnstretched(int64_t i, double f, float& l, float& r) const;

    float at(const std::vector<float>& channel, int64_t n) const
    {
        return n < validFrom ? 0.0f : channel[size_t(n & mask)];
    }

    // The kernel by phase, one row per fraction step, so the weights of one
    // side of a normal-speed read lie side by side in tap order: newer_[k][m]
    // is entry k + 256 m (tap i + 1 + m at distance m + 1 - f), older_[k][m]
    // entry k + 256 (15 - m) (tap i - 15 + m at distance 15 - m + f). A
    // fraction just above 0 reaches row 257.
    using Row = std::array<float, kCrossings>;
    alignas(16) std::array<Row, kSteps + 2> newer_{};
    alignas(16) std::array<Row, kSteps + 2> older_{};
};

} // namespace zdshuffle
