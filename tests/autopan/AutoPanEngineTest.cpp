// The auto-pan engine against closed forms: the wave shapes, the pan and
// tremolo laws sample by sample, the step pattern, the random wave's fixed
// values, segment joins, depth 0, missing channels and refused values.
#include "AutoPanDsp.h"
#include "AutoPanRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace zdap::test {
namespace {

// Renders n samples of a free-running engine (stopped host) and answers the
// four matrix elements per sample: two engines, one fed on the left only and
// one on the right only, configured alike.
std::vector<Matrix> renderMatrices(std::initializer_list<std::pair<uint32_t, float>> values, int n, int block)
{
    AutoPanDsp left, right;
    configure(left, values);
    configure(right, values);
    std::vector<float> one(size_t(block), 1.0f), zero(size_t(block), 0.0f);
    const size_t len = static_cast<size_t>(block);
    std::vector<float> lL(len), lR(len), rL(len), rR(len);
    std::vector<Matrix> out;
    for (int done = 0; done < n; done += block) {
        // The last block may be shorter: 6000 samples in blocks of 37 make 162 full blocks and one
        // of 6.
        const int k = std::min(block, n - done);
        // With a constant 1 on one input and 0 on the other, each output sample is itself a gain.
        // Both engines get the same block lengths, so their waves stay in step.
        left.process(one.data(), zero.data(), lL.data(), lR.data(), k);
        right.process(zero.data(), one.data(), rL.data(), rR.data(), k);
        // The first letter is the input side and the second the output side: RL is what the right
        // input adds to the left output, read from the engine fed on the right.
        for (int i = 0; i < k; ++i)
            out.push_back({lL[size_t(i)], rL[size_t(i)], lR[size_t(i)], rR[size_t(i)]});
    }
    return out;
}

// Compares rendered gains with a law through interpolated(), because the engine works out gains at
// segment ends and runs straight lines between them; the bare law would differ inside a segment.
// cycleOf maps a sample number to a position in cycles. The first bad sample ends the check.
void expectMatrices(const std::vector<Matrix>& got, const Law& law, const std::function<double(int64_t)>& cycleOf,
                    double tol = 2e-6)
{
    for (size_t s = 0; s < got.size(); ++s) {
        const Matrix want = interpolated(law, cycleOf, int64_t(s));
        ASSERT_NEAR(got[s].LL, want.LL, tol) << "sample " << s;
        ASSERT_NEAR(got[s].RL, want.RL, tol) << "sample " << s;
        ASSERT_NEAR(got[s].LR, want.LR, tol) << "sample " << s;
        ASSERT_NEAR(got[s].RR, want.RR, tol) << "sample " << s;
    }
}

// 10 Hz free-running at 48 kHz: one cycle every 4800 samples.
double freeCycle(int64_t s)
{
    // The count is not wrapped: sample 4800 gives 1.0 and sample 6000 gives 1.25.
    return double(s) / 48000.0 * 10.0;
}

// The first group of numbers is in parameter units, phase in degrees and depth in percent. The
// expected law uses cycles and fractions, so phase 180 appears there as + 0.5 and depth 70 as 0.7.
struct LawCase {
    const char* name;
    float mode, law, wave, phase, depth;
    Law expected;
};

class LawTest : public ::testing::TestWithParam<LawCase> {};

TEST_P(LawTest, GainsFollowTheClosedFormSampleBySample)
{
    const LawCase& c = GetParam();
    // A block length of 37 does not divide into the 32-sample segments, so blocks keep ending
    // inside a segment. Smooth is 0 so that the closed form holds from the first sample, and 6000
    // samples cover one and a quarter cycles.
    const auto got = renderMatrices({{kMode, c.mode},
                                     {kPanLaw, c.law},
                                     {kWave, c.wave},
                                     {kStereoPhase, c.phase},
                                     {kDepth, c.depth},
                                     {kFollowTempo, 0},
                                     {kRate, 10},
                                     {kSmooth, 0}},
                                    6000, 37);
    expectMatrices(got, c.expected, freeCycle);
}

// The engine's sine starts at its top, hence a cosine: 1 at position 0, 0 at 0.25 and -1 at 0.5.
double cosine(double x)
{
    return std::cos(2 * kPi * x);
}

// Law 0 is automatic: the expected result is constant power in pan mode (mode 0) and linear in
// tremolo mode (mode 1). Laws 1, 2 and 3 pick linear, constant power and crossfeed whatever the
// mode. Crossfeed takes a single wave value, so the stereo phase of 180 does not enter its
// formula.
INSTANTIATE_TEST_SUITE_P(
    Laws, LawTest,
    ::testing::Values(LawCase{"PanAutomaticIsConstantPower", 0, 0, kSine, 180, 100,
                              [](double x) { return constantPower(cosine(x), cosine(x + 0.5), 1.0); }},
                      LawCase{"PanHalfDepth", 0, 0, kSine, 180, 50,
                              [](double x) { return constantPower(cosine(x), cosine(x + 0.5), 0.5); }},
                      LawCase{"TremoloAutomaticIsLinear", 1, 0, kSine, 0, 100,
                              [](double x) { return linearLaw(cosine(x), cosine(x), 1.0); }},
                      LawCase{"TremoloQuarterPhase", 1, 0, kTriangle, 90, 70,
                              [](double x) {
                                  // The triangle is 1 at 0, 0 at a quarter and -1 at a half. The
                                  // wrap is needed because the right side's position runs a
                                  // quarter of a cycle ahead.
                                  const auto tri = [](double t) {
                                      t -= std::floor(t);
                                      return 1 - 4 * std::min(t, 1 - t);
                                  };
                                  return linearLaw(tri(x), tri(x + 0.25), 0.7);
                              }},
                      LawCase{"LinearChosenInPan", 0, 1, kSawUp, 180, 100,
                              [](double x) {
                                  // Rises from -1 at the start of a cycle towards 1 at its end,
                                  // then drops back.
                                  const auto saw = [](double t) { return 2 * (t - std::floor(t)) - 1; };
                                  return linearLaw(saw(x), saw(x + 0.5), 1.0);
                              }},
                      LawCase{"CrossfeedMovesTheImage", 0, 3, kSine, 180, 100,
                              [](double x) { return crossfeed(cosine(x), 1.0); }},
                      LawCase{"ConstantPowerChosenInTremolo", 1, 2, kSine, 0, 80,
                              [](double x) { return constantPower(cosine(x), cosine(x), 0.8); }}),
    [](const ::testing::TestParamInfo<LawCase>& i) { return std::string(i.param.name); });

TEST(AutoPanEngine, PanSineReachesFullLeftCentreAndFullRight)
{
    // Depth 100, Sine, opposite phases: cycle 0 is full left, 0.25 centre,
    // 0.5 full right; 4096 samples per cycle puts those on segment ends.
    const auto got =
        renderMatrices({{kDepth, 100}, {kFollowTempo, 0}, {kRate, 48000.0f / 4096}, {kSmooth, 0}}, 2049, 64);
    // Constant power keeps the squares of the two gains adding up to 2: sqrt 2 and 0 at the sides,
    // 1 and 1 in the centre. The centre therefore passes at unity gain. Sample 2048 is the last
    // one needed, so 2049 are rendered.
    EXPECT_NEAR(got[0].LL, 1.4142135, 1e-6);
    EXPECT_NEAR(got[0].RR, 0.0, 1e-6);
    EXPECT_NEAR(got[1024].LL, 1.0, 1e-6);
    EXPECT_NEAR(got[1024].RR, 1.0, 1e-6);
    EXPECT_NEAR(got[2048].LL, 0.0, 1e-6);
    EXPECT_NEAR(got[2048].RR, 1.4142135, 1e-6);
}

TEST(AutoPanEngine, CrossfeedAtFullDepthFoldsTheRightIntoTheLeft)
{
    AutoPanDsp dsp;
    // At 0.01 Hz a cycle lasts 100 seconds, so the wave hardly leaves its top over these four
    // samples or over the whole segment they lie in.
    configure(dsp, {{kPanLaw, 3}, {kDepth, 100}, {kFollowTempo, 0}, {kRate, 0.01f}, {kSmooth, 0}});
    const float inL[4] = {0.5f, 0.25f, -1.0f, 0.125f}, inR[4] = {0.25f, 0.75f, 1.0f, -0.5f};
    float outL[4], outR[4];
    dsp.process(inL, inR, outL, outR, 4);
    for (int i = 0; i < 4; ++i) {
        // The wave at cycle ~0 is +1 within 1e-9, so m = 1.
        EXPECT_NEAR(outL[i], (inL[i] + inR[i]) / 2, 1e-6);
        // Everything has moved to the left: the first sample pair gives (0.5 + 0.25) / 2 = 0.375
        // there and silence here.
        EXPECT_NEAR(outR[i], 0.0, 1e-6);
    }
}

TEST(AutoPanEngine, DepthZeroPassesTheInputTimesTheOutputGain)
{
    AutoPanDsp dsp;
    configure(dsp, {{kDepth, 0}, {kOutput, -6}, {kSmooth, 0}});
    const float inL[3] = {1.0f, -0.5f, 0.25f}, inR[3] = {0.5f, 0.75f, -1.0f};
    float outL[3], outR[3];
    dsp.process(inL, inR, outL, outR, 3);
    // Decibels to a factor: -6 dB is about 0.501, so the first left sample comes out at about
    // 0.501.
    const double g = std::pow(10.0, -6.0 / 20.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(outL[i], inL[i] * g, 1e-6);
        EXPECT_NEAR(outR[i], inR[i] * g, 1e-6);
    }
}

// ---- the wave shapes

struct WaveCase {
    const char* name;
    // Shape and skew are in percent from -100 to 100, and invert is 0 or 1.
    float wave, shape, skew, invert;
    // The position x counts cycles and may be negative or above 1: 3.1 and -0.9 both mean a tenth
    // of a cycle.
    double x, expected;
};

class WaveShapeTest : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveShapeTest, ValueAtCyclePosition)
{
    const WaveCase& c = GetParam();
    // settingsFrom() reads the whole parameter array, so each entry gets its default before the
    // four values under test replace theirs.
    float v[kParamCount];
    for (int id = 0; id < kParamCount; ++id)
        v[id] = paramTable()[id].defaultValue;
    v[kWave] = c.wave;
    v[kShape] = c.shape;
    v[kSkew] = c.skew;
    v[kInvert] = c.invert;
    EXPECT_NEAR(waveAt(settingsFrom(v), c.x), c.expected, 1e-6);
}

