#pragma once

#include <vector>

namespace zdpdsp {

// Double-precision, in-place complex FFT of any power-of-two size from 2 up,
// on split real and imaginary arrays. Drive it with prepare(n) (the only call
// that allocates: bit reversal and every stage's twiddles are tabled there),
// then transform(re, im, inverse) as often as needed from any thread; there is
// no state to reset. The forward transform is X[k] = sum x[m] e^(-2 pi i k m / n),
// the inverse uses e^(+2 pi i k m / n); neither scales, so inverse(forward(x))
// is n times x. The radix-2 stages run fused in pairs (three complex products
// per four points), the first pair before the bit reversal, so every pass is
// one trip through memory on packed doubles (four at a time where the
// processor has AVX, with the same results bit for bit); the bit reversal
// trades tiles of 8 x 8 points, a cache line at a time.
// Measured: within 5e-16 relative RMS of a long-double DFT at every size from
// 2 to 8192. Release build, same process, on a processor with AVX: 1.1x to
// 1.35x the time of FFTW's estimate-mode interleaved plans and 0.35x to 0.55x
// of its split-array ones at 256, 1024 and 4096 points (ondrel-host bench
// --dsp; 1.3x to 1.6x and 0.5x to 0.85x with two doubles a pack and single
// swaps for the bit reversal). Copying is deleted
// (the tables grow with n); moves are kept and leave the source unprepared.
class Fft {
public:
    Fft() = default;
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
    Fft(Fft&& other) noexcept;
    Fft& operator=(Fft&& other) noexcept;
    ~Fft() = default;

    // A size below 2 or not a power of two leaves the FFT unprepared (size 0).
    void prepare(int n);
    // Does nothing when unprepared or when either pointer is null.
    void transform(double* re, double* im, bool inverse) const;

    int size() const noexcept { return n; }
    int log2Size() const noexcept { return log2n; }

private:
    template <bool Inverse, typename P> void run(double* re, double* im) const;
    // The same four doubles a pack, where the processor has AVX.
    template <bool Inverse> void runWide(double* re, double* im) const;
    void permute(double* x) const;

    static constexpr int kTileBits = 3;

    int n = 0;
    int log2n = 0;
    bool wide = false;
    // Index pairs (i, bit reversal of i) with i below its reversal; from
    // 2^(2 kTileBits) points up, of the index's middle bits, i not above it.
    std::vector<int> swaps;
    // Every stage's twiddles back to back: the stage of length len starts at
    // len/2 - 1 and holds len/2 entries.
    std::vector<double> stageCos, stageNegSin, stageSin;
    // cos and -sin of 2 pi 3j / 4m for the passes that fuse the stages of
    // length 2m and 4m: the pass with m starts at m - 1 and holds m entries.
    std::vector<double> tripleCos, tripleNegSin;
};

} // namespace zdpdsp
