/*
 * Checks the biquad design function and the section that runs its coefficients. For each row of
 * the design table the requested parameters go to biquadCoeffs, while the effective ones go
 * through a temporary file to a Python script whose printed coefficients and frequency response
 * serve as the reference. Coefficients are compared directly, the running filter through the
 * transform of its impulse response. The remaining tests need no script: they pin the all-pass and
 * zero-gain cases, the identity fallback, the flush of tiny recursion values and what reset
 * clears.
 */
#include "biquad.h"

#include "ScriptRunner.h"
#include "filter_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace dsp_test::biquad {
namespace {

using namespace filter_response;
using zdpdsp::Biquad;
using zdpdsp::BiquadCoeffs;
using zdpdsp::biquadCoeffs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Samples per measured impulse response, 32768. A ring decaying as r^n gets below 1e-12 within it
// only for a pole radius r up to about 0.99916; a 5 Hz low-pass at 48 kHz with Q 0.7071 has about
// 0.99954 and is still near 3e-7 at the end.
constexpr int kResponseLength = 1 << 15;

// A design as requested, and the parameters it must come out with after the
// frequency, Q and sample-rate rules.
struct DesignCase {
    const char* name;
    int type;
    double freqHz, gainDb, q, sampleRate;
    // Gain has no effective twin, because the script receives gainDb as requested. The upper
    // frequency clamp follows the sample rate: 23520 is 0.49 * 48000.
    double designFreqHz, designQ, designSampleRate;
};

// Row i is paired with the i-th case the script prints, so the order carries through the file and
// back. Effective values must be finite numbers, since they are written out as text.
const DesignCase kDesigns[] = {
    {"peaking boost", zdpdsp::kBiquadPeaking, 1000, 6, 1, 48000, 1000, 1, 48000},
    {"peaking cut", zdpdsp::kBiquadPeaking, 100, -12, 4, 44100, 100, 4, 44100},
    {"peaking flat", zdpdsp::kBiquadPeaking, 3000, 0, 2, 48000, 3000, 2, 48000},
    {"low shelf boost", zdpdsp::kBiquadLowShelf, 200, 9, 0.707, 48000, 200, 0.707, 48000},
    {"low shelf cut", zdpdsp::kBiquadLowShelf, 5000, -6, 1.5, 96000, 5000, 1.5, 96000},
    {"high shelf boost", zdpdsp::kBiquadHighShelf, 4000, 6, 0.707, 48000, 4000, 0.707, 48000},
    {"high shelf cut", zdpdsp::kBiquadHighShelf, 800, -15, 0.5, 44100, 800, 0.5, 44100},
    {"high-pass", zdpdsp::kBiquadHighPass, 100, 0, 0.7071, 48000, 100, 0.7071, 48000},
    {"high-pass resonant", zdpdsp::kBiquadHighPass, 5000, 0, 5, 48000, 5000, 5, 48000},
    {"low-pass", zdpdsp::kBiquadLowPass, 1000, 0, 0.7071, 48000, 1000, 0.7071, 48000},
    {"low-pass resonant", zdpdsp::kBiquadLowPass, 15000, 0, 2, 44100, 15000, 2, 44100},
    {"all-pass", zdpdsp::kBiquadAllPass, 1000, 0, 0.7071, 48000, 1000, 0.7071, 48000},
    {"all-pass narrow", zdpdsp::kBiquadAllPass, 8000, 0, 10, 48000, 8000, 10, 48000},
    {"band-pass", zdpdsp::kBiquadBandPass, 550, 0, 0.75, 44100, 550, 0.75, 44100},
    {"band-pass narrow", zdpdsp::kBiquadBandPass, 2750, 0, 8, 48000, 2750, 8, 48000},
    // The clamps.
    {"0 Hz designs at 5 Hz", zdpdsp::kBiquadLowPass, 0, 0, 0.7071, 48000, 5, 0.7071, 48000},
    {"negative frequency designs at 5 Hz", zdpdsp::kBiquadHighPass, -50, 0, 0.7071, 48000, 5, 0.7071, 48000},
    {"NaN frequency designs at 5 Hz", zdpdsp::kBiquadLowPass, kNaN, 0, 0.7071, 48000, 5, 0.7071, 48000},
    {"30 kHz at 48 kHz designs at 23520 Hz", zdpdsp::kBiquadHighPass, 30000, 0, 0.7071, 48000, 23520, 0.7071, 48000},
    {"q 0 designs with 0.05", zdpdsp::kBiquadPeaking, 2000, 6, 0, 48000, 2000, 0.05, 48000},
    {"NaN q designs with 0.05", zdpdsp::kBiquadPeaking, 2000, 6, kNaN, 48000, 2000, 0.05, 48000},
    {"q 100 designs with 40", zdpdsp::kBiquadPeaking, 2000, 6, 100, 48000, 2000, 40, 48000},
    {"sample rate 0 designs at 44100", zdpdsp::kBiquadLowPass, 1000, 0, 0.7071, 0, 1000, 0.7071, 44100},
    {"NaN sample rate designs at 44100", zdpdsp::kBiquadLowShelf, 300, 4, 1, kNaN, 300, 1, 44100},
};

// freqs[k] and response[k] belong together. poleRadius decides whether the design rings briefly
// enough to be measured.
struct Reference {
    BiquadCoeffs coeffs;
    double poleRadius = 0.0;
    std::vector<double> freqs;
    std::vector<Complex> response;
};

// Runs the cookbook through scipy for every design of the table.
std::vector<Reference> cookbookReference()
{
    const char* sourceDir = std::getenv("ONDREL_SOURCE_DIR");
    // The failures in this function are non-fatal because gtest's ASSERT macros need a void
    // return. A run without the variable is still marked failed, then goes on with the current
    // directory as the source root.
    if (!sourceDir)
        ADD_FAILURE() << "ONDREL_SOURCE_DIR is not set";
    const std::string casesPath = ::testing::TempDir() + "biquad_cases_" + std::to_string(::getpid()) + ".txt";
    {
        // The inner scope closes the stream, which flushes the rows to disk before the script
        // opens the file.
        std::ofstream cases(casesPath);
        cases.precision(17);
        for (const DesignCase& d : kDesigns)
            cases << d.type << ' ' << d.designFreqHz << ' ' << d.gainDb << ' ' << d.designQ << ' ' << d.designSampleRate
                  << '\n';
    }
    const std::string command = "/usr/bin/python3 " + std::string(sourceDir ? sourceDir : ".") +
                                "/tests/dsp/ref/biquad_cookbook.py " + casesPath;
    std::string out;
    EXPECT_TRUE(ondrel::testscripts::shellOutput(command, out)) << command;
    std::remove(casesPath.c_str());

    std::vector<Reference> refs;
    std::istringstream lines(out);
    std::string tag;
    // Each "case" tag opens a new reference and the "resp" tags after it append to that one; the
    // emptiness check keeps back() valid if a response comes first. A script that fails part way
    // yields too few references, which the caller's size check turns into a fatal failure.
    while (lines >> tag) {
        if (tag == "case") {
            Reference r;
            lines >> r.coeffs.b0 >> r.coeffs.b1 >> r.coeffs.b2 >> r.coeffs.a1 >> r.coeffs.a2 >> r.poleRadius;
            refs.push_back(r);
        } else if (tag == "resp" && !refs.empty()) {
            double f = 0, re = 0, im = 0;
            lines >> f >> re >> im;
            refs.back().freqs.push_back(f);
            refs.back().response.emplace_back(re, im);
        }
    }
    return refs;
}

void expectCoeffsNear(const BiquadCoeffs& got, const BiquadCoeffs& want, double tolerance)
{
    EXPECT_NEAR(got.b0, want.b0, tolerance);
    EXPECT_NEAR(got.b1, want.b1, tolerance);
    EXPECT_NEAR(got.b2, want.b2, tolerance);
    EXPECT_NEAR(got.a1, want.a1, tolerance);
    EXPECT_NEAR(got.a2, want.a2, tolerance);
}

std::vector<double> sectionImpulseResponse(const BiquadCoeffs& c, int n)
{
    Biquad section;
    section.coeffs = c;
    // The lambda holds the section by reference, so its state carries from one sample to the next.
    return impulseResponse([&](float x) { return section.process(x); }, n);
}

TEST(Biquad, EveryTypeMatchesTheCookbookInCoefficientsMagnitudeAndPhase)
{
    const std::vector<Reference> refs = cookbookReference();
    ASSERT_EQ(refs.size(), std::size(kDesigns));
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const DesignCase& d = kDesigns[i];
        const Reference& ref = refs[i];
        SCOPED_TRACE(d.name);
        BiquadCoeffs c;
        // The design gets the requested values and the reference was built from the effective
        // ones, so a match in coefficients also proves the clamps.
        biquadCoeffs(d.type, d.freqHz, d.gainDb, d.q, d.sampleRate, c);
        expectCoeffsNear(c, ref.coeffs, 1e-12);

        // Measured on the section's impulse response where it dies out within
        // the window; the very low and very sharp designs ring far longer.
        if (std::pow(ref.poleRadius, kResponseLength) > 1e-12)
            continue;
        const std::vector<double> h = sectionImpulseResponse(c, kResponseLength);
        for (std::size_t k = 0; k < ref.freqs.size(); ++k) {
            const Complex want = ref.response[k];
            // The effective rate is needed here, as the requested one is 0 or NaN in some rows.
            const Complex got = dtft(h, ref.freqs[k], d.designSampleRate);
            // The float output adds rounding noise of about 1e-7 of full scale.
            EXPECT_LT(std::abs(got - want), 1e-6) << ref.freqs[k] << " Hz";
            // At a magnitude of 0.01, noise of 1e-7 is already 1e-5 relative, or about 9e-5 dB,
            // close to the bounds below. Deeper in a stop band rounding alone would break them, so
            // only the absolute check applies.
            if (std::abs(want) < 0.01)
                continue;
            EXPECT_NEAR(db(std::abs(got)), db(std::abs(want)), 1e-4) << ref.freqs[k] << " Hz";
            EXPECT_NEAR(phaseDiff(got, want), 0.0, 1e-5) << ref.freqs[k] << " Hz";
        }
    }
}