const double kC = std::cos(2 * kPi * 0.1); // the sine at 0.1 of a cycle

// Shape raises the wave's magnitude to a power and keeps its sign. Shape 100 uses 1/8, 50 uses
// 1/4.5 and -100 uses 4, so positive values fatten the wave. Skew moves the cycle's midpoint: 100
// puts it at 0.95, where the triangle has its trough, and -100 puts it at 0.05. The rising saw at
// 0.025 is then halfway through its first half, position 0.25 unskewed, which gives -0.5.
INSTANTIATE_TEST_SUITE_P(
    Waves, WaveShapeTest,
    ::testing::Values(
        WaveCase{"SineStartsAtTheTop", kSine, 0, 0, 0, 0.0, 1.0}, WaveCase{"SineAtATenth", kSine, 0, 0, 0, 0.1, kC},
        WaveCase{"SineNextCycle", kSine, 0, 0, 0, 3.1, kC}, WaveCase{"SineBeforeZero", kSine, 0, 0, 0, -0.9, kC},
        WaveCase{"ShapeFullFattens", kSine, 100, 0, 0, 0.1, std::pow(kC, 1.0 / 8)},
        WaveCase{"ShapeFullNarrows", kSine, -100, 0, 0, 0.1, std::pow(kC, 4.0)},
        WaveCase{"ShapeKeepsTheSign", kSine, -100, 0, 0, 0.4, -std::pow(-std::cos(2 * kPi * 0.4), 4.0)},
        WaveCase{"ShapeHalfOnTriangle", kTriangle, 50, 0, 0, 0.2, std::pow(0.2, 1.0 / 4.5)},
        WaveCase{"TriangleTrough", kTriangle, 0, 0, 0, 0.5, -1.0}, WaveCase{"SawUp", kSawUp, 0, 0, 0, 0.75, 0.5},
        WaveCase{"SawDown", kSawDown, 0, 0, 0, 0.75, -0.5}, WaveCase{"SquareHigh", kSquare, 0, 0, 0, 0.49, 1.0},
        WaveCase{"SquareLow", kSquare, 0, 0, 0, 0.5, -1.0},
        WaveCase{"SquareIgnoresShape", kSquare, -100, 0, 0, 0.2, 1.0},
        WaveCase{"SharkRise", kSharkTooth, 0, 0, 0, 0.125, 2 * (1 - 0.75 * 0.75) - 1},
        WaveCase{"SharkFall", kSharkTooth, 0, 0, 0, 0.75, 0.0},
        WaveCase{"SkewMovesTheMidpoint", kTriangle, 100, 100, 0, 0.95, -1.0},
        WaveCase{"SkewFirstHalf", kSawUp, 0, -100, 0, 0.025, -0.5},
        WaveCase{"InvertFlips", kSawUp, 0, 0, 1, 0.75, -0.5}, WaveCase{"WaveOutOfRangeIsSine", 0, 0, 0, 0, 0.25, 0.0}),
    [](const ::testing::TestParamInfo<WaveCase>& i) { return std::string(i.param.name); });

