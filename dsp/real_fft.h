#pragma once

#include "fft.h"

#include <vector>

namespace zdpdsp {

// Transforms of n real values (n a power of two from 4 up) through one
// complex Fft of n / 2: the even samples ride as real parts, the odd as
// imaginary, and each bin is split into the two halves' spectra (or, back,
// packed from them). Within rounding of a complex transform of n with a zero
// imaginary part: the tests hold it within 1e-13 relative RMS of a
// long-double DFT up to 8192 points. Drive it with prepare(n) (the only call
// that allocates), then forward and inverse on the audio thread; the work
// arrays make an instance single-threaded. Copying is deleted; moves are
// kept.
class RealFft {
public:
    RealFft() = default;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    RealFft(RealFft&&) noexcept = default;
    RealFft& operator=(RealFft&&) noexcept = default;
    ~RealFft() = default;

    // A size below 4 or not a power of two leaves it unprepared (size 0).
    void prepare(int n);
    int size() const noexcept { return n_; }

    // Bins 0 .. n / 2 of X[k] = sum x[m] e^(-2 pi i k m / n) into re and im;
    // x may be re.
    void forward(const double* x, double* re, double* im);
    // The n real values of the inverse, sum X[k] e^(+2 pi i k m / n) over the
    // Hermitian spectrum that bins 0 .. n / 2 give (the imaginary parts of
    // bins 0 and n / 2 count as zero), unscaled like Fft's; x may be re.
    void inverse(const double* re, const double* im, double* x);

private:
    Fft half_;
    int n_ = 0;
    std::vector<double> packRe_, packIm_;
    // cos and sin of 2 pi k / n for k = 0 .. n / 2.
    std::vector<double> cos_, sin_;
};

} // namespace zdpdsp
