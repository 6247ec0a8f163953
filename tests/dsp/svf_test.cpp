/*
 * Drives the state-variable filter and compares it with its analog prototype in two ways. The
 * response tests run an impulse through process, evaluate the transform of the recorded output at
 * chosen frequencies and compare it with the closed form. The remaining tests read the public
 * coefficients and integrators directly after a setter, reset or prepare. Every test prepares a
 * filter of its own before calling a setter, because prepare puts cutoff and damping back to their
 * defaults.
 */
#include "svf_tpt.h"

#include "filter_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace dsp_test::svf {
namespace {

using namespace filter_response;
using zdpdsp::SvfTpt;

// Long enough for the tail to vanish before the transform is taken. The slowest row, 800 Hz at
// 44.1 kHz with k = 0.04, decays by 0.02 * 2 pi * 800 / 44100 = 0.0023 per sample, which leaves
// about e^-75 after 32768 samples.
constexpr int kResponseLength = 1 << 15;

double dampingFor(double resonance)
{
    // Resonance 0 gives 1 / 0.5 = 2 and resonance 1 gives 1 / 25 = 0.04, so the floor of 0.02
    // stays out of reach for resonances from 0 to 1.
    return std::max(0.02, 1.0 / (0.5 + 24.5 * resonance * resonance));
}

// The analog state-variable outputs 1, s and s^2 over s^2 + k s + 1 through
// the prewarped bilinear transform.
Complex svfResponse(double f, double cutoff, double fs, double k, int mode)
{
    const Complex s = bilinearS(f, cutoff, fs);
    // Any other mode number falls through to the low-pass numerator, which the mode 7 row relies
    // on.
    const Complex numerator = mode == SvfTpt::kBandPass ? s : mode == SvfTpt::kHighPass ? s * s : 1.0;
    return numerator / (s * s + k * s + 1.0);
}

struct ResponseCase {
    const char* name;
    double sampleRate;
    int mode;
    float cutoff, resonance;
    // What the filter should really run at once limits and fallbacks have acted; the expected
    // curve is built from these, not from the requested values.
    double appliedCutoff, appliedSampleRate;
};

const ResponseCase kResponses[] = {
    {"low-pass", 48000, SvfTpt::kLowPass, 1000, 0, 1000, 48000},
    {"low-pass resonant", 48000, SvfTpt::kLowPass, 1000, 1, 1000, 48000},
    {"band-pass", 48000, SvfTpt::kBandPass, 2500, 0.5f, 2500, 48000},
    {"band-pass resonant", 44100, SvfTpt::kBandPass, 800, 1, 800, 44100},
    {"high-pass", 48000, SvfTpt::kHighPass, 300, 0, 300, 48000},
    {"high-pass resonant", 96000, SvfTpt::kHighPass, 12000, 0.8f, 12000, 96000},
    {"mode 7 gives the low-pass", 48000, 7, 4000, 0.6f, 4000, 48000},
    {"5 Hz applies 20 Hz", 48000, SvfTpt::kLowPass, 5, 0, 20, 48000},
    {"30 kHz at 48 kHz applies 21.6 kHz", 48000, SvfTpt::kHighPass, 30000, 0.3f, 21600, 48000},
    {"sample rate 0 prepares at 48 kHz", 0, SvfTpt::kBandPass, 1000, 0.7f, 1000, 48000},
};

TEST(SvfTpt, ResponseIsTheBilinearAnalogStateVariableFilter)
{
    for (const ResponseCase& c : kResponses) {
        SCOPED_TRACE(c.name);
        SvfTpt svf;
        svf.prepare(c.sampleRate);
        svf.mode = c.mode;
        svf.setCutoff(c.cutoff);
        svf.setResonance(c.resonance);
        const std::vector<double> h = impulseResponse([&](float x) { return svf.process(x); }, kResponseLength);

        const double k = dampingFor(c.resonance);
        const double fs = c.appliedSampleRate;
        // The grid stops short of half the rate, where the bilinear s grows without limit. The
        // cutoff is appended so that the resonant peak itself is compared.
        std::vector<double> freqs = logGrid(10.0, 0.49 * fs, 40);
        freqs.push_back(c.appliedCutoff);
        for (double f : freqs) {
            // The difference is complex, so phase counts as well as magnitude. The tolerance is
            // absolute up to magnitude 1 and relative above it: a peak of 25 may be off by
            // 1.25e-3.
            const Complex want = svfResponse(f, c.appliedCutoff, fs, k, c.mode);
            // Float coefficients shift the sharpest peaks by a few parts in 1e5.
            EXPECT_LT(std::abs(dtft(h, f, fs) - want), 5e-5 * std::max(1.0, std::abs(want))) << f << " Hz";
        }
        // Every output reads 1/k at the cutoff: -6.02 dB at resonance 0,
        // +27.96 dB at resonance 1.
        EXPECT_NEAR(db(std::abs(dtft(h, c.appliedCutoff, fs))), -db(k), 1e-3);
    }
}

TEST(SvfTpt, ResonanceSetsTheDamping)
{
    struct Case {
        float resonance;
        float k;
    };
    // Resonance is held to 0..1, so -3 acts as 0 and 5 as 1, and NaN acts as 0.
    const Case cases[] = {
        {0.0f, 2.0f},  {1.0f, 0.04f}, {0.5f, 1.0f / (0.5f + 24.5f * 0.25f)},
        {-3.0f, 2.0f}, {5.0f, 0.04f}, {std::numeric_limits<float>::quiet_NaN(), 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resonance);
        SvfTpt svf;
        svf.prepare(48000);
        // Moves k away from the 2 that prepare leaves, so the rows expecting 2 cannot pass on a
        // call that did nothing.
        svf.setResonance(0.3f);
        svf.setResonance(c.resonance);
        EXPECT_FLOAT_EQ(svf.k, c.k);
        EXPECT_FLOAT_EQ(svf.a1, 1.0f / (1.0f + svf.g * (svf.g + c.k)));
        EXPECT_FLOAT_EQ(svf.a2, svf.g * svf.a1);
        EXPECT_FLOAT_EQ(svf.a3, svf.g * svf.a2);
    }
}

TEST(SvfTpt, CutoffIsHeldBetween20HzAnd45PercentOfTheRate)
{
    struct Case {
        double sampleRate;
        float cutoff;
        double applied;
    };
    const Case cases[] = {
        {48000, 1000, 1000},  {48000, 5, 20},        {48000, std::numeric_limits<float>::quiet_NaN(), 20},
        {44100, 1e6f, 19845}, {96000, 30000, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        SvfTpt svf;
        svf.prepare(c.sampleRate);
        svf.setCutoff(c.cutoff);
        // The upper limit keeps the tangent finite: at 45 percent of the rate g is tan(0.45 pi),
        // about 6.3.
        EXPECT_FLOAT_EQ(svf.g, static_cast<float>(std::tan(std::numbers::pi * c.applied / c.sampleRate)));
    }
}

TEST(SvfTpt, PrepareAndResetClearTheIntegrators)
{
    SvfTpt svf;
    svf.prepare(96000);
    svf.setCutoff(3000);
    svf.setResonance(0.9f);
    for (int i = 0; i < 100; ++i)
        svf.process(1.0f);
    const float g = svf.g;
    svf.reset();
    EXPECT_EQ(svf.ic1eq, 0.0f);
    EXPECT_EQ(svf.ic2eq, 0.0f);
    EXPECT_EQ(svf.g, g);

    // Loads the integrators again, so the zeros below come from prepare and not from the earlier
    // reset.
    for (int i = 0; i < 100; ++i)
        svf.process(1.0f);
    svf.prepare(-1);
    EXPECT_EQ(svf.sampleRate, 48000.0);
    EXPECT_EQ(svf.ic1eq, 0.0f);
    EXPECT_EQ(svf.ic2eq, 0.0f);
    EXPECT_EQ(svf.k, 2.0f);
    EXPECT_FLOAT_EQ(svf.g, static_cast<float>(std::tan(std::numbers::pi * 1000 / 48000)));
}

} // namespace

} // namespace dsp_test::svf

