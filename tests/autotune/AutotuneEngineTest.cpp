// The pitch corrector's engine: corrected pitch read by numpy and aubio
// (ref/autotune_ref.py), the latency against the shifter's closed form, the
// retune glide's time constant, the octave guard, the voicing gate, and the
// key finder against the published Krumhansl-Kessler profiles.
#include "AutotuneRig.h"
#include "EngineChecks.h"
#include "HostServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace zdat::test {
namespace {

double noteHz(double note, double ref = 440.0)
{
    return ref * std::exp2((note - 69.0) / 12.0);
}

// One steady tone (after an optional lead-in tone) and the frequency the
// output must settle on, from the correction rules worked by hand.
struct CorrectionCase {
    const char* what;
    double leadHz; // 0: none
    double hz;
    Settings settings;
    double expectedHz;
};

class Correction : public ::testing::TestWithParam<CorrectionCase> {};

TEST_P(Correction, SettlesOnTheExpectedPitch)
{
    const CorrectionCase& c = GetParam();
    AutotuneRig rig(c.settings);
    std::vector<float> x;
    if (c.leadHz > 0.0)
        x = sweep([&](double t) { return t < 0.7 ? c.leadHz : c.hz; }, 2.2);
    else
        x = sine(c.hz, 1.5);
    const std::vector<float> y = rig.run(x);
    const double got = peakHz(y, y.size() - size_t(0.6 * kFs));
    EXPECT_NEAR(cents(got, c.expectedHz), 0.0, 2.0) << c.what << ": " << got << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Correction,
    ::testing::Values(
        CorrectionCase{"chromatic snaps 450 Hz to A4", 0, 450, hardTune(), 440},
        CorrectionCase{"Detune moves the grid", 0, 450, hardTune({{kDetune, 445}}), 445},
        CorrectionCase{"an empty scale mask takes the nearest semitone", 0, 450,
                       hardTune({{kScale, 14}, {kScaleMask, 0}}), 440},
        // 70.4 is A#: not in C major; B (71) is nearer than A (69).
        CorrectionCase{"C major moves off A# to the nearer B", 0, noteHz(70.4),
                       hardTune({{kScale, 1}, {kScaleMask, 2741}}), noteHz(71)},
        CorrectionCase{"D major keeps A", 0, 450, hardTune({{kKey, 2}, {kScale, 1}, {kScaleMask, 2741}}), 440},
        CorrectionCase{"a bypassed degree passes uncorrected", 0, 450, hardTune({{kBypassMask, 1 << 9}}), 450},
        // Free zone 0; 0.3 semitone away the amount is 1 - 0.3 / 0.5.
        CorrectionCase{"Flex 100 % corrects 40 % at 0.3 semitone", 0, noteHz(69.3), hardTune({{kFlexTune, 100}}),
                       noteHz(69.0 + 0.3 * 0.6)},
        // Free zone 0.25; amount 1 - 0.05 / 0.25.
        CorrectionCase{"Flex 50 % corrects 80 % at 0.3 semitone", 0, noteHz(69.3), hardTune({{kFlexTune, 50}}),
                       noteHz(69.0 + 0.3 * 0.2)},
        CorrectionCase{"Transpose +12 lands an octave up", 0, 450, hardTune({{kTranspose, 12}}), 880},
        // Held on A, a drift to 69.65 stays within the 0.7 hysteresis.
        CorrectionCase{"hysteresis holds the old target", noteHz(69.45), noteHz(69.65), hardTune(), 440},
        CorrectionCase{"without a held target 69.65 goes to A#", 0, noteHz(69.65), hardTune(), noteHz(70)}));

// A voice-like buzz: harmonics of a pulse train through two resonances,
// gliding slowly from 196 to 233 Hz with a gentle 4.5 Hz vibrato.
std::vector<float> voice(double seconds)
{
    std::vector<double> raw(size_t(seconds * kFs));
    double phase = 0.0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const double t = double(i) / kFs;
        const double f0 =
            196.0 * std::exp2(3.0 * t / seconds / 12.0) * std::exp2(0.1 * std::sin(2 * M_PI * 4.5 * t) / 12.0);
        double s = 0.0;
        for (int h = 1; h * f0 < 4000.0; ++h)
            s += std::sin(double(h) * phase);
        raw[i] = s;
        phase = std::fmod(phase + 2 * M_PI * f0 / kFs, 2 * M_PI);
    }
    // Two-pole resonators at 700 and 1200 Hz.
    for (const double centre : {700.0, 1200.0}) {
        const double r = std::exp(-M_PI * 90.0 / kFs);
        const double a1 = -2 * r * std::cos(2 * M_PI * centre / kFs), a2 = r * r;
        double y1 = 0, y2 = 0;
        for (double& v : raw) {
            const double y = (1 - r) * v - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    double peak = 0.0;
    for (double v : raw)
        peak = std::max(peak, std::fabs(v));
    std::vector<float> x(raw.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.4 * raw[i] / peak);
    return x;
}

TEST(AutotuneVoice, LandsOnTheGridReadByAubio)
{
    AutotuneRig rig(hardTune());
    const std::vector<float> y = rig.run(voice(4.0));
    const std::vector<double> v = refRun("grid", y, size_t(0.3 * kFs), "440");
    ASSERT_EQ(v.size(), 2u);
    ASSERT_GT(v[0], 400.0) << "too few voiced frames";
    EXPECT_GE(v[1] / v[0], 0.9) << v[1] << " of " << v[0] << " voiced frames within 5 cents";
}

// Hard tune on a sung vibrato: the correction must meet the audio it was
// measured on, so the vibrato is taken out, not just a part of it. aubio
// reads the output; the confident frames after the onset lie within 5 cents
// of C4.
struct VibratoCase {
    double centre; // cents above C4
    double depth;  // cents either way
};

class HardTuneVibrato : public ::testing::TestWithParam<VibratoCase> {};

TEST_P(HardTuneVibrato, IsFlattenedToTheNote)
{
    const VibratoCase& c = GetParam();
    std::vector<double> raw(size_t(2.5 * kFs));
    double phase = 0.0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const double t = double(i) / kFs;
        const double f0 =
            noteHz(60.0 + c.centre / 100.0) * std::exp2(c.depth * std::sin(2.0 * M_PI * 5.5 * t) / 1200.0);
        for (int k = 1; k <= 12; ++k)
            raw[i] += std::sin(double(k) * phase) / k;
        phase = std::fmod(phase + 2.0 * M_PI * f0 / kFs, 2.0 * M_PI);
    }
    std::vector<float> x(raw.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.15 * raw[i]);

    AutotuneRig rig(hardTune());
    const std::vector<double> track = refRun("track", rig.run(x), 0);
    ASSERT_EQ(track.size() % 3, 0u);
    double worst = 0.0;
    int frames = 0, near = 0;
    for (size_t k = 0; k + 2 < track.size(); k += 3) {
        if (track[k] < 0.5 || track[k + 2] < 0.8 || track[k + 1] <= 0.0)
            continue;
        const double off = std::fabs(cents(track[k + 1], noteHz(60)));
        worst = std::max(worst, off);
        near += off <= 5.0;
        ++frames;
    }
    std::printf("C4 %+.0f cents, +-%.0f cent vibrato at 5.5 Hz: %d of %d frames within 5 cents of C4, residual up "
                "to %.2f cents\n",
                c.centre, c.depth, near, frames, worst);
    ASSERT_GT(frames, 100);
    EXPECT_GE(double(near) / frames, 0.98) << "+-" << c.depth << " cents";
}

// At C4 + 30 cents a +-50 cent vibrato would cross the 70 cent hysteresis
// and rightly move to C#4; centred on C4 it stays there.
INSTANTIATE_TEST_SUITE_P(Depths, HardTuneVibrato, ::testing::Values(VibratoCase{30, 30}, VibratoCase{0, 50}));

// The shifter's latency from the input type's lowest frequency and the
// lowest transpose ratio, worked from its closed form, plus the 6 ms that
// align the shifter's input with the pitch analysis.
int latencyFormula(double fs, double lowestHz, double transpose)
{
    const double ratio = transpose < -12 ? 0.5 : std::min(1.0, std::exp2(std::min(transpose, 12.0) / 12.0));
    const double r = std::clamp(ratio, 0.4, 1.0);
    const int g = int(std::ceil((std::ceil(fs / std::max(lowestHz, 40.0)) + 2) / r));
    return g + std::max(1, int(std::ceil(1.2000000476837158 * g))) + int(std::lround(0.006 * fs));
}

struct LatencyCase {
    double fs;
    int type;
    float transpose;
    int expected;
};

class MixZero : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(MixZero, IsTheInputDelayedByTheLatencyBitForBit)
{
    const LatencyCase& c = GetParam();
    AutotuneRig rig({{kMix, 0}, {kInputType, float(c.type)}, {kTranspose, c.transpose}}, c.fs);
    EXPECT_EQ(rig.dsp.latency(), c.expected);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> x(size_t(c.expected) + 3000);
    for (float& v : x)
        v = noise(gen);
    const std::vector<float> y = rig.run(x, 333);
    size_t wrong = 0;
    for (size_t i = 0; i < y.size(); ++i)
        wrong += y[i] != (i < size_t(c.expected) ? 0.0f : x[i - size_t(c.expected)]);
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MixZero,
                         ::testing::Values(LatencyCase{48000, 1, 0, 819 + 288}, LatencyCase{48000, 1, -12, 1637 + 288},
                                           LatencyCase{48000, 0, 0, 487 + 288}, LatencyCase{48000, 4, 0, 2645 + 288},
                                           LatencyCase{44100, 1, 0, latencyFormula(44100, 130, 0)},
                                           LatencyCase{96000, 2, -5, latencyFormula(96000, 80, -5)},
                                           LatencyCase{96000, 3, 7, latencyFormula(96000, 65, 7)}));

// A note already in tune: the corrected path must sit on the dry one, so
// Mix 50 leaves every harmonic where Mix 0 has it (numpy's levels) and the
// Mix 100 output correlates best with the input at the reported latency.
std::vector<float> fiveHarmonics(double hz, double seconds)
{
    std::vector<float> x(size_t(seconds * kFs));
    for (size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= 5; ++k)
            v += std::sin(2.0 * std::numbers::pi * k * hz * double(i) / kFs) / k;
        x[i] = float(0.2 * v);
    }
    return x;
}

