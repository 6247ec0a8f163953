#pragma once

#include <cstddef>
#include <vector>

namespace zdpdsp {

// One 2x stage of the oversampler: a linear-phase half-band FIR (odd length N,
// Kaiser window for the wanted stopband attenuation, unity gain at DC), run as
// a two-branch polyphase interpolator and as a decimator that skips the zero
// taps. Every tap but the centre one pairs with its mirror image, which has the
// same coefficient: the pair's two samples are added before the one multiply,
// so a branch costs N/4 + 1 products per output. Drive it with design(taps,
// attenuationDb) from the owner's prepare (the only call that allocates), then
// interpolate/decimate blocks; reset() clears the histories. Each direction
// delays by (N - 1)/2 high-rate samples. The histories are kept newest first and
// written twice, so the samples of four consecutive outputs at one delay are a
// single vector load: four outputs are summed in the four lanes, and a lone
// output runs the same operations on one float, so grouping never changes a
// result. Measured for the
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

    // The side taps of one branch: delays 0 .. 2 * pairs - 1 of one history,
    // delay d sharing its coefficient with delay 2 * pairs - 1 - d. Each
    // coefficient is stored four times, one vector of lanes.
    struct Folded {
        std::vector<float> splat;
        int pairs = 0, history = 0;
    };
    struct Centre {
        float coeff = 0.0f;
        int history = 0, delay = 0;
    };

    // Sums for the outputs whose newest samples of history h start at
    // base[h]: V = four-lane vector for four consecutive outputs (the newest
    // in lane 0), or float for one.
    template <typename V> static V sideSum(const Folded& f, const float* const* base) noexcept;
    template <typename V> static V centreTerm(const Centre& c, const float* const* base) noexcept;
    template <typename V> void interpolateGroup(const float* in, float* out) noexcept;
    template <typename V> void decimateGroup(const float* in, float* out) noexcept;

    int taps = 0;
    std::vector<float> coefficients;
    Folded upSide, downSide;
    Centre upCentre, downCentre;
    // Whether the interpolator's side taps make its odd outputs (the centre
    // tap then makes the even ones).
    bool sideIsOdd = false;
    History up[1];
    History downSamples[2]; // the even and the odd inputs
};

} // namespace zdpdsp
