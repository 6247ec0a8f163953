// The flanger's comb at a still delay (Depth 0): its magnitude function and
// the engine's audio against scipy's response of the comb's difference
// equations (ref/comb_ref.py builds them as polynomials from the signal flow
// and evaluates them with scipy.signal.freqz).
// Hand-worked points pin the comb's landmarks: the first notch at
// 500 / delay Hz, the feedback peaks 1 / (1 - 0.95) = +26.02 dB on the teeth
// (negative feedback: between them), the dry floor 20 log10(1 - mix) far
// below the low cut, and Invert moving the teeth half a step.
#include "../dsp/ref/ref_script.h"
#include "FlangerDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace zdfl::test::comb {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFs = 48000.0;

struct Comb {
    double delayMs, feedback, mix, lowCutHz;
    bool invert;
};

// One comb at one rate, probed at `hz`.
struct Probe {
    Comb comb;
    double fs;
    std::vector<double> hz;
};

// scipy's magnitudes in dB, one row per probe; empty when the script could
// not run.
std::vector<std::vector<double>> scipyDb(const std::vector<Probe>& probes)
{
    const std::string path = ::testing::TempDir() + "flanger_comb_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream cases(path);
        cases.precision(17);
        for (const Probe& p : probes) {
            const Comb& c = p.comb;
            cases << c.delayMs << ' ' << c.feedback << ' ' << c.mix << ' ' << c.lowCutHz << ' ' << int(c.invert) << ' '
                  << p.fs;
            for (double f : p.hz)
                cases << ' ' << f;
            cases << '\n';
        }
    }
    const std::vector<double> flat = ondrel::dsptest::runRefScript("../../flanger/ref/comb_ref.py", "'" + path + "'");
    std::remove(path.c_str());
    std::vector<std::vector<double>> rows;
    size_t at = 0;
    for (const Probe& p : probes) {
        if (at + p.hz.size() > flat.size())
            return {};
        rows.emplace_back(flat.begin() + long(at), flat.begin() + long(at + p.hz.size()));
        at += p.hz.size();
    }
    return rows;
}

CombSpec specOf(const Comb& c, double fs = kFs)
{
    CombSpec s;
    s.delayMs = float(c.delayMs);
    s.feedback = float(c.feedback);
    s.mix = float(c.mix);
    s.lowCutHz = float(c.lowCutHz);
    s.invert = c.invert;
    s.sampleRate = fs;
    return s;
}

double combDb(const Comb& c, double hz, double fs = kFs)
{
    const float f = float(hz);
    float out = 0.0f;
    combMagnitudeDb(specOf(c, fs), &f, 1, &out);
    return double(out);
}