struct InTuneCase {
    double hz;
    int inputType;
};

class InTune : public ::testing::TestWithParam<InTuneCase> {};

TEST_P(InTune, WetPathLinesUpWithTheDryPath)
{
    const InTuneCase& c = GetParam();
    const std::vector<float> x = fiveHarmonics(c.hz, 1.5);
    const size_t from = size_t(0.5 * kFs);
    std::vector<std::vector<double>> levels;
    for (const float mix : {0.0f, 50.0f}) {
        AutotuneRig rig({{kMix, mix}, {kInputType, float(c.inputType)}});
        levels.push_back(refRun("harmonics", rig.run(x), from, std::to_string(c.hz) + " 5"));
        ASSERT_EQ(levels.back().size(), 5u);
    }
    for (size_t k = 0; k < 5; ++k) {
        std::printf("%.0f Hz harmonic %zu: Mix 50 %.2f dB against Mix 0\n", c.hz, k + 1, levels[1][k] - levels[0][k]);
        EXPECT_NEAR(levels[1][k], levels[0][k], 0.5) << c.hz << " Hz, harmonic " << k + 1;
    }

    AutotuneRig rig({{kMix, 100}, {kInputType, float(c.inputType)}});
    std::vector<float> both = x;
    const std::vector<float> y = rig.run(x);
    both.insert(both.end(), y.begin(), y.end());
    const int latency = rig.dsp.latency();
    const int halfPeriod = int(kFs / c.hz / 2.0);
    const std::vector<double> lag =
        refRun("lag", both, 0, std::to_string(from) + " " + std::to_string(latency) + " " + std::to_string(halfPeriod));
    ASSERT_EQ(lag.size(), 1u);
    std::printf("%.0f Hz: Mix 100 correlates best at %.0f samples, latency %d\n", c.hz, lag[0], latency);
    EXPECT_NEAR(lag[0], latency, 0.0005 * kFs) << c.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Table, InTune,
                         ::testing::Values(InTuneCase{110, 2}, InTuneCase{110, 4}, InTuneCase{220, 1},
                                           InTuneCase{440, 1}));

