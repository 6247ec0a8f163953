/*
 * Convolves a stereo signal with a fixed response split into a direct head, short spectral
 * partitions and long ones. The constructor transforms the taps through build; after that, step
 * yields a sample from the direct sum plus results that tick prepared earlier. tick runs whenever
 * 64 samples have arrived: stage1 computes the short part for the next block, while the stage2
 * methods spread the long part over a cycle of 16 blocks. Both channels share the position
 * counters, the transforms and the scratch spectrum, so they are handled one after the other.
 */
#include "ConvEngine.h"

#include <algorithm>
#include <cstddef>

namespace zdcv {

namespace {

// acc += x * h over `bins` complex bins, in float on contiguous arrays so the
// loop vectorises.
void multiplyAdd(float* accRe, float* accIm, const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                 int bins) noexcept
{
    for (int b = 0; b < bins; ++b) {
        accRe[b] += xRe[b] * hRe[b] - xIm[b] * hIm[b];
        accIm[b] += xRe[b] * hIm[b] + hRe[b] * xIm[b];
    }
}

// The forward spectrum of `count` taps from `from` (zeros past the end),
// zero-padded to the transform's size; bins 0 to size/2 are stored.
void partitionSpectrum(const zdpdsp::Fft& fft, const std::vector<float>& taps, std::size_t from, int count,
                       std::vector<double>& re, std::vector<double>& im, float* outRe, float* outIm)
{
    // Both callers pass a count of half the size; the zero padding is what leaves the second half
    // of a later inverse free of circular wrap-around. Bins above size/2 are dropped, as real
    // input makes them conjugates of the lower ones.
    const int size = fft.size();
    std::fill(re.begin(), re.begin() + size, 0.0);
    std::fill(im.begin(), im.begin() + size, 0.0);
    for (int k = 0; k < count && from + static_cast<std::size_t>(k) < taps.size(); ++k)
        re[static_cast<std::size_t>(k)] = taps[from + static_cast<std::size_t>(k)];
    fft.transform(re.data(), im.data(), false);
    for (int b = 0; b <= size / 2; ++b) {
        outRe[b] = static_cast<float>(re[static_cast<std::size_t>(b)]);
        outIm[b] = static_cast<float>(im[static_cast<std::size_t>(b)]);
    }
}

} // namespace

ConvEngine::ConvEngine(const IrData& ir)
{
    // The transforms and the scratch must be ready before build uses them; the scratch has the
    // larger size and serves both.
    fft128.prepare(kShortSize);
    fft2048.prepare(kLongSize);
    scratchRe.assign(kLongSize, 0.0);
    scratchIm.assign(kLongSize, 0.0);
    build(left, ir.left);
    build(right, ir.isStereo() ? ir.right : ir.left);
}

void ConvEngine::build(Channel& c, const std::vector<float>& taps)
{
    const std::size_t n = taps.size();
    // A response shorter than 64 taps leaves the rest of head at zero, so step can sum the full
    // length regardless.
    std::copy_n(taps.begin(), std::min<std::size_t>(n, kHeadTaps), c.head);

    // (n - 1) / 64 rounds up the blocks needed for taps 64 to n - 1: 128 taps give 1, 129 give 2
    // and 2047 give 31. From 2048 on the count stays at 31 and the long partitions take over.
    if (n < kHeadTaps + 1)
        c.shortCount = 0;
    else if (n < kHeadTaps * (kMaxShort + 1))
        c.shortCount = static_cast<std::int32_t>((n - 1) / kBlock);
    else
        c.shortCount = kMaxShort;
    const auto shortCount = static_cast<std::size_t>(c.shortCount);
    c.shortRe.assign(shortCount * kShortBins, 0.0f);
    c.shortIm.assign(shortCount * kShortBins, 0.0f);
    for (std::size_t k = 0; k < shortCount; ++k)
        partitionSpectrum(fft128, taps, kHeadTaps + kBlock * k, kBlock, scratchRe, scratchIm,
                          c.shortRe.data() + k * kShortBins, c.shortIm.data() + k * kShortBins);
    c.shortFdlRe.assign(std::max<std::size_t>(shortCount, 1) * kShortBins, 0.0f);
    c.shortFdlIm.assign(std::max<std::size_t>(shortCount, 1) * kShortBins, 0.0f);

    // Enough 1024-tap partitions to cover taps 2048 to n - 1.
    const std::size_t longStart = kLongSize;
    // 2049 taps give 1024 / 1024 = 1 partition, 3072 still 1 and 3073 give 2. The test on n also
    // keeps the unsigned subtraction from wrapping for short responses.
    const std::size_t longCount = n > longStart ? (n - (kCycle + 1)) / kCycle : 0;
    c.longCount = static_cast<std::int32_t>(longCount);
    c.longRe.assign(longCount * kLongBins, 0.0f);
    c.longIm.assign(longCount * kLongBins, 0.0f);
    for (std::size_t j = 0; j < longCount; ++j)
        partitionSpectrum(fft2048, taps, longStart + kCycle * j, kCycle, scratchRe, scratchIm,
                          c.longRe.data() + j * kLongBins, c.longIm.data() + j * kLongBins);
    c.longFdlRe.assign(std::max<std::size_t>(longCount, 1) * kLongBins, 0.0f);
    c.longFdlIm.assign(std::max<std::size_t>(longCount, 1) * kLongBins, 0.0f);
    c.longWindow.assign(kLongSize, 0.0f);
    c.longOut.assign(kCycle, 0.0f);
    c.longNext.assign(kCycle, 0.0f);
    c.accRe.assign(kLongBins, 0.0f);
    c.accIm.assign(kLongBins, 0.0f);
}

void ConvEngine::clear() noexcept
{
    clear(left);
    clear(right);
    blockPos = 0;
    cycleBlock = 0;
}

void ConvEngine::clear(Channel& c) noexcept
{
    // Only what derives from the input is zeroed; the response's taps and spectra stay.
    std::fill(std::begin(c.history), std::end(c.history), 0.0f);
    c.historyPos = 0;
    for (auto* v : {&c.shortFdlRe, &c.shortFdlIm, &c.longFdlRe, &c.longFdlIm, &c.longWindow, &c.longOut, &c.longNext,
                    &c.accRe, &c.accIm})
        std::fill(v->begin(), v->end(), 0.0f);
    c.shortFdlPos = 0;
    std::fill(std::begin(c.shortWindow), std::end(c.shortWindow), 0.0f);
    std::fill(std::begin(c.shortOut), std::end(c.shortOut), 0.0f);
    c.longFdlPos = 0;
    c.longDone = 0;
}

void ConvEngine::process(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept
{
    for (int i = 0; i < frames; ++i) {
        const float xl = inL[i];
        outL[i] = step(left, xl);
        const float xr = inR[i];
        outR[i] = step(right, xr);
        // The shared position advances after both channels have used it, so tick sees complete
        // windows.
        if (++blockPos == kBlock) {
            blockPos = 0;
            tick(true);
        }
    }
}

float ConvEngine::step(Channel& c, float x) noexcept
{
    // Writing backwards puts the newest sample at historyPos, so past[j] is the input j samples
    // ago and pairs with tap j.
    c.historyPos = c.historyPos == 0 ? kHeadTaps - 1 : c.historyPos - 1;
    c.history[c.historyPos] = x;
    c.history[c.historyPos + kHeadTaps] = x;
    // Eight running sums instead of one: the direct head is the per-sample
    // cost, and a single chain would be bound by the adder's latency.
    const float* past = c.history + c.historyPos;
    float lanes[8] = {};
    for (int j = 0; j < kHeadTaps; j += 8)
        for (int l = 0; l < 8; ++l)
            lanes[l] += c.head[j + l] * past[j + l];
    float y = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));