TEST(Biquad, AllPassHasUnitMagnitudeEverywhere)
{
    // 0.05 and 40 are the ends of the Q range that the table's clamp rows show. Even at 40 the
    // pole radius is about 0.996 here, so the ring dies out well inside the window.
    for (double q : {0.05, 0.7071, 3.0, 40.0}) {
        SCOPED_TRACE(q);
        BiquadCoeffs c;
        biquadCoeffs(zdpdsp::kBiquadAllPass, 2500, 0, q, 48000, c);
        const std::vector<double> h = sectionImpulseResponse(c, kResponseLength);
        for (double f : logGrid(10, 23900, 60))
            EXPECT_NEAR(db(std::abs(dtft(h, f, 48000))), 0.0, 1e-5) << f << " Hz";
    }
}

TEST(Biquad, PeakingAtZeroGainIsUnity)
{
    BiquadCoeffs c;
    biquadCoeffs(zdpdsp::kBiquadPeaking, 700, 0, 3, 48000, c);
    EXPECT_EQ(c.b0, 1.0);
    // At 0 dB numerator and denominator are the same polynomial and cancel. The running section
    // still sums rounded products, hence a small tolerance on its output below instead of
    // equality.
    EXPECT_EQ(c.b1, c.a1);
    EXPECT_EQ(c.b2, c.a2);

    Biquad section;
    section.coeffs = c;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 4096; ++i) {
        const float x = noise(rng);
        ASSERT_NEAR(section.process(x), x, 1e-6f) << i;
    }
}

