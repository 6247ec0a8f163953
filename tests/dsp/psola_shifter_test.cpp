#include "pitch_detector.h"
#include "psola_shifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

using zdpdsp::PitchDetector;
using zdpdsp::PsolaShifter;

namespace dsp_test::psola_shifter {
namespace {

// A buzzy voice: twenty harmonics with 1/k amplitudes, like a glottal source.
std::vector<float> buzz(double fs, double hz, double seconds)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * fs));
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= 20; ++k)
            v += std::sin(2.0 * std::numbers::pi * k * hz * static_cast<double>(i) / fs) / k;
        x[i] = static_cast<float>(0.3 * v);
    }
    return x;
}

std::vector<float> shift(PsolaShifter& s, const std::vector<float>& x, float period, float ratio, float formant)
{
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = s.process(x[i], period, ratio, formant);
    return y;
}

// Median pitch of the confident estimates over the second half of `y`.
double measuredPitch(double fs, const std::vector<float>& y)
{
    PitchDetector det;
    det.prepare(fs, 40.0f, 1000.0f);
    std::vector<float> hz;
    for (std::size_t i = 0; i < y.size(); ++i)
        if (det.push(y[i]) && i > y.size() / 2 && det.confidence >= 0.85f && det.pitchHz > 0.0f)
            hz.push_back(det.pitchHz);
    if (hz.size() < 10)
        return 0.0;
    std::nth_element(hz.begin(), hz.begin() + static_cast<long>(hz.size() / 2), hz.end());
    return hz[hz.size() / 2];
}

} // namespace

