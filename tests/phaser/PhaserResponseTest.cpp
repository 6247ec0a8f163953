// The phaser engine with its sweep stopped (Depth 0) against the all-pass
// closed forms: the notch frequencies of every stage count, measured on the
// engine's impulse response and answered by notchFrequencies; the whole
// response with feedback, mix and output gain; the phase law the view draws.
// Then the sweep law, the clamps, and the mono and dry paths.
#include "PhaserRig.h"

#include <gtest/gtest.h>

#include <limits>

namespace zdph::test {
namespace {

struct Chain {
    double centre;
    double rate;
};
const Chain kChains[] = {{1000.0, 48000.0}, {250.0, 48000.0}, {3000.0, 44100.0}};

// The frequency in [lo, hi] where |H| is least, by golden-section search.
double minimumOf(const std::vector<float>& h, double lo, double hi, double rate)
{
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    for (int i = 0; i < 60; ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (std::abs(spectrumAt(h, c, rate)) < std::abs(spectrumAt(h, d, rate)))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

TEST(PhaserNotches, EveryStageCountNotchesWhereTheClosedFormSays)
{
    for (const Chain& chain : kChains)
        for (int index = 0; index < 5; ++index) {
            const int n = kStageCounts[index];
            PhaserDsp dsp;
            configure(dsp,
                      {{kStages, float(index)},
                       {kCentre, float(chain.centre)},
                       {kDepth, 0.0f},
                       {kFeedback, 0.0f},
                       {kMix, 50.0f}},
                      chain.rate);
            const std::vector<float> h = impulseResponse(dsp, 8192);

            float found[6] = {};
            const int count = notchFrequencies(n, chain.centre, chain.rate, found);
            ASSERT_EQ(count, std::min(n / 2, 6)) << n;
            for (int k = 1; k <= count; ++k) {
                const double expected = notchHz(n, k, chain.centre, chain.rate);
                SCOPED_TRACE(testing::Message() << n << " stages, centre " << chain.centre << ", notch " << k);
                EXPECT_NEAR(found[k - 1], expected, expected * 2e-6);
                EXPECT_LT(std::abs(spectrumAt(h, expected, chain.rate)), 1e-4) << "not a full notch";
                EXPECT_NEAR(minimumOf(h, expected / 1.1, expected * 1.1, chain.rate), expected, expected * 5e-4);
            }
        }
}

TEST(PhaserNotches, TwoStagesNotchAtTheBreakFrequency)
{
    for (double f : {30.0, 700.0, 5000.0}) {
        float notch = 0.0f;
        ASSERT_EQ(notchFrequencies(2, f, 48000.0, &notch), 1);
        EXPECT_NEAR(notch, f, f * 1e-6);
        EXPECT_NEAR(cascadePhaseDeg(2, f, f, 48000.0), -180.0, 1e-9);
    }
    EXPECT_EQ(notchFrequencies(1, 700.0, 48000.0, nullptr), 1) << "fewer than 3 stages count as 2";
    EXPECT_EQ(notchFrequencies(12, 700.0, 48000.0, nullptr), 6);
}

TEST(PhaserResponse, TheLoopWithFeedbackMatchesItsTransferFunction)
{
    struct Case {
        float feedback, mix, output;
    };
    const Case cases[] = {{45.0f, 40.0f, -6.0f}, {-70.0f, 50.0f, 0.0f}, {95.0f, 100.0f, 3.0f}, {-95.0f, 25.0f, 0.0f}};
    const double rate = 48000.0, centre = 800.0;
    for (const Case& c : cases)
        for (int index = 0; index < 5; ++index) {
            const int n = kStageCounts[index];
            PhaserDsp dsp;
            configure(dsp,
                      {{kStages, float(index)},
                       {kCentre, float(centre)},
                       {kDepth, 0.0f},
                       {kFeedback, c.feedback},
                       {kMix, c.mix},
                       {kOutput, c.output}},
                      rate);
            const std::vector<float> h = impulseResponse(dsp, 65536);
            const double a = coefficient(centre, rate), f = c.feedback / 100.0, m = c.mix / 100.0;
            const double gain = std::pow(10.0, c.output / 20.0);
            for (double hz : {60.0, 350.0, 800.0, 2000.0, 6500.0, 15000.0}) {
                const std::complex<double> chain = std::pow(stageResponse(a, hz, rate), n);
                const std::complex<double> expected = gain * ((1.0 - m) + m * chain / (1.0 - f * chain));
                EXPECT_LT(std::abs(spectrumAt(h, hz, rate) - expected), 2e-4 * std::max(1.0, std::abs(expected)))
                    << n << " stages, feedback " << c.feedback << ", " << hz << " Hz";
            }
        }
}

TEST(PhaserResponse, ThePhaseLawFallsFromZeroToTheChainsFullTurn)
{
    const double rate = 48000.0;
    for (int n : {1, 2, 6, 12})
        for (double brk : {100.0, 1000.0, 9000.0}) {
            const double a = coefficient(brk, rate);
            EXPECT_EQ(cascadePhaseDeg(n, brk, 0.0, rate), 0.0);
            EXPECT_NEAR(cascadePhaseDeg(n, brk, 0.5 * rate, rate), -180.0 * n, 0.05 * n);
            for (double hz : {50.0, 440.0, 3000.0, 12000.0}) {
                const double expected = n * std::arg(stageResponse(a, hz, rate)) * 180.0 / kPi;
                EXPECT_NEAR(cascadePhaseDeg(n, brk, hz, rate), expected, 1e-9) << n << " " << brk << " " << hz;
            }
        }
    EXPECT_DOUBLE_EQ(cascadePhaseDeg(4, 1000.0, 2000.0, 0.0), cascadePhaseDeg(4, 1000.0, 2000.0, 48000.0))
        << "no rate counts as 48 kHz";
}

TEST(PhaserSweepLaw, DepthAndSpreadPlaceTheTwoBreakFrequencies)
{
    struct Case {
        float centre, depth, spread, phase;
        double left, right;
    };
    const Case cases[] = {
        {1000, 0.0f, 0, 0.25f, 1000, 1000},   // Depth 0 holds the centre
        {1000, 1.0f, 0, 0.25f, 4000, 4000},   // two octaves up at the crest
        {1000, 1.0f, 0, 0.75f, 250, 250},     // and down in the trough
        {1000, 1.0f, 180, 0.25f, 4000, 250},  // half a cycle apart
        {1000, 0.5f, 90, 0.0f, 1000, 2000},   // a quarter cycle ahead
        {5000, 1.0f, 0, 0.25f, 12000, 12000}, // held at 12 kHz
        {100, 1.0f, 0, 0.75f, 30, 30},        // and at 30 Hz
        {700, 0.7f, 0, 0.1f, 700 * std::exp2(1.4 * std::sin(0.2 * kPi)), 700 * std::exp2(1.4 * std::sin(0.2 * kPi))},
    };
    for (const Case& c : cases) {
        float l = 0.0f, r = 0.0f;
        cornerFrequencies(c.centre, c.depth, c.spread, c.phase, l, r);
        EXPECT_NEAR(l, c.left, c.left * 1e-5) << c.centre << " " << c.depth << " " << c.phase;
        EXPECT_NEAR(r, c.right, c.right * 1e-5) << c.centre << " " << c.spread << " " << c.phase;
    }
    EXPECT_EQ(notchResidual(0.5f), 0.0f);
    EXPECT_EQ(notchResidual(0.0f), 1.0f);
    EXPECT_EQ(notchResidual(1.0f), 1.0f);
    EXPECT_EQ(notchResidual(-0.1f), 1.0f);
    EXPECT_FLOAT_EQ(notchResidual(0.25f), 0.5f);
    EXPECT_EQ(notchResidual(1.5f), 1.0f);
}

TEST(PhaserParameters, ValuesAreClampedAndNonFiniteOnesIgnored)
{
    PhaserDsp dsp;
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(dsp.getParameter(id), paramTable()[id].defaultValue) << id;
    const struct {
        ParamId id;
        float set, stored;
    } cases[] = {{kFeedback, 200.0f, 95.0f}, {kFeedback, -120.0f, -95.0f}, {kCentre, 20.0f, 100.0f},
                 {kRate, 50.0f, 10.0f},      {kStages, 7.0f, 4.0f},        {kStages, 2.4f, 2.4f},
                 {kOutput, -40.0f, -24.0f},  {kSpread, 200.0f, 180.0f}};
    for (const auto& c : cases) {
        dsp.setParameter(c.id, c.set);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << c.id << " " << c.set;
    }
    dsp.setParameter(kMix, std::numeric_limits<float>::quiet_NaN());
    dsp.setParameter(kCentre, std::numeric_limits<float>::infinity());
    EXPECT_EQ(dsp.getParameter(kMix), 50.0f);
    EXPECT_EQ(dsp.getParameter(kCentre), 100.0f);
    dsp.setParameter(10, 1.0f);
    EXPECT_EQ(dsp.getParameter(10), 0.0f);
    EXPECT_EQ(stageCountFor(0.0f), 2);
    EXPECT_EQ(stageCountFor(2.4f), 6);
    EXPECT_EQ(stageCountFor(4.0f), 12);
}

TEST(PhaserPaths, AMissingRightChannelRunsTheLeftAloneAndMixZeroIsTheDrySignal)
{
    const int frames = 2048;
    std::vector<float> in(frames);
    for (int i = 0; i < frames; ++i)
        in[size_t(i)] = float(0.4 * std::sin(0.031 * i) + 0.2 * std::sin(0.29 * i));

    PhaserDsp stereo, mono;
    for (PhaserDsp* d : {&stereo, &mono})
        configure(*d, {{kSpread, 90.0f}, {kRate, 3.0f}, {kFeedback, 60.0f}});
    std::vector<float> l(frames), r(frames), monoL(frames), untouched(frames, 7.0f);
    stereo.process(in.data(), in.data(), l.data(), r.data(), frames);
    mono.process(in.data(), nullptr, monoL.data(), untouched.data(), frames);
    EXPECT_EQ(monoL, l);
    EXPECT_EQ(untouched, std::vector<float>(frames, 7.0f));
    EXPECT_NE(r, l) << "spread moves the right sweep";

    PhaserDsp dry;
    configure(dry, {{kMix, 0.0f}, {kOutput, -6.0f}});
    dry.process(in.data(), in.data(), l.data(), r.data(), frames);
    const float gain = float(std::pow(10.0, -6.0 / 20.0));
    for (int i = 0; i < frames; i += 97) {
        EXPECT_NEAR(l[size_t(i)], gain * in[size_t(i)], 1e-6f) << i;
        EXPECT_NEAR(r[size_t(i)], gain * in[size_t(i)], 1e-6f) << i;
    }

    // Nothing runs for null pointers or an empty block.
    const float phase = dry.publishedPhase();
    dry.process(nullptr, in.data(), l.data(), r.data(), frames);
    dry.process(in.data(), in.data(), nullptr, r.data(), frames);
    dry.process(in.data(), in.data(), l.data(), r.data(), 0);
    EXPECT_EQ(dry.publishedPhase(), phase);
}

} // namespace
} // namespace zdph::test
