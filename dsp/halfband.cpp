#include "halfband.h"

#include "bessel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace zdpdsp {

namespace {

// Results smaller than this are flushed so decaying tails never turn denormal.
constexpr float kFlush = 1e-25f;

float flushed(float x)
{
    return std::fabs(x) < kFlush ? 0.0f : x;
}

// Kaiser's empirical beta for a given stopband attenuation in dB.
double kaiserBeta(double attenuationDb)
{
    if (attenuationDb > 50.0)
        return 0.1102 * (attenuationDb - 8.7);
    if (attenuationDb >= 21.0)
        return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
    return 0.0;
}

using Float4 = float __attribute__((vector_size(16)));

template <typename V> V loadLanes(const float* p)
{
    if constexpr (std::is_same_v<V, float>) {
        return *p;
    } else {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

// The same test as flushed(), lane by lane.
Float4 flushed(Float4 x)
{
    return ((x < kFlush) & (x > -kFlush)) ? Float4{} : x;
}

// Four outputs at a time once the histories are long enough for them.
constexpr int kGroup = 4;

} // namespace

void Halfband2x::design(int tapCount, double attenuationDb)
{
    taps = (tapCount < 4 ? 3 : tapCount) | 1;
    const int centre = (taps - 1) / 2;
    const double beta = kaiserBeta(attenuationDb);
    const double i0Beta = besselI0(beta);

    // Computed on one half and mirrored, so each pair of taps shares one
    // coefficient exactly.
    coefficients.assign(static_cast<std::size_t>(taps), 0.0f);
    double sum = 0.0;
    for (int j = 0; j <= centre; ++j) {
        const int m = j - centre;
        double ideal = 0.0;
        if (m == 0)
            ideal = 0.5;
        else if (m % 2 != 0)
            ideal = std::sin(m * std::numbers::pi / 2.0) / (m * std::numbers::pi);
        const double r = 2.0 * j / (taps - 1) - 1.0;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        const auto h = static_cast<float>(ideal * window);
        coefficients[static_cast<std::size_t>(j)] = h;
        coefficients[static_cast<std::size_t>(taps - 1 - j)] = h;
        sum += j == centre ? h : 2.0 * h;
    }
    if (sum > 1e-12) {
        const double scale = 1.0 / sum;
        for (float& h : coefficients)
            h = static_cast<float>(h * scale);
    }

    // The nonzero side taps k have the parity of centre + 1. Interpolation:
    // output 2i sums the even taps, 2i + 1 the odd ones, tap k reading the
    // input k / 2 samples back. Decimation: tap k reads the input k samples
    // before in[2i]: an even input at delay k / 2, or an odd one at delay
    // (k - 1) / 2 counted from in[2i - 1]. Either way side tap k0 + 2p sits at
    // delay p, and its mirror at the last delay minus p.
    const int sideParity = (centre + 1) % 2;
    const int pairs = (taps - 2 * sideParity + 1) / 4;
    upSide = {};
    downSide = {};
    upSide.pairs = downSide.pairs = pairs;
    upSide.history = 0;
    downSide.history = sideParity;
    for (int p = 0; p < pairs; ++p) {
        const float h = coefficients[static_cast<std::size_t>(sideParity + 2 * p)];
        upSide.splat.insert(upSide.splat.end(), 4, 2.0f * h);
        downSide.splat.insert(downSide.splat.end(), 4, h);
    }
    const float hc = coefficients[static_cast<std::size_t>(centre)];
    upCentre = {2.0f * hc, 0, centre / 2};
    downCentre = {hc, centre % 2, centre / 2};
    sideIsOdd = sideParity == 1;

    const int historyLength = (taps + 1) / 2 + kGroup;
    up[0].resize(historyLength);
    downSamples[0].resize(historyLength);
    downSamples[1].resize(historyLength);
}

void Halfband2x::reset()
{
    up[0].clear();
    downSamples[0].clear();
    downSamples[1].clear();
}

void Halfband2x::History::resize(int newLength)
{
    length = newLength;
    data.assign(static_cast<std::size_t>(2 * newLength), 0.0f);
    pos = 0;
}

void Halfband2x::History::clear()
{
    std::fill(data.begin(), data.end(), 0.0f);
    pos = 0;
}

// Four partial sums, pair p joining sum p % 4, added pairwise at the end.
template <typename V> V Halfband2x::sideSum(const Folded& f, const float* const* base) noexcept
{
    const float* x = base[f.history];
    const float* c = f.splat.data();
    const int pairs = f.pairs;
    const int last = 2 * pairs - 1;
    const auto term = [&](int p) {
        return loadLanes<V>(c + 4 * p) * (loadLanes<V>(x + p) + loadLanes<V>(x + last - p));
    };
    V acc0{}, acc1{}, acc2{}, acc3{};
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
        acc0 += term(p);
        acc1 += term(p + 1);
        acc2 += term(p + 2);
        acc3 += term(p + 3);
    }
    if (p < pairs)
        acc0 += term(p);
    if (p + 1 < pairs)
        acc1 += term(p + 1);
    if (p + 2 < pairs)
        acc2 += term(p + 2);
    return (acc0 + acc1) + (acc2 + acc3);
}

template <typename V> V Halfband2x::centreTerm(const Centre& c, const float* const* base) noexcept
{
    return c.coeff * loadLanes<V>(base[c.history] + c.delay);
}

// After a group's inputs are pushed, the newest output reads each history
// from its newest sample and each older output one sample further back; the
// decimator's odd inputs start one further still, since an output is due
// before its own odd input.
template <typename V> void Halfband2x::interpolateGroup(const float* in, float* out) noexcept
{
    constexpr bool vector = !std::is_same_v<V, float>;
    constexpr int count = vector ? kGroup : 1;
    for (int j = 0; j < count; ++j)
        up[0].push(in[j]);
    const float* base[1] = {up[0].newest()};
    const V side = flushed(sideSum<V>(upSide, base));
    const V centre = flushed(centreTerm<V>(upCentre, base));
    const V even = sideIsOdd ? centre : side;
    const V odd = sideIsOdd ? side : centre;
    if constexpr (vector) {
        // Lane 3 holds the oldest output.
        const Float4 first = __builtin_shufflevector(even, odd, 3, 7, 2, 6);
        const Float4 second = __builtin_shufflevector(even, odd, 1, 5, 0, 4);
        std::memcpy(out, &first, sizeof first);
        std::memcpy(out + 4, &second, sizeof second);
    } else {
        out[0] = even;
        out[1] = odd;
    }
}

template <typename V> void Halfband2x::decimateGroup(const float* in, float* out) noexcept
{
    constexpr bool vector = !std::is_same_v<V, float>;
    constexpr int count = vector ? kGroup : 1;
    for (int j = 0; j < count; ++j) {
        downSamples[0].push(in[2 * j]);
        downSamples[1].push(in[2 * j + 1]);
    }
    const float* base[2] = {downSamples[0].newest(), downSamples[1].newest() + 1};
    const V sum = flushed(sideSum<V>(downSide, base) + centreTerm<V>(downCentre, base));
    if constexpr (vector) {
        const Float4 inOrder = __builtin_shufflevector(sum, sum, 3, 2, 1, 0);
        std::memcpy(out, &inOrder, sizeof inOrder);
    } else {
        out[0] = sum;
    }
}

void Halfband2x::interpolate(const float* in, float* out, int n)
{
    if (up[0].empty()) {
        std::fill(out, out + 2 * std::max(n, 0), 0.0f);
        return;
    }
    int i = 0;
    for (; i + kGroup <= n; i += kGroup)
        interpolateGroup<Float4>(in + i, out + 2 * i);
    for (; i < n; ++i)
        interpolateGroup<float>(in + i, out + 2 * i);
}

void Halfband2x::decimate(const float* in, float* out, int n)
{
    if (downSamples[0].empty()) {
        std::fill(out, out + std::max(n, 0), 0.0f);
        return;
    }
    int i = 0;
    for (; i + kGroup <= n; i += kGroup)
        decimateGroup<Float4>(in + 2 * i, out + i);
    for (; i < n; ++i)
        decimateGroup<float>(in + 2 * i, out + i);
}

} // namespace zdpdsp
