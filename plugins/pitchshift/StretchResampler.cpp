/*
 * Turns chunks of stereo input into a ring of time-stretched frames and reads that ring back at
 * fractional positions. For each chunk, push() records where its stretched audio begins and how
 * fast it advances; read() uses those two values to turn an input sample number into a ring
 * position, then sums windowed sinc taps around it. prepare() must run first, since it sizes the
 * buffers and sets the mask that wraps ring indices. written_ counts whole frames produced, while
 * position_ keeps the exact fractional end of the stretched audio.
 */
#include "StretchResampler.h"

#include "bessel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace zdps {
namespace {

// 2^(25/12): the largest ratio, 25 semitones up.
constexpr double kLargestRatio = 4.237852377437181;
constexpr double kKaiserBeta = 9.0;
constexpr double kBandwidth = 0.97;

using Double2 = double __attribute__((vector_size(2 * sizeof(double))));

} // namespace

void StretchResampler::prepare(double rate, int extra)
{
    stretch_.configure(2, int(0.1 * rate), int(0.025 * rate), true);
    inputLatency_ = stretch_.inputLatency();
    outputLatency_ = stretch_.outputLatency();

    // Rounded up to a power of two below, so that `& mask_` can wrap a running frame index.
    const double span = std::ceil(double(extra + 128) * kLargestRatio) + 1152.0;
    const auto size = std::bit_ceil(uint64_t(span));
    ring_.assign(size_t(2 * size), 0.0f);
    mask_ = int64_t(size) - 1;
    chunkStart_.assign(kChunkSlots, 0.0);
    chunkRate_.assign(kChunkSlots, 1.0f);
    scratchL_.assign(kScratch, 0.0f);
    scratchR_.assign(kScratch, 0.0f);

    // The windowed sinc is held in floats; each entry keeps its value and
    // the step to the next as doubles, so a tap reads one pair.
    const int last = kSincSteps * kSincCrossings;
    // One value more than the table has entries, because the last entry's slope needs a successor:
    // 8193 values make 8192 entries.
    std::vector<float> sinc(size_t(last + 1));
    const double norm = zdpdsp::besselI0(kKaiserBeta);
    for (int i = 0; i <= last; ++i) {
        const double x = double(i) / kSincSteps;
        const double s = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double t = double(i) / last;
        sinc[size_t(i)] = float(s * zdpdsp::besselI0(kKaiserBeta * std::sqrt(1.0 - t * t)) / norm);
    }
    sinc_.resize(size_t(last));
    for (int i = 0; i < last; ++i)
        sinc_[size_t(i)] = {double(sinc[size_t(i)]), double(sinc[size_t(i + 1)]) - double(sinc[size_t(i)])};
    reset();
}

void StretchResampler::reset()
{
    stretch_.reset();
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    // Keeps read() silent until the next push(); the chunk slots themselves are not cleared.
    hasData_ = false;
    written_ = 0;
    position_ = 0.0;
}

void StretchResampler::push(const float* left, const float* right, int n, int64_t chunkStart, double ratio,
                            double residual, double formant, double fundamental)
{
    // Slots repeat after 4096 chunks, so a chunk's start and rate last for 262144 input samples
    // before being overwritten.
    const size_t slot = size_t((chunkStart / kChunk) & (kChunkSlots - 1));
    chunkStart_[slot] = position_;
    chunkRate_[slot] = float(ratio);
    hasData_ = true;

    stretch_.setTranspose(residual);
    stretch_.setFormant(formant, fundamental);
    const double end = position_ + double(n) * ratio;
    // Only whole frames are produced and the fraction carries over, so rounding never adds up: at
    // ratio 1.1 and n = 64, end runs 70.4, 140.8, 211.2 and k is 70, 70, 71. The clamp keeps k
    // within the scratch buffers.
    const int k = int(std::clamp<int64_t>(int64_t(std::floor(end)) - written_, 0, kScratch));
    const float* in[2] = {left, right};
    float* out[2] = {scratchL_.data(), scratchR_.data()};
    stretch_.process(in, n, out, k);
    for (int i = 0; i < k; ++i) {
        const size_t at = 2 * size_t((written_ + i) & mask_);
        ring_[at] = scratchL_[size_t(i)];
        ring_[at + 1] = scratchR_[size_t(i)];
    }
    written_ += k;
    position_ = end;
}

void StretchResampler::read(int64_t count, int latency, float& left, float& right) const
{
    left = 0.0f;
    right = 0.0f;
    const int64_t m = count + inputLatency_ - latency;
    if (!hasData_ || m < 0)
        return;
    const size_t slot = size_t((m / kChunk) & (kChunkSlots - 1));
    const double d = chunkRate_[slot];
    const double e = double(outputLatency_) + chunkStart_[slot] + double(m & (kChunk - 1)) * d;
    // A rate above 1 lowers the cutoff and widens the kernel by the same factor: at d = 2, k is
    // 0.485 and reach about 33 frames a side, against about 16.5 at d = 1 or below.
    const double k = std::min(1.0 / d, 1.0) * kBandwidth;
    const double reach = kSincCrossings / k;
    int64_t first = std::max<int64_t>(int64_t(std::floor(e - reach)) + 1, 0);
    int64_t last = std::min<int64_t>(int64_t(std::floor(e + reach)), written_ - 1);
    const double step = kSincSteps * k;
    const int lastEntry = kSincSteps * kSincCrossings - 1;
    // A tap's table position grows with its distance from e, so the taps
    // past the table's end lie at the ends of the span: trimmed once.
    const auto entry = [&](double i) { return int(step * std::fabs(i - e)); };
    // Rounding can put a tap at the very edge on entry 8192, one past the table.
    while (first <= last && entry(double(first)) > lastEntry)
        ++first;
    while (first <= last && entry(double(last)) > lastEntry)
        --last;
    // Both channels side by side, each summed in the order of its taps.
    const SincEntry* sinc = sinc_.data();
    const float* ring = ring_.data();
    const int64_t mask = mask_;
    Double2 sum = {0.0, 0.0};
    double position = double(first); // exact: a count of samples
    for (int64_t i = first; i <= last; ++i, position += 1.0) {
        const double x = step * std::fabs(position - e);
        const int at = int(x);
        const double t = x - double(at);
        const double w = sinc[at].value + sinc[at].slope * t;
        const float* frame = ring + 2 * (i & mask);
        sum += Double2{double(frame[0]), double(frame[1])} * w;
    }
    // A wider kernel sums more taps; scaling by k keeps a steady signal at its level.
    left = float(sum[0] * k);
    right = float(sum[1] * k);
}

} // namespace zdps
