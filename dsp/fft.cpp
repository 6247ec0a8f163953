#include "fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace zdpdsp {

namespace {

// Packs of doubles for the butterflies; the compiler maps them onto whatever
// vector registers the target has.
using Pack2 = double __attribute__((vector_size(2 * sizeof(double))));

// The twiddles of one pass: c1 + i s1 = W_2m^j, c2 + i s2 = W_4m^j, each in
// the transform's direction, and c3 + i s3 = W_4m^(3j) of the forward one.
struct Twiddles {
    const double *c1, *s1, *c2, *s2, *c3, *s3;
};

template <typename P> P load(const double* p)
{
    P v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename P> void store(double* p, P v)
{
    std::memcpy(p, &v, sizeof v);
}

// One block of 4m points through the stages of length 2m and 4m. With
// w = W_4m^j the two radix-2 stages multiply the second quarter by w^2 (the
// stage-2m twiddle), the third by w and the fourth by w^3, so the pass needs
// three complex products per four points. m is a multiple of the pack width.
template <bool Inverse, typename P> void fusedPass(double* re, double* im, const Twiddles& w, int m)
{
    constexpr int width = sizeof(P) / sizeof(double);
    double* r0 = re;
    double* r1 = re + m;
    double* r2 = re + 2 * m;
    double* r3 = re + 3 * m;
    double* i0 = im;
    double* i1 = im + m;
    double* i2 = im + 2 * m;
    double* i3 = im + 3 * m;
    for (int j = 0; j < m; j += width) {
        const auto w1r = load<P>(w.c1 + j), w1i = load<P>(w.s1 + j);
        const auto w2r = load<P>(w.c2 + j), w2i = load<P>(w.s2 + j);
        const auto w3r = load<P>(w.c3 + j), w3i = Inverse ? -load<P>(w.s3 + j) : load<P>(w.s3 + j);
        const auto a0r = load<P>(r0 + j), a0i = load<P>(i0 + j), a1r = load<P>(r1 + j), a1i = load<P>(i1 + j);
        const auto a2r = load<P>(r2 + j), a2i = load<P>(i2 + j), a3r = load<P>(r3 + j), a3i = load<P>(i3 + j);
        const auto t1r = w1r * a1r - w1i * a1i, t1i = w1r * a1i + w1i * a1r;
        const auto t2r = w2r * a2r - w2i * a2i, t2i = w2r * a2i + w2i * a2r;
        const auto t3r = w3r * a3r - w3i * a3i, t3i = w3r * a3i + w3i * a3r;
        const auto b0r = a0r + t1r, b0i = a0i + t1i;
        const auto b1r = a0r - t1r, b1i = a0i - t1i;
        const auto vr = t2r + t3r, vi = t2i + t3i;
        const auto ur = t2r - t3r, ui = t2i - t3i;
        const auto zr = Inverse ? -ui : ui;
        const auto zi = Inverse ? ur : -ur;
        store(r0 + j, b0r + vr);
        store(i0 + j, b0i + vi);
        store(r2 + j, b0r - vr);
        store(i2 + j, b0i - vi);
        store(r1 + j, b1r + zr);
        store(i1 + j, b1i + zi);
        store(r3 + j, b1r - zr);
        store(i3 + j, b1i - zi);
    }
}

// The stages of length 2 and 4 (twiddles 1 and W_4), run before the bit
// reversal: the four points that one block of 4 gathers after the permutation
// sit a quarter of the array apart before it (at q, q + n/2, q + n/4, q + 3n/4
// for block offsets 0..3), so the pass reads and writes four contiguous
// streams and leaves each result where the permutation picks it up.
template <bool Inverse, typename P> void firstRadix4(double* re, double* im, int quarter)
{
    constexpr int width = sizeof(P) / sizeof(double);
    double* r0 = re;
    double* r1 = re + 2 * quarter;
    double* r2 = re + quarter;
    double* r3 = re + 3 * quarter;
    double* i0 = im;
    double* i1 = im + 2 * quarter;
    double* i2 = im + quarter;
    double* i3 = im + 3 * quarter;
    for (int q = 0; q < quarter; q += width) {
        const auto a0r = load<P>(r0 + q), a0i = load<P>(i0 + q), a1r = load<P>(r1 + q), a1i = load<P>(i1 + q);
        const auto a2r = load<P>(r2 + q), a2i = load<P>(i2 + q), a3r = load<P>(r3 + q), a3i = load<P>(i3 + q);
        const auto b0r = a0r + a1r, b0i = a0i + a1i;
        const auto b1r = a0r - a1r, b1i = a0i - a1i;
        const auto b2r = a2r + a3r, b2i = a2i + a3i;
        const auto b3r = a2r - a3r, b3i = a2i - a3i;
        const auto zr = Inverse ? -b3i : b3i;
        const auto zi = Inverse ? b3r : -b3r;
        store(r0 + q, b0r + b2r);
        store(i0 + q, b0i + b2i);
        store(r2 + q, b0r - b2r);
        store(i2 + q, b0i - b2i);
        store(r1 + q, b1r + zr);
        store(i1 + q, b1i + zi);
        store(r3 + q, b1r - zr);
        store(i3 + q, b1i - zi);
    }
}

// The stage of length 2 alone, before the bit reversal, for odd log2 sizes.
template <typename P> void firstRadix2(double* re, double* im, int half)
{
    constexpr int width = sizeof(P) / sizeof(double);
    for (int q = 0; q < half; q += width) {
        const auto ar = load<P>(re + q), ai = load<P>(im + q);
        const auto br = load<P>(re + half + q), bi = load<P>(im + half + q);
        store(re + q, ar + br);
        store(im + q, ai + bi);
        store(re + half + q, ar - br);
        store(im + half + q, ai - bi);
    }
}

} // namespace

Fft::Fft(Fft&& other) noexcept
    : n(std::exchange(other.n, 0)), log2n(std::exchange(other.log2n, 0)), swaps(std::move(other.swaps)),
      stageCos(std::move(other.stageCos)), stageNegSin(std::move(other.stageNegSin)),
      stageSin(std::move(other.stageSin)), tripleCos(std::move(other.tripleCos)),
      tripleNegSin(std::move(other.tripleNegSin))
{
}

Fft& Fft::operator=(Fft&& other) noexcept
{
    if (this != &other) {
        n = std::exchange(other.n, 0);
        log2n = std::exchange(other.log2n, 0);
        swaps = std::move(other.swaps);
        stageCos = std::move(other.stageCos);
        stageNegSin = std::move(other.stageNegSin);
        stageSin = std::move(other.stageSin);
        tripleCos = std::move(other.tripleCos);
        tripleNegSin = std::move(other.tripleNegSin);
    }
    return *this;
}

void Fft::prepare(int size)
{
    if (size < 2 || !std::has_single_bit(static_cast<unsigned>(size))) {
        n = 0;
        log2n = 0;
        return;
    }
    n = size;
    log2n = std::countr_zero(static_cast<unsigned>(size));

    // Only the pairs that actually move are kept, so the permutation runs
    // without a data-dependent branch.
    swaps.clear();
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < log2n; ++b)
            r |= ((i >> b) & 1) << (log2n - 1 - b);
        if (i < r) {
            swaps.push_back(i);
            swaps.push_back(r);
        }
    }

    const int half = n / 2;
    std::vector<double> cosTable(static_cast<std::size_t>(half)), sinTable(static_cast<std::size_t>(half));
    for (int k = 0; k < half; ++k) {
        const double phase = 2.0 * std::numbers::pi * k / n;
        cosTable[static_cast<std::size_t>(k)] = std::cos(phase);
        sinTable[static_cast<std::size_t>(k)] = std::sin(phase);
    }

    stageCos.resize(static_cast<std::size_t>(n - 1));
    stageNegSin.resize(static_cast<std::size_t>(n - 1));
    stageSin.resize(static_cast<std::size_t>(n - 1));
    for (int len = 2; len <= n; len *= 2) {
        const int offset = len / 2 - 1;
        const int stride = n / len;
        for (int k = 0; k < len / 2; ++k) {
            const auto at = static_cast<std::size_t>(offset + k);
            const auto from = static_cast<std::size_t>(k * stride);
            stageCos[at] = cosTable[from];
            stageNegSin[at] = -sinTable[from];
            stageSin[at] = sinTable[from];
        }
    }

    // W_4m^(3j) for j < m of every pass, m = 2, 4, 8, ..., n/4: entry m - 1 + j.
    tripleCos.assign(static_cast<std::size_t>(std::max(n / 2 - 1, 0)), 0.0);
    tripleNegSin.assign(tripleCos.size(), 0.0);
    for (int m = 2; 4 * m <= n; m *= 2) {
        for (int j = 0; j < m; ++j) {
            const double phase = 2.0 * std::numbers::pi * 3.0 * j / (4.0 * m);
            tripleCos[static_cast<std::size_t>(m - 1 + j)] = std::cos(phase);
            tripleNegSin[static_cast<std::size_t>(m - 1 + j)] = -std::sin(phase);
        }
    }
}