TEST(AutotuneLatency, FollowsInputTypeAndTransposeAtTheNextBlock)
{
    AutotuneRig rig({});
    EXPECT_EQ(rig.dsp.latency(), 819 + 288);
    rig.dsp.setParameter(kInputType, 4);
    EXPECT_EQ(rig.dsp.latency(), 819 + 288);
    rig.run(std::vector<float>(64, 0.0f));
    EXPECT_EQ(rig.dsp.latency(), 2645 + 288);
    rig.dsp.setParameter(kTranspose, -12);
    rig.run(std::vector<float>(64, 0.0f));
    EXPECT_EQ(rig.dsp.latency(), latencyFormula(48000, 40, -12));
}

TEST(AutotuneMix, ZeroTimesTheOutputGain)
{
    AutotuneRig rig({{kMix, 0}, {kOutput, -6}});
    const std::vector<float> x = sine(300, 0.1);
    const std::vector<float> y = rig.run(x);
    const double gain = std::pow(10.0, -6.0 / 20.0);
    for (size_t i = 1107; i < y.size(); ++i)
        ASSERT_NEAR(y[i], x[i - 1107] * gain, 1e-6) << i;
}

// The glide from A4 to B4 after a sung step: the output pitch, read by
// aubio, approaches the new note with the time constant 400 x speed^2 ms.
// Between 1 - 1/e and 1 - 1/e^2 of the way lies exactly one time constant,
// whatever the reading's own delay.
class Retune : public ::testing::TestWithParam<float> {};

