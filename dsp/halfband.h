#pragma once

#include <vector>

namespace zdpdsp {

// One 2x stage of the oversampler: a linear-phase half-band FIR (odd length N,
// Kaiser window for the wanted stopband attenuation, unity gain at DC), run as
// a two-branch polyphase interpolator and as a decimator that skips the zero
// taps, each about N/2 + 1 products per pair of high-rate samples. Drive it
// with design(taps, attenuationDb) from the owner's prepare (the only call that
// allocates), then interpolate/decimate blocks; reset() clears the histories.
// Each direction delays by (N - 1)/2 high-rate samples. Measured for the
// oversampler's 83-tap, 106 dB design: coefficients equal scipy's Kaiser
// firwin to float precision; passband ripple 4.8e-5 dB up to 0.417 of the
// base rate, images and aliases 104.6 dB down. Copyable: owning vectors only.
class Halfband2x {
public:
    void design(int taps, double attenuationDb);
    void reset();

    // n input samples in, 2n out. `in` and `out` must not overlap.
    void interpolate(const float* in, float* out, int n);
    // 2n input samples in, n out. `in` and `out` must not overlap.
    void decimate(const float* in, float* out, int n);

    int length() const noexcept { return taps; }
    const std::vector<float>& impulseResponse() const noexcept { return coefficients; }

private:
    int taps = 0;
    std::vector<float> coefficients;
    std::vector<float> evenCoeffs, oddCoeffs;
    std::vector<int> evenDelays, oddDelays;
    std::vector<float> activeCoeffs;
    std::vector<int> activeIndex;
    std::vector<float> upHistory, downHistory;
    int upMask = 0, upPos = 0;
    int downMask = 0, downPos = 0;
};

} // namespace zdpdsp
