// The engine through the real bundle under the test host's transport at
// 120 per minute and 48 kHz: what each sample must be, from the patterns'
// definitions, the grid, the hold and the smoothers' closed forms.
#include "HostServices.h"
#include "ShuffleBundleFixture.h"
#include "ShuffleDsp.h"

#include <QCoreApplication>
#include <QVariant>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace zdshuffle::test::engine {
namespace {

constexpr int kFade = 192; // Jump Fade 4 ms at 48 kHz

// Expects out[n] == in[n - delay] bit for bit over [from, to).
void expectDelayed(const Stereo& in, const Stereo& out, int delay, int from, int to, const char* what)
{
    for (int n = from; n < to; ++n) {
        ASSERT_EQ(out.left[size_t(n)], in.left[size_t(n - delay)]) << what << ", frame " << n;
        ASSERT_EQ(out.right[size_t(n)], in.right[size_t(n - delay)]) << what << ", frame " << n;
    }
}

// An equal-power fade from in[n - fromDelay] to in[n - toDelay] over kFade
// samples starting at `start`.
void expectFade(const Stereo& in, const Stereo& out, int start, int fromDelay, int toDelay)
{
    for (int k = 0; k < kFade; ++k) {
        const double theta = (k + 0.5) / kFade * std::numbers::pi / 2.0;
        const size_t n = size_t(start + k);
        const double want =
            in.left[n - size_t(fromDelay)] * std::cos(theta) + in.left[n - size_t(toDelay)] * std::sin(theta);
        ASSERT_NEAR(out.left[n], want, 1e-6) << "fade at " << start << ", step " << k;
    }
}

using ShuffleEngine = ShuffleBundleTest;

TEST_F(ShuffleEngine, DefaultsPassTheInputBitForBit)
{
    const Stereo in = noise(3 * kBeat);
    const Stereo out = play(in, 333);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST_F(ShuffleEngine, EighthRepeatPlaysTheSecondHalfOfEveryBeatAgain)
{
    plugin->setParameter(kTimeSlot, 1);
    const Stereo in = noise(4 * kBeat);
    const Stereo out = play(in);
    const int half = kBeat / 2;
    for (int b = 0; b < 4; ++b) {
        const int beat = b * kBeat;
        if (b > 0)
            expectFade(in, out, beat, half, 0);
        expectDelayed(in, out, 0, beat + (b > 0 ? kFade : 0), beat + half, "first half");
        expectFade(in, out, beat + half, 0, half);
        expectDelayed(in, out, half, beat + half + kFade, beat + kBeat, "second half");
    }
}

struct SwitchCase {
    const char* name;
    float switchOn;
    float slot;
    int firstChanged; // the first frame that is not the input
};

class ShuffleSwitch : public ShuffleBundleTest, public ::testing::WithParamInterface<SwitchCase> {};

// The slot is asked for in the block that starts at beat 2.3 (frame 55200).
TEST_P(ShuffleSwitch, LandsOnTheGrid)
{
    const SwitchCase& c = GetParam();
    plugin->setParameter(kSwitchOn, c.switchOn);
    const Stereo in = noise(4 * kBeat);
    const Stereo out = play(in, 480, [&](int at) {
        if (at == 55200)
            plugin->setParameter(kTimeSlot, c.slot);
    });
    int first = -1;
    for (size_t n = 0; n < in.left.size() && first < 0; ++n)
        if (out.left[n] != in.left[n])
            first = int(n);
    EXPECT_EQ(first, c.firstChanged);
}

INSTANTIATE_TEST_SUITE_P(Grid, ShuffleSwitch,
                         ::testing::Values(
                             // "1/4 Repeat" plays a beat behind from beat 3 on: the switch at beat 3.0.
                             SwitchCase{"BeatQuarterRepeat", 3, 11, 3 * kBeat},
                             // "Reverse" is 0.6 beats behind at beat 2.3: heard from the block start.
                             SwitchCase{"NowReverse", 0, 5, 55200},
                             // The eighth grid after 2.3 is 2.5, where "1/8 Repeat" starts its repeat.
                             SwitchCase{"EighthEighthRepeat", 2, 1, 60000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Note 71 asks for the "Mute" volume slot in the block of 512 that starts
// at frame 14336 (beat 0.597333...), a beat that no 1e-9 grid holds. With
// "Now" the gate closes on that block's first frame; on a grid, on the
// frame of the grid line (1/16: beat 0.75, frame 18000; Beat: frame 24000).
struct NoteSwitchCase {
    const char* name;
    float switchOn;
    bool playing;
    bool musicalPosition; // the host publishes its musical position
    int firstChanged;
};

class ShuffleNoteSwitch : public ShuffleBundleTest, public ::testing::WithParamInterface<NoteSwitchCase> {};

TEST_P(ShuffleNoteSwitch, TakesEffectOnTheExpectedFrame)
{
    const NoteSwitchCase& c = GetParam();
    if (c.musicalPosition) {
        ondrel::testhost::HostServices::publishNone();
        qApp->setProperty(ondrel::testhost::HostServices::kMusicalPosition,
                          QVariant::fromValue(
                              quint64(reinterpret_cast<uintptr_t>(&ondrel::testhost::HostServices::musicalPosition))));
        plugin = create();
        ondrel::testhost::HostServices::publishNone();
        plugin->prepare(kRate, 512);
    }
    plugin->setParameter(kSwitchOn, c.switchOn);
    const int noteAt = 28 * 512;
    const Stereo in = noise(2 * kBeat);
    Stereo out;
    host.playing = c.playing;
    render(in, out, 0, 2 * kBeat, 512, [&](int at) {
        if (at == noteAt)
            plugin->noteOn(71, 1, 0);
    });
    int first = -1;
    for (size_t n = 0; n < in.left.size() && first < 0; ++n)
        if (out.left[n] != in.left[n])
            first = int(n);
    EXPECT_EQ(first, c.firstChanged);
}

INSTANTIATE_TEST_SUITE_P(Mute, ShuffleNoteSwitch,
                         ::testing::Values(NoteSwitchCase{"NowStopped", 0, false, false, 14336},
                                           NoteSwitchCase{"NowPlaying", 0, true, false, 14336},
                                           NoteSwitchCase{"NowMusicalPosition", 0, true, true, 14336},
                                           NoteSwitchCase{"SixteenthStopped", 1, false, false, 18000},
                                           NoteSwitchCase{"SixteenthMusicalPosition", 1, true, true, 18000},
                                           NoteSwitchCase{"BeatMusicalPosition", 3, true, true, kBeat}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShuffleEngine, ASlotAskedForAndTakenBackBeforeTheGridNeverSwitches)
{
    const Stereo in = noise(3 * kBeat);
    const Stereo out = play(in, 480, [&](int at) {
        if (at == 4800)
            plugin->setParameter(kTimeSlot, 11);
        if (at == 9600)
            plugin->setParameter(kTimeSlot, 0);
    });
    EXPECT_EQ(out.left, in.left);
}

struct HoldCase {
    const char* name;
    float switchOn;
    int askAt;  // the block where Hold goes on
    int jumpAt; // -1, or the block where the host jumps to `jumpTo`
    int jumpTo;
    int engageAt; // input frame where the loop starts
    int loopFrom; // input frame of the loop's first sample
    int loopLength;
};

class ShuffleHold : public ShuffleBundleTest, public ::testing::WithParamInterface<HoldCase> {};

// Frames are those of the input; the host's position equals them until the
// jump and then runs `jumpTo - jumpAt` ahead.
TEST_P(ShuffleHold, LoopsTheAudioBeforeTheGridLine)
{
    const HoldCase& c = GetParam();
    plugin->setParameter(kSwitchOn, c.switchOn);
    const int frames = c.engageAt + 2 * c.loopLength + 2000;
    const Stereo in = noise(frames);
    const Stereo out = play(in, 500, [&](int at) {
        if (at == c.askAt)
            plugin->setParameter(kHold, 1);
        if (at == c.jumpAt)
            host.samplePosition = c.jumpTo;
    });
    expectDelayed(in, out, 0, 0, c.engageAt, "before the hold");
    for (int k = 0; k < 2 * c.loopLength; ++k) {
        const int n = c.engageAt + k;
        if (k % c.loopLength < kFade)
            continue; // the cross-fade into the loop and at its wrap
        ASSERT_EQ(out.left[size_t(n)], in.left[size_t(c.loopFrom + k % c.loopLength)]) << c.name << " frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Bars, ShuffleHold,
                         ::testing::Values(
                             // Asked for at beat 5.5, held from the bar line at beat 8: the bar before.
                             HoldCase{"Bar", 4, 132000, -1, 0, 8 * kBeat, 4 * kBeat, 4 * kBeat},
                             // After a jump to frame 500000 (beat 20.83) the bar line is beat 24:
                             // only 76000 samples since the jump.
                             HoldCase{"BarAfterJump", 4, 150000, 150000, 500000, 150000 + 76000, 150000, 76000},
                             // At once, 1000 samples after the start: those 1000.
                             HoldCase{"NowRightAfterStart", 0, 1000, -1, 0, 1000, 0, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShuffleEngine, AHoldWithUnder64SamplesOfHistoryIsDropped)
{
    plugin->setParameter(kSwitchOn, 0);
    const Stereo in = noise(20000);
    // Hold asked for in the first block after a jump: nothing recorded since.
    const Stereo out = play(in, 500, [&](int at) {
        if (at == 5000) {
            host.samplePosition = 90000;
            plugin->setParameter(kHold, 1);
        }
    });
    EXPECT_EQ(out.left, in.left);
}

// "1/8 Gate" on DC: the gain falls from 1 to 0 where the gate's step ends
// (0.6 × 0.5 beats, as the pattern stores it).
TEST_F(ShuffleEngine, VolumeSmoothIsTwoCascadedOnePolesOfHalfTheTime)
{
    const int frames = kBeat / 2;
    Stereo dc{std::vector<float>(size_t(frames), 1.0f), std::vector<float>(size_t(frames), 1.0f)};
    const double edge = double(0.6f * 0.5f);
    const int n0 = int(std::ceil(edge * kBeat));
    for (const float smooth : {1.5f, 0.0f}) {
        auto p = create();
        p->prepare(kRate, 512);
        p->setParameter(kVolumeSlot, 1);
        p->setParameter(kVolumeSmooth, smooth);
        plugin.swap(p);
        host.samplePosition = 0;
        const Stereo out = play(dc);
        if (smooth == 0.0f) {
            EXPECT_EQ(out.left[size_t(n0 - 1)], 1.0f);
            EXPECT_EQ(out.left[size_t(n0)], 0.0f);
            continue;
        }
        // Each pole at 0.75 ms: b = e^(-1 / 36); the cascade's step response
        // from 1 to 0 is b^(k+1) (1 + (k + 1)(1 - b)).
        const double b = std::exp(-1.0 / (0.75e-3 * kRate));
        EXPECT_EQ(out.left[size_t(n0 - 1)], 1.0f);
        for (int k = 0; k < 1000; ++k) {
            const double want = std::pow(b, k + 1) * (1.0 + (k + 1) * (1.0 - b));
            ASSERT_NEAR(out.left[size_t(n0 + k)], want, 2e-6) << "step " << k;
        }
    }
}

// A ramp input makes the head's delay readable as input minus output.
TEST_F(ShuffleEngine, TimeSmoothMovesTheDelayAtMostThreeSamplesPerSample)
{
    plugin->setParameter(kTimeSlot, 1);
    plugin->setParameter(kTimeSmooth, 5.0f);
    const int frames = 2 * kBeat;
    Stereo ramp{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    for (int n = 0; n < frames; ++n)
        ramp.left[size_t(n)] = ramp.right[size_t(n)] = float(n);
    const Stereo out = play(ramp);
    double steepest = 0.0, deepest = 0.0;
    for (int n = 1; n < frames; ++n) {
        // The fades where the glide starts and turns are blends of two heads.
        if (n % (kBeat / 2) <= kFade)
            continue;
        const double delay = n - double(out.left[size_t(n)]);
        const double before = n - 1 - double(out.left[size_t(n - 1)]);
        steepest = std::max(steepest, std::abs(delay - before));
        deepest = std::max(deepest, delay);
    }
    EXPECT_LE(steepest, 3.0 + 0.02);
    EXPECT_GE(steepest, 2.9); // the limit is what holds it back
    EXPECT_NEAR(deepest, kBeat / 2, 1.0);
}

TEST_F(ShuffleEngine, AStoppedTransportRunsTheFreeBeatClock)
{
    plugin->setParameter(kTimeSlot, 1);
    plugin->setParameter(kSwitchOn, 0);
    host.playing = false;
    host.samplePosition = 777777; // ignored while stopped
    const Stereo in = noise(2 * kBeat);
    Stereo out;
    render(in, out, 0, 2 * kBeat);
    expectDelayed(in, out, 0, 0, kBeat / 2, "first half");
    expectDelayed(in, out, kBeat / 2, kBeat / 2 + kFade, kBeat, "second half");
    expectDelayed(in, out, kBeat / 2, kBeat + kBeat / 2 + kFade, 2 * kBeat, "next beat");
}

TEST_F(ShuffleEngine, AStartOrAJumpPlaysLiveUntilEnoughHistoryExists)
{
    plugin->setParameter(kTimeSlot, 1);
    plugin->setParameter(kSwitchOn, 0);
    const int half = kBeat / 2;
    // Playback starts at beat 0.25 (frame 6000 of the timeline); input frame
    // n sits at timeline frame 6000 + n. The repeat of beat 0 needs 12000
    // samples from the start: at timeline 18000 (input 12000), not 12000.
    host.samplePosition = 6000;
    const Stereo in = noise(3 * kBeat);
    const Stereo out = play(in, 500, [&](int at) {
        // A jump at input frame 30000 to timeline frame 10 × 24000 + 6000.
        if (at == 30000)
            host.samplePosition = 10 * kBeat + 6000;
    });
    expectDelayed(in, out, 0, 0, half, "live until a half beat was recorded");
    expectDelayed(in, out, half, half + kFade, kBeat - 6000, "then the repeat");
    expectDelayed(in, out, 0, 30000 + kFade, 30000 + half, "live after the jump");
    expectDelayed(in, out, half, 30000 + half + kFade, 30000 + kBeat - 6000, "repeat after the jump");
}

// A failed prepare (the ring could not be allocated) leaves the engine
// passing its input through instead of reading a ring it never got.
TEST(ShuffleEngineAlone, AFailedPreparePassesTheInputThrough)
{
    auto dsp = std::make_unique<ShuffleDsp>();
    dsp->setParameter(kTimeSlot, 3); // "Half Time" reads between samples from the start
    dsp->setParameter(kSwitchOn, 0);
    EXPECT_ANY_THROW(dsp->prepare(1e30, 512));
    EXPECT_FALSE(dsp->prepared());
    const Stereo in = noise(4096);
    Stereo out{std::vector<float>(4096), std::vector<float>(4096)};
    dsp->setTransport(120.0, 0.0, true, false, 0.0);
    dsp->process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4096);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);

    dsp->prepare(kRate, 512);
    EXPECT_TRUE(dsp->prepared());
    dsp->setTransport(120.0, 0.0, true, false, 0.0);
    dsp->process(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 4096);
    EXPECT_NE(out.left, in.left); // the pattern plays again
}

TEST(ShuffleEngineAlone, AbsentRightChannelsAndTheDisplayTap)
{
    auto dsp = std::make_unique<ShuffleDsp>();
    const Stereo in = noise(300);
    std::vector<float> outL(300);
    dsp->process(in.left.data(), nullptr, outL.data(), nullptr, 100);
    EXPECT_EQ(dsp->tap().count.load(), 0u);
    dsp->process(in.left.data() + 100, nullptr, outL.data() + 100, nullptr, 200);
    EXPECT_EQ(outL, in.left);
    ASSERT_EQ(dsp->tap().count.load(), 2u);
    float peak = 0.0f;
    for (int n = 0; n < 128; ++n)
        peak = std::max(peak, std::abs(in.left[size_t(n)]));
    EXPECT_EQ(dsp->tap().inPeak[0].load(), peak);
    EXPECT_EQ(dsp->tap().outPeak[0].load(), peak);
    EXPECT_NEAR(dsp->tap().beat[1].load(), 128.0 / kBeat, 1e-9);
    EXPECT_EQ(dsp->history().written, 300);
}

TEST(ShuffleEngineAlone, ParametersClampAndIgnoreNonNumbers)
{
    auto dsp = std::make_unique<ShuffleDsp>();
    dsp->setParameter(kJumpFade, 0.1f);
    EXPECT_EQ(dsp->getParameter(kJumpFade), 0.5f);
    dsp->setParameter(kOutput, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(dsp->getParameter(kOutput), 0.0f);
    dsp->setParameter(kRevision, 3e7f);
    EXPECT_EQ(dsp->getParameter(kRevision), 16777216.0f);
    dsp->setParameter(12, 1.0f);
    EXPECT_EQ(dsp->getParameter(12), 0.0f);
    struct Grid {
        float value;
        double quarters;
    };
    for (const Grid g : {Grid{0, 0}, {1, 0.25}, {2.49f, 0.5}, {2.5f, 1}, {4, 4}}) {
        dsp->setParameter(kSwitchOn, g.value);
        EXPECT_EQ(dsp->gridQuarters(), g.quarters) << g.value;
    }
    EXPECT_EQ(dsp->nextGrid(5.5), 8.0);
    EXPECT_EQ(dsp->nextGrid(8.0 + 1e-10), 8.0);
}

// A host whose musical position runs a quarter note behind its sample
// position at 120 per minute, whatever tempo its transport reports.
int quarterBehind(double out[3], double samplePosition, double sampleRate, double)
{
    out[0] = samplePosition / sampleRate * 2.0 - 0.25;
    return 1;
}

// The 1/8 gate follows the host's musical position, also when the transport
// reports a tempo that is no number: the position is still usable and the
// engine counts at its fallback tempo of 120.
TEST_F(ShuffleEngine, TheGateFollowsTheHostsMusicalPositionWhateverTempoIsReported)
{
    const int frames = 2 * kBeat;
    const Stereo dc{std::vector<float>(size_t(frames), 1.0f), std::vector<float>(size_t(frames), 1.0f)};
    for (const double tempo : {120.0, std::numeric_limits<double>::quiet_NaN()}) {
        ondrel::testhost::HostServices::publishNone();
        qApp->setProperty(ondrel::testhost::HostServices::kMusicalPosition,
                          QVariant::fromValue(quint64(reinterpret_cast<uintptr_t>(&quarterBehind))));
        auto p = create();
        ondrel::testhost::HostServices::publishNone();
        p->setParameter(kVolumeSlot, 1);
        p->setParameter(kVolumeSmooth, 0);
        p->prepare(kRate, 512);
        plugin.swap(p);
        host.tempo = tempo;
        host.samplePosition = 0;
        const Stereo out = play(dc);
        // Open for the first 0.3 of every half beat, counted from the
        // position the host published.
        for (int n = 0; n < frames; ++n) {
            const double step = (double(n) / kBeat - 0.25) / 0.5;
            const double phase = step - std::floor(step);
            if (std::abs(phase) < 1e-4 || std::abs(phase - 0.6) < 1e-4 || phase > 1.0 - 1e-4)
                continue;
            ASSERT_EQ(out.left[size_t(n)], phase < 0.6 ? 1.0f : 0.0f) << "tempo " << tempo << ", frame " << n;
        }
    }
}

} // namespace
} // namespace zdshuffle::test::engine