namespace dsp_test::svf {

TEST(SvfTpt, SetCoefficientsTakesGainAndDampingAsGiven)
{
    SvfTpt svf;
    svf.prepare(48000);
    const float g = static_cast<float>(std::tan(std::numbers::pi * 2000.0 / 48000.0));
    const float k = 1.4145924f;
    svf.setCoefficients(g, k);
    // Exact equality: both values must be stored unchanged, without a limit or a round trip
    // through cutoff and resonance.
    EXPECT_EQ(svf.g, g);
    EXPECT_EQ(svf.k, k);
    EXPECT_FLOAT_EQ(svf.a1, 1.0f / (1.0f + g * (g + k)));
    EXPECT_FLOAT_EQ(svf.a2, g * svf.a1);
    EXPECT_FLOAT_EQ(svf.a3, g * svf.a2);
    // The same response as the cutoff setter with that damping: a Butterworth
    // section (k = sqrt 2) reads -3.01 dB at its cutoff.
    svf.mode = SvfTpt::kLowPass;
    svf.setCoefficients(g, static_cast<float>(std::numbers::sqrt2));
    const std::vector<double> h =
        filter_response::impulseResponse([&](float x) { return svf.process(x); }, kResponseLength);
    EXPECT_NEAR(filter_response::db(std::abs(filter_response::dtft(h, 2000.0, 48000.0))), -3.0103, 1e-3);
}

} // namespace dsp_test::svf
