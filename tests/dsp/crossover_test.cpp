/*
 * Checks the two-band and three-band crossovers against closed-form responses. A crossover gets
 * its rate and edges, has its coefficients computed by the apply call, and is then fed an impulse;
 * the recorded bands are transformed and compared with the formulas one frequency at a time. The
 * same recordings show that the bands add up to an all-pass and fall at the expected slope.
 * Further tests run noise and sines through a live instance to compare the band sum with the
 * separate all-pass path and to change edges while state is held.
 */
#include "crossover.h"
#include "crossover2.h"

#include "filter_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace dsp_test::crossover {
namespace {

using namespace filter_response;
using zdpdsp::Crossover;
using zdpdsp::Crossover2;

// 6.02 dB per octave per order.
const double kLr4OctaveSlopeDb = db(16.0);

// Closed forms of the bilinear (prewarped) Linkwitz-Riley 4th-order bands:
// the squared Butterworth low-pass 1/(s^2 + sqrt2 s + 1) and its high-pass
// image, in s normalised to the edge.
Complex butterworthLowPass(Complex s)
{
    // At the edge s = j, so the denominator is sqrt2 j and the magnitude 0.7071; squaring it gives
    // the 0.5 that each band must show there.
    return 1.0 / (s * s + std::numbers::sqrt2 * s + 1.0);
}
Complex lr4Low(double f, double edge, double fs)
{
    return std::pow(butterworthLowPass(bilinearS(f, edge, fs)), 2);
}
Complex lr4High(double f, double edge, double fs)
{
    const Complex s = bilinearS(f, edge, fs);
    // s^2 times the low-pass is the Butterworth high-pass. Squared, its numerator is +s^4, so low
    // and high add without inverting either band.
    return std::pow(s * s * butterworthLowPass(s), 2);
}
Complex allPass(double f, double edge, double fs)
{
    const Complex s = bilinearS(f, edge, fs);
    // This is the sum of both bands: with D = s^2 + sqrt2 s + 1, low + high = (1 + s^4) / D(s)^2,
    // and 1 + s^4 factors into D(s) D(-s), leaving D(-s) / D(s).
    return (s * s - std::numbers::sqrt2 * s + 1.0) * butterworthLowPass(s);
}

// Long enough for the slowest edge to ring down to float rounding.
int responseLength(double edgeHz, double fs)
{
    // Eight periods of the edge: the Butterworth poles decay by about exp(-35) over that time. A 5
    // Hz edge at 48 kHz takes 76800 samples, while 1 kHz needs 384 and gets the 4096 minimum.
    return std::max(4096, static_cast<int>(8.0 * fs / edgeHz));
}

struct Bands2 {
    std::vector<double> low, high;
};

// Takes the crossover by value, so the impulse rings in a copy and the caller's state stays as it
// was.
Bands2 measure(Crossover2 x, int n)
{
    Bands2 b{std::vector<double>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n))};
    for (int i = 0; i < n; ++i) {
        float lo = 0, hi = 0;
        x.split(i == 0 ? 1.0f : 0.0f, lo, hi);
        b.low[static_cast<std::size_t>(i)] = lo;
        b.high[static_cast<std::size_t>(i)] = hi;
    }
    return b;
}

std::vector<double> sum(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> s(a);
    // Runs over the length of a, so b must be at least as long.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] += b[i];
    return s;
}

// The requested rate and edge, then the ones the closed forms must use once the clamps have been
// applied.
struct EdgeCase {
    const char* name;
    double sampleRate, frequency;
    double designSampleRate, designFrequency;
};

const EdgeCase kEdges[] = {
    {"1 kHz at 48 kHz", 48000, 1000, 48000, 1000},
    {"5 kHz at 44.1 kHz", 44100, 5000, 44100, 5000},
    {"200 Hz at 96 kHz", 96000, 200, 96000, 200},
    {"1 Hz designs at 5 Hz", 48000, 1, 48000, 5},
    {"30 kHz at 48 kHz designs at 23520 Hz", 48000, 30000, 48000, 23520},
    {"sample rate 0 designs at 44.1 kHz", 0, 3000, 44100, 3000},
};

