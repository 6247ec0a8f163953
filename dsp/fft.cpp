#include "fft.h"

#include <algorithm>
#include <array>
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
using Pack4 = double __attribute__((vector_size(4 * sizeof(double))));

// The twiddles of one pass: c1 + i s1 = W_2m^j, c2 + i s2 = W_4m^j, each in
// the transform's direction, and c3 + i s3 = W_4m^(3j) of the forward one.
struct Twiddles {
    const double *c1, *s1, *c2, *s2, *c3, *s3;
};

// Packs pass by reference: a wide one passed by value would change the ABI
// of a function compiled for the narrow target.
template <typename P> [[gnu::always_inline]] inline void load(P& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename P> [[gnu::always_inline]] inline void store(double* p, const P& v)
{
    std::memcpy(p, &v, sizeof v);
}

// One block of 4m points through the stages of length 2m and 4m. With
// w = W_4m^j the two radix-2 stages multiply the second quarter by w^2 (the
// stage-2m twiddle), the third by w and the fourth by w^3, so the pass needs
// three complex products per four points. m is a multiple of the pack width.
template <bool Inverse, typename P>
[[gnu::always_inline]] inline void fusedPass(double* re, double* im, const Twiddles& w, int m)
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
        P w1r, w1i;
        load(w1r, w.c1 + j);
        load(w1i, w.s1 + j);
        P w2r, w2i;
        load(w2r, w.c2 + j);
        load(w2i, w.s2 + j);
        P w3r, w3i;
        load(w3r, w.c3 + j);
        load(w3i, w.s3 + j);
        if constexpr (Inverse)
            w3i = -w3i;
        P a0r, a0i, a1r, a1i;
        load(a0r, r0 + j);
        load(a0i, i0 + j);
        load(a1r, r1 + j);
        load(a1i, i1 + j);
        P a2r, a2i, a3r, a3i;
        load(a2r, r2 + j);
        load(a2i, i2 + j);
        load(a3r, r3 + j);
        load(a3i, i3 + j);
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
template <bool Inverse, typename P> [[gnu::always_inline]] inline void firstRadix4(double* re, double* im, int quarter)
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
        P a0r, a0i, a1r, a1i;
        load(a0r, r0 + q);
        load(a0i, i0 + q);
        load(a1r, r1 + q);
        load(a1i, i1 + q);
        P a2r, a2i, a3r, a3i;
        load(a2r, r2 + q);
        load(a2i, i2 + q);
        load(a3r, r3 + q);
        load(a3i, i3 + q);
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
template <typename P> [[gnu::always_inline]] inline void firstRadix2(double* re, double* im, int half)
{
    constexpr int width = sizeof(P) / sizeof(double);
    for (int q = 0; q < half; q += width) {
        P ar, ai;
        load(ar, re + q);
        load(ai, im + q);
        P br, bi;
        load(br, re + half + q);
        load(bi, im + half + q);
        store(re + q, ar + br);
        store(im + q, ai + bi);
        store(re + half + q, ar - br);
        store(im + half + q, ai - bi);
    }
}

} // namespace

Fft::Fft(Fft&& other) noexcept
    : n(std::exchange(other.n, 0)), log2n(std::exchange(other.log2n, 0)), wide(std::exchange(other.wide, false)),
      swaps(std::move(other.swaps)), stageCos(std::move(other.stageCos)), stageNegSin(std::move(other.stageNegSin)),
      stageSin(std::move(other.stageSin)), tripleCos(std::move(other.tripleCos)),
      tripleNegSin(std::move(other.tripleNegSin))
{
}