    // Ready since the last tick: the short partitions start at tap 64, so for this block they need
    // no input newer than the previous block's end. That is how block transforms add no latency.
    y += c.shortOut[blockPos];
    if (c.longCount > 0)
        y += c.longOut[static_cast<std::size_t>(cycleBlock * kBlock + blockPos)];
    // New input goes into the second halves; the first halves hold the block or cycle before.
    c.shortWindow[kBlock + blockPos] = x;
    c.longWindow[static_cast<std::size_t>(kCycle + cycleBlock * kBlock + blockPos)] = x;
    return y;
}

void ConvEngine::processLeft(const float* in, float* out, int frames) noexcept
{
    for (int i = 0; i < frames; ++i) {
        out[i] = step(left, in[i]);
        if (++blockPos == kBlock) {
            blockPos = 0;
            tick(false);
        }
    }
}

void ConvEngine::tick(bool withRight) noexcept
{
    const int m = cycleBlock;
    for (Channel* c : {&left, &right}) {
        if (c == &right && !withRight)
            break;
        stage1(*c);
        const int count = c->longCount;
        if (count == 0)
            continue;
        // The target is cumulative and rounded up: with 20 partitions, block 0 goes up to (20 +
        // 13) / 14 = 2, block 1 to 3 and block 13 to 20.
        if (m < kAccumulateBlocks)
            stage2Accumulate(*c, std::min(count, ((m + 1) * count + kAccumulateBlocks - 1) / kAccumulateBlocks));
        else if (m == kAccumulateBlocks)
            stage2Finish(*c);
        else
            stage2Start(*c);
    }
    cycleBlock = m + 1 == kBlocksPerCycle ? 0 : m + 1;
}

