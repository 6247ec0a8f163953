// The pitch shifter's engine against closed forms: shifted sines, the
// latency and the delayed pass-through at Pitch 0, Mix heard one latency
// later and ramped without a zipper, formants kept, moved and shifted on a
// vowel made here, the rules of its setter and the rates it holds.
#include "PitchShifterDsp.h"
#include "ShiftSignals.h"
#include "biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zdps::enginetest {
namespace {

using namespace zdps::shifttest;

struct ShiftCase {
    float pitch, fine;
    double expectedHz; // 440 x 2^(min(pitch + fine / 100, 25) / 12)
};

class ShiftedSine : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftedSine, LandsOnTheShiftedFrequency)
{
    const ShiftCase& c = GetParam();
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, c.pitch);
    dsp.setParameter(kFine, c.fine);
    const std::vector<float> y = render(dsp, sine(440.0, 72000));
    EXPECT_NEAR(countedHz(y, 48000, 72000), c.expectedHz, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftedSine,
                         testing::Values(ShiftCase{12, 0, 880.0}, ShiftCase{-24, 0, 110.0}, ShiftCase{24, 100, 1864.66},
                                         ShiftCase{7, 0, 659.255}, ShiftCase{-7, -50, 285.305},
                                         ShiftCase{-13, 0, 207.652}));

TEST(PitchShifterEngine, LatencyIsFixedPerRateWhateverTheSettings)
{
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    EXPECT_EQ(dsp.latencySamples(), 9712);
    for (float pitch : {-24.0f, -13.0f, 0.0f, 7.0f, 24.0f})
        for (float formant : {-12.0f, 0.0f, 5.0f})
            for (float keep : {0.0f, 1.0f}) {
                dsp.setParameter(kPitch, pitch);
                dsp.setParameter(kFormant, formant);
                dsp.setParameter(kKeepFormants, keep);
                render(dsp, sine(440.0, 1024));
                EXPECT_EQ(dsp.latencySamples(), 9712);
            }
    dsp.prepare(44100.0, 512);
    EXPECT_EQ(dsp.latencySamples(), 8931);
}

TEST(PitchShifterEngine, PitchZeroIsTheInputDelayedByTheLatency)
{
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    const std::vector<float> x = bandLimitedNoise(60000, 19000.0, 31);
    const std::vector<float> y = render(dsp, x);
    const size_t latency = size_t(dsp.latencySamples());
    double signal = 0.0, error = 0.0;
    for (size_t i = latency + 8000; i < y.size(); ++i) {
        signal += double(x[i - latency]) * x[i - latency];
        error += (double(y[i]) - x[i - latency]) * (double(y[i]) - x[i - latency]);
    }
    EXPECT_GT(10.0 * std::log10(signal / error), 40.0);
}

TEST(PitchShifterEngine, AMixChangeIsHeardOneLatencyLater)
{
    const std::vector<float> x = sine(440.0, 40000);
    const size_t change = 64 * 300;
    const auto run = [&](bool dropMix) {
        PitchShifterDsp dsp;
        dsp.prepare(kRate, 64);
        dsp.setParameter(kPitch, 12);
        std::vector<float> y(x.size()), right(64);
        for (size_t at = 0; at < x.size(); at += 64) {
            if (dropMix && at == change)
                dsp.setParameter(kMix, 0);
            dsp.process(x.data() + at, x.data() + at, y.data() + at, right.data(), 64);
        }
        return std::make_pair(y, dsp.latencySamples());
    };
    const auto [steady, latency] = run(false);
    const auto [dropped, unused] = run(true);
    size_t first = 0;
    while (first < steady.size() && steady[first] == dropped[first])
        ++first;
    EXPECT_GE(first, change + size_t(latency));
    EXPECT_LT(first, change + size_t(latency) + 64);
}

// Above 5 kHz through an eighth-order Butterworth high-pass (the section Qs
// of its textbook factorisation), which leaves the 1 kHz input and its
// shifted tone more than 80 dB down.
std::vector<float> aboveFiveKilohertz(const std::vector<float>& y)
{
    std::vector<float> hf = y;
    for (const double q : {0.50979558, 0.60134489, 0.89997622, 2.56291545}) {
        zdpdsp::Biquad section;
        zdpdsp::biquadCoeffs(zdpdsp::kBiquadHighPass, 5000.0, 0.0, q, kRate, section.coeffs);
        for (float& v : hf)
            v = section.process(v);
    }
    return hf;
}

float peakBetween(const std::vector<float>& y, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(y[i]));
    return peak;
}