void Fft::transform(double* re, double* im, bool inverse) const
{
    if (re == nullptr || im == nullptr || n == 0)
        return;
    if (inverse)
        run<true>(re, im);
    else
        run<false>(re, im);
}

// Radix-2 decimation in time, two stages per pass: the stages of length 2 and
// 4 (or 2 alone for odd log2 sizes) before the bit reversal, then each pass
// over blocks of 4m the stages of length 2m and 4m.
template <bool Inverse> void Fft::run(double* re, double* im) const
{
    int m = 0;
    if (log2n % 2 != 0) {
        if (n >= 4)
            firstRadix2<Pack2>(re, im, n / 2);
        else
            firstRadix2<double>(re, im, n / 2);
        m = 2;
    } else {
        if (n >= 8)
            firstRadix4<Inverse, Pack2>(re, im, n / 4);
        else
            firstRadix4<Inverse, double>(re, im, n / 4);
        m = 4;
    }

    for (std::size_t p = 0; p < swaps.size(); p += 2) {
        const int i = swaps[p], j = swaps[p + 1];
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }

    const double* wCos = stageCos.data();
    const double* wSin = Inverse ? stageSin.data() : stageNegSin.data();
    for (; m < n; m *= 4) {
        const Twiddles w{wCos + (m - 1),
                         wSin + (m - 1),
                         wCos + (2 * m - 1),
                         wSin + (2 * m - 1),
                         tripleCos.data() + (m - 1),
                         tripleNegSin.data() + (m - 1)};
        for (int s = 0; s < n; s += 4 * m)
            fusedPass<Inverse, Pack2>(re + s, im + s, w, m);
    }
}

} // namespace zdpdsp
