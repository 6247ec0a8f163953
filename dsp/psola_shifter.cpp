#include "psola_shifter.h"

#include "lowpass_section.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdpdsp {

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr float kLowestFloorHz = 20.0f;
// Ring sizing and the output lead use these single-precision values, widened.
constexpr float kLowestRatio = 0.4f;
constexpr float kInputRingLeads = 2.2f;
constexpr float kOutputLeadFactor = 1.2f;
constexpr float kHighestRatio = 2.5f;
constexpr float kLowestFormant = 0.5f;
constexpr float kHighestFormant = 2.0f;
constexpr double kMarkFilterHz = 900.0;
// Below this window weight the grains fade into the dry signal.
constexpr float kFullWeight = 0.3f;
constexpr float kNoWeight = 1e-6f;
constexpr float kFlush = 1e-25f;

int nextPowerOfTwo(std::int64_t n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Closest integer, halves away from zero, as std::lround gives it but
// inline: it runs for every sample. Exact, since adding 0.5 to a float in
// double precision rounds nothing.
int nearest(float x)
{
    const double d = x;
    return static_cast<int>(d + (d < 0.0 ? -0.5 : 0.5));
}

} // namespace

void PsolaShifter::prepare(double rate, float lowHz, float highHz)
{
    sampleRate = rate > 0.0 ? rate : kDefaultRate;
    floorHz = std::max(kLowestFloorHz, lowHz);

    const double longest = std::ceil(sampleRate / floorHz) + 2.0;
    const auto c = static_cast<std::int64_t>(std::ceil(longest / double(kLowestRatio)));
    const auto inputSpan = static_cast<std::int64_t>(std::ceil(double(kInputRingLeads) * double(c))) + 4 * c + 16;
    ringSize = nextPowerOfTwo(inputSpan);
    ringMask = ringSize - 1;
    outSize = nextPowerOfTwo(8 * c + 16);
    outMask = outSize - 1;
    input.assign(static_cast<std::size_t>(ringSize), 0.0f);
    marks.assign(static_cast<std::size_t>(ringSize), 0.0f);
    output.assign(static_cast<std::size_t>(outSize), 0.0f);
    weight.assign(static_cast<std::size_t>(outSize), 0.0f);

    window.assign(kWindowLength + 1, 0.0f);
    for (int i = 0; i < kWindowLength; ++i)
        window[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / kWindowLength)));

    const double w = 2.0 * std::numbers::pi * std::min(0.49 * sampleRate, kMarkFilterHz) / sampleRate;
    markFilter.coeffs = lowPassSection(w, std::sin(w) / std::numbers::sqrt2);
    setRange(lowHz, highHz, 1.0f);
}

void PsolaShifter::setRange(float lowHz, float highHz, float lowestRatio)
{
    const float lo = lowHz > floorHz ? lowHz : floorHz; // NaN takes the floor
    const int g = static_cast<int>(std::ceil(sampleRate / lo));
    maxPeriod = g + 2;
    const float top = highHz > 2.0f * lo ? highHz : 2.0f * lo;
    int h = static_cast<int>(std::floor(sampleRate / top));
    if (h < 4)
        h = 3;
    minPeriod = h - 1;
    defaultPeriod = (g + h + 1) / 2;

    minRatio = lowestRatio >= kLowestRatio ? std::min(lowestRatio, 1.0f) : kLowestRatio;
    analysisLead = static_cast<int>(std::ceil(maxPeriod / double(minRatio)));
    outputLead = std::max(1, static_cast<int>(std::ceil(double(kOutputLeadFactor) * analysisLead)));
    latency = analysisLead + outputLead;

    std::fill(input.begin(), input.end(), 0.0f);
    std::fill(marks.begin(), marks.end(), 0.0f);
    std::fill(output.begin(), output.end(), 0.0f);
    std::fill(weight.begin(), weight.end(), 0.0f);
    markFilter.reset();
    count = 0;
    lastMark = 0;
    lastPeriod = 0;
    grainPhase = 0.0f;
    grainOffset = 0.0f;
    active = false;
}