struct LevelStep {
    const char* name;
    uint32_t id;
    float from, to;
};

class SteppedLevel : public testing::TestWithParam<LevelStep> {};

// Mix and Output stepped at a block boundary on a shifted tone: the change
// must glide in sample by sample. Above 5 kHz, the 50 ms after it is heard
// may hold at most twice what the louder of two references does: the steady
// takes at either setting, and a 10 ms straight cross-fade between them. (At
// Pitch 0 wet and dry agree, so a Mix step cannot be heard at all.)
TEST_P(SteppedLevel, RampsWithoutAZipper)
{
    const LevelStep& c = GetParam();
    const size_t change = 512 * 40;
    const size_t latency = 9712;
    const std::vector<float> x = sine(1000.0, change + latency + 6000, 0.25);
    const auto take = [&](float first, float second) {
        PitchShifterDsp dsp;
        dsp.prepare(kRate, 512);
        dsp.setParameter(kPitch, 7);
        dsp.setParameter(c.id, first);
        const std::vector<float> head(x.begin(), x.begin() + std::ptrdiff_t(change));
        std::vector<float> y = render(dsp, head);
        dsp.setParameter(c.id, second);
        const std::vector<float> tail(x.begin() + std::ptrdiff_t(change), x.end());
        const std::vector<float> rest = render(dsp, tail);
        y.insert(y.end(), rest.begin(), rest.end());
        EXPECT_EQ(size_t(dsp.latencySamples()), latency);
        return y;
    };
    const size_t heard = change + latency;
    const size_t end = heard + 2400;
    const std::vector<float> from = take(c.from, c.from);
    const std::vector<float> to = take(c.to, c.to);
    std::vector<float> ramp(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const float share = i < heard ? 0.0f : std::min(1.0f, float(i - heard) / 480.0f);
        ramp[i] = from[i] + (to[i] - from[i]) * share;
    }
    const float allowed = 2.0f * std::max({peakBetween(aboveFiveKilohertz(from), heard, end),
                                           peakBetween(aboveFiveKilohertz(to), heard, end),
                                           peakBetween(aboveFiveKilohertz(ramp), heard, end)});
    const std::vector<float> stepped = take(c.from, c.to);
    EXPECT_LE(peakBetween(aboveFiveKilohertz(stepped), heard, end), allowed);
    // Each sample glides a 15 ms one-pole's share towards the new value, and
    // the output is linear in Mix and in Output's gain: the stepped take is
    // the steady ones blended by 1 - exp(-(k + 1) / (0.015 rate)), k samples
    // after the change is heard, with no 64-sample corners.
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double share = i < heard ? 0.0 : 1.0 - std::exp(-double(i - heard + 1) / (0.015 * kRate));
        const double ideal = double(from[i]) + (double(to[i]) - double(from[i])) * share;
        worst = std::max(worst, std::fabs(double(stepped[i]) - ideal));
    }
    EXPECT_LT(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedLevel,
                         testing::Values(LevelStep{"MixUp", kMix, 0, 100}, LevelStep{"MixDown", kMix, 100, 0},
                                         LevelStep{"OutputUp", kOutput, -24, 24},
                                         LevelStep{"OutputDown", kOutput, 24, -24}),
                         [](const testing::TestParamInfo<LevelStep>& info) { return info.param.name; });

struct FormantCase {
    const char* name;
    float pitch, formant, keep;
    double move; // semitones the envelope peaks should move
};

class VowelFormants : public testing::TestWithParam<FormantCase> {};

