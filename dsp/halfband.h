#pragma once

#include <cstddef>
#include <vector>

namespace zdpdsp {

// One 2x stage of the oversampler: a linear-phase half-band FIR (odd length N,
// Kaiser window for the wanted stopband attenuation, unity gain at DC), run as
// a two-branch polyphase interpolator and as a decimator that skips the zero
// taps, each about N/2 + 1 products per pair of high-rate samples. Drive it
// with design(taps, attenuationDb) from the owner's prepare (the only call that
// allocates), then interpolate/decimate blocks; reset() clears the histories.
// Each direction delays by (N - 1)/2 high-rate samples. The histories are kept
// newest first and written twice, so four taps at consecutive delays are one
// vector load, and four outputs are summed side by side; the sums keep the
// order of a four-lane scalar loop, so grouping never changes a result.
// Measured for the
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
    // Samples newest first, stored twice so a window never wraps: delay d
    // reads newest()[d] for d below the length.
    class History {
    public:
        void resize(int length);
        void clear();
        void push(float x) noexcept
        {
            pos = pos == 0 ? length - 1 : pos - 1;
            data[static_cast<std::size_t>(pos)] = x;
            data[static_cast<std::size_t>(pos + length)] = x;
        }
        const float* newest() const noexcept { return data.data() + pos; }
        bool empty() const noexcept { return data.empty(); }

    private:
        std::vector<float> data;
        int length = 0, pos = 0;
    };

    struct Tap {
        int history, delay;
    };
    // Consecutive full quads of taps: either `quads` of them reading one
    // history at consecutive delays from `delay` on (plain loads), or a single
    // quad whose four samples are fetched one by one.
    struct Span {
        int firstTap, quads, history, delay;
        bool loads;
    };
    // A dot product: coefficients in summing order, the sample each reads,
    // and its full quads as spans.
    struct Dot {
        std::vector<float> coeffs;
        std::vector<Tap> taps;
        std::vector<Span> spans;
        void add(float coeff, int history, int delay);
        void makeSpans();
    };

    // Sums of G consecutive outputs once their inputs are pushed.
    template <int G, int H> static void evaluate(const Dot& dot, const History* histories, float* out) noexcept;
    template <int G> void interpolateGroup(const float* in, float* out) noexcept;
    template <int G> void decimateGroup(const float* in, float* out) noexcept;

    int taps = 0;
    std::vector<float> coefficients;
    Dot upEven, upOdd, down;
    History up[1];
    History downSamples[2]; // the even and the odd inputs
};

} // namespace zdpdsp
