/*
 * Keeps a ring of recent samples and turns it into a smoothed magnitude spectrum on demand.
 * prepare builds the window, twiddle and bit-reversal tables that analyse relies on; until then
 * the window is all zero. analyse copies the ring into its own work arrays, transforms them in
 * place and blends the result into the magnitudes, so the audio side shares only the ring and
 * write index with it.
 */
#include "spectrum_analyser.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace zdpdsp {

// Atomics cannot be copied, so the ring goes across one element at a time; samples pushed
// meanwhile may be mixed in.
SpectrumAnalyser::SpectrumAnalyser(const SpectrumAnalyser& other)
    : sampleRate(other.sampleRate), re(other.re), im(other.im), window(other.window), cosTable(other.cosTable),
      sinTable(other.sinTable), bitReverse(other.bitReverse), magnitude(other.magnitude)
{
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i].store(other.ring[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    writeIndex.store(other.writeIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

SpectrumAnalyser& SpectrumAnalyser::operator=(const SpectrumAnalyser& other)
{
    if (this == &other)
        return *this;
    sampleRate = other.sampleRate;
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i].store(other.ring[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    writeIndex.store(other.writeIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);
    re = other.re;
    im = other.im;
    window = other.window;
    cosTable = other.cosTable;
    sinTable = other.sinTable;
    bitReverse = other.bitReverse;
    magnitude = other.magnitude;
    return *this;
}

void SpectrumAnalyser::prepare(double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    for (auto& x : ring)
        x.store(0.0f, std::memory_order_relaxed);
    writeIndex.store(0, std::memory_order_relaxed);
    magnitude.fill(0.0f);

    constexpr double twoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < kSize; ++i)
        window[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * (1.0 - std::cos(twoPi * i / (kSize - 1))));
    // Half a turn of twiddles is enough, as the largest index analyse uses is kSize / 2 - 1. The
    // negative angle makes the transform a forward one.
    for (int k = 0; k < kBins; ++k) {
        cosTable[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(-twoPi * k / kSize));
        sinTable[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(-twoPi * k / kSize));
    }
    constexpr int bits = std::countr_zero(static_cast<unsigned>(kSize));
    for (int i = 0; i < kSize; ++i) {
        int r = 0;
        // Mirrors the 12 index bits: 1 maps to 2048 and 3 to 3072.
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse[static_cast<std::size_t>(i)] = r;
    }
}

void SpectrumAnalyser::analyse(float smoothing)
{
    // The next slot to be written holds the oldest sample, so reading from w onwards gives time
    // order.
    const int w = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < kSize; ++i) {
        const auto at = static_cast<std::size_t>(i);
        re[at] = ring[static_cast<std::size_t>((w + i) & kMask)].load(std::memory_order_relaxed) * window[at];
        im[at] = 0.0f;
    }
    for (int i = 0; i < kSize; ++i) {
        const int j = bitReverse[static_cast<std::size_t>(i)];
        // Swaps each pair once; without the test the second visit would undo the first.
        if (i < j) {
            std::swap(re[static_cast<std::size_t>(i)], re[static_cast<std::size_t>(j)]);
            std::swap(im[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(j)]);
        }
    }
    // Butterflies merge spectra of length len / 2 into length len. The stride picks twiddles from
    // the one full-size table: 2048 at len 2, 1 at len 4096.
    for (int len = 2; len <= kSize; len *= 2) {
        const int half = len / 2;
        const int stride = kSize / len;
        for (int s = 0; s < kSize; s += len) {
            for (int j = 0; j < half; ++j) {
                const float wr = cosTable[static_cast<std::size_t>(j * stride)];
                const float wi = sinTable[static_cast<std::size_t>(j * stride)];
                const auto a = static_cast<std::size_t>(s + j);
                const auto b = static_cast<std::size_t>(s + j + half);
                const float tr = wr * re[b] - wi * im[b];
                const float ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
    constexpr float norm = 1.0f / kBins;
    // Smoothing 0 shows the newest frame alone and 1 freezes the display. At 0.75, a bin at 0
    // whose new level is 0.4 moves to 0.1.
    for (std::size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = magnitude[k] * smoothing + (1.0f - smoothing) * std::sqrt(re[k] * re[k] + im[k] * im[k]) * norm;
}

} // namespace zdpdsp