TEST_P(VowelFormants, PeaksLandWhereTheSettingsPutThem)
{
    const FormantCase& c = GetParam();
    const double f0 = 100.0;
    const std::vector<float> x = vowel(f0, 84000);
    const std::vector<float> tail(x.end() - 36000, x.end());
    const double in1 = envelopePeak(tail, f0, 500.0, 1300.0);
    const double in2 = envelopePeak(tail, f0, 1800.0, 3400.0);

    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, c.pitch);
    dsp.setParameter(kFormant, c.formant);
    dsp.setParameter(kKeepFormants, c.keep);
    const std::vector<float> y = render(dsp, x);
    const std::vector<float> out(y.end() - 36000, y.end());
    const double shifted = f0 * std::exp2(c.pitch / 12.0);
    const double factor = std::exp2(c.move / 12.0);
    const double out1 = envelopePeak(out, shifted, in1 * factor / 1.5, in1 * factor * 1.5);
    const double out2 = envelopePeak(out, shifted, in2 * factor / 1.3, in2 * factor * 1.3);
    EXPECT_NEAR(semitonesBetween(out1, in1), c.move, 1.0) << c.name << " first at " << out1 << " from " << in1;
    EXPECT_NEAR(semitonesBetween(out2, in2), c.move, 1.0) << c.name << " second at " << out2 << " from " << in2;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VowelFormants,
    testing::Values(FormantCase{"kept_down_two_octaves", -24, 0, 1, 0}, FormantCase{"kept_down_a_fifth", -7, 0, 1, 0},
                    FormantCase{"kept_up_a_fifth", 7, 0, 1, 0}, FormantCase{"kept_up_an_octave", 12, 0, 1, 0},
                    FormantCase{"moved_up_a_fifth", 7, 0, 0, 7}, FormantCase{"moved_down_a_fifth", -7, 0, 0, -7},
                    FormantCase{"formant_up_three", 0, 3, 1, 3}, FormantCase{"formant_up_three_unkept", 0, 3, 0, 3}),
    [](const testing::TestParamInfo<FormantCase>& info) { return info.param.name; });

TEST(PitchShifterEngine, SetterTakesDefaultsForNonNumbersClampsAndRounds)
{
    PitchShifterDsp dsp;
    struct Case {
        ParamId id;
        float value, stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{kMix, 50, 50}, Case{kMix, nan, 100}, Case{kOutput, -inf, 0}, Case{kPitch, 30, 24},
                         Case{kPitch, 2.5f, 3}, Case{kPitch, -2.5f, -3}, Case{kKeepFormants, 0.6f, 1},
                         Case{kKeepFormants, 0.4f, 0}, Case{kFine, 33.3f, 33.3f}, Case{kFormant, -20, -12}}) {
        dsp.setParameter(c.id, c.value);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << "id " << c.id << " value " << c.value;
    }
    dsp.setParameter(6, 1.0f);
    EXPECT_EQ(dsp.getParameter(6), 0.0f);
    EXPECT_EQ(PitchShifterDsp::requestedSemis(24, 100), 25.0f);
    EXPECT_EQ(PitchShifterDsp::requestedSemis(-24, -100), -25.0f);
}

TEST(PitchShifterEngine, RatesOutsideEightKilohertzTo768AreHeld)
{
    // input latency + ceil((output latency + 24) x 2) + 64 with a 0.1 s block
    // and a 25 ms interval at the held rate.
    struct Case {
        double rate;
        int latency;
    };
    for (const Case c : {Case{4000, 1712}, Case{8000, 1712}, Case{2000000, 153712}, Case{0, 9712}}) {
        PitchShifterDsp dsp;
        dsp.prepare(c.rate, 512);
        EXPECT_EQ(dsp.latencySamples(), c.latency) << "rate " << c.rate;
        dsp.setParameter(kPitch, 7);
        const std::vector<float> y = render(dsp, sine(440.0, 4096));
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v)) << "rate " << c.rate;
    }
}

TEST(PitchShifterEngine, MissingChannelsFollowTheLeft)
{
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, 5);
    const std::vector<float> x = sine(300.0, 16384);
    std::vector<float> left(x.size()), right(x.size(), 7.0f);
    dsp.process(x.data(), nullptr, left.data(), right.data(), int(x.size()));
    EXPECT_EQ(left, right) << "a missing right input reads the left";
    std::vector<float> alone(x.size());
    dsp.reset();
    dsp.process(x.data(), x.data(), alone.data(), nullptr, int(x.size()));
    EXPECT_EQ(alone, left) << "a missing right output leaves the left as it is";
}

TEST(PitchShifterEngine, BeforePrepareBothChannelsPassThrough)
{
    PitchShifterDsp dsp;
    const std::vector<float> left = sine(300.0, 256), right = sine(500.0, 256);
    std::vector<float> outL(left.size(), 7.0f), outR(right.size(), 7.0f);
    dsp.process(left.data(), right.data(), outL.data(), outR.data(), int(left.size()));
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, right) << "the right output is written too";
}

TEST(PitchShifterEngine, PublishesTheInputFrequencyAndCountsBlocks)
{
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, -5);
    const uint32_t before = dsp.blockCount();
    render(dsp, sine(220.0, 24000));
    EXPECT_EQ(dsp.blockCount() - before, (24000u + 511u) / 512u);
    EXPECT_NEAR(dsp.inputHz(), 220.0f, 2.0f);
    EXPECT_EQ(dsp.heardSemis(), -5.0f);
}

} // namespace
} // namespace zdps::enginetest