TEST(AutoPanWave, StepsKeepTheirGridUnderSkew)
{
    Settings s;
    s.wave = kSteps;
    // Settings holds fractions where the parameters hold percent, so 0.8 here stands for a skew of
    // 80.
    s.skew = 0.8f;
    s.shape = 1.0f; // no effect on steps
    // Levels run 0, 0.25, 0.5, 0.75, 1 and repeat, so neighbouring steps differ and a shifted step
    // edge would show.
    for (int i = 0; i < kStepCount; ++i)
        s.steps[i] = float(i % 5) * 0.25f;
    for (int i = 0; i < kStepCount; ++i) {
        // A level from 0 to 1 becomes a wave value from -1 to 1: step 3 has level 0.75 and gives
        // 0.5.
        const double want = 2.0 * double(float(i % 5) * 0.25f) - 1.0;
        // Probing just after the start and just before the end of a step pins both edges to the
        // even grid of sixteenths.
        EXPECT_NEAR(waveAt(s, (i + 0.02) / 16.0), want, 1e-6) << "step " << i;
        EXPECT_NEAR(waveAt(s, (i + 0.98) / 16.0), want, 1e-6) << "step " << i;
    }
}

TEST(AutoPanWave, RandomHoldsOneFixedValuePerCycle)
{
    // 2U(n) - 1 of the hash, computed independently with Python's integers.
    const std::pair<int64_t, double> kKnown[] = {{0, 0.4375225305557251},         {1, 0.831175684928894},
                                                 {2, -0.13353246450424194},       {7, -0.6901443898677826},
                                                 {-1, 0.974831223487854},         {-1000, -0.5413577854633331},
                                                 {123456789, -0.6908234655857086}};
    Settings s;
    s.wave = kRandom;
    s.shape = 0.7f; // the random wave ignores the shape
    // The value depends on the cycle number alone, so a position always gives the same one. Cycles
    // before zero have their own values, and 0.999 into the cycle the value must not have moved.
    for (auto [n, v] : kKnown) {
        EXPECT_NEAR(waveAt(s, double(n)), v, 1e-7) << n;
        EXPECT_NEAR(waveAt(s, double(n) + 0.999), v, 1e-7) << n;
    }
    Settings w;
    w.wave = kWander;
    // Wander meets the random wave's value at the start of a cycle and glides to the next one;
    // halfway it is their mean, here about 0.349.
    EXPECT_NEAR(waveAt(w, 1.0), 0.831175684928894, 1e-7);
    EXPECT_NEAR(waveAt(w, 1.5), (0.831175684928894 + -0.13353246450424194) / 2, 1e-6);
}