TEST_P(Retune, GlidesWithTheRetuneTime)
{
    const float speed = GetParam();
    AutotuneRig rig(hardTune({{kRetuneSpeed, speed * 100.0f}}));
    const std::vector<float> y = rig.run(sweep([](double t) { return t < 1.0 ? 440.0 : noteHz(71); }, 2.5));
    const std::vector<double> track = refRun("track", y, 0);
    ASSERT_EQ(track.size() % 3, 0u);
    double first = -1.0, second = -1.0;
    for (size_t k = 0; k + 2 < track.size(); k += 3) {
        const double t = track[k], hz = track[k + 1];
        if (t < 1.0 || track[k + 2] < 0.8 || hz <= 0)
            continue;
        const double way = cents(hz, 440.0) / 200.0;
        if (first < 0 && way >= 1 - std::exp(-1.0))
            first = t;
        if (second < 0 && way >= 1 - std::exp(-2.0))
            second = t;
    }
    ASSERT_GT(first, 0.0);
    ASSERT_GT(second, 0.0);
    const double expected = 0.4 * speed * speed;
    EXPECT_NEAR(second - first, expected, 0.2 * expected + 0.006) << "speed " << speed;
}

INSTANTIATE_TEST_SUITE_P(Speeds, Retune, ::testing::Values(0.5f, 0.7f, 0.9f));

// The octave guard, estimate by estimate (notes in, notes out).
struct GuardCase {
    const char* what;
    std::vector<float> in; // the first opens the voiced passage
    std::vector<float> out;
};

class OctaveGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(OctaveGuard, FoldsAndAcceptsAsSeen)
{
    const GuardCase& c = GetParam();
    AutotuneDsp dsp;
    ASSERT_EQ(c.in.size(), c.out.size());
    for (size_t i = 0; i < c.in.size(); ++i)
        EXPECT_NEAR(dsp.trackPitch(c.in[i], i == 0), c.out[i], 1e-4) << c.what << ", estimate " << i;
}

std::vector<float> repeated(std::vector<float> head, float value, int count)
{
    head.insert(head.end(), size_t(count), value);
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OctaveGuard,
    ::testing::Values(
        GuardCase{"a small step is taken at once", {60, 62.5f, 64}, {60, 62.5f, 64}},
        GuardCase{"an octave up near the onset is believed the second time", {60, 72, 72}, {60, 60, 72}},
        GuardCase{"an octave down near the onset likewise", {60, 48, 48}, {60, 60, 48}},
        GuardCase{"an octave and a fifth is folded too", {60, 79.02f, 79.02f}, {60, 60, 79.02f}},
        GuardCase{"later in a phrase an octave needs eight sightings", repeated(repeated({60}, 60, 5), 72, 8),
                  repeated(repeated(repeated({60}, 60, 5), 60, 7), 72, 1)},
        GuardCase{"a fourth is held back twice and taken the third time", {60, 65, 65, 65}, {60, 60, 60, 65}},
        GuardCase{"a single octave error is folded and forgotten", {60, 72, 60, 72, 60}, {60, 60, 60, 60, 60}}));

TEST(AutotuneGate, QuietInputNeverTurnsVoiced)
{
    for (const float amplitude : {0.0f, 0.0008f}) { // RMS at most 0.00057
        AutotuneRig rig(hardTune());
        rig.run(sine(220, 0.5, amplitude));
        EXPECT_FALSE(rig.dsp.shownVoiced());
        ASSERT_GT(rig.dsp.historyCount(), 50u);
        for (uint32_t i = 0; i < rig.dsp.historyCount(); ++i)
            ASSERT_EQ(rig.dsp.historyAt(i).voiced, 0.0f) << "amplitude " << amplitude << " entry " << i;
    }
}

TEST(AutotuneGate, BridgesEightMissesAndReleasesOnTheNinth)
{
    AutotuneRig rig(hardTune());
    std::vector<float> x = sine(220, 0.6);
    x.resize(size_t(1.0 * kFs), 0.0f);
    rig.run(x);
    EXPECT_FALSE(rig.dsp.shownVoiced());
    const uint32_t count = rig.dsp.historyCount();
    uint32_t release = 0;
    for (uint32_t i = 1; i < count && release == 0; ++i)
        if (rig.dsp.historyAt(i).voiced == 0.0f && rig.dsp.historyAt(i - 1).voiced == 1.0f)
            release = i;
    ASSERT_GE(release, 10u);
    const auto last = rig.dsp.historyAt(release - 9);
    ASSERT_EQ(last.voiced, 1.0f);
    for (uint32_t i = release - 8; i < release; ++i) {
        EXPECT_EQ(rig.dsp.historyAt(i).input, last.input) << i;
        EXPECT_EQ(rig.dsp.historyAt(i).output, last.output) << i;
    }
    EXPECT_EQ(rig.dsp.historyAt(release).input, 0.0f);
}

TEST(AutotuneParams, NonFiniteValuesLeaveTheStoredOnes)
{
    AutotuneDsp dsp;
    ondrel::testfix::expectNonFiniteValuesIgnored(dsp, kParamCount);
}