void ConvEngine::inverseFromHalf(const zdpdsp::Fft& fft, const float* re, const float* im, int size) noexcept
{
    const int half = size / 2;
    for (int b = 0; b <= half; ++b) {
        scratchRe[static_cast<std::size_t>(b)] = re[b];
        scratchIm[static_cast<std::size_t>(b)] = im[b];
    }
    for (int b = half + 1; b < size; ++b) {
        scratchRe[static_cast<std::size_t>(b)] = re[size - b];
        scratchIm[static_cast<std::size_t>(b)] = -im[size - b];
    }
    fft.transform(scratchRe.data(), scratchIm.data(), true);
}

void ConvEngine::stage1(Channel& c) noexcept
{
    if (c.shortCount > 0) {
        for (int k = 0; k < kShortSize; ++k) {
            scratchRe[static_cast<std::size_t>(k)] = c.shortWindow[k];
            scratchIm[static_cast<std::size_t>(k)] = 0.0;
        }
        fft128.transform(scratchRe.data(), scratchIm.data(), false);
        // The ring is written backwards, so the spectrum from k blocks ago sits k slots after the
        // newest and meets partition k. With 3 slots and position 0, the new spectrum goes to 2
        // and the previous one, at (2 + 1) % 3 = 0, meets partition 1.
        c.shortFdlPos = (c.shortFdlPos != 0 ? c.shortFdlPos : c.shortCount) - 1;
        const std::size_t slot = static_cast<std::size_t>(c.shortFdlPos) * kShortBins;
        for (int b = 0; b < kShortBins; ++b) {
            c.shortFdlRe[slot + static_cast<std::size_t>(b)] =
                static_cast<float>(scratchRe[static_cast<std::size_t>(b)]);
            c.shortFdlIm[slot + static_cast<std::size_t>(b)] =
                static_cast<float>(scratchIm[static_cast<std::size_t>(b)]);
        }

        float sumRe[kShortBins] = {};
        float sumIm[kShortBins] = {};
        for (int k = 0; k < c.shortCount; ++k) {
            const std::size_t x = static_cast<std::size_t>((c.shortFdlPos + k) % c.shortCount) * kShortBins;
            const std::size_t h = static_cast<std::size_t>(k) * kShortBins;
            multiplyAdd(sumRe, sumIm, c.shortFdlRe.data() + x, c.shortFdlIm.data() + x, c.shortRe.data() + h,
                        c.shortIm.data() + h, kShortBins);
        }
        inverseFromHalf(fft128, sumRe, sumIm, kShortSize);
        constexpr double scale = 1.0 / kShortSize;
        // The first 64 results contain circular wrap-around and are skipped; the second 64 are the
        // true convolution, played in the next block.
        for (int i = 0; i < kBlock; ++i)
            c.shortOut[i] = static_cast<float>(scratchRe[static_cast<std::size_t>(kBlock + i)] * scale);
    }
    std::copy_n(c.shortWindow + kBlock, kBlock, c.shortWindow);
}