TEST(AutoPanEngine, StepPatternGatesTheLevelStepByStep)
{
    // Sixteenth Gate's pattern as a tremolo at full depth: the level at every
    // segment end is the step's level. 1024 samples per cycle, 64 per step, at
    // a rate that makes every cycle position exact in binary.
    const float pattern[kStepCount] = {100, 0, 100, 100, 0, 100, 0, 100, 100, 0, 100, 0, 100, 100, 0, 0};
    std::vector<std::pair<uint32_t, float>> values = {
        {kMode, 1}, {kWave, kSteps}, {kDepth, 100}, {kStereoPhase, 0}, {kFollowTempo, 0}, {kRate, 32}, {kSmooth, 0}};
    AutoPanDsp dsp;
    for (auto [id, v] : values)
        dsp.setParameter(id, v);
    for (int i = 0; i < kStepCount; ++i)
        dsp.setParameter(uint32_t(kStep1 + i), pattern[i]);
    // 32768 samples a second at 32 Hz make 1024 per cycle, and 64 per step is two segments of 32.
    // Powers of two keep the positions exact, so a step's first sample cannot fall into the step
    // before it through rounding.
    dsp.prepare(32768, 2048);
    std::vector<float> in(2048, 1.0f), outL(2048), outR(2048);
    // With no right input the left one feeds both sides, so the two outputs must be equal.
    dsp.process(in.data(), nullptr, outL.data(), outR.data(), 2048);
    // Wraps into the pattern: sample 1088 is 1.0625 cycles, which lands on step 1 with level 0.
    const auto level = [&](int64_t s) {
        const double x = double(s) / 1024.0;
        const int step = int(std::floor((x - std::floor(x)) * 16));
        return double(pattern[step]) / 100.0;
    };
    for (int64_t s = 0; s < 2048; ++s) {
        // Finds the segment that s lies in and how far along it is. Sample 40 is a quarter into
        // segment 32 to 64; the level goes from 1 (step 0) to 0 (step 1), so 0.75 is expected.
        // Past the last segment, level() wraps to the next cycle.
        const int64_t seg = s - s % 32;
        const double f = double(s - seg) / 32.0;
        const double want = level(seg) + (level(seg + 32) - level(seg)) * f;
        ASSERT_NEAR(outL[size_t(s)], want, 1e-6) << s;
        ASSERT_NEAR(outR[size_t(s)], want, 1e-6) << s;
    }
}