float PsolaShifter::process(float x, float period, float ratio, float formant)
{
    if (ringSize < 1)
        return x;

    const std::int64_t n = count;
    input[static_cast<std::size_t>(n & ringMask)] = x;
    marks[static_cast<std::size_t>(n & ringMask)] = markFilter.process(x);
    count = n + 1;

    const std::int64_t outPos = n - outputLead;
    const std::int64_t t0 = outPos - analysisLead;
    if (t0 < 0)
        return 0.0f;

    const bool voiced = period > 0.0f;
    const float lowest = static_cast<float>(minPeriod);
    const float highest = static_cast<float>(maxPeriod);
    const int p =
        voiced ? nearest(std::clamp(period, lowest, highest)) : std::clamp(defaultPeriod, minPeriod, maxPeriod);
    if (voiced) {
        ratio = ratio == ratio ? std::clamp(ratio, kLowestRatio, kHighestRatio) : 1.0f;
        formant = formant == formant ? std::clamp(formant, kLowestFormant, kHighestFormant) : 1.0f;
    } else {
        ratio = 1.0f;
        formant = 1.0f;
    }

    if (!active) {
        lastMark = t0;
        lastPeriod = p;
        grainPhase = 0.0f;
        grainOffset = 0.0f;
        active = true;
    }

    // How far a grain reaches around its mark, in input samples.
    const int previousPeriod = lastPeriod > 0 ? lastPeriod : p;
    int reach = std::max(previousPeriod, nearest(static_cast<float>(previousPeriod) / ratio));
    if (reach < 2)
        reach = 1;
    const float stretch = std::max(1.0f, formant);
    const int longestHalf = std::max(minPeriod, static_cast<int>(static_cast<float>(latency) / (1.0f + stretch)));
    reach = std::min(reach, longestHalf);
    const int lookAhead = static_cast<int>(static_cast<float>(reach) * stretch);

    while (lastMark + p + lookAhead + 1 <= n) {
        const int carried = lastPeriod > 0 ? lastPeriod : p;
        std::int64_t mark = lastMark + p;
        if (voiced) {
            const int radius = p / 4 < 2 ? 1 : p / 4;
            const std::int64_t last = n - lookAhead - 1;
            float bestValue = 0.0f;
            bool searched = false;
            for (std::int64_t pos = lastMark + p - radius; pos <= lastMark + p + radius && pos <= last; ++pos) {
                if (pos < 0)
                    continue;
                const float v = marks[static_cast<std::size_t>(pos & ringMask)];
                if (!searched || v > bestValue) {
                    bestValue = v;
                    mark = pos;
                    searched = true;
                }
            }
        }
        const int periodNow = static_cast<int>(std::clamp<std::int64_t>(mark - lastMark, minPeriod, maxPeriod));

        int half = std::max(carried, periodNow);
        half = std::max(half, static_cast<int>(std::ceil(static_cast<float>(half) / ratio)));
        half = std::max(half, reach);
        half = std::min(half, longestHalf);
        half = std::min(half, static_cast<int>(static_cast<float>(n - mark - 1) / stretch));
        half = std::max(half, 1);

        // The signal is cut with a two-period window even when the grain
        // reaches further for a downward shift: the gaps between those short
        // windows carry the lower pitch, while the long reach still fills the
        // weight sum. Were the signal windowed over the whole reach, grains
        // m periods apart at ratio 1/m would overlap-add back into the input.
        // At ratios of 1 and above the two halves are the same.
        const int cutHalf = std::min(half, std::max({carried, periodNow, previousPeriod}));
        lastPeriod = periodNow;
        lastMark = mark;
        emitGrains(mark, p, ratio, formant, half, cutHalf, outPos);
    }

    const auto slot = static_cast<std::size_t>(outPos & outMask);
    const float o = output[slot];
    const float wsum = weight[slot];
    output[slot] = 0.0f;
    weight[slot] = 0.0f;
    const std::int64_t dryPos = count - 1 - latency;
    const float dry = dryPos >= 0 ? input[static_cast<std::size_t>(dryPos & ringMask)] : 0.0f;

    float y = dry;
    if (wsum > kFullWeight)
        y = o / wsum;
    else if (wsum > kNoWeight)
        y = dry + (o / wsum - dry) * (wsum / kFullWeight);
    return std::abs(y) < kFlush ? 0.0f : y;
}

// Each grain spans mark +- half: its window weight (w over the whole span)
// goes to the weight sum, its signal is windowed over mark +- cutHalf only.
// The placement counts periods of the given (not the measured) length: a
// mark that gets no grain moves the grid back by one whole period, so at a
// ratio near 1 the grains stay on the analysis marks even when a spacing
// (the first after voicing starts, a search edge) was no true period, and
// the integer jitter of mark spacings does not shake the grid.
void PsolaShifter::emitGrains(std::int64_t mark, int period, float ratio, float formant, int half, int cutHalf,
                              std::int64_t outPos)
{
    grainPhase += ratio;
    const int grains = static_cast<int>(grainPhase);
    const int span = 2 * half;
    const int cutSpan = 2 * cutHalf;
    for (int g = 0; g < grains; ++g) {
        const std::int64_t first = mark + analysisLead + nearest(grainOffset * static_cast<float>(period)) - half;
        // The window positions j x L / span and c x L / cutSpan step by a
        // quotient and a remainder instead of a division per sample.
        const int step = kWindowLength / span, stepRest = kWindowLength % span;
        int wi = 0, wiRest = 0;
        const int cutStep = kWindowLength / cutSpan, cutStepRest = kWindowLength % cutSpan;
        int ci = 0, ciRest = 0;
        for (int j = 0; j <= span; ++j) {
            const std::int64_t index = first + j;
            const int c = j - half + cutHalf;
            if (index >= outPos) {
                const float w = window[static_cast<std::size_t>(wi)];
                const float cutW = cutHalf == half          ? w
                                   : (c < 0 || c > cutSpan) ? 0.0f
                                                            : window[static_cast<std::size_t>(ci)];
                const float s = static_cast<float>(j - half) * formant;
                const float fl = std::floor(s);
                const std::int64_t at = mark + static_cast<std::int64_t>(fl);
                const float a = input[static_cast<std::size_t>(at & ringMask)];
                const float b = input[static_cast<std::size_t>((at + 1) & ringMask)];
                const float v = a + (b - a) * (s - fl);
                output[static_cast<std::size_t>(index & outMask)] += v * cutW;
                weight[static_cast<std::size_t>(index & outMask)] += w;
            }
            wi += step;
            wiRest += stepRest;
            if (wiRest >= span) {
                wiRest -= span;
                ++wi;
            }
            if (c >= 0) {
                ci += cutStep;
                ciRest += cutStepRest;
                if (ciRest >= cutSpan) {
                    ciRest -= cutSpan;
                    ++ci;
                }
            }
        }
        grainOffset += 1.0f / std::max(1e-4f, ratio);
    }
    grainPhase -= static_cast<float>(grains);
    grainOffset = std::clamp(grainOffset - 1.0f, -2.0f, 2.0f);
}

} // namespace zdpdsp
