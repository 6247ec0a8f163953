#include "real_fft.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace zdpdsp {

using std::size_t;

namespace {

using Pack2 = double __attribute__((vector_size(2 * sizeof(double))));
using Lanes2 = long long __attribute__((vector_size(2 * sizeof(long long))));

Pack2 load(const double* p)
{
    Pack2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(double* p, const Pack2& v)
{
    std::memcpy(p, &v, sizeof v);
}

Pack2 swapped(const Pack2& v)
{
    return __builtin_shuffle(v, Lanes2{1, 0});
}

} // namespace

void RealFft::prepare(int n)
{
    if (n < 4 || !std::has_single_bit(static_cast<unsigned>(n))) {
        n_ = 0;
        half_.prepare(0);
        return;
    }
    n_ = n;
    const int half = n / 2;
    half_.prepare(half);
    packRe_.assign(size_t(half), 0.0);
    packIm_.assign(size_t(half), 0.0);
    cos_.resize(size_t(half + 1));
    sin_.resize(size_t(half + 1));
    for (int k = 0; k <= half; ++k) {
        cos_[size_t(k)] = std::cos(2.0 * std::numbers::pi * k / n);
        sin_[size_t(k)] = std::sin(2.0 * std::numbers::pi * k / n);
    }
}

void RealFft::forward(const double* x, double* re, double* im)
{
    if (n_ == 0 || x == nullptr || re == nullptr || im == nullptr)
        return;
    const int half = n_ / 2;
    for (int m = 0; m < half; ++m) {
        packRe_[size_t(m)] = x[2 * m];
        packIm_[size_t(m)] = x[2 * m + 1];
    }
    half_.transform(packRe_.data(), packIm_.data(), false);
    // With Z the packed spectrum, the even samples' spectrum is
    // (Z[k] + conj Z[half - k]) / 2 and the odd's (Z[k] - conj Z[half - k]) / 2i,
    // turned by e^(-2 pi i k / n). Bins 0 and half both pair Z[0] with itself.
    const auto split = [&](int k, int a, int b) {
        const double sumRe = packRe_[size_t(a)] + packRe_[size_t(b)], sumIm = packIm_[size_t(a)] - packIm_[size_t(b)];
        const double diffRe = packRe_[size_t(a)] - packRe_[size_t(b)], diffIm = packIm_[size_t(a)] + packIm_[size_t(b)];
        const double oddRe = 0.5 * diffIm, oddIm = -0.5 * diffRe;
        const double c = cos_[size_t(k)], s = sin_[size_t(k)];
        re[k] = 0.5 * sumRe + c * oddRe + s * oddIm;
        im[k] = 0.5 * sumIm + c * oddIm - s * oddRe;
    };
    split(0, 0, 0);
    // Two bins at a time, as the inverse packs them.
    int k = 1;
    for (; k + 1 < half; k += 2) {
        const Pack2 ar = load(packRe_.data() + k), ai = load(packIm_.data() + k);
        const Pack2 br = swapped(load(packRe_.data() + half - k - 1));
        const Pack2 bi = swapped(load(packIm_.data() + half - k - 1));
        const Pack2 sumRe = ar + br, sumIm = ai - bi;
        const Pack2 diffRe = ar - br, diffIm = ai + bi;
        const Pack2 oddRe = 0.5 * diffIm, oddIm = -0.5 * diffRe;
        const Pack2 c = load(cos_.data() + k), s = load(sin_.data() + k);
        store(re + k, 0.5 * sumRe + c * oddRe + s * oddIm);
        store(im + k, 0.5 * sumIm + c * oddIm - s * oddRe);
    }
    for (; k < half; ++k)
        split(k, k, half - k);
    split(half, 0, 0);
}

void RealFft::inverse(const double* re, const double* im, double* x)
{
    if (n_ == 0 || x == nullptr || re == nullptr || im == nullptr)
        return;
    const int half = n_ / 2;
    // Twice the even samples' spectrum, X[k] + conj X[half - k], plus i times
    // twice the odd's, (X[k] - conj X[half - k]) e^(+2 pi i k / n): the
    // packed spectrum, whose inverse of half the length is n times the
    // samples, as the complex inverse of n gives them.
    const auto pack = [&](int k, double ar, double ai, double br, double bi) {
        const double evenRe = ar + br, evenIm = ai - bi;
        const double dr = ar - br, di = ai + bi;
        const double c = cos_[size_t(k)], s = sin_[size_t(k)];
        const double oddRe = dr * c - di * s, oddIm = dr * s + di * c;
        packRe_[size_t(k)] = evenRe - oddIm;
        packIm_[size_t(k)] = evenIm + oddRe;
    };
    pack(0, re[0], 0.0, re[half], 0.0);
    // Two bins at a time, their partners read as a pair and swapped: each
    // lane does the single bin's arithmetic.
    int k = 1;
    for (; k + 1 < half; k += 2) {
        const Pack2 ar = load(re + k), ai = load(im + k);
        const Pack2 br = swapped(load(re + half - k - 1)), bi = swapped(load(im + half - k - 1));
        const Pack2 evenRe = ar + br, evenIm = ai - bi;
        const Pack2 dr = ar - br, di = ai + bi;
        const Pack2 c = load(cos_.data() + k), s = load(sin_.data() + k);
        const Pack2 oddRe = dr * c - di * s, oddIm = dr * s + di * c;
        store(packRe_.data() + k, evenRe - oddIm);
        store(packIm_.data() + k, evenIm + oddRe);
    }
    for (; k < half; ++k)
        pack(k, re[k], im[k], re[half - k], im[half - k]);
    half_.transform(packRe_.data(), packIm_.data(), true);
    for (int m = 0; m < half; ++m) {
        x[2 * m] = packRe_[size_t(m)];
        x[2 * m + 1] = packIm_[size_t(m)];
    }
}

} // namespace zdpdsp