TEST(Crossover2, BandsFollowTheLinkwitzRileyClosedFormAndSumToAnAllPass)
{
    for (const EdgeCase& e : kEdges) {
        SCOPED_TRACE(e.name);
        Crossover2 x;
        x.sampleRate = e.sampleRate;
        x.frequency = e.frequency;
        // Assigning the fields alone leaves the coefficients as they were; this call computes
        // them, so it must come after both assignments and before measuring.
        x.applyFrequency();
        const double fs = e.designSampleRate;
        const Bands2 b = measure(x, responseLength(e.designFrequency, fs));
        const std::vector<double> total = sum(b.low, b.high);
        for (double f : logGrid(20.0, std::min(20000.0, 0.49 * fs), 80)) {
            EXPECT_LT(std::abs(dtft(b.low, f, fs) - lr4Low(f, e.designFrequency, fs)), 1e-6) << f << " Hz";
            EXPECT_LT(std::abs(dtft(b.high, f, fs) - lr4High(f, e.designFrequency, fs)), 1e-6) << f << " Hz";
            const Complex s = dtft(total, f, fs);
            EXPECT_NEAR(db(std::abs(s)), 0.0, 0.01) << f << " Hz";
            // A flat magnitude would also fit a wrong phase, so the sum is compared as a complex
            // value too.
            EXPECT_LT(std::abs(s - allPass(f, e.designFrequency, fs)), 1e-6) << f << " Hz";
        }
        // Each band is 6.02 dB down at the edge.
        EXPECT_NEAR(db(std::abs(dtft(b.low, e.designFrequency, fs))), db(0.5), 1e-4);
        EXPECT_NEAR(db(std::abs(dtft(b.high, e.designFrequency, fs))), db(0.5), 1e-4);
    }
}

// Level change over the octave [f, 2f], in dB.
double octaveSlope(const std::vector<double>& h, double f, double fs)
{
    return db(std::abs(dtft(h, 2.0 * f, fs))) - db(std::abs(dtft(h, f, fs)));
}

// Octaves at least 8 times away from the edges (where 1 + r^4 has become r^4
// within 0.002 dB) and below fs / 24, where the bilinear warp steepens the
// asymptote by less than 0.2 dB.
constexpr double kSlopeToleranceDb = 0.2;

TEST(Crossover2, EachBandFallsAt24DbPerOctave)
{
    const double fs = 48000;
    Crossover2 x;
    x.sampleRate = fs;
    x.frequency = 100;
    x.applyFrequency();
    const Bands2 b = measure(x, responseLength(x.frequency, fs));
    // The octave 6.25 to 12.5 Hz ends at an eighth of the 100 Hz edge. The one below starts at 8
    // times the edge and ends at 1600 Hz, under fs / 24 = 2000.
    EXPECT_NEAR(octaveSlope(b.high, 6.25, fs), kLr4OctaveSlopeDb, kSlopeToleranceDb);
    EXPECT_NEAR(octaveSlope(b.low, 800.0, fs), -kLr4OctaveSlopeDb, kSlopeToleranceDb);
}

Crossover threeBand(double fs, double low, double high)
{
    Crossover x;
    x.sampleRate = fs;
    x.lowFrequency = low;
    x.highFrequency = high;
    x.applyFrequencies();
    return x;
}

struct Bands3 {
    std::vector<double> band[3];
    std::vector<double> path;
};

Bands3 measure(Crossover x, int n)
{
    Bands3 b;
    for (auto& v : b.band)
        v.resize(static_cast<std::size_t>(n));
    b.path.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float in = i == 0 ? 1.0f : 0.0f;
        float out[3];
        x.split(in, out);
        for (int k = 0; k < 3; ++k)
            b.band[k][static_cast<std::size_t>(i)] = out[k];
        // The path gets the same sample as split, once per step, which keeps it aligned with the
        // band sum.
        b.path[static_cast<std::size_t>(i)] = x.allpass(in);
    }
    return b;
}

TEST(Crossover, BandsFollowTheClosedFormAndSumToTheAllPassPath)
{
    struct Case {
        double fs, low, high;
    };
    for (const Case& c : {Case{48000, 200, 2000}, Case{44100, 120, 6000}, Case{96000, 80, 12000}}) {
        SCOPED_TRACE(c.low);
        const Bands3 b = measure(threeBand(c.fs, c.low, c.high), responseLength(c.low, c.fs));
        const std::vector<double> total = sum(sum(b.band[0], b.band[1]), b.band[2]);
        for (double f : logGrid(20.0, 20000.0, 80)) {
            // The low band carries the high edge's all-pass so that its phase matches the other
            // two, which were split there. The three then sum to the product of the all-passes at
            // both edges.
            const Complex low = lr4Low(f, c.low, c.fs) * allPass(f, c.high, c.fs);
            const Complex mid = lr4High(f, c.low, c.fs) * lr4Low(f, c.high, c.fs);
            const Complex high = lr4High(f, c.low, c.fs) * lr4High(f, c.high, c.fs);
            EXPECT_LT(std::abs(dtft(b.band[0], f, c.fs) - low), 1e-6) << f << " Hz";
            EXPECT_LT(std::abs(dtft(b.band[1], f, c.fs) - mid), 1e-6) << f << " Hz";
            EXPECT_LT(std::abs(dtft(b.band[2], f, c.fs) - high), 1e-6) << f << " Hz";
            EXPECT_NEAR(db(std::abs(dtft(total, f, c.fs))), 0.0, 0.01) << f << " Hz";
            EXPECT_NEAR(db(std::abs(dtft(b.path, f, c.fs))), 0.0, 0.01) << f << " Hz";
        }
    }
}

