// The pump through the real bundle under the test host's transport: cycle
// length, dip depth and recovery for synced divisions and free rates at known
// tempi and positions, the tempo fallbacks, and the phase following the host
// position across blocks, jumps and stops.
#include "PumpBundleFixture.h"
#include "PumpCurve.h"

#include <cmath>

namespace zdpump::test::transport {
namespace {

constexpr double kSampleRate = 48000.0;

void expectCurve(const std::vector<float>& out, const Curve& c, double cycleFrames, double startPosition)
{
    for (size_t i = 0; i < out.size(); ++i) {
        const double want = c.gain((startPosition + double(i)) / cycleFrames);
        ASSERT_NEAR(out[i], want, 2e-4) << "frame " << i;
    }
}

// The frame of the deepest gain in out, and that gain.
std::pair<size_t, float> deepest(const std::vector<float>& out, size_t from, size_t to)
{
    size_t at = from;
    for (size_t i = from; i < to; ++i)
        if (out[i] < out[at])
            at = i;
    return {at, out[at]};
}

struct SpeedCase {
    const char* name;
    float sync, division, rate;
    double tempo;
    double cycleFrames; // from the note length or the rate, at 48 kHz
};

class PumpSpeed : public PumpBundleTest, public ::testing::WithParamInterface<SpeedCase> {};

// Two cycles from a position inside the cycle: the output follows the curve
// at the expected cycle length; the dip bottoms out at 1 - 0.75 one attack
// after each cycle start; the gain is back at unity after the release span.
TEST_P(PumpSpeed, CycleDipAndRecoveryMatchTheCurve)
{
    const SpeedCase& c = GetParam();
    plugin->prepare(kSampleRate, 1024);
    plugin->setParameter(kSync, c.sync);
    plugin->setParameter(kDivision, c.division);
    plugin->setParameter(kRate, c.rate);
    host.tempo = c.tempo;
    const double start = 1000;
    host.samplePosition = start;
    const int frames = int(std::ceil(2 * c.cycleFrames - start)) + 10;
    const auto out = playFor(frames, 1024);

    const Curve curve{3, 55, 65, 0.75, c.cycleFrames / kSampleRate};
    expectCurve(out, curve, c.cycleFrames, start);

    // Cycle starts at timeline frames N and 2N: the bottom 3 ms later.
    const double attackFrames = 0.003 * kSampleRate;
    for (int k = 1; k <= 2; ++k) {
        const double cycleStart = k * c.cycleFrames - start;
        if (cycleStart + attackFrames + 2 >= double(out.size()))
            continue;
        const auto [at, gain] = deepest(out, size_t(cycleStart), size_t(cycleStart + attackFrames + 2));
        EXPECT_NEAR(double(at), cycleStart + attackFrames, 1.0) << "cycle " << k;
        EXPECT_NEAR(gain, 0.25f, 1e-4) << "cycle " << k;
        // Recovered after the release span: 55 % of the cycle after the attack.
        const double recovered = cycleStart + attackFrames + curve.r() * c.cycleFrames + 2;
        if (recovered >= double(out.size()))
            continue;
        EXPECT_FLOAT_EQ(out[size_t(recovered)], 1.0f) << "cycle " << k;
        EXPECT_LT(out[size_t(recovered - 4)], 1.0f) << "cycle " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Divisions, PumpSpeed,
                         ::testing::Values(SpeedCase{"Quarter120", 1, 6, 2, 120, 24000},
                                           SpeedCase{"Eighth120", 1, 9, 2, 120, 12000},
                                           SpeedCase{"HalfTriplet120", 1, 5, 2, 120, 32000},
                                           SpeedCase{"DottedEighth100", 1, 7, 2, 100, 0.75 * 0.6 * kSampleRate},
                                           SpeedCase{"TwoBars140", 1, 0, 2, 140, 8 * 60.0 / 140 * kSampleRate},
                                           SpeedCase{"SixteenthAt174", 1, 12, 2, 174, 0.25 * 60.0 / 174 * kSampleRate},
                                           SpeedCase{"SwitchAtHalfIsOn", 0.5f, 6, 2, 120, 24000},
                                           SpeedCase{"FreeTwoHz", 0, 6, 2, 120, 24000},
                                           SpeedCase{"FreeRateIgnoresTempo", 0, 6, 3, 77, 16000},
                                           SpeedCase{"FreeSlow", 0, 6, 0.7f, 120, kSampleRate / 0.7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PumpBundleTest, AskForTheTransportOncePerBlock)
{
    plugin->prepare(kSampleRate, 512);
    const int before = host.transportCalls;
    play({512, 100, 7});
    EXPECT_EQ(host.transportCalls - before, 3);
}

// A host reporting no tempo leaves the last one (120 at first); one at or
// below 1 BPM gets half a second a beat. Measured as the cycle length of
// "1/4": the output matches the curve at the expected cycle only.
TEST_F(PumpBundleTest, MissingOrZeroTempoFallsBack)
{
    plugin->prepare(kSampleRate, 1024);
    const struct {
        double reported, cycleFrames;
    } steps[] = {{0, 24000}, {90, 32000}, {0, 32000}, {-4, 32000}, {0.5, 24000}, {1.0, 24000}};
    for (const auto& s : steps) {
        host.tempo = s.reported;
        host.samplePosition = 0;
        const auto out = playFor(int(s.cycleFrames) + 200, 1024);
        SCOPED_TRACE(testing::Message() << "reported " << s.reported);
        expectCurve(out, Curve{3, 55, 65, 0.75, s.cycleFrames / kSampleRate}, s.cycleFrames, 0);
    }
}

// Blocks of any sizes continue the curve seamlessly along the timeline.
TEST_F(PumpBundleTest, PhaseFollowsThePositionAcrossUnevenBlocks)
{
    plugin->prepare(kSampleRate, 2048);
    host.samplePosition = 20000;
    const auto out = play({100, 512, 37, 2048, 1, 1500, 999, 2048, 2048});
    expectCurve(out, Curve{}, 24000, 20000);
}

// A host that jumps (a loop, a locate) moves the cycle with it at once.
TEST_F(PumpBundleTest, PhaseJumpsWithThePosition)
{
    plugin->prepare(kSampleRate, 1024);
    host.samplePosition = 5000;
    play({1024, 1024});
    const double jumps[] = {30000, 0, 47990, 1e7 + 123};
    for (double to : jumps) {
        host.samplePosition = to;
        const auto out = play({1024});
        SCOPED_TRACE(testing::Message() << "jump to " << to);
        expectCurve(out, Curve{}, 24000, to);
    }
}

// Stopped: the host position stands still and the cycle runs on from where
// it was; starting again jumps to the position's place in the cycle.
TEST_F(PumpBundleTest, StoppedTransportRunsOnThenStartJumps)
{
    plugin->prepare(kSampleRate, 1024);
    host.samplePosition = 6000;
    play({1000});
    host.playing = false;
    std::vector<float> stopped;
    for (int i = 0; i < 5; ++i) {
        const auto out = block(700);
        stopped.insert(stopped.end(), out.begin(), out.end());
    }
    expectCurve(stopped, Curve{}, 24000, 7000);

    host.samplePosition = 18000;
    expectCurve(play({512}), Curve{}, 24000, 18000);
}

TEST_F(PumpBundleTest, WithoutAnOutputNothingIsWrittenOrAsked)
{
    plugin->prepare(kSampleRate, 64);
    std::vector<float> in(64, 1.0f), out(64, 9.0f);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    float* noOuts[2] = {nullptr, nullptr};
    const int before = host.transportCalls;
    plugin->process(ins, nullptr, 64);
    plugin->process(ins, noOuts, 64);
    plugin->process(ins, outs, 0);
    EXPECT_EQ(out, std::vector<float>(64, 9.0f));
    EXPECT_EQ(host.transportCalls, before);
}

// A block with an output runs, missing inputs and all: the left output of a
// block without a left input is silence, the right one the ducked right
// input, and the transport is asked as for any block.
TEST_F(PumpBundleTest, AMissingLeftInputIsSilence)
{
    plugin->prepare(kSampleRate, 64);
    std::vector<float> in(64, 1.0f), outL(64, 9.0f), outR(64, 9.0f);
    const float* noLeftIn[2] = {nullptr, in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    const int before = host.transportCalls;
    plugin->process(noLeftIn, outs, 64);
    EXPECT_EQ(outL, std::vector<float>(64, 0.0f));
    for (float v : outR)
        ASSERT_TRUE(v > 0.0f && v <= 1.0f) << v;
    EXPECT_EQ(host.transportCalls, before + 1);
}

// No sidechain, no latency, no labels; sidechain processing is plain processing.
TEST_F(PumpBundleTest, KeepsTheInterfaceDefaults)
{
    EXPECT_EQ(plugin->sidechainSourceChannel(), -1);
    EXPECT_EQ(plugin->latencySamples(), 0);
    ondrel::zdp::ZdpNoteInfo info{};
    EXPECT_FALSE(plugin->noteInfo(60, info));
}

} // namespace
} // namespace zdpump::test::transport