TEST(AutotuneParams, ClampAndRoundSteppedValuesHalfAwayFromZero)
{
    AutotuneDsp dsp;
    dsp.setParameter(kTranspose, -2.5f);
    EXPECT_EQ(dsp.getParameter(kTranspose), -3.0f);
    dsp.setParameter(kKey, 13.0f);
    EXPECT_EQ(dsp.getParameter(kKey), 11.0f);
    dsp.setParameter(kScaleMask, 2740.5f);
    EXPECT_EQ(dsp.getParameter(kScaleMask), 2741.0f);
    dsp.setParameter(kDetune, 100.0f);
    EXPECT_EQ(dsp.getParameter(kDetune), 410.0f);
    EXPECT_EQ(dsp.getParameter(99), 0.0f);
}

TEST(AutotuneChannels, FallBackAsDocumented)
{
    AutotuneRig rig({{kMix, 0}});
    const std::vector<float> x = sine(300, 0.05);
    std::vector<float> left(x.size(), 7.0f), right(x.size(), 7.0f);
    rig.dsp.process(x.data(), x.data(), left.data(), right.data(), 0);
    rig.dsp.process(nullptr, x.data(), left.data(), right.data(), int(x.size()));
    rig.dsp.process(x.data(), x.data(), nullptr, right.data(), int(x.size()));
    EXPECT_EQ(left, std::vector<float>(x.size(), 7.0f));
    EXPECT_EQ(right, std::vector<float>(x.size(), 7.0f));
    rig.dsp.process(x.data(), nullptr, left.data(), right.data(), int(x.size()));
    EXPECT_EQ(left, right); // the right shifter took the left input
}

// Key finding on histograms, against the published profiles.
TEST(KeyEstimate, TriadsGiveTheirKeys)
{
    const struct {
        std::vector<int> notes;
        int root;
        bool minor;
    } cases[] = {{{0, 4, 7}, 0, false}, {{9, 0, 4}, 9, true}, {{7, 11, 2}, 7, false}, {{2, 5, 9}, 2, true}};
    for (const auto& c : cases) {
        double hist[12] = {};
        for (int n : c.notes)
            hist[n] = 1.0;
        keyest::Estimate e;
        ASSERT_TRUE(keyest::best(hist, e));
        EXPECT_EQ(e.root, c.root);
        EXPECT_EQ(e.minor, c.minor);
        EXPECT_DOUBLE_EQ(e.coverage, 1.0);
    }
    double empty[12] = {};
    keyest::Estimate untouched{5, true, 0.5, 0.5};
    EXPECT_FALSE(keyest::best(empty, untouched));
    EXPECT_EQ(untouched.root, 5);
}

TEST(KeyEstimate, CoverageIsTheShareOnTheScale)
{
    double hist[12] = {};
    hist[0] = 3; // C
    hist[1] = 1; // C#
    EXPECT_DOUBLE_EQ(keyest::coverage(hist, 0, false), 0.75);
    EXPECT_DOUBLE_EQ(keyest::coverage(hist, 1, false), 1.0);  // C# major has B# and C#
    EXPECT_DOUBLE_EQ(keyest::coverage(hist, 2, false), 0.25); // D major has C# only
    EXPECT_DOUBLE_EQ(keyest::coverage(hist, 9, true), 0.75);
    double empty[12] = {};
    EXPECT_EQ(keyest::coverage(empty, 0, false), 0.0);
}

std::vector<float> triadTones(double seconds)
{
    const double notes[] = {noteHz(60), noteHz(64), noteHz(67)};
    return sweep([&](double t) { return notes[size_t(t / 0.5) % 3]; }, seconds);
}