TEST(Crossover, EachBandFallsAt24DbPerOctave)
{
    struct Case {
        const char* name;
        int band;
        double fs, low, high;
        double octaveStartHz, slopeDb;
    };
    // The edge not under test lies far off or, for the low band, adds only an all-pass that leaves
    // the level alone. The 192 kHz row needs its rate: 4000 is 8 times the 500 Hz edge, and the
    // octave ends at 8000, just at fs / 24.
    const Case cases[] = {
        {"low band above the low edge", 0, 48000, 100, 2000, 800, -kLr4OctaveSlopeDb},
        {"mid band below the low edge", 1, 48000, 100, 2000, 6.25, kLr4OctaveSlopeDb},
        {"mid band above the high edge", 1, 192000, 5, 500, 4000, -kLr4OctaveSlopeDb},
        {"high band below the high edge", 2, 48000, 5, 2000, 125, kLr4OctaveSlopeDb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bands3 b = measure(threeBand(c.fs, c.low, c.high), responseLength(c.low, c.fs));
        EXPECT_NEAR(octaveSlope(b.band[c.band], c.octaveStartHz, c.fs), c.slopeDb, kSlopeToleranceDb);
    }
}

TEST(Crossover, BandSumEqualsTheAllPassPathSampleBySample)
{
    Crossover x = threeBand(48000, 200, 2000);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 48000; ++i) {
        const float in = noise(rng);
        float out[3];
        x.split(in, out);
        // Comparing in the time domain covers the phase of the path, of which the test on closed
        // forms checks only the magnitude.
        ASSERT_NEAR(out[0] + out[1] + out[2], x.allpass(in), 2e-6f) << i;
    }
}

TEST(Crossover, RecomputingKeepsTheStateAndResetClearsIt)
{
    Crossover x = threeBand(48000, 200, 2000);
    for (int i = 0; i < 100; ++i) {
        float out[3];
        x.split(std::sin(0.05f * static_cast<float>(i)), out);
        x.allpass(0.3f);
    }
    // A full copy, taken before the edges move, holds both the old state and the old coefficients.
    const Crossover before = x;
    x.lowFrequency = 300;
    x.highFrequency = 3000;
    x.applyFrequencies();
    const auto sameState = [](const zdpdsp::Biquad& a, const zdpdsp::Biquad& b) {
        return a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2;
    };
    EXPECT_TRUE(sameState(x.lowA, before.lowA));
    EXPECT_TRUE(sameState(x.topB, before.topB));
    EXPECT_TRUE(sameState(x.pathAllpassHigh, before.pathAllpassHigh));
    // Shows that the edges really took effect; without it the state checks would also pass if
    // applyFrequencies did nothing.
    EXPECT_NE(x.lowA.coeffs.b0, before.lowA.coeffs.b0);

    x.reset();
    float out[3];
    // With silence going in, anything but 0 coming out would be left from the earlier samples.
    x.split(0.0f, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
    EXPECT_EQ(x.allpass(0.0f), 0.0f);
}

TEST(Crossover2, MovingTheEdgeMidStreamDoesNotClick)
{
    const double fs = 48000;
    const double tone = 700;
    Crossover2 x;
    x.sampleRate = fs;
    x.frequency = 1000;
    x.applyFrequency();
    // The largest step between samples of the recombined sine is bounded by
    // its slope, 2 pi f / fs; a reset or a state jump would exceed it.
    const float maxStep = static_cast<float>(2.0 * std::numbers::pi * tone / fs) * 1.05f;
    float previous = 0.0f;
    for (int i = 0; i < 9600; ++i) {
        // Moves the edge every 10 ms in steps of 120 Hz. The first update, at i = 4800, sets 1000
        // again; the last, at 9120, sets 2080.
        if (i >= 4800 && i % 480 == 0) {
            x.frequency = 1000 + (i - 4800) / 4; // sweeps 1000 -> 2080 Hz
            x.applyFrequency();
        }
        float lo = 0, hi = 0;
        x.split(static_cast<float>(std::sin(2.0 * std::numbers::pi * tone * i / fs)), lo, hi);
        if (i > 2400) { // past the start-up transient
            ASSERT_LT(std::abs(lo + hi - previous), maxStep) << i;
        }
        // Updated during the skipped start-up as well, so the first checked step has a valid
        // predecessor.
        previous = lo + hi;
    }
}

} // namespace

} // namespace dsp_test::crossover