TEST(AutoPanEngine, JoinedBlocksKeepTheSegmentAndAJumpRecomputesIt)
{
    // A block ends inside a segment; the wave then changes. A joined block
    // goes on along the old segment, a block that does not join starts from
    // the new wave at once.
    const auto run = [](bool join) {
        AutoPanDsp dsp;
        configure(dsp, {{kMode, 1}, {kDepth, 100}, {kStereoPhase, 0}, {kFollowTempo, 0}, {kRate, 50}, {kSmooth, 0}});
        float in[40], out[40];
        std::fill(std::begin(in), std::end(in), 1.0f);
        dsp.setTransport(120, 0, true, false, 0);
        dsp.process(in, nullptr, out, nullptr, 40); // samples 0 .. 39
        // Changed 8 samples into the segment from 32 to 64, whose end points were worked out from
        // the sine.
        dsp.setParameter(kWave, kSquare);
        // A block joins when it starts where the previous one ended, which is sample 40. Starting
        // at 41 leaves a gap of one sample and counts as a jump.
        dsp.setTransport(120, join ? 40 : 41, true, false, 0);
        dsp.process(in, nullptr, out, nullptr, 1); // sample 40, or 41
        return out[0];
    };
    // The tremolo's level at full depth, (1 + wave) / 2. At 50 Hz and 48 kHz a cycle has 960
    // samples.
    const auto sine = [](double s) { return (1 + std::cos(2 * kPi * s / 960.0)) / 2; };
    // Joined: sample 40 on the sine's segment 32 .. 64.
    EXPECT_NEAR(run(true), sine(32) + (sine(64) - sine(32)) * 8 / 32, 1e-6);
    // Not joined: the square is high (level 1) all through the segment.
    EXPECT_NEAR(run(false), 1.0, 1e-6);
}

