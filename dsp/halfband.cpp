#include "halfband.h"

#include "bessel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <utility>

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

Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Outputs summed side by side: each sum is one chain of dependent adds, so
// independent ones keep the adder busy.
constexpr int kGroup = 4;

// How far back output j of a group of G finds its newest sample of each
// history once the whole group is pushed: the interpolator's input and the
// decimator's even inputs G - 1 - j; the decimator's odd inputs one more,
// since output j is due before its own odd input.
template <int G> struct Lags {
    int of[2][G];
};
template <int G> constexpr Lags<G> groupLags()
{
    Lags<G> lags{};
    for (int j = 0; j < G; ++j) {
        lags.of[0][j] = G - 1 - j;
        lags.of[1][j] = G - j;
    }
    return lags;
}

} // namespace

void Halfband2x::design(int tapCount, double attenuationDb)
{
    taps = (tapCount < 4 ? 3 : tapCount) | 1;
    const int centre = (taps - 1) / 2;
    const double beta = kaiserBeta(attenuationDb);
    const double i0Beta = besselI0(beta);

    coefficients.assign(static_cast<std::size_t>(taps), 0.0f);
    double sum = 0.0;
    for (int j = 0; j < taps; ++j) {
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
        sum += h;
    }
    if (sum > 1e-12) {
        const double scale = 1.0 / sum;
        for (float& h : coefficients)
            h = static_cast<float>(h * scale);
    }

    // Interpolation: output 2i sums the even taps, 2i + 1 the odd ones, tap k
    // reading the input k / 2 samples back. Decimation: tap k reads the input
    // k samples before in[2i]: an even input at delay k / 2, or an odd one at
    // delay (k - 1) / 2 counted from in[2i - 1].
    upEven = {};
    upOdd = {};
    down = {};
    for (int k = 0; k < taps; ++k) {
        const float h = coefficients[static_cast<std::size_t>(k)];
        if (h == 0.0f)
            continue;
        (k % 2 == 0 ? upEven : upOdd).add(2.0f * h, 0, k / 2);
        down.add(h, k % 2, k / 2);
    }
    upEven.makeSpans();
    upOdd.makeSpans();
    down.makeSpans();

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

void Halfband2x::Dot::add(float coeff, int history, int delay)
{
    coeffs.push_back(coeff);
    taps.push_back({history, delay});
}

void Halfband2x::Dot::makeSpans()
{
    spans.clear();
    for (std::size_t t = 0; t + 4 <= taps.size(); t += 4) {
        const Tap first = taps[t];
        bool loads = true;
        for (std::size_t lane = 1; lane < 4; ++lane)
            loads = loads && taps[t + lane].history == first.history &&
                    taps[t + lane].delay == first.delay + static_cast<int>(lane);
        if (loads && !spans.empty()) {
            Span& last = spans.back();
            if (last.loads && last.history == first.history && last.delay + 4 * last.quads == first.delay) {
                ++last.quads;
                continue;
            }
        }
        spans.push_back({static_cast<int>(t), 1, first.history, first.delay, loads});
    }
}

// out[j] = sum of coeffs[t] * sample(t) over four partial sums, lane t % 4,
// the remainder joining lane 0 before the lanes are added pairwise.
template <int G, int H> void Halfband2x::evaluate(const Dot& dot, const History* histories, float* out) noexcept
{
    constexpr Lags<G> lags = groupLags<G>();
    const float* base[G][H];
    for (int j = 0; j < G; ++j)
        for (int h = 0; h < H; ++h)
            base[j][h] = histories[h].newest() + lags.of[h][j];
    const auto sample = [&](int j, const Tap& tap) { return base[j][tap.history][tap.delay]; };

    Float4 acc[G] = {};
    for (const Span& span : dot.spans) {
        const float* c = dot.coeffs.data() + span.firstTap;
        if (span.loads) {
            [&]<int... J>(std::integer_sequence<int, J...>)
            {
                const float* p[G] = {(base[J][span.history] + span.delay)...};
                for (int k = 0; k < 4 * span.quads; k += 4) {
                    const Float4 cv = load4(c + k);
                    ((acc[J] += cv * load4(p[J] + k)), ...);
                }
            }
            (std::make_integer_sequence<int, G>{});
        } else {
            const Tap* q = dot.taps.data() + span.firstTap;
            const Float4 cv = load4(c);
            [&]<int... J>(std::integer_sequence<int, J...>)
            {
                ((acc[J] += cv * Float4{sample(J, q[0]), sample(J, q[1]), sample(J, q[2]), sample(J, q[3])}), ...);
            }
            (std::make_integer_sequence<int, G>{});
        }
    }
    const std::size_t count = dot.coeffs.size();
    [&]<int... J>(std::integer_sequence<int, J...>)
    {
        float lane0[G] = {acc[J][0]...};
        for (std::size_t r = count - count % 4; r < count; ++r) {
            const float c = dot.coeffs[r];
            const Tap tap = dot.taps[r];
            ((lane0[J] += c * base[J][tap.history][tap.delay]), ...);
        }
        ((out[J] = flushed((lane0[J] + acc[J][1]) + (acc[J][2] + acc[J][3]))), ...);
    }
    (std::make_integer_sequence<int, G>{});
}

template <int G> void Halfband2x::interpolateGroup(const float* in, float* out) noexcept
{
    for (int j = 0; j < G; ++j)
        up[0].push(in[j]);
    float even[G];
    float odd[G];
    evaluate<G, 1>(upEven, up, even);
    evaluate<G, 1>(upOdd, up, odd);
    for (int j = 0; j < G; ++j) {
        out[2 * j] = even[j];
        out[2 * j + 1] = odd[j];
    }
}

template <int G> void Halfband2x::decimateGroup(const float* in, float* out) noexcept
{
    for (int j = 0; j < G; ++j) {
        downSamples[0].push(in[2 * j]);
        downSamples[1].push(in[2 * j + 1]);
    }
    evaluate<G, 2>(down, downSamples, out);
}

void Halfband2x::interpolate(const float* in, float* out, int n)
{
    if (up[0].empty()) {
        std::fill(out, out + 2 * std::max(n, 0), 0.0f);
        return;
    }
    int i = 0;
    for (; i + kGroup <= n; i += kGroup)
        interpolateGroup<kGroup>(in + i, out + 2 * i);
    for (; i < n; ++i)
        interpolateGroup<1>(in + i, out + 2 * i);
}

void Halfband2x::decimate(const float* in, float* out, int n)
{
    if (downSamples[0].empty()) {
        std::fill(out, out + std::max(n, 0), 0.0f);
        return;
    }
    int i = 0;
    for (; i + kGroup <= n; i += kGroup)
        decimateGroup<kGroup>(in + 2 * i, out + i);
    for (; i < n; ++i)
        decimateGroup<1>(in + 2 * i, out + i);
}

} // namespace zdpdsp