Fft& Fft::operator=(Fft&& other) noexcept
{
    if (this != &other) {
        n = std::exchange(other.n, 0);
        log2n = std::exchange(other.log2n, 0);
        wide = std::exchange(other.wide, false);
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
        wide = false;
        return;
    }
    n = size;
    log2n = std::countr_zero(static_cast<unsigned>(size));
#if defined(__x86_64__)
    wide = n >= 16 && __builtin_cpu_supports("avx");
#endif

    // Below two tiles' bits, only the pairs that actually move are kept, so
    // the permutation runs without a data-dependent branch; from there on,
    // the pairs of middle bits (m, its reversal) with m not above it.
    swaps.clear();
    const int direct = log2n < 2 * kTileBits ? log2n : log2n - 2 * kTileBits;
    for (int i = 0; i < (1 << direct); ++i) {
        int r = 0;
        for (int b = 0; b < direct; ++b)
            r |= ((i >> b) & 1) << (direct - 1 - b);
        if (direct == log2n ? i < r : i <= r) {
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

// The bit reversal. With the index split into high, middle and low bits,
// high and low kTileBits each, the element at (a, m, c) goes to (reversed c,
// reversed m, reversed a): the tiles of the middles m and reversed m, read a
// row of low bits at a time, trade places transposed, written a row at a
// time, so each tile touches a few cache lines where single swaps would
// scatter over the whole array.
void Fft::permute(double* x) const
{
    if (log2n < 2 * kTileBits) {
        for (std::size_t p = 0; p < swaps.size(); p += 2)
            std::swap(x[swaps[p]], x[swaps[p + 1]]);
        return;
    }
    constexpr int side = 1 << kTileBits;
    constexpr std::array<int, side> reversed = [] {
        std::array<int, side> r{};
        for (int i = 0; i < side; ++i)
            for (int b = 0; b < kTileBits; ++b)
                r[static_cast<std::size_t>(i)] |= ((i >> b) & 1) << (kTileBits - 1 - b);
        return r;
    }();
    const int high = log2n - kTileBits;
    const auto gather = [&](std::array<double, side * side>& tile, int middle) {
        for (int a = 0; a < side; ++a)
            for (int c = 0; c < side; ++c)
                tile[static_cast<std::size_t>(a * side + c)] = x[(a << high) | (middle << kTileBits) | c];
    };
    const auto scatter = [&](const std::array<double, side * side>& tile, int middle) {
        for (int c = 0; c < side; ++c) {
            double* row = x + ((reversed[static_cast<std::size_t>(c)] << high) | (middle << kTileBits));
            for (int j = 0; j < side; ++j)
                row[j] = tile[static_cast<std::size_t>(reversed[static_cast<std::size_t>(j)] * side + c)];
        }
    };
    std::array<double, side * side> first, second;
    for (std::size_t p = 0; p < swaps.size(); p += 2) {
        const int m = swaps[p], r = swaps[p + 1];
        gather(first, m);
        if (r != m)
            gather(second, r);
        scatter(first, r);
        if (r != m)
            scatter(second, m);
    }
}

// Radix-2 decimation in time, two stages per pass: the stages of length 2 and
// 4 (or 2 alone for odd log2 sizes) before the bit reversal, then each pass
// over blocks of 4m the stages of length 2m and 4m. P is the widest pack a
// pass uses; a pass too short for it takes two doubles, or one.
template <bool Inverse, typename P> [[gnu::always_inline]] inline void Fft::run(double* re, double* im) const
{
    constexpr int width = sizeof(P) / sizeof(double);
    int m = 0;
    if (log2n % 2 != 0) {
        if (n >= 2 * width)
            firstRadix2<P>(re, im, n / 2);
        else if (n >= 4)
            firstRadix2<Pack2>(re, im, n / 2);
        else
            firstRadix2<double>(re, im, n / 2);
        m = 2;
    } else {
        if (n >= 4 * width)
            firstRadix4<Inverse, P>(re, im, n / 4);
        else if (n >= 8)
            firstRadix4<Inverse, Pack2>(re, im, n / 4);
        else
            firstRadix4<Inverse, double>(re, im, n / 4);
        m = 4;
    }

    permute(re);
    permute(im);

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
            if (m >= width)
                fusedPass<Inverse, P>(re + s, im + s, w, m);
            else
                fusedPass<Inverse, Pack2>(re + s, im + s, w, m);
    }
}

#if defined(__x86_64__)
// Each lane runs the narrow path's operations (no fused multiply-adds), so
// the results match it bit for bit.
template <bool Inverse> __attribute__((target("avx"))) void Fft::runWide(double* re, double* im) const
{
    run<Inverse, Pack4>(re, im);
}
#endif

void Fft::transform(double* re, double* im, bool inverse) const
{
    if (re == nullptr || im == nullptr || n == 0)
        return;
#if defined(__x86_64__)
    if (wide) {
        if (inverse)
            runWide<true>(re, im);
        else
            runWide<false>(re, im);
        return;
    }
#endif
    if (inverse)
        run<true, Pack2>(re, im);
    else
        run<false, Pack2>(re, im);
}

} // namespace zdpdsp