TEST(AutoKey, SungCMajorIsFoundAfterSixSeconds)
{
    AutotuneRig rig({{kScale, 1}, {kScaleMask, 2741}, {kKey, 5}, {kAutoKey, 1}});
    const std::vector<float> x = triadTones(9.0);
    rig.run(std::vector<float>(x.begin(), x.begin() + std::ptrdiff_t(5.5 * kFs)));
    EXPECT_EQ(rig.dsp.publishedEstimate(), -1);
    EXPECT_EQ(rig.dsp.getParameter(kAutoKey), 1.0f);
    EXPECT_LT(rig.dsp.voicedSeconds(), 6.0f);
    rig.run(std::vector<float>(x.begin() + std::ptrdiff_t(5.5 * kFs), x.end()));
    EXPECT_GE(rig.dsp.voicedSeconds(), 6.0f);
    EXPECT_EQ(rig.dsp.publishedEstimate(), 0 | (1 << 4));
    EXPECT_EQ(rig.dsp.getParameter(kKey), 0.0f);
    EXPECT_EQ(rig.dsp.getParameter(kScale), 1.0f);
    EXPECT_EQ(rig.dsp.getParameter(kScaleMask), 2741.0f);
    EXPECT_EQ(rig.dsp.getParameter(kAutoKey), 2.0f);
}

// Detached triads, each note 0.28 s with 10 ms raised-cosine fades in and
// out, arpeggiated from the root in root position: the key is the triad's
// own, its root the lowest note, major when the third is 4 semitones up.
// The glides between notes must not lend weight to passing tones.
TEST(AutoKey, DetachedTriadsGiveTheTriadsKey)
{
    for (const std::vector<int>& notes : {std::vector<int>{60, 64, 67}, {57, 60, 64}, {62, 65, 69}}) {
        const size_t length = size_t(0.28 * kFs), fade = size_t(0.01 * kFs);
        std::vector<float> x(size_t(10.0 * kFs));
        for (size_t at = 0, k = 0; at < x.size(); at += length, ++k) {
            const double hz = noteHz(notes[k % notes.size()]);
            for (size_t i = 0; i < length && at + i < x.size(); ++i) {
                const size_t edge = std::min(i, length - 1 - i);
                const double env = edge < fade ? 0.5 - 0.5 * std::cos(M_PI * double(edge) / double(fade)) : 1.0;
                x[at + i] = float(0.3 * env * std::sin(2.0 * M_PI * hz * double(i) / kFs));
            }
        }
        AutotuneRig rig({{kAutoKey, 0}});
        rig.run(x, 512);
        const int root = notes[0] % 12;
        const bool minor = notes[1] - notes[0] == 3;
        EXPECT_EQ(rig.dsp.publishedEstimate(), root | ((minor ? 2 : 1) << 4)) << "triad on " << notes[0];
    }
}

// Follow mode on C major, fed 6 s of estimates of G-major material with
// F# at a share of 1 or 3 in 20: coverage of C major 0.95 or 0.85
// against G major's 1.
TEST(AutoKey, FollowModeKeepsAKeyUnlessTheNewOneCoversClearlyMore)
{
    const struct {
        std::vector<int> cycle;
        float key;
    } cases[] = {
        {{7, 7, 7, 7, 2, 2, 2, 11, 11, 11, 0, 0, 4, 4, 9, 9, 7, 2, 11, 6}, 0},
        {{7, 7, 7, 7, 2, 2, 2, 11, 11, 11, 0, 0, 4, 9, 7, 2, 11, 6, 6, 6}, 7},
    };
    for (const auto& c : cases) {
        AutotuneDsp dsp;
        for (const auto& [id, v] :
             Settings{{kKey, 0}, {kScale, 1}, {kScaleMask, 2741}, {kBypassMask, 1 << 4}, {kAutoKey, 2}})
            dsp.setParameter(id, v);
        for (int i = 0; i < 1210; ++i)
            dsp.autoKeyHop(float(60 + c.cycle[size_t(i) % c.cycle.size()]), 1.0f);
        EXPECT_EQ(dsp.publishedEstimate(), 7 | (1 << 4));
        EXPECT_EQ(dsp.getParameter(kKey), c.key);
        EXPECT_EQ(dsp.getParameter(kScale), 1.0f);
        // E (bit 4 above C) is bit 9 above G.
        EXPECT_EQ(dsp.getParameter(kBypassMask), c.key == 0 ? 16.0f : 512.0f);
    }
}