TEST(FlangerComb, LandmarksOfTheComb)
{
    struct Case {
        const char* what;
        Comb comb;
        double hz, expectedDb, tolerance;
    };
    const Case cases[] = {
        // 1 ms: teeth every 1 kHz, the first notch at 500 Hz. Without feedback
        // and at half mix the notch is only as shallow as the low cut's
        // phase at 500 Hz leaves it (-28 dB at 20 Hz).
        // A low cut at 1 Hz costs under 0.001 dB per stage up here.
        {"first tooth, no feedback", {1.0, 0.0, 0.5, 1.0, false}, 1000.0, 0.0, 0.01},
        {"loop gain 0.95 on a tooth", {1.0, 0.95, 1.0, 1.0, false}, 1000.0, 20.0 * std::log10(20.0), 0.01},
        {"loop gain 0.95 at the third tooth", {1.0, 0.95, 1.0, 1.0, false}, 3000.0, 20.0 * std::log10(20.0), 0.01},
        {"loop gain -0.95 between teeth", {1.0, -0.95, 1.0, 1.0, false}, 500.0, 20.0 * std::log10(20.0), 0.01},
        // 0.95 / (1 + 0.95) of the dry share at the notch.
        {"notch with loop gain 0.95", {1.0, 0.95, 0.5, 1.0, false}, 500.0, 20.0 * std::log10(0.5 * 0.95 / 1.95), 0.01},
        {"dry floor far below the low cut", {1.0, 0.5, 0.5, 800.0, false}, 5.0, 20.0 * std::log10(0.5), 0.01},
        {"dry floor, 30 % mix", {2.0, 0.0, 0.3, 800.0, false}, 5.0, 20.0 * std::log10(0.7), 0.01},
        {"inverted: the notch becomes a tooth", {1.0, 0.0, 0.5, 1.0, true}, 500.0, 0.0, 0.01},
        {"0 Hz", {1.0, 0.0, 0.5, 100.0, false}, 0.0, -90.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(combDb(c.comb, c.hz), c.expectedDb, c.tolerance) << c.what;

    // The first notch of the plain comb is where 500 / delay puts it, and
    // inverted the nulls sit on the teeth instead. What is left of a null is
    // the low cut's phase, fc / F radians per stage at F >> fc: 0.5 x 2 fc / F.
    for (double delay : {1.0, 2.5, 4.0}) {
        const Comb plain{delay, 0.0, 0.5, 1.0, false};
        const Comb inverted{delay, 0.0, 0.5, 1.0, true};
        const double notch = 500.0 / delay, tooth = 1000.0 / delay;
        EXPECT_NEAR(combDb(plain, notch), 20.0 * std::log10(1.0 / notch), 0.5) << delay;
        EXPECT_GT(combDb(plain, notch * 0.9), combDb(plain, notch) + 15.0) << delay;
        EXPECT_GT(combDb(plain, notch * 1.1), combDb(plain, notch) + 15.0) << delay;
        EXPECT_NEAR(combDb(inverted, tooth), 20.0 * std::log10(1.0 / tooth), 0.5) << delay;
        EXPECT_NEAR(combDb(inverted, notch), 0.0, 0.01) << delay;
    }
}

TEST(FlangerComb, MagnitudeFollowsScipysResponseEverywhere)
{
    const Comb combs[] = {
        {0.5, 0.0, 0.5, 100.0, false}, {0.8, 0.5225, 0.5, 100.0, false}, {2.37, -0.76, 0.52, 120.0, false},
        {6.1, 0.95, 1.0, 20.0, false}, {10.0, -0.95, 0.34, 800.0, true}, {1.6, 0.722, 0.5, 60.0, true},
    };
    // The view asks at float frequencies; scipy is asked at the same ones.
    std::vector<double> hz;
    for (double f = 20.0; f < 20000.0; f *= 1.137)
        hz.push_back(double(float(f)));
    std::vector<Probe> probes;
    for (const Comb& c : combs)
        for (double fs : {44100.0, 48000.0, 96000.0})
            probes.push_back({c, fs, hz});
    const auto reference = scipyDb(probes);
    ASSERT_EQ(reference.size(), probes.size()) << "the scipy reference did not run";
    for (size_t p = 0; p < probes.size(); ++p)
        for (size_t k = 0; k < hz.size(); ++k) {
            const double expected = reference[p][k];
            EXPECT_NEAR(combDb(probes[p].comb, hz[k], probes[p].fs), expected, 0.01 + 0.002 * std::fabs(expected))
                << probes[p].comb.delayMs << " ms, " << hz[k] << " Hz at " << probes[p].fs;
        }
}

// The gain in dB of a 0.01 sine at hz through the engine at a still delay,
// once the smoothers and the loop have settled.
double measuredDb(const Comb& c, double outputDb, double hz, bool rightChannel = false)
{
    FlangerDsp dsp;
    dsp.setParameter(kDepth, 0.0f);
    dsp.setParameter(kManual, float(c.delayMs));
    dsp.setParameter(kFeedback, float(c.feedback / 0.95 * 100.0));
    dsp.setParameter(kMix, float(c.mix * 100.0));
    dsp.setParameter(kLowCut, float(c.lowCutHz));
    dsp.setParameter(kInvert, c.invert ? 1.0f : 0.0f);
    dsp.setParameter(kOutput, float(outputDb));
    dsp.setParameter(kStereo, 90.0f); // no effect on a still delay
    dsp.prepare(kFs, 512);

    const int settle = int(0.4 * kFs), measure = int(0.2 * kFs), total = settle + measure;
    const double w = 2.0 * kPi * hz / kFs;
    const auto count = static_cast<size_t>(total);
    std::vector<float> in(count), outL(count), outR(count);
    for (int i = 0; i < total; ++i)
        in[size_t(i)] = float(0.01 * std::sin(w * i));
    for (int at = 0; at < total; at += 512) {
        const int n = std::min(512, total - at);
        dsp.process(in.data() + at, in.data() + at, outL.data() + at, outR.data() + at, n);
    }
    const std::vector<float>& y = rightChannel ? outR : outL;
    double re = 0.0, im = 0.0, weights = 0.0;
    for (int k = 0; k < measure; ++k) {
        const int i = settle + k;
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * k / (measure - 1));
        re += hann * y[size_t(i)] * std::sin(w * i);
        im += hann * y[size_t(i)] * std::cos(w * i);
        weights += hann;
    }
    return 20.0 * std::log10(std::max(2.0 * std::sqrt(re * re + im * im) / weights / 0.01, 1e-6));
}

TEST(FlangerComb, TheEngineAtAStillDelayMeasuresAsScipysResponse)
{
    struct Case {
        const char* what;
        Comb comb;
        double outputDb, hz;
    };
    const Case cases[] = {
        {"first notch, 1 ms", {1.0, 0.0, 0.5, 20.0, false}, 0.0, 500.0},
        {"first tooth, 1 ms", {1.0, 0.0, 0.5, 20.0, false}, 0.0, 1000.0},
        {"feedback peak", {1.0, 0.95, 1.0, 20.0, false}, 0.0, 1000.0},
        {"negative feedback peak", {1.0, -0.95, 1.0, 20.0, false}, 0.0, 1500.0},
        {"between, fractional delay", {0.8, 0.5225, 0.5, 100.0, false}, 0.0, 937.0},
        {"fractional notch region", {0.8, 0.5225, 0.5, 100.0, false}, 0.0, 625.0},
        {"low cut at work", {2.0, 0.3, 0.7, 800.0, false}, 0.0, 150.0},
        {"inverted tooth", {1.0, 0.0, 0.5, 20.0, true}, 0.0, 500.0},
        {"inverted, fed back", {1.6, 0.722, 0.5, 60.0, true}, -6.0, 3125.0},
        {"output gain", {3.0, -0.4, 0.6, 100.0, false}, 6.0, 2345.0},
    };
    std::vector<Probe> probes;
    for (const Case& c : cases)
        probes.push_back({c.comb, kFs, {c.hz}});
    const auto reference = scipyDb(probes);
    ASSERT_EQ(reference.size(), probes.size()) << "the scipy reference did not run";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const double expected = reference[i][0] + c.outputDb;
        // Deep notches are compared in amplitude, the rest in dB.
        const double got = measuredDb(c.comb, c.outputDb, c.hz);
        if (expected < -20.0)
            EXPECT_NEAR(std::pow(10.0, got / 20.0), std::pow(10.0, expected / 20.0), 2e-3) << c.what;
        else
            EXPECT_NEAR(got, expected, 0.05) << c.what;
    }
    // The right channel runs its own line with the same comb ("feedback peak").
    EXPECT_NEAR(measuredDb(cases[2].comb, 0.0, cases[2].hz, true), reference[2][0], 0.05);
}

