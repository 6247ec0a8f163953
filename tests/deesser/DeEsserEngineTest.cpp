// The de-esser engine measured on signals: where the detector listens (its
// band against a scipy sixth-order Butterworth pair), how much it reduces a
// sibilant tone (held at the threshold, floored by Range), what split mode
// leaves alone, what Listen outputs, and which channels it writes.
#include "DeEsserBands.h"
#include "DeEsserRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zdde::test {
namespace {

using filter_response::dtft;

// scipy.signal.butter designs at 48 kHz, printed by ref/band_ref.py.
struct BandPoint {
    double hz;
    double db;
};
// Detector centred at 7 kHz: butter(6, 7000 / 2^(1/3), 'highpass') times
// butter(6, 7000 * 2^(1/3), 'lowpass').
constexpr BandPoint kBand[] = {
    {500, -127.846228},       {1000, -91.666747},       {1390, -74.435405},  {2780, -37.876976},  {4000, -18.348081},
    {5000, -6.940260},        {5555.903682, -3.017182}, {6000, -1.359782},   {7000, -0.341255},   {8000, -0.948607},
    {8819.447349, -3.017182}, {10000, -9.119006},       {12000, -22.378007}, {17640, -64.890861},
};
// LR4 split for a 7 kHz centre, low band plus the high band at -6 dB.
constexpr BandPoint kSplitAt6Db[] = {
    {100, 0.0},        {500, -0.000305},   {1000, -0.004898},  {4000, -1.108254}, {5244.074769, -2.491903},
    {7000, -4.307458}, {12000, -5.862360}, {20000, -5.999273},
};
constexpr double kBandAt7k = -0.341255;

const double kThird = std::pow(2.0, 1.0 / 3.0);
const double kSemi = std::pow(2.0, 1.0 / 12.0);

TEST(DeEsserBands, BandAndSplitFollowTheFrequencyWithinItsRange)
{
    struct Case {
        float freq;
        double centre; // where the band is centred after the clamp
    };
    const Case cases[] = {{7000, 7000}, {2000, 2000}, {12000, 12000}, {3900, 3900}, {1000, 2000}, {15000, 12000}};
    for (const Case& c : cases) {
        float lo = 0, hi = 0;
        detectorBand(c.freq, lo, hi);
        EXPECT_NEAR(lo, c.centre / kThird, c.centre * 1e-6) << c.freq;
        EXPECT_NEAR(hi, c.centre * kThird, c.centre * 1e-6) << c.freq;
        EXPECT_NEAR(crossoverHz(c.freq), c.centre / kThird / kSemi, c.centre * 1e-6) << c.freq;
    }
    // The defaults: about 5.56 to 8.82 kHz, split at about 5.24 kHz.
    float lo, hi;
    detectorBand(7000, lo, hi);
    EXPECT_NEAR(lo, 5556, 1);
    EXPECT_NEAR(hi, 8819, 1);
    EXPECT_NEAR(crossoverHz(7000), 5244, 1);
}

TEST(DeEsserBands, ReductionCurveIsTheSplitsLowPlusReducedHighBand)
{
    for (const BandPoint& p : kSplitAt6Db)
        EXPECT_NEAR(reductionDbAt(float(p.hz), 7000, 6, true, kRate), p.db, 1e-3) << p.hz;
    for (double hz : {20.0, 1000.0, 7000.0, 20000.0}) {
        EXPECT_FLOAT_EQ(reductionDbAt(float(hz), 7000, 6, false, kRate), -6.0f) << hz;
        EXPECT_FLOAT_EQ(reductionDbAt(float(hz), 7000, -3, true, kRate), 0.0f) << hz;
        EXPECT_FLOAT_EQ(reductionDbAt(float(hz), 7000, -3, false, kRate), 0.0f) << hz;
    }
    // A rate not above 0 draws at 48 kHz.
    EXPECT_FLOAT_EQ(reductionDbAt(12000, 7000, 6, true, 0), reductionDbAt(12000, 7000, 6, true, kRate));
}

// Listen outputs the detector band itself, so its impulse response is the
// band filter's.
std::vector<double> bandImpulseResponse(double rate)
{
    DeEsserDsp dsp;
    dsp.setParameter(kListen, 1);
    dsp.prepare(rate, 512);
    Signal in(8192, 0.0f);
    in[0] = 1.0f;
    const Output out = run(dsp, in, in);
    return {out.l.begin(), out.l.end()};
}

TEST(DeEsserDetector, BandIsTheSixthOrderButterworthPairAroundTheFrequency)
{
    const std::vector<double> h = bandImpulseResponse(kRate);
    for (const BandPoint& p : kBand) {
        const double measured = std::abs(dtft(h, p.hz, kRate));
        if (p.db > -40.0)
            EXPECT_NEAR(dbOf(measured), p.db, 0.01) << p.hz << " Hz";
        else // float rounding between sections sets a floor near 1e-6
            EXPECT_NEAR(measured, std::pow(10.0, p.db / 20.0), 2e-6) << p.hz << " Hz";
    }
}

TEST(DeEsserDetector, EdgesSitThreeDecibelsDownAndTheLowSkirtFallsThirtySixPerOctave)
{
    const std::vector<double> h = bandImpulseResponse(kRate);
    const auto level = [&](double hz) { return dbOf(std::abs(dtft(h, hz, kRate))); };
    const double lo = 7000 / kThird, hi = 7000 * kThird;
    EXPECT_NEAR(level(lo), level(hi), 0.01);
    EXPECT_NEAR(level(lo), -3.0, 0.05);
    // Below the band the high-pass alone shapes the skirt: six poles give
    // 36 dB per octave once an octave away. (Above it the bilinear warp
    // towards Nyquist steepens the low-pass; the table above covers it.)
    EXPECT_NEAR(level(lo / 2) - level(lo / 4), 36.0, 1.0);
}

// A 7 kHz tone whose band level is `overDb` above the threshold.
struct ReductionCase {
    const char* name;
    double overDb;
    float range;
    double expectedDb; // the reduction it settles at
    double tolerance;
};

class DeEsserReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(DeEsserReduction, SibilantToneSettlesWhereTheGainComputerSays)
{
    const ReductionCase& c = GetParam();
    constexpr double amplitude = 0.5;
    const double bandDb = dbOf(amplitude / std::sqrt(2.0)) + kBandAt7k;
    for (float mode : {0.0f, 1.0f}) {
        DeEsserDsp dsp;
        setUp(dsp, {{kThreshold, float(bandDb - c.overDb)}, {kRange, c.range}, {kMode, mode}});
        const Signal tone = sine(amplitude, 7000, 24000);
        const Output out = run(dsp, tone, tone);
        EXPECT_NEAR(dsp.meters().reductionDb, c.expectedDb, c.tolerance) << "mode " << mode;
        EXPECT_NEAR(dsp.meters().bandLevelDb, bandDb, 0.05);
        // Wideband scales the tone by the gain; split scales only its high band.
        const double m = std::pow(10.0, -c.expectedDb / 20.0);
        const double expected =
            mode == 0.0f ? c.expectedDb : -reductionDbAt(7000, 7000, float(c.expectedDb), true, kRate);
        EXPECT_NEAR(-dbOf(amplitudeAt(out.l, 7000) / amplitude), expected, c.tolerance + 0.02)
            << "mode " << mode << " gain " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeEsserReduction,
                         ::testing::Values(ReductionCase{"TenOverFlooredByRange", 10, 6, 6, 0.02},
                                           ReductionCase{"TwentyOverHeldAtThreshold", 20, 24, 20, 0.05},
                                           ReductionCase{"AtTheKneeCentre", 0, 24, 0, 0.05},
                                           ReductionCase{"BelowTheKnee", -3, 24, 0, 1e-6},
                                           ReductionCase{"RangeZeroNeverReduces", 20, 0, 0, 1e-6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the onset's click reaches the band; once the release has run out the
// tone passes bit for bit.
TEST(DeEsserReductionOutsideTheBand, LoudLowToneIsUntouched)
{
    DeEsserDsp dsp;
    setUp(dsp, {{kThreshold, -60}, {kRange, 24}, {kMode, 0}});
    const Signal tone = sine(0.9, 1000, 48000);
    const Output out = run(dsp, tone, tone);
    const auto tail = [](const Signal& x) { return Signal(x.end() - kWindow, x.end()); };
    EXPECT_EQ(tail(out.l), tail(tone));
    EXPECT_EQ(tail(out.r), tail(tone));
    EXPECT_EQ(dsp.meters().reductionDb, 0.0f);
    EXPECT_LT(dsp.meters().bandLevelDb, -90.0f);
}

TEST(DeEsserSplit, RangeZeroPassesEverythingFlat)
{
    DeEsserDsp dsp;
    setUp(dsp, {{kRange, 0}, {kMode, 1}, {kThreshold, -60}});
    Signal in(16384, 0.0f);
    in[0] = 1.0f;
    const Output out = run(dsp, in, in);
    const std::vector<double> h(out.l.begin(), out.l.end());
    for (double hz : filter_response::logGrid(20, 20000, 31))
        EXPECT_NEAR(dbOf(std::abs(dtft(h, hz, kRate))), 0.0, 1e-3) << hz;
    EXPECT_EQ(out.l, out.r);
}

// Sibilance at 7 kHz far over the threshold with a 500 Hz tone beside it:
// split keeps the low tone, wideband takes the Range off both. Mode counts
// as split when it rounds to 1.
TEST(DeEsserSplit, OnlyTheBandAboveTheCrossoverIsReduced)
{
    struct Case {
        float mode;
        bool split;
    };
    for (const Case& c : {Case{0.0f, false}, Case{0.4f, false}, Case{0.6f, true}, Case{1.0f, true}}) {
        DeEsserDsp dsp;
        setUp(dsp, {{kThreshold, -40}, {kRange, 6}, {kMode, c.mode}});
        const Signal in = sine(0.5, 7000, 24000) + sine(0.5, 500, 24000);
        const Output out = run(dsp, in, in);
        const double low = dbOf(amplitudeAt(out.l, 500) / 0.5);
        const double high = dbOf(amplitudeAt(out.l, 7000) / 0.5);
        EXPECT_NEAR(low, c.split ? -0.000305 : -6.0, 0.01) << c.mode;
        EXPECT_NEAR(high, c.split ? -4.307458 : -6.0, 0.01) << c.mode;
    }
}

TEST(DeEsserListen, BothOutputsCarryTheBandOfTheMonoSumScaledByOutput)
{
    for (float mode : {0.0f, 1.0f}) {
        DeEsserDsp dsp;
        setUp(dsp, {{kListen, 1}, {kOutput, 12}, {kMode, mode}, {kRange, 24}, {kThreshold, -60}});
        const Signal left = sine(0.5, 7000, 24000) + sine(0.5, 1000, 24000);
        const Signal right(left.size(), 0.0f);
        const Output out = run(dsp, left, right);
        EXPECT_EQ(out.l, out.r);
        EXPECT_NEAR(dbOf(amplitudeAt(out.l, 7000) / 0.25), kBandAt7k + 12.0, 0.01) << mode;
        EXPECT_NEAR(amplitudeAt(out.l, 1000), 0.25 * std::pow(10.0, (-91.666747 + 12.0) / 20.0), 1e-5) << mode;
    }
}

TEST(DeEsserListen, OppositeChannelsCancelInTheDetector)
{
    DeEsserDsp dsp;
    setUp(dsp, {{kListen, 1}});
    const Signal left = sine(0.5, 7000, 4800);
    Signal right = left;
    for (float& v : right)
        v = -v;
    const Output out = run(dsp, left, right);
    for (float v : out.l)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(dsp.meters().bandLevelDb, -120.0f);
}

TEST(DeEsserMeters, ReadTheBlocksLargestInputAndRestAfterReset)
{
    DeEsserDsp dsp;
    setUp(dsp, {{kThreshold, -40}, {kMode, 0}});
    const Signal left = sine(0.3, 7000, 4800);
    const Signal right = sine(0.7, 7000, 4800);
    run(dsp, left, right, 4800);
    EXPECT_NEAR(dsp.meters().inputPeak, 0.7f, 1e-3);
    EXPECT_GT(dsp.meters().reductionDb, 5.9f);
    dsp.reset();
    EXPECT_EQ(dsp.meters().reductionDb, 0.0f);
    EXPECT_EQ(dsp.meters().bandLevelDb, -120.0f);
    EXPECT_EQ(dsp.meters().inputPeak, 0.0f);
    // Reset starts the gain afresh at 1: a quiet tone passes untouched.
    const Signal quiet = sine(0.001, 1000, 480);
    const Output out = run(dsp, quiet, quiet);
    EXPECT_EQ(out.l, quiet);
}

// Which buffers the engine reads and writes for each channel layout.
TEST(DeEsserChannels, MonoWhenEitherRightBufferIsMissing)
{
    const Signal left = sine(0.5, 7000, 2048) + sine(0.2, 300, 2048);
    const Signal right = sine(0.5, 500, 2048);
    constexpr float kUntouched = 7.0f;

    DeEsserDsp reference;
    setUp(reference, {{kThreshold, -40}});
    Signal mono(left.size());
    reference.process(left.data(), nullptr, mono.data(), nullptr, int(left.size()));

    { // Right input without a right output: the right input is ignored.
        DeEsserDsp dsp;
        setUp(dsp, {{kThreshold, -40}});
        Signal outL(left.size());
        dsp.process(left.data(), right.data(), outL.data(), nullptr, int(left.size()));
        EXPECT_EQ(outL, mono);
    }
    { // Right output without a right input: it gets the mono result too.
        DeEsserDsp dsp;
        setUp(dsp, {{kThreshold, -40}});
        Signal outL(left.size()), outR(left.size(), kUntouched);
        dsp.process(left.data(), nullptr, outL.data(), outR.data(), int(left.size()));
        EXPECT_EQ(outL, mono);
        EXPECT_EQ(outR, mono);
    }
}

TEST(DeEsserChannels, NothingIsWrittenWithoutLeftBuffersOrFrames)
{
    const Signal in = sine(0.5, 7000, 64);
    DeEsserDsp dsp;
    setUp(dsp, {{kThreshold, -40}});
    Signal outL(64, 7.0f), outR(64, 7.0f);
    dsp.process(nullptr, in.data(), outL.data(), outR.data(), 64);
    dsp.process(in.data(), in.data(), nullptr, outR.data(), 64);
    dsp.process(in.data(), in.data(), outL.data(), outR.data(), 0);
    EXPECT_EQ(outL, Signal(64, 7.0f));
    EXPECT_EQ(outR, Signal(64, 7.0f));
    EXPECT_EQ(dsp.meters().inputPeak, 0.0f);
}

TEST(DeEsserParameters, ClampedStoredAndNonFiniteRefused)
{
    DeEsserDsp dsp;
    dsp.setParameter(kFrequency, 50000);
    dsp.setParameter(kThreshold, -100);
    dsp.setParameter(kRange, NAN);
    dsp.setParameter(99, 1);
    EXPECT_EQ(dsp.getParameter(kFrequency), 12000.0f);
    EXPECT_EQ(dsp.getParameter(kThreshold), -60.0f);
    EXPECT_EQ(dsp.getParameter(kRange), 6.0f);
    EXPECT_EQ(dsp.getParameter(99), 0.0f);
}

} // namespace
} // namespace zdde::test