TEST(AutoPanEngine, MissingRightChannels)
{
    AutoPanDsp dsp;
    configure(dsp, {{kDepth, 100}, {kFollowTempo, 0}, {kRate, 0.01f}, {kSmooth, 0}});
    const float inL[2] = {0.5f, -0.25f};
    // The 9s cannot come out of this input, so one left in place would show that an output was not
    // written.
    float outL[2] = {9, 9}, outR[2] = {9, 9};
    // Left input on both sides, full left: the left gain is sqrt 2, right 0.
    dsp.process(inL, nullptr, outL, outR, 2);
    EXPECT_NEAR(outL[0], 0.5 * 1.4142135, 1e-5);
    EXPECT_NEAR(outR[0], 0.0, 1e-5);
    float onlyL[2] = {9, 9};
    // Without a right output the left side must still be computed as usual.
    dsp.process(inL, inL, onlyL, nullptr, 2);
    EXPECT_NEAR(onlyL[1], -0.25 * 1.4142135, 1e-5);
    // These three calls lack a left input, a left output or any samples. Each must return without
    // writing, so onlyL still holds the result of the call before them.
    dsp.process(nullptr, inL, onlyL, outR, 2); // no left input: nothing
    dsp.process(inL, inL, nullptr, outR, 2);
    dsp.process(inL, inL, onlyL, outR, 0);
    EXPECT_NEAR(onlyL[1], -0.25 * 1.4142135, 1e-5);
}

TEST(AutoPanEngine, ParameterStoreClampsRoundsAndRefuses)
{
    AutoPanDsp dsp;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t id;
        // The value expected back when in is finite; for NaN and infinity it is ignored.
        float in, stored;
    } const kCases[] = {
        {kDivision, 30, 21}, {kWave, 2.6f, 3},  {kWave, 2.5f, 3},       {kMode, 0.49f, 0},
        {kDepth, 150, 100},  {kDepth, -3, 0},   {kDepth, 33.3f, 33.3f}, {kRate, 0, 0.01f},
        {kShape, nan, 0},    {kOutput, inf, 0}, {kStep1 + 15, 42, 42},
    };
    for (const Case& c : kCases) {
        // Read afresh for each row, because a refused value must leave whatever is stored now, and
        // earlier rows have already changed some parameters.
        const float before = dsp.getParameter(c.id);
        dsp.setParameter(c.id, c.in);
        // Finite values are clamped, and parameters that count in whole steps are rounded with
        // halves going up: Wave 2.5 becomes 3 and Division 30 becomes 21. Depth is continuous and
        // keeps 33.3.
        const float want = std::isfinite(c.in) ? c.stored : before;
        EXPECT_FLOAT_EQ(dsp.getParameter(c.id), want) << c.id << " <- " << c.in;
    }
    // An id outside the table is ignored on writing and reads as 0.
    dsp.setParameter(31, 1);
    EXPECT_EQ(dsp.getParameter(31), 0.0f);
    EXPECT_EQ(dsp.getParameter(1000), 0.0f);
}

TEST(AutoPanEngine, TempoAndRateRules)
{
    AutoPanDsp dsp;
    // A rate of 500 is refused, as is infinity below, and the engine stays at 48000.
    dsp.prepare(500, 64);
    EXPECT_EQ(dsp.sampleRate(), 48000.0);
    dsp.prepare(std::numeric_limits<double>::infinity(), 64);
    EXPECT_EQ(dsp.sampleRate(), 48000.0);
    // Default: 1/4 at 120 beats per minute.
    EXPECT_DOUBLE_EQ(dsp.cycleSeconds(), 0.5);
    // Zero, negative and non-finite tempos are dropped, so the last good one, 120, remains.
    for (double bad : {0.0, -90.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        dsp.setTransport(bad, 0, false, false, 0);
    EXPECT_DOUBLE_EQ(dsp.hostTempo(), 120.0);
    // The same rule holds for the second way of setting the tempo.
    dsp.setHostTempo(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(dsp.hostTempo(), 120.0);
    dsp.setTransport(0.5, 0, false, false, 0); // kept, but counts as 1
    // One beat at the floor of 1 beat per minute takes 60 seconds.
    EXPECT_DOUBLE_EQ(dsp.cycleSeconds(), 60.0);
    dsp.setParameter(kDivision, 0); // 8 bars
    dsp.setTransport(90, 0, false, false, 0);
    // Eight bars of four beats are 32 beats, about 21.3 seconds at 90 beats per minute.
    EXPECT_DOUBLE_EQ(dsp.cycleSeconds(), 32 * 60.0 / 90.0);
    dsp.setParameter(kFollowTempo, 0);
    dsp.setParameter(kRate, 4);
    // With Follow Tempo off the cycle is 1 / rate, and the tempo of 90 no longer matters.
    EXPECT_DOUBLE_EQ(dsp.cycleSeconds(), 0.25);
}

} // namespace
} // namespace zdap::test