TEST(FlangerComb, LoopGainAndTapDelays)
{
    EXPECT_FLOAT_EQ(feedbackGain(100.0f), 0.95f);
    EXPECT_FLOAT_EQ(feedbackGain(-100.0f), -0.95f);
    EXPECT_FLOAT_EQ(feedbackGain(-250.0f), -0.95f);
    EXPECT_FLOAT_EQ(feedbackGain(55.0f), 0.5225f);

    struct Case {
        float manual, depth, stereo, phase, left, right;
    };
    // (sin(2 pi phase) + 1) x (10 - m) x depth / 2 + m, Manual held in 0.5 .. 7.
    const Case cases[] = {
        {0.8f, 0.0f, 0.0f, 0.3f, 0.8f, 0.8f},   {0.5f, 1.0f, 0.0f, 0.25f, 10.0f, 10.0f},
        {0.5f, 1.0f, 0.5f, 0.75f, 0.5f, 10.0f}, {0.2f, 1.0f, 0.0f, 0.75f, 0.5f, 0.5f},
        {9.0f, 0.5f, 0.25f, 0.0f, 7.75f, 8.5f}, {2.0f, 0.4f, 0.25f, 1.25f, 5.2f, 3.6f},
    };
    for (const Case& c : cases) {
        float l, r;
        channelDelays(c.manual, c.depth, c.stereo, c.phase, l, r);
        EXPECT_NEAR(l, c.left, 1e-4f) << c.manual << " " << c.depth << " " << c.phase;
        EXPECT_NEAR(r, c.right, 1e-4f) << c.manual << " " << c.depth << " " << c.phase;
    }
}