TEST(Biquad, UnknownTypesAndUnusableGainsDesignTheIdentity)
{
    struct Case {
        const char* name;
        int type;
        double freqHz, gainDb, q, sampleRate;
    };
    // A gain of 1e6 dB overflows a double once turned into a power of ten. The unknown types carry
    // odd frequencies, Qs and rates to show that the type alone forces the identity.
    const Case cases[] = {
        {"type 7", 7, 1000, 12, 2, 48000},
        {"type -1", -1, 0, -30, 100, 0},
        {"type 1000", 1000, 30000, 0, 0, 96000},
        {"peaking with an infinite gain", zdpdsp::kBiquadPeaking, 1000, 1e6, 1, 48000},
        {"high shelf with a NaN gain", zdpdsp::kBiquadHighShelf, 1000, kNaN, 1, 48000},
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts from coefficients that are not the identity, so a design call that returned
        // without writing them would fail.
        BiquadCoeffs c{0.5, 0.25, 0.125, 0.1, 0.2};
        biquadCoeffs(k.type, k.freqHz, k.gainDb, k.q, k.sampleRate, c);
        expectCoeffsNear(c, BiquadCoeffs{1, 0, 0, 0, 0}, 0.0);
        Biquad section;
        section.coeffs = c;
        for (int i = 0; i < 256; ++i) {
            const float x = noise(rng);
            ASSERT_EQ(section.process(x), x);
        }
    }
}