TEST(AutoKey, ManualModeOnlyPublishes)
{
    AutotuneDsp dsp;
    dsp.setParameter(kAutoKey, 0);
    for (int i = 0; i < 1210; ++i)
        dsp.autoKeyHop(float(57 + (i % 3 == 0 ? 0 : (i % 3 == 1 ? 3 : 7))), 1.0f);
    EXPECT_EQ(dsp.publishedEstimate(), 9 | (2 << 4));
    EXPECT_EQ(dsp.getParameter(kKey), 0.0f);
    EXPECT_EQ(dsp.getParameter(kAutoKey), 0.0f);
}

// The project key through the test host's function.
struct SongKeyCase {
    const char* what;
    bool hasKey;
    ondrel::testhost::ProjectKey key;
    Settings expected; // empty: nothing changes
    bool missing;
};

class SongKey : public ::testing::TestWithParam<SongKeyCase> {};

TEST_P(SongKey, RewritesTheKeyParameters)
{
    const SongKeyCase& c = GetParam();
    ondrel::testhost::HostServices::setProjectKey(c.hasKey ? std::optional(c.key) : std::nullopt);
    AutotuneRig rig({{kAutoKey, 3}, {kKey, 0}, {kScale, 1}, {kScaleMask, 2741}, {kBypassMask, 1 << 4}});
    rig.dsp.setProjectKeyFunction(&ondrel::testhost::HostServices::projectKey);
    std::vector<float> before;
    for (uint32_t id = 0; id < kParamCount; ++id)
        before.push_back(rig.dsp.getParameter(id));
    rig.run(std::vector<float>(256, 0.0f));
    ondrel::testhost::HostServices::setProjectKey(std::nullopt);
    std::vector<float> expected = before;
    for (const auto& [id, v] : c.expected)
        expected[id] = v;
    std::vector<float> after;
    for (uint32_t id = 0; id < kParamCount; ++id)
        after.push_back(rig.dsp.getParameter(id));
    EXPECT_EQ(after, expected) << c.what;
    EXPECT_EQ(rig.dsp.songKeyMissing(), c.missing) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SongKey,
    ::testing::Values(
        SongKeyCase{"no key", false, {}, {}, true}, SongKeyCase{"a zero mask", true, {5, 0}, {}, true},
        SongKeyCase{"the same key", true, {0, 2741}, {}, false},
        // E above C is bit 4; above D it is bit 2.
        SongKeyCase{"root 14 is D", true, {14, 2741}, {{kKey, 2}, {kBypassMask, 4}}, false},
        SongKeyCase{
            "a negative root still names a pitch class", true, {-3, 2741}, {{kKey, 9}, {kBypassMask, 128}}, false},
        SongKeyCase{"mask 661 is Major Pent", true, {0, 661}, {{kScale, 10}, {kScaleMask, 661}}, false},
        SongKeyCase{"mask 2735 is Custom", true, {0, 2735}, {{kScale, 14}, {kScaleMask, 2735}}, false},
        SongKeyCase{"the high bits are dropped", true, {0, 4096 + 1453}, {{kScale, 2}, {kScaleMask, 1453}}, false}));

TEST(SongKeyOff, WithoutTheFunctionOrInAnotherModeNothingIsAsked)
{
    ondrel::testhost::HostServices::setProjectKey(ondrel::testhost::ProjectKey{7, 661});
    AutotuneRig without({{kAutoKey, 3}});
    without.run(std::vector<float>(256, 0.0f));
    AutotuneRig manual({{kAutoKey, 0}});
    manual.dsp.setProjectKeyFunction(&ondrel::testhost::HostServices::projectKey);
    manual.run(std::vector<float>(256, 0.0f));
    ondrel::testhost::HostServices::setProjectKey(std::nullopt);
    EXPECT_EQ(without.dsp.getParameter(kKey), 0.0f);
    EXPECT_EQ(manual.dsp.getParameter(kKey), 0.0f);
    EXPECT_FALSE(without.dsp.songKeyMissing());
}

} // namespace
} // namespace zdat::test