// Latency is ceil(maxPeriod / minRatio) plus ceil(1.2 times that), with
// maxPeriod = ceil(fs / minHz) + 2 and minRatio held within [0.4, 1]; the
// output is silent for exactly that many samples and then, at ratio 1, is
// the input delayed by it.
TEST(PsolaShifter, LatencyIsStatedAndMeasured)
{
    const struct {
        double fs;
        float minHz;
        float maxHz;
        float minRatio;
        float storedRatio;
        int latency;
    } cases[] = {
        {48000.0, 60.0f, 1000.0f, 1.0f, 1.0f, 802 + 963},  {48000.0, 60.0f, 1000.0f, 1.5f, 1.0f, 802 + 963},
        {44100.0, 80.0f, 800.0f, 0.5f, 0.5f, 1108 + 1330}, {48000.0, 20.0f, 1000.0f, 0.2f, 0.4f, 6005 + 7207},
        {48000.0, 96.4f, 1000.0f, 1.0f, 1.0f, 500 + 601}, // 1.2 in single precision rounds 600 up
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uni(-0.5f, 0.5f);
    for (const auto& c : cases) {
        PsolaShifter s;
        s.prepare(c.fs, 20.0f, 2000.0f);
        s.setRange(c.minHz, c.maxHz, c.minRatio);
        EXPECT_EQ(s.minRatio, c.storedRatio);
        ASSERT_EQ(s.latency, c.latency) << c.fs << " " << c.minHz << " " << c.minRatio;

        std::vector<float> x(static_cast<std::size_t>(c.latency) * 3);
        for (float& v : x)
            v = uni(rng);
        // Unvoiced: marks at the default period, ratio and formant ignored.
        const std::vector<float> y = shift(s, x, 0.0f, 2.0f, 1.7f);
        for (int n = 0; n < c.latency; ++n)
            ASSERT_EQ(y[static_cast<std::size_t>(n)], 0.0f) << n;
        for (std::size_t n = static_cast<std::size_t>(c.latency); n < y.size(); ++n)
            ASSERT_NEAR(y[n], x[n - static_cast<std::size_t>(c.latency)], 1e-6f) << n;
    }
}

TEST(PsolaShifter, RatioOneOnAVoiceIsTheDelayedInput)
{
    const double fs = 48000.0;
    for (double hz : {110.0, 150.0, 440.0}) {
        PsolaShifter s;
        s.prepare(fs, 60.0f, 1000.0f);
        const std::vector<float> x = buzz(fs, hz, 0.5);
        const std::vector<float> y = shift(s, x, static_cast<float>(fs / hz), 1.0f, 1.0f);
        for (std::size_t n = static_cast<std::size_t>(s.latency); n < y.size(); ++n)
            ASSERT_NEAR(y[n], x[n - static_cast<std::size_t>(s.latency)], 2e-6f) << hz << " at " << n;
    }
}

// A ratio a hair below 1 (what a corrector sends for a note already in tune)
// skips the grain of the first mark, and a voice that starts after an
// unvoiced stretch has a first mark spacing that is no period at all. The
// output must still line up with the input delayed by the latency: the lag
// that best matches the two, searched over half a period either way.
TEST(PsolaShifter, RatioNearOneStaysOnTheDelayedInput)
{
    const double fs = 48000.0;
    const struct {
        double hz;
        float ratio;
        double unvoicedSeconds;
    } cases[] = {{110.0, 0.9999f, 0.0}, {220.0, 0.9999f, 0.0}, {440.0, 0.9999f, 0.0},
                 {220.0, 1.0f, 0.13},   {110.0, 1.0f, 0.0717}, {220.0, 0.99995f, 0.0513}};
    for (const auto& c : cases) {
        PsolaShifter s;
        s.prepare(fs, 60.0f, 1000.0f);
        const std::vector<float> x = buzz(fs, c.hz, 0.6);
        const auto voicedFrom = static_cast<std::size_t>(c.unvoicedSeconds * fs);
        std::vector<float> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = s.process(x[i], i < voicedFrom ? 0.0f : static_cast<float>(fs / c.hz), c.ratio, 1.0f);

        const auto from = static_cast<std::size_t>(0.3 * fs);
        const int halfPeriod = static_cast<int>(fs / c.hz / 2.0);
        int bestLag = 0;
        double best = -1e300;
        for (int lag = s.latency - halfPeriod; lag <= s.latency + halfPeriod; ++lag) {
            double sum = 0.0;
            for (std::size_t n = from; n < y.size(); ++n)
                sum += static_cast<double>(y[n]) * x[n - static_cast<std::size_t>(lag)];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        std::printf("%.0f Hz x %.5f after %.3f s unvoiced: best lag %d, latency %d\n", c.hz, c.ratio, c.unvoicedSeconds,
                    bestLag, s.latency);
        EXPECT_LE(std::abs(bestLag - s.latency), 2) << c.hz << " x " << c.ratio;
    }
}

TEST(PsolaShifter, PeriodsFollowTheRange)
{
    PsolaShifter s;
    s.prepare(48000.0, 60.0f, 1000.0f);
    EXPECT_EQ(s.maxPeriod, 802);     // ceil(48000 / 60) + 2
    EXPECT_EQ(s.minPeriod, 47);      // floor(48000 / 1000) - 1
    EXPECT_EQ(s.defaultPeriod, 424); // (800 + 48 + 1) / 2
    EXPECT_EQ(s.ringSize & s.ringMask, 0);
    EXPECT_EQ(s.outSize & s.outMask, 0);
    s.setRange(200.0f, 300.0f, 1.0f); // the top is at least an octave above
    EXPECT_EQ(s.maxPeriod, 242);
    EXPECT_EQ(s.minPeriod, 119);
    s.prepare(0.0, 10.0f, 500.0f); // 48 kHz and a 20 Hz floor
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.maxPeriod, 2402);
}

// The shifted voice, read by the pitch detector, sits at ratio times the
// input pitch. Ratios at and around 0.5 are the fragile ones: grains fall
// about two input periods apart, where overlap-added copies of the input
// would rebuild the input pitch; 220 and 110 Hz have periods that are not
// whole samples.
TEST(PsolaShifter, ShiftedPitchReadsAtTheRatio)
{
    const double fs = 48000.0;
    const struct {
        double hz;
        float ratio;
    } cases[] = {{150.0, 0.4f},  {150.0, 0.45f}, {150.0, 0.48f}, {150.0, 0.5f}, {150.0, 0.52f}, {150.0, 0.55f},
                 {150.0, 0.75f}, {150.0, 1.0f},  {150.0, 1.25f}, {150.0, 1.5f}, {150.0, 2.0f},  {220.0, 0.5f},
                 {220.0, 0.55f}, {220.0, 1.5f},  {110.0, 0.5f},  {110.0, 2.5f}};
    for (const auto& c : cases) {
        PsolaShifter s;
        s.prepare(fs, 60.0f, 1000.0f);
        s.setRange(60.0f, 1000.0f, std::min(1.0f, c.ratio));
        const std::vector<float> y = shift(s, buzz(fs, c.hz, 1.0), static_cast<float>(fs / c.hz), c.ratio, 1.0f);
        const double measured = measuredPitch(fs, y);
        std::printf("%.0f Hz x %.2f: measured %.3f Hz\n", c.hz, c.ratio, measured);
        EXPECT_NEAR(measured, c.hz * c.ratio, c.hz * c.ratio * 0.01) << c.hz << " x " << c.ratio;
    }
}

// Out-of-range ratios and formants act as their limits.
TEST(PsolaShifter, RatioAndFormantAreClamped)
{
    const double fs = 48000.0;
    const struct {
        float ratio;
        float formant;
        float sameRatio;
        float sameFormant;
    } cases[] = {
        {5.0f, 1.0f, 2.5f, 1.0f}, {0.1f, 1.0f, 0.4f, 1.0f}, {1.3f, 3.0f, 1.3f, 2.0f}, {1.3f, 0.1f, 1.3f, 0.5f}};
    const std::vector<float> x = buzz(fs, 180.0, 0.4);
    for (const auto& c : cases) {
        PsolaShifter a;
        PsolaShifter b;
        a.prepare(fs, 60.0f, 1000.0f);
        b.prepare(fs, 60.0f, 1000.0f);
        a.setRange(60.0f, 1000.0f, 0.4f);
        b.setRange(60.0f, 1000.0f, 0.4f);
        const float period = static_cast<float>(fs / 180.0);
        EXPECT_EQ(shift(a, x, period, c.ratio, c.formant), shift(b, x, period, c.sameRatio, c.sameFormant))
            << c.ratio << " " << c.formant;
    }
}

TEST(PsolaShifter, SetRangeRestartsAndUnpreparedPassesThrough)
{
    PsolaShifter idle;
    EXPECT_EQ(idle.process(0.25f, 100.0f, 2.0f, 1.0f), 0.25f);

    PsolaShifter s;
    s.prepare(48000.0, 60.0f, 1000.0f);
    const std::vector<float> x = buzz(48000.0, 200.0, 0.2);
    shift(s, x, 240.0f, 1.5f, 1.0f);
    s.setRange(60.0f, 1000.0f, 1.0f);
    const std::vector<float> y = shift(s, x, 240.0f, 1.0f, 1.0f);
    for (int n = 0; n < s.latency; ++n)
        ASSERT_EQ(y[static_cast<std::size_t>(n)], 0.0f);
    EXPECT_NEAR(y[static_cast<std::size_t>(s.latency) + 100], x[100], 2e-6f);
}

} // namespace dsp_test::psola_shifter
