// What the engine does with what a host may get wrong or leave out: no
// prepare yet, odd sample rates, missing buffers, a mono input, non-finite
// or out-of-range parameter values; and the corner rule.
#include "EngineChecks.h"
#include "MultibandRig.h"

#include <gtest/gtest.h>

#include <limits>

namespace zdmb::test {

TEST(MultibandRobustness, ProcessBeforePrepareWritesSilence)
{
    MultibandDsp dsp;
    const auto in = noise(0.8, 256);
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    dsp.process(ins, outs, 256);
    EXPECT_EQ(l, std::vector<float>(256, 0.0f));
    EXPECT_EQ(r, std::vector<float>(256, 0.0f));
}

struct RateCase {
    const char* name;
    double rate;
    double meansRate;
};

class OddRates : public ::testing::TestWithParam<RateCase> {};

// A rate that is not positive and finite means 48 kHz; one beyond 768 kHz is
// held there (the delay lines are sized from it).
TEST_P(OddRates, BehaveLikeTheRateTheyMean)
{
    const RateCase& c = GetParam();
    const Settings s = {{kLookahead, 10.0f}, {kThreshold, -40.0f}};
    Rig odd(s, c.rate), meant(s, c.meansRate);
    EXPECT_EQ(odd.dsp.latencySamples(), meant.dsp.latencySamples());
    const Stereo in{noise(0.7, 2048, 1), noise(0.7, 2048, 2)};
    const Stereo a = odd.run(in), b = meant.run(in);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
}

INSTANTIATE_TEST_SUITE_P(Multiband, OddRates,
                         ::testing::Values(RateCase{"zero", 0.0, 48000.0}, RateCase{"negative", -44100.0, 48000.0},
                                           RateCase{"nan", std::numeric_limits<double>::quiet_NaN(), 48000.0},
                                           RateCase{"infinite", std::numeric_limits<double>::infinity(), 48000.0},
                                           RateCase{"beyond 768 kHz", 1e12, 768000.0}));

struct NullCase {
    const char* name;
    bool inArray, inLeft, inRight, outLeft, outRight;
};

class NullChannels : public ::testing::TestWithParam<NullCase> {};

// Every output channel the host passes is written, each with its own
// channel: a missing input array or left input is silence, a missing right
// input is a mono source feeding both channels. The flat setting makes the
// expected output the input through the kit's all-pass path.
TEST_P(NullChannels, EveryGivenOutputIsWritten)
{
    const NullCase& c = GetParam();
    Rig rig(flat());
    const int frames = 512;
    const Stereo in{noise(0.5, frames, 11), noise(0.5, frames, 12)};
    Stereo out = constant(9.0f, frames);
    const float* ins[2] = {c.inLeft ? in.l.data() : nullptr, c.inRight ? in.r.data() : nullptr};
    float* outs[2] = {c.outLeft ? out.l.data() : nullptr, c.outRight ? out.r.data() : nullptr};
    rig.dsp.process(c.inArray ? ins : nullptr, outs, frames);

    const std::vector<float> silence(size_t(frames), 0.0f);
    const std::vector<float>& left = c.inArray && c.inLeft ? in.l : silence;
    const std::vector<float>& right = !c.inArray ? silence : (c.inRight ? in.r : left);
    const auto through = [&](const std::vector<float>& x) {
        zdpdsp::Crossover ref;
        ref.sampleRate = kRate;
        ref.lowFrequency = 180.0;
        ref.highFrequency = 2800.0;
        ref.applyFrequencies();
        ref.reset();
        std::vector<float> y(x.size());
        for (size_t n = 0; n < x.size(); ++n)
            y[n] = ref.allpass(x[n]);
        return y;
    };
    const auto expectNear = [](const std::vector<float>& got, const std::vector<float>& want, const char* side) {
        for (size_t n = 0; n < got.size(); ++n)
            ASSERT_NEAR(got[n], want[n], 2e-6) << side << " frame " << n;
    };
    if (c.outLeft)
        expectNear(out.l, through(left), "left");
    else
        EXPECT_EQ(out.l, constant(9.0f, frames).l);
    if (c.outRight)
        expectNear(out.r, through(right), "right");
    else
        EXPECT_EQ(out.r, constant(9.0f, frames).r);
}

INSTANTIATE_TEST_SUITE_P(Multiband, NullChannels,
                         ::testing::Values(NullCase{"no input array", false, true, true, true, true},
                                           NullCase{"no left input", true, false, true, true, true},
                                           NullCase{"mono input", true, true, false, true, true},
                                           NullCase{"no inputs", true, false, false, true, true},
                                           NullCase{"no left output", true, true, true, false, true},
                                           NullCase{"no right output keeps left in left", true, true, true, true,
                                                    false}));

// A mono input compresses both channels alike, as the left input given twice.
TEST(MultibandRobustness, MonoInputIsTheLeftOnBothChannels)
{
    Rig mono({{kThreshold, -40.0f}, {kLookahead, 3.0f}}), twice({{kThreshold, -40.0f}, {kLookahead, 3.0f}});
    const auto x = noise(0.9, 2048, 5);
    Stereo out = constant(0.0f, 2048);
    const float* ins[2] = {x.data(), nullptr};
    float* outs[2] = {out.l.data(), out.r.data()};
    mono.dsp.process(ins, outs, 2048);
    const Stereo ref = twice.run({x, x}, 2048);
    EXPECT_EQ(out.l, ref.l);
    EXPECT_EQ(out.r, ref.l);
}

// A call without outputs or without frames leaves everything alone: the
// output buffer, the meters and the running state.
TEST(MultibandRobustness, NoOutputOrNoFramesChangesNothing)
{
    const Settings s = {{kThreshold, -40.0f}, {bandParam(1, kThreshold), -40.0f}, {kLookahead, 5.0f}};
    Rig rig(s), reference(s);
    const Stereo in{noise(0.7, 1024, 5), noise(0.7, 1024, 6)};
    rig.run(in);
    reference.run(in);
    float before[3];
    for (int b = 0; b < kBandCount; ++b)
        before[b] = rig.dsp.gainReductionDb(b);
    ASSERT_GT(before[0], 0.0f);

    Stereo untouched = constant(3.0f, 64);
    const float* ins[2] = {in.l.data(), in.r.data()};
    float* outs[2] = {untouched.l.data(), untouched.r.data()};
    float* noOuts[2] = {nullptr, nullptr};
    rig.dsp.process(ins, nullptr, 64);
    rig.dsp.process(ins, noOuts, 64);
    rig.dsp.process(ins, outs, 0);
    rig.dsp.process(ins, outs, -5);
    EXPECT_EQ(untouched.l, constant(3.0f, 64).l);
    for (int b = 0; b < kBandCount; ++b)
        EXPECT_EQ(rig.dsp.gainReductionDb(b), before[b]);

    const Stereo next{noise(0.7, 1024, 9), noise(0.7, 1024, 10)};
    EXPECT_EQ(rig.run(next).l, reference.run(next).l);
}

TEST(MultibandRobustness, NonFiniteParameterValuesAreIgnored)
{
    MultibandDsp dsp;
    ondrel::testfix::expectNonFiniteValuesIgnored(dsp, kParamCount);
    // The derived gains were left alone too: the flat setting with Output at
    // its default passes the all-pass at unity.
    for (const auto& [id, value] : flat())
        dsp.setParameter(id, value);
    dsp.prepare(kRate, 256);
    const float one = 1.0f;
    const float* ins[2] = {&one, &one};
    float l = 0.0f, r = 0.0f;
    float* outs[2] = {&l, &r};
    dsp.process(ins, outs, 1);
    zdpdsp::Crossover ref;
    ref.lowFrequency = 180.0;
    ref.highFrequency = 2800.0;
    ref.applyFrequencies();
    EXPECT_NEAR(l, ref.allpass(1.0f), 1e-6f);
}

TEST(MultibandRobustness, OutOfRangeValuesAreClampedAndUnknownIdsIgnored)
{
    MultibandDsp dsp;
    const struct {
        uint32_t id;
        float value, stored;
    } cases[] = {{kThreshold, -100.0f, -60.0f},
                 {bandParam(1, kRatio), 0.5f, 1.0f},
                 {bandParam(2, kAttack), 0.0f, 0.1f},
                 {bandParam(0, kRelease), 1e6f, 2000.0f},
                 {bandParam(2, kMakeup), -30.0f, -12.0f},
                 {bandParam(1, kKnee), 30.0f, 24.0f},
                 {kCrossLow, 5.0f, 30.0f},
                 {kCrossHigh, 20000.0f, 12000.0f},
                 {kLookahead, 11.0f, 10.0f},
                 {kMix, -1.0f, 0.0f},
                 {kOutput, 30.0f, 24.0f},
                 {bandParam(0, kBypass), 0.4f, 0.4f}};
    for (const auto& c : cases) {
        dsp.setParameter(c.id, c.value);
        EXPECT_EQ(dsp.getParameter(c.id), c.stored) << "id " << c.id << " value " << c.value;
    }
    dsp.setParameter(kParamCount, 1.0f);
    EXPECT_EQ(dsp.getParameter(kParamCount), 0.0f);
    EXPECT_EQ(dsp.getParameter(0xFFFFFFFFu), 0.0f);
}

struct CornerCase {
    const char* name;
    float low, high;
    double rate;
    float wantLow, wantHigh;
};

class Corners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(Corners, FollowTheSpacingAndTheUpperLimit)
{
    const CornerCase& c = GetParam();
    float low = 0.0f, high = 0.0f;
    MultibandDsp::effectiveCorners(c.low, c.high, c.rate, low, high);
    EXPECT_EQ(low, c.wantLow);
    EXPECT_EQ(high, c.wantHigh);
}

INSTANTIATE_TEST_SUITE_P(Multiband, Corners,
                         ::testing::Values(CornerCase{"as asked", 180, 2800, 48000, 180, 2800},
                                           CornerCase{"high raised to 1.5 x low", 1000, 400, 48000, 1000, 1500},
                                           CornerCase{"16 kHz limit 7200 Hz", 180, 12000, 16000, 180, 7200},
                                           CornerCase{"low below 10 Hz", 5, 12, 48000, 10, 15},
                                           CornerCase{"both held at 45 %", 20000, 400, 40000, 18000, 18000},
                                           CornerCase{"no rate means 21600 Hz", 1000, 30000, 0, 1000, 21600}));

} // namespace zdmb::test
