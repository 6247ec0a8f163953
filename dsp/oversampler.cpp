/*
 * Carries a block to the high rate and back through one shared buffer: upsample fills it, the
 * caller edits it in place, downsample reads it. Both calls therefore need the same n and factor.
 * At 4x a second buffer holds the 2n samples between the stages.
 */
#include "oversampler.h"

#include <cstddef>

namespace zdpdsp {

namespace {

constexpr int kStage1Taps = 83;
constexpr int kStage2Taps = 29;
constexpr double kStopbandDb = 106.0;

} // namespace

void Oversampler::prepare(int maxBlockSize, Factor newFactor)
{
    maxBlock = std::max(1, maxBlockSize);
    stage1.design(kStage1Taps, kStopbandDb);
    stage2.design(kStage2Taps, kStopbandDb);
    // Sized for 4x whatever the factor, so setFactor never has to allocate.
    buffer.assign(static_cast<std::size_t>(4 * maxBlock), 0.0f);
    buffer2.assign(static_cast<std::size_t>(2 * maxBlock), 0.0f);
    factor = (newFactor == Factor::x2 || newFactor == Factor::x4) ? newFactor : Factor::x1;
}

void Oversampler::setFactor(Factor newFactor)
{
    newFactor = (newFactor == Factor::x2 || newFactor == Factor::x4) ? newFactor : Factor::x1;
    // Repeating the current factor keeps the filter histories, so the signal runs on unbroken.
    if (newFactor == factor)
        return;
    factor = newFactor;
    reset();
}

void Oversampler::reset()
{
    stage1.reset();
    stage2.reset();
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::fill(buffer2.begin(), buffer2.end(), 0.0f);
}

float* Oversampler::upsample(const float* in, int n)
{
    n = clampBlock(n);
    switch (factor) {
    case Factor::x2:
        stage1.interpolate(in, buffer.data(), n);
        break;
    case Factor::x4:
        stage1.interpolate(in, buffer2.data(), n);
        stage2.interpolate(buffer2.data(), buffer.data(), 2 * n);
        break;
    case Factor::x1:
        std::copy(in, in + n, buffer.data());
        break;
    }
    return buffer.data();
}

void Oversampler::downsample(float* out, int n)
{
    n = clampBlock(n);
    switch (factor) {
    case Factor::x2:
        stage1.decimate(buffer.data(), out, n);
        break;
    case Factor::x4:
        // Stages run in reverse order: for n = 64, 256 samples become 128, then 64.
        stage2.decimate(buffer.data(), buffer2.data(), 2 * n);
        stage1.decimate(buffer2.data(), out, n);
        break;
    case Factor::x1:
        std::copy(buffer.data(), buffer.data() + n, out);
        break;
    }
}

int Oversampler::latencyFor(Factor f)
{
    switch (f) {
    case Factor::x4:
        // Each stage delays (taps - 1) / 2 samples at its higher rate, both up and down: 82 / 2 =
        // 41 plus 28 / 4 = 7.
        return (kStage1Taps - 1) / 2 + (kStage2Taps - 1) / 4;
    case Factor::x2:
        return (kStage1Taps - 1) / 2;
    case Factor::x1:
        break;
    }
    return 0;
}

} // namespace zdpdsp
