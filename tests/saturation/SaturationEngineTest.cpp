// The saturation's engine: the curves' harmonics against their closed forms
// and numpy (ref/saturation_ref.py), the bias's even harmonics and exact
// silence, oversampling against aliasing, the focus shelves against the
// cookbook by scipy, Focus leaving 0 without a click, the auto gain against
// its closed form, the analyser against numpy.fft, and the dry path, long
// blocks and missing channels.
#include "../dsp/ref/ref_script.h"
#include "HarmonicProbe.h"
#include "SaturationDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace zdsa::test {
namespace {

constexpr double kFs = 48000.0;
constexpr int kBlock = 512;

using Settings = std::initializer_list<std::pair<uint32_t, float>>;

// An engine prepared on the given settings (its smoothers start there).
class SatRig {
public:
    explicit SatRig(Settings settings, int block = kBlock)
    {
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(kFs, block);
        this->block = block;
    }

    // Left output of x fed to both sides.
    std::vector<float> run(const std::vector<float>& x)
    {
        std::vector<float> out(x.size()), right(x.size());
        for (size_t at = 0; at < x.size(); at += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), x.size() - at));
            dsp.process(x.data() + at, x.data() + at, out.data() + at, right.data() + at, n);
        }
        return out;
    }

    SaturationDsp dsp;
    int block;
};

std::vector<float> sine(double hz, double amplitude, size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kFs));
    return x;
}