TEST(FlangerComb, LinesHold12MsAndTheLoopStaysBounded)
{
    FlangerDsp dsp;
    EXPECT_EQ(dsp.lineLength(), 0);
    dsp.prepare(48000.0, 256);
    EXPECT_EQ(dsp.lineLength(), 584);
    dsp.prepare(0.0, 256); // a non-positive rate runs at 48 kHz
    EXPECT_EQ(dsp.sampleRate(), 48000.0);
    dsp.prepare(44100.0, 256);
    EXPECT_EQ(dsp.lineLength(), int(44100.0f * 0.012f) + 8);

    // Full positive feedback, loud square input: the limiter keeps it bounded.
    dsp.setParameter(kFeedback, 100.0f);
    dsp.setParameter(kMix, 100.0f);
    dsp.setParameter(kDepth, 100.0f);
    dsp.setParameter(kRate, 10.0f);
    std::vector<float> in(4410), l(4410), r(4410);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 20) % 2 ? 1.0f : -1.0f;
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b) {
        dsp.process(in.data(), in.data(), l.data(), r.data(), int(in.size()));
        for (float v : l)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 40.0f);

    // Mono: the right output is left alone.
    std::fill(r.begin(), r.end(), 7.0f);
    dsp.process(in.data(), nullptr, l.data(), r.data(), 64);
    EXPECT_EQ(r[0], 7.0f);
    dsp.process(in.data(), in.data(), l.data(), nullptr, 64);
    EXPECT_EQ(r[0], 7.0f);
}

TEST(FlangerComb, AfterPrepareTheMixGlidesFromItsDefault)
{
    // Mix 0 set before prepare: the wet path is heard while the Mix smoother
    // falls from 0.5 with its 15 ms time constant, then never again.
    FlangerDsp dsp;
    dsp.setParameter(kMix, 0.0f);
    dsp.setParameter(kFeedback, 0.0f);
    dsp.prepare(kFs, 4800);
    std::vector<float> in(4800, 0.0f), l(4800), r(4800);
    in[0] = 1.0f;
    dsp.process(in.data(), in.data(), l.data(), r.data(), 4800);
    // The default sweep starts at 0.8 + 9.2 x 0.55 / 2 = 3.33 ms (160
    // samples), when Mix is still about 0.5 exp(-160 / 720) = 0.4; the echo
    // is split over two samples by the interpolation.
    float echo = 0.0f;
    for (size_t i = 1; i < 600; ++i)
        echo = std::max(echo, std::fabs(l[i]));
    EXPECT_GT(echo, 0.15f);
    EXPECT_LT(echo, 0.45f);

    // A second later the glide has landed on 0: dry only, exactly.
    for (int b = 0; b < 10; ++b)
        dsp.process(in.data(), in.data(), l.data(), r.data(), 4800);
    dsp.reset();
    std::vector<float> late(4800, 0.0f);
    late[100] = 1.0f;
    dsp.process(late.data(), late.data(), l.data(), r.data(), 4800);
    for (size_t i = 0; i < 4800; ++i)
        ASSERT_EQ(l[i], late[i]) << i;
}

} // namespace
} // namespace zdfl::test::comb