void ConvEngine::stage2Accumulate(Channel& c, int upTo) noexcept
{
    const int limit = std::min(upTo, static_cast<int>(c.longCount));
    // longDone marks where the last call stopped, so a partition enters the sum once per cycle.
    for (int j = c.longDone; j < limit; ++j) {
        const std::size_t x = static_cast<std::size_t>((c.longFdlPos + j) % c.longCount) * kLongBins;
        const std::size_t h = static_cast<std::size_t>(j) * kLongBins;
        multiplyAdd(c.accRe.data(), c.accIm.data(), c.longFdlRe.data() + x, c.longFdlIm.data() + x, c.longRe.data() + h,
                    c.longIm.data() + h, kLongBins);
    }
    c.longDone = std::max(c.longDone, limit);
}

void ConvEngine::stage2Finish(Channel& c) noexcept
{
    // Picks up partitions not yet added; after blocks 0 to 13 have run there are none left.
    stage2Accumulate(c, c.longCount);
    inverseFromHalf(fft2048, c.accRe.data(), c.accIm.data(), kLongSize);
    constexpr double scale = 1.0 / kLongSize;
    // Written to longNext because step still reads longOut for block 15.
    for (int i = 0; i < kCycle; ++i)
        c.longNext[static_cast<std::size_t>(i)] =
            static_cast<float>(scratchRe[static_cast<std::size_t>(kCycle + i)] * scale);
}

void ConvEngine::stage2Start(Channel& c) noexcept
{
    // Swapping at the cycle's end makes the finished result current just as step returns to index
    // 0. Starting the long part at tap 2048 leaves one cycle to gather input and one to compute:
    // input of cycle 3 is transformed at its end, summed during cycle 4 and heard in cycle 5.
    c.longOut.swap(c.longNext);
    std::copy(c.longWindow.begin(), c.longWindow.end(), scratchRe.begin());
    std::fill(scratchIm.begin(), scratchIm.end(), 0.0);
    fft2048.transform(scratchRe.data(), scratchIm.data(), false);
    c.longFdlPos = (c.longFdlPos != 0 ? c.longFdlPos : c.longCount) - 1;
    const std::size_t slot = static_cast<std::size_t>(c.longFdlPos) * kLongBins;
    for (int b = 0; b < kLongBins; ++b) {
        c.longFdlRe[slot + static_cast<std::size_t>(b)] = static_cast<float>(scratchRe[static_cast<std::size_t>(b)]);
        c.longFdlIm[slot + static_cast<std::size_t>(b)] = static_cast<float>(scratchIm[static_cast<std::size_t>(b)]);
    }
    // Must follow the transform, which needs both halves.
    std::copy(c.longWindow.begin() + kCycle, c.longWindow.end(), c.longWindow.begin());
    std::fill(c.accRe.begin(), c.accRe.end(), 0.0f);
    std::fill(c.accIm.begin(), c.accIm.end(), 0.0f);
    c.longDone = 0;
}

} // namespace zdcv