std::vector<float> tail(const std::vector<float>& x, size_t n)
{
    return {x.end() - std::ptrdiff_t(n), x.end()};
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

std::vector<std::vector<double>> reference(const std::string& args)
{
    return ondrel::dsptest::runRefScriptLines("../../saturation/ref/saturation_ref.py", args);
}

std::vector<std::vector<double>> referenceOn(const std::string& kind, const std::vector<float>& x,
                                             const std::string& more = "")
{
    const ondrel::dsptest::TempFile file("saturation");
    if (!file.write(std::vector<double>(x.begin(), x.end())))
        return {};
    return reference(kind + " '" + file.path + "' " + more);
}

// Harmonic k of a settled 1 kHz capture against its fundamental, in dB.
double harmonicDb(const std::vector<float>& y, int k)
{
    return db(ondrel::testfix::amplitudeAt(y, 1000.0 * k, kFs) / ondrel::testfix::amplitudeAt(y, 1000.0, kFs));
}

TEST(SaturationEngine, TransformerThirdHarmonicIsTheCubicsAndEvenOnesVanish)
{
    SatRig rig({{kDrive, 0}, {kCharacter, kTransformer}, {kBias, 0}, {kOversample, 0}});
    const std::vector<float> y = tail(rig.run(sine(1000.0, 0.5, 48000)), 4800);
    // x - x^3/3 on A sin t: (A - A^3/4) sin t + (A^3/12) sin 3t.
    const double a = 0.5;
    EXPECT_NEAR(harmonicDb(y, 3), db((a * a * a / 12.0) / (a - a * a * a / 4.0)), 0.1);
    EXPECT_NEAR(harmonicDb(y, 3), -33.06, 0.1);
    for (int k : {2, 4, 6})
        EXPECT_LT(harmonicDb(y, k), -100.0) << "H" << k;
}

TEST(SaturationEngine, TubeHarmonicsAreThoseOfTanhOfTheSine)
{
    for (float drive : {0.0f, 12.0f, 24.0f}) {
        SatRig rig({{kDrive, drive}, {kCharacter, kTube}, {kBias, 0}, {kOversample, 0}});
        const std::vector<float> y = tail(rig.run(sine(1000.0, 0.5, 48000)), 4800);
        const double amplitude = 0.5 * std::pow(10.0, drive / 20.0);
        const auto ref = reference("tanh " + std::to_string(amplitude));
        ASSERT_EQ(ref.size(), 1u);
        ASSERT_EQ(ref[0].size(), 8u);
        for (int k = 3; k <= 9; k += 2) {
            if (ref[0][size_t(k - 2)] > -90.0) {
                EXPECT_NEAR(harmonicDb(y, k), ref[0][size_t(k - 2)], 0.1) << "H" << k << " at " << drive << " dB";
            }
        }
        EXPECT_LT(harmonicDb(y, 2), -100.0);
    }
}

TEST(SaturationEngine, BiasRaisesTheSecondHarmonic)
{
    double previous = -200.0;
    for (float bias : {0.0f, 10.0f, 30.0f, 60.0f}) {
        SatRig rig({{kDrive, 12}, {kCharacter, kTube}, {kBias, bias}, {kOversample, 0}});
        const double h2 = harmonicDb(tail(rig.run(sine(1000.0, 0.5, 48000)), 4800), 2);
        if (bias == 0.0f)
            EXPECT_LT(h2, -100.0);
        else
            EXPECT_GT(h2, previous + 3.0) << "bias " << bias;
        previous = h2;
    }
    EXPECT_GT(previous, -30.0);
}

TEST(SaturationEngine, SilenceGivesExactlySilenceForAnyBias)
{
    const std::vector<float> silence(3000, 0.0f);
    for (int character = 0; character < kCharacterCount; ++character)
        for (float bias : {-100.0f, -35.0f, 0.0f, 15.0f, 60.0f, 100.0f})
            for (float oversample : {0.0f, 1.0f, 2.0f}) {
                SatRig rig({{kDrive, 36},
                            {kCharacter, float(character)},
                            {kBias, bias},
                            {kFocus, 7},
                            {kOversample, oversample}});
                for (float v : rig.run(silence))
                    ASSERT_EQ(v, 0.0f) << character << " " << bias << " " << oversample;
            }
}

TEST(SaturationEngine, FourTimesOversamplingLowersTheAliasingBy30dB)
{
    double residue[2] = {};
    for (int i = 0; i < 2; ++i) {
        SatRig rig({{kDrive, 12}, {kCharacter, kTube}, {kBias, 0}, {kOversample, i == 0 ? 0.0f : 2.0f}});
        // 4800 samples hold 700 whole cycles: each harmonic on its own bin.
        const auto ref = referenceOn("residue", tail(rig.run(sine(7000.0, 0.5, 24000)), 4800), "700");
        ASSERT_EQ(ref.size(), 1u);
        residue[i] = ref[0].at(0);
    }
    EXPECT_GT(residue[0], -60.0) << "without oversampling the fold-over is plain";
    EXPECT_LE(residue[1], residue[0] - 30.0) << residue[0] << " " << residue[1];
}

std::complex<double> response(const zdpdsp::BiquadCoeffs& c, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

TEST(SaturationEngine, FocusShelvesAreTheCookbooksAndUndoEachOther)
{
    const std::vector<double> hz = {50, 200, 800, 3000, 12000};
    std::string list;
    for (double f : hz)
        list += " " + std::to_string(f);
    for (double rate : {44100.0, 48000.0, 96000.0, 1000.0})
        for (float focus : {-12.0f, -5.5f, 3.0f, 12.0f}) {
            const FocusShelves s = focusShelves(focus, rate);
            const auto ref = reference("shelves " + std::to_string(rate) + " " + std::to_string(focus) + list);
            ASSERT_EQ(ref.size(), 3u);
            const zdpdsp::BiquadCoeffs* parts[4] = {&s.preLow, &s.preHigh, &s.postLow, &s.postHigh};
            for (int p = 0; p < 4; ++p) {
                const double got[5] = {parts[p]->b0, parts[p]->b1, parts[p]->b2, parts[p]->a1, parts[p]->a2};
                for (int c = 0; c < 5; ++c)
                    EXPECT_NEAR(got[c], ref[0].at(size_t(5 * p + c)), 1e-9) << rate << " " << focus << " " << p;
            }
            for (size_t i = 0; i < hz.size(); ++i) {
                if (hz[i] >= rate / 2.0)
                    continue;
                const double pre = std::abs(response(s.preLow, hz[i], rate) * response(s.preHigh, hz[i], rate));
                const double post = std::abs(response(s.postLow, hz[i], rate) * response(s.postHigh, hz[i], rate));
                EXPECT_NEAR(db(pre), ref[1].at(i), 0.01) << hz[i];
                EXPECT_NEAR(db(post), ref[2].at(i), 0.01) << hz[i];
                EXPECT_NEAR(db(pre * post), 0.0, 1e-9);
            }
        }
}

TEST(SaturationEngine, AutoGainFollowsItsClosedFormWithinItsBounds)
{
    // Linear below 0.5, the tape curve passes a unity sine unchanged; no
    // drive shapes nothing, which the gain answers with its ceiling.
    EXPECT_NEAR(shaperRmsGain(1.0f, kTape, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(autoGainFor(1.0f, kTape, 0.0f), 1.0f, 1e-6f);
    EXPECT_EQ(autoGainFor(0.0f, kTube, 0.0f), 8.0f);
    // x - x^3/3 on a 0.5 r sine of drive a: c1 sin + c3 sin 3t with
    // c1 = a/2 - a^3/32 and c3 = a^3/96, against the sine's 0.5.
    for (double a : {0.5, 1.0, 1.5}) {
        const double c1 = a / 2.0 - a * a * a / 32.0, c3 = a * a * a / 96.0;
        EXPECT_NEAR(shaperRmsGain(float(a), kTransformer, 0.0f), std::hypot(c1, c3) / 0.5, 1e-5) << a;
    }
    for (int character = 0; character < kCharacterCount; ++character)
        for (float drive : {0.0f, 0.01f, 1.0f, 10.0f, 63.1f})
            for (float bias : {-100.0f, 0.0f, 50.0f, 100.0f}) {
                const float g = autoGainFor(drive, character, bias);
                EXPECT_GE(g, 0.05f);
                EXPECT_LE(g, 8.0f);
            }
}

TEST(SaturationEngine, AnalyserAgreesWithNumpysFft)
{
    HarmonicAnalyser analyser;
    HarmonicProfile profile;
    const float init[kParamCount] = {9, 0, 15, 0, 2, 100, 0};
    analyser.analyse(init, profile);
    EXPECT_EQ(profile.fundamentalDb, -120.0f) << "not prepared";
    analyser.prepare(kFs);
    analyser.analyse(nullptr, profile);
    EXPECT_EQ(profile.residueDb, -120.0f);

    const float cases[][kParamCount] = {
        {9, 0, 15, 0, 2, 100, 0}, {33, 3, 60, 4, 2, 100, -3}, {20, 3, 30, 0, 0, 100, -1},
        {0, 2, 0, 0, 0, 100, 0},  {15, 2, 35, -6, 1, 100, 0}, {24, 1, 0, 12, 2, 35, 0},
    };
    for (const auto& values : cases) {
        analyser.analyse(values, profile);
        const auto ref = referenceOn("profile", analyser.frame());
        ASSERT_EQ(ref.size(), 1u);
        ASSERT_EQ(ref[0].size(), 13u);
        EXPECT_NEAR(profile.fundamentalDb, ref[0][0], 0.1);
        for (int k = 2; k <= 12; ++k) {
            if (ref[0][size_t(k - 1)] > -110.0) {
                EXPECT_NEAR(profile.harmonicDb[k], ref[0][size_t(k - 1)], 0.1) << "H" << k;
            }
        }
        if (ref[0][12] > -110.0) {
            EXPECT_NEAR(profile.residueDb, ref[0][12], 0.1);
        }
        EXPECT_EQ(profile.harmonicDb[0], 0.0f);
        EXPECT_EQ(profile.harmonicDb[1], 0.0f);
    }
    // Bias 0 keeps every curve odd.
    const float odd[kParamCount] = {18, 0, 0, 0, 2, 100, 0};
    analyser.analyse(odd, profile);
    EXPECT_LT(profile.harmonicDb[2], profile.harmonicDb[3] - 60.0f);
}

TEST(SaturationEngine, MixZeroIsTheInputDelayedByTheReportedLatency)
{
    const std::vector<float> x = sine(433.0, 0.8, 4000);
    for (float oversample : {0.0f, 1.0f, 2.0f}) {
        SatRig rig({{kMix, 0}, {kOversample, oversample}});
        const int latency = latencyForOversample(oversample);
        EXPECT_EQ(latency, oversample == 0.0f ? 0 : (oversample == 1.0f ? 41 : 48));
        const std::vector<float> y = rig.run(x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], i < size_t(latency) ? 0.0f : x[i - size_t(latency)]) << oversample << " at " << i;
    }
}

TEST(SaturationEngine, DryAndWetMeetInStepAtAnyMix)
{
    // The tape curve is linear below 0.5, so at unity drive the wet path is
    // the input itself, delayed: a dry path out of step would comb (at
    // 500 Hz a 48-sample offset is half a cycle, cancelling at Mix 50).
    const std::vector<float> x = sine(500.0, 0.3, 24000);
    const double in = ondrel::testfix::amplitudeAt(tail(x, 4800), 500.0, kFs);
    for (float oversample : {0.0f, 1.0f, 2.0f})
        for (float mix : {25.0f, 50.0f, 80.0f}) {
            SatRig rig({{kDrive, 0}, {kCharacter, kTape}, {kBias, 0}, {kMix, mix}, {kOversample, oversample}});
            const double out = ondrel::testfix::amplitudeAt(tail(rig.run(x), 4800), 500.0, kFs);
            EXPECT_NEAR(db(out / in), 0.0, 0.02) << oversample << " mix " << mix;
        }
}

TEST(SaturationEngine, FocusLeavesZeroWithoutAClick)
{
    // Tape at unity drive is linear below 0.5, so the take of a quiet 1 kHz
    // tone holds no highs of its own. Shelves skipped at Focus 0 that came
    // back in from a stale state would click. The fourth difference finds a
    // click: its gain (2 sin(pi f / fs))^4 is -70 dB at 1 kHz, +7 dB at 10 kHz.
    constexpr double kAmplitude = 0.05;
    const size_t half = 24 * kBlock;
    const std::vector<float> x = sine(1000.0, kAmplitude, 2 * half);
    for (float focus : {12.0f, -12.0f}) {
        SatRig rig({{kDrive, 0}, {kCharacter, kTape}, {kBias, 0}, {kFocus, 0}});
        std::vector<float> y = rig.run({x.begin(), x.begin() + std::ptrdiff_t(half)});
        rig.dsp.setParameter(kFocus, focus);
        const std::vector<float> after = rig.run({x.begin() + std::ptrdiff_t(half), x.end()});
        y.insert(y.end(), after.begin(), after.end());
        double highs = 0.0;
        for (size_t i = half; i < half + size_t(0.05 * kFs); ++i)
            highs =
                std::max(highs, std::fabs(double(y[i]) - 4.0 * y[i - 1] + 6.0 * y[i - 2] - 4.0 * y[i - 3] + y[i - 4]));
        EXPECT_LT(db(highs / kAmplitude), -50.0) << "Focus 0 to " << focus << " dB";
    }
}

TEST(SaturationEngine, FactorFollowsTheParameterBetweenBlocks)
{
    SatRig rig({{kOversample, 2}});
    const std::vector<float> x = sine(1000.0, 0.5, 512);
    struct Case {
        float value;
        int factor;
    };
    for (const Case& c : {Case{0, 1}, Case{1.4f, 2}, Case{1.5f, 4}, Case{0.49f, 1}, Case{1, 2}, Case{2, 4}}) {
        rig.dsp.setParameter(kOversample, c.value);
        for (float v : rig.run(x))
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(rig.dsp.factor(), c.factor) << c.value;
        EXPECT_EQ(latencyForOversample(c.value), c.factor == 1 ? 0 : (c.factor == 2 ? 41 : 48));
    }
}

TEST(SaturationEngine, LongBlocksMissingChannelsAndUnpreparedEngines)
{
    const std::vector<float> x = sine(1234.0, 0.7, 1000);
    // In pieces of the prepared size: the same as the host giving 64 at a time.
    SatRig pieces({{kBias, 40}}, 64), whole({{kBias, 40}}, 64);
    const std::vector<float> expected = pieces.run(x);
    std::vector<float> left(x.size(), 9.0f), right(x.size(), 9.0f);
    whole.dsp.process(x.data(), x.data(), left.data(), right.data(), int(x.size()));
    EXPECT_EQ(left, expected);
    EXPECT_EQ(right, expected);

    // No right input: the left feeds both sides, and the right is written.
    SatRig mono({{kBias, 40}}, 64);
    std::fill(right.begin(), right.end(), 9.0f);
    mono.dsp.process(x.data(), nullptr, left.data(), right.data(), int(x.size()));
    EXPECT_EQ(left, expected);
    EXPECT_EQ(right, expected);

    // Before prepare there is nothing to run: silence on both sides.
    SaturationDsp unprepared;
    std::fill(left.begin(), left.end(), 9.0f);
    std::fill(right.begin(), right.end(), 9.0f);
    unprepared.process(x.data(), x.data(), left.data(), right.data(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(left[size_t(i)] == 0.0f && right[size_t(i)] == 0.0f) << i;
    EXPECT_EQ(left[300], 9.0f);
}

TEST(SaturationEngine, SettersClampAndIgnoreNonFiniteValues)
{
    SaturationDsp dsp;
    struct Case {
        uint32_t id;
        float value, stored;
    };
    for (const Case& c : {Case{kDrive, 50, 36}, Case{kBias, -150, -100}, Case{kFocus, 13, 12}, Case{kOutput, -30, -24},
                          Case{kCharacter, 2.6f, 2.6f}, Case{kMix, -1, 0}}) {
        dsp.setParameter(c.id, c.value);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << c.id;
        dsp.setParameter(c.id, std::nanf(""));
        dsp.setParameter(c.id, INFINITY);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << c.id;
    }
    dsp.setParameter(7, 1.0f);
    EXPECT_EQ(dsp.getParameter(7), 0.0f);
}

} // namespace
} // namespace zdsa::test