TEST(Biquad, FlushesRecursionBelowTheDenormalGuard)
{
    struct Case {
        double y1;
        double expectedY;
    };
    // y = x + y1 / 2 with x = 0.
    const Case cases[] = {{1e-210, 0.0}, {-1e-205, 0.0}, {1e-199, 0.5e-199}, {2e-200, 1e-200}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.y1);
        Biquad section;
        section.coeffs = {1, 0, 0, -0.5, 0};
        section.y1 = k.y1;
        const float out = section.process(0.0f);
        // Even the kept values, such as 1e-200, underflow to 0 as a float, so the output is 0 in
        // each case. Only y1 tells whether the guard fired: 2e-200 halves to 1e-200 and stays,
        // -1e-205 halves to -5e-206 and is flushed.
        EXPECT_EQ(out, static_cast<float>(k.expectedY));
        EXPECT_EQ(section.y1, k.expectedY);
        // The older value shifts along unchanged; the guard acts on the new result only.
        EXPECT_EQ(section.y2, k.y1);
    }
}

TEST(Biquad, ResetClearsStateAndKeepsCoefficients)
{
    Biquad section;
    biquadCoeffs(zdpdsp::kBiquadLowPass, 500, 0, 0.7071, 48000, section.coeffs);
    const BiquadCoeffs designed = section.coeffs;
    const std::vector<double> fresh = sectionImpulseResponse(designed, 64);
    // A constant input leaves nonzero values in the state, so the zero checks after reset mean
    // something.
    for (int i = 0; i < 100; ++i)
        section.process(0.7f);
    section.reset();
    EXPECT_EQ(section.x1, 0.0);
    EXPECT_EQ(section.x2, 0.0);
    EXPECT_EQ(section.y1, 0.0);
    EXPECT_EQ(section.y2, 0.0);
    expectCoeffsNear(section.coeffs, designed, 0.0);
    // Replaying the impulse must give the same floats as a new section, bit for bit, which holds
    // only if nothing of the earlier input survives.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(section.process(i == 0 ? 1.0f : 0.0f), static_cast<float>(fresh[i])) << i;
}

} // namespace

} // namespace dsp_test::biquad
