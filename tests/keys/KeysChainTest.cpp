// The keys instrument's effect chain, stage by stage at 48 kHz, measured on
// signals: the tilt against the closed form of the 700 Hz one-pole split, the
// drive's small-signal gain, the chorus sweep read off a ramp, the tremolo's
// volume and pan laws sample by sample, the delay's timing, loop gain and
// ping-pong alternation against the one-pole damping's impulse response, and
// the whole chain starting its first block at its settings.
#include "Qm1FxChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace keystest::chain {
namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

struct Buffers {
    std::vector<float> left, right;
    explicit Buffers(int n, float fill = 0.0f) : left(size_t(n), fill), right(size_t(n), fill) {}
};

template <typename Stage> void run(Stage& stage, Buffers& b, int block = 256)
{
    for (int at = 0; at < int(b.left.size()); at += block) {
        const int n = std::min(block, int(b.left.size()) - at);
        stage.process(b.left.data() + at, b.right.data() + at, n);
    }
}

// Amplitude of the component at `hz` over the last `frames` samples (whole
// periods of both test frequencies), by correlation.
double amplitudeAt(const std::vector<float>& x, double hz, int frames)
{
    double re = 0.0, im = 0.0;
    const size_t start = x.size() - size_t(frames);
    for (int i = 0; i < frames; ++i) {
        const double w = 2.0 * kPi * hz * double(start + size_t(i)) / kRate;
        re += x[start + size_t(i)] * std::cos(w);
        im += x[start + size_t(i)] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / frames;
}

Buffers sine(double hz, int frames, double amplitude = 0.5)
{
    Buffers b(frames);
    for (int i = 0; i < frames; ++i)
        b.left[size_t(i)] = b.right[size_t(i)] = float(amplitude * std::sin(2.0 * kPi * hz * i / kRate));
    return b;
}

TEST(KeysChain, ToneTiltFollowsTheOnePoleSplit)
{
    // |L/g + (1 - L) g| with L = (1 - c) / (1 - c z^-1), c = exp(-2 pi 700 / 48000),
    // g = 10^(+-9/20), evaluated with numpy.
    struct Case {
        float tone;
        double hz;
        double expectedDb;
    } cases[] = {
        {1.0f, 5000.0, 8.5683}, {1.0f, 100.0, -5.6867}, {-1.0f, 5000.0, -4.4775},
        {-1.0f, 100.0, 8.9146}, {0.0f, 5000.0, 0.0},    {0.0f, 100.0, 0.0},
    };
    for (const Case& c : cases) {
        qm1::ToneStage tone;
        tone.prepare(kRate);
        tone.tone.target = c.tone;
        Buffers b = sine(c.hz, 48000);
        run(tone, b);
        const double db = 20.0 * std::log10(amplitudeAt(b.left, c.hz, 9600) / 0.5);
        EXPECT_NEAR(db, c.expectedDb, 0.02) << c.tone << " at " << c.hz << " Hz";
        EXPECT_LE(std::fabs(db), 9.0);
    }
}

TEST(KeysChain, ToneWithoutDriveOrTiltPassesTheSignal)
{
    qm1::ToneStage tone;
    tone.prepare(kRate);
    Buffers b = sine(1234.0, 4800);
    const Buffers in = b;
    run(tone, b);
    for (size_t i = 0; i < b.left.size(); ++i)
        ASSERT_NEAR(b.left[i], in.left[i], 1e-6f) << i;
}

TEST(KeysChain, DriveKeepsSmallSignalsAtUnityAndBoundsLargeOnes)
{
    qm1::ToneStage tone;
    tone.prepare(kRate);
    tone.drive.target = 1.0f;
    tone.drive.current = 1.0f;
    // m = 4: y m / sqrt((y m)^2 + 1) / m = y (1 - 8 y^2 + ...) for small y.
    Buffers small = sine(440.0, 4800, 1e-3);
    const Buffers in = small;
    run(tone, small);
    for (size_t i = 0; i < small.left.size(); ++i)
        ASSERT_NEAR(small.left[i], in.left[i], 1e-3 * 1e-4) << i;
    Buffers large = sine(440.0, 4800, 10.0);
    run(tone, large);
    for (float v : large.left)
        ASSERT_LT(std::fabs(v), 0.25f); // the curve's limit is 1 / m
}

TEST(KeysChain, ChorusAtMixZeroLeavesTheInputUntouched)
{
    qm1::StereoChorus chorus;
    chorus.prepare(kRate);
    chorus.depth.target = float(0.006 * kRate);
    Buffers b = sine(3000.0, 9600);
    const Buffers in = b;
    run(chorus, b);
    EXPECT_EQ(b.left, in.left);
    EXPECT_EQ(b.right, in.right);
}

TEST(KeysChain, ChorusDelaySwingsTwelveMillisecondsPlusMinusSix)
{
    qm1::StereoChorus chorus;
    chorus.prepare(kRate);
    chorus.setRate(1.0f);
    chorus.depth.target = float(0.006 * kRate);
    chorus.mix.target = 1.0f;
    // A ramp comes back from a linear-interpolated tap exactly n - d; the
    // 9 kHz wet low-pass lags a ramp by c / (1 - c) samples.
    const int n = 3 * 48000;
    Buffers b(n);
    for (int i = 0; i < n; ++i)
        b.left[size_t(i)] = b.right[size_t(i)] = float(i) / 1024.0f;
    const Buffers in = b;
    run(chorus, b);
    const double c = std::exp(-2.0 * kPi * 9000.0 / kRate);
    const double lag = c / (1.0 - c);
    double loL = 1e9, hiL = -1e9, loR = 1e9, hiR = -1e9;
    for (int i = 48000; i < n; ++i) {
        const double dl = (in.left[size_t(i)] - b.left[size_t(i)]) * 1024.0 - lag;
        const double dr = (in.right[size_t(i)] - b.right[size_t(i)]) * 1024.0 - lag;
        loL = std::min(loL, dl), hiL = std::max(hiL, dl), loR = std::min(loR, dr), hiR = std::max(hiR, dr);
        // The two sides move in opposite directions around 12 ms.
        ASSERT_NEAR((dl + dr) / 2.0, 0.012 * kRate, 0.5) << i;
    }
    for (double v : {hiL, hiR})
        EXPECT_NEAR(v / kRate * 1000.0, 18.0, 0.02);
    for (double v : {loL, loR})
        EXPECT_NEAR(v / kRate * 1000.0, 6.0, 0.02);
}

TEST(KeysChain, TremoloFollowsItsVolumeAndPanLawsSampleBySample)
{
    for (int mode : {0, 1}) {
        for (float depth : {1.0f, 0.4f}) {
            qm1::Tremolo trem;
            trem.prepare(kRate);
            trem.mode = mode;
            trem.setRate(3.0f);
            trem.depth.target = depth;
            Buffers warm(48000); // the depth settles on its 25 ms smoother
            run(trem, warm);
            Buffers b(48000, 1.0f);
            run(trem, b);
            for (int i = 0; i < 48000; ++i) {
                double phase = double(48000 + i + 1) * 3.0 / kRate;
                phase -= std::floor(phase);
                double l, r;
                if (mode == 0) {
                    const double u = 0.5 - 0.5 * (4.0 * std::fabs(phase - 0.5) - 1.0);
                    l = r = 1.0 - depth * u;
                } else {
                    const double h = std::sin(2.0 * kPi * phase) * depth;
                    const double angle = (h * 0.5 + 0.5) * kPi / 2.0;
                    l = std::cos(angle) * std::sqrt(2.0);
                    r = std::sin(angle) * std::sqrt(2.0);
                }
                ASSERT_NEAR(b.left[size_t(i)], l, 2e-4) << "mode " << mode << " depth " << depth << " at " << i;
                ASSERT_NEAR(b.right[size_t(i)], r, 2e-4) << "mode " << mode << " depth " << depth << " at " << i;
            }
        }
    }
}

TEST(KeysChain, TremoloAtDepthZeroTouchesNothing)
{
    qm1::Tremolo trem;
    trem.prepare(kRate);
    trem.mode = 1;
    Buffers b = sine(700.0, 4800);
    const Buffers in = b;
    run(trem, b);
    EXPECT_EQ(b.left, in.left);
    EXPECT_EQ(b.right, in.right);
}

struct DelayRig {
    qm1::StereoDelay delay;
    DelayRig(float ms, float feedback, bool pingPong)
    {
        delay.prepare(kRate, 256);
        delay.setTimeMs(ms);
        delay.setFeedback(feedback);
        delay.pingPong = pingPong;
        delay.mix.target = 1.0f;
        delay.mix.current = 1.0f;
    }
};

TEST(KeysChain, DelayEchoComesTPlusOneSamplesLate)
{
    for (float ms : {10.0f, 1.0f, 320.0f}) {
        DelayRig rig(ms, 0.0f, false);
        const int t = int(std::lround(kRate * ms / 1000.0));
        Buffers b(t + 600);
        b.left[0] = b.right[0] = 1.0f;
        run(rig.delay, b);
        for (int i = 0; i < int(b.left.size()); ++i)
            ASSERT_FLOAT_EQ(b.left[size_t(i)], i == t + 1 ? 1.0f : 0.0f) << ms << " ms at " << i;
    }
}

TEST(KeysChain, DelayLoopGainIsPointNineTwoThroughSixKilohertzDamping)
{
    DelayRig rig(10.0f, 1.0f, false);
    const int t = 480;
    Buffers b(4 * (t + 1));
    b.left[0] = b.right[0] = 1.0f;
    run(rig.delay, b);
    // The second echo is the first through the damping one-pole, (1 - c) c^k,
    // times the loop gain 0.92.
    const double c = std::exp(-2.0 * kPi * 6000.0 / kRate);
    const size_t second = size_t(2 * (t + 1));
    for (int k = 0; k < 20; ++k)
        EXPECT_NEAR(b.left[second + size_t(k)], 0.92 * (1.0 - c) * std::pow(c, k), 1e-6) << k;
    double sum = 0.0;
    for (size_t i = second; i < second + size_t(t); ++i)
        sum += b.left[i];
    EXPECT_NEAR(sum, 0.92, 1e-4);
}

TEST(KeysChain, PingPongAlternatesSides)
{
    DelayRig rig(5.0f, 1.0f, true);
    const int t = 240;
    Buffers b(5 * (t + 1));
    b.left[0] = 1.0f;
    run(rig.delay, b);
    auto energy = [&](const std::vector<float>& x, int echo) {
        double e = 0.0;
        for (int i = echo * (t + 1); i < (echo + 1) * (t + 1); ++i)
            e += double(x[size_t(i)]) * x[size_t(i)];
        return e;
    };
    const bool leftExpected[] = {true, false, true, false};
    for (int echo = 1; echo <= 4; ++echo) {
        const bool left = leftExpected[echo - 1];
        EXPECT_GT(energy(left ? b.left : b.right, echo), 1e-3) << echo;
        EXPECT_EQ(energy(left ? b.right : b.left, echo), 0.0) << echo;
    }
}

TEST(KeysChain, LongestDelayFitsTheTwoSecondBuffer)
{
    DelayRig rig(1999.0f, 0.0f, false);
    EXPECT_EQ(rig.delay.length, 96004);
    EXPECT_FLOAT_EQ(rig.delay.time[0].current, 95952.0f);
    Buffers b(95960);
    b.left[0] = 1.0f;
    run(rig.delay, b, 512);
    EXPECT_FLOAT_EQ(b.left[95953], 1.0f);
    // Beyond 1999 ms the time holds; at any rate it stays below 2 x rate - 2.
    rig.delay.prepare(8000.0, 256);
    rig.delay.setTimeMs(5000.0f);
    EXPECT_FLOAT_EQ(rig.delay.time[0].current, 15992.0f);
    EXPECT_LE(rig.delay.time[0].current, 2.0f * 8000.0f - 2.0f);
}

TEST(KeysChain, ATimeChangeWhileRunningGlides)
{
    DelayRig rig(100.0f, 0.0f, false);
    Buffers b(256);
    run(rig.delay, b);
    rig.delay.setTimeMs(200.0f);
    EXPECT_FLOAT_EQ(rig.delay.time[0].current, 4800.0f);
    Buffers quarter(12000); // one 250 ms time constant: 1 - 1/e of the way
    run(rig.delay, quarter);
    EXPECT_NEAR(rig.delay.time[0].current, 4800.0 + 4800.0 * (1.0 - std::exp(-1.0)), 2.0);
}

// A fresh chain's first block already sounds its settings (a program's drive
// or wet mix), where later changes glide: read at the first output sample of
// a constant 2.0 and of the next block after the setting is taken away.
TEST(KeysChain, TheFirstBlockAfterPrepareStartsAtTheSettings)
{
    const struct {
        const char* name;
        void (*set)(qm1::Qm1FxChain&, float);
        float first; // output of the first sample at the setting
    } cases[] = {
        // m = 4: 2 m / sqrt((2 m)^2 + 1) / m.
        {"drive", [](qm1::Qm1FxChain& c, float v) { c.tone.drive.target = v; }, float(2.0 / std::sqrt(65.0))},
        // The wet taps 12 ms back into a silent buffer.
        {"chorus mix", [](qm1::Qm1FxChain& c, float v) { c.chorus.mix.target = v; }, 0.0f},
        {"delay mix", [](qm1::Qm1FxChain& c, float v) { c.delay.mix.target = v; }, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm1::Qm1FxChain chain;
        chain.prepare(kRate, 256);
        c.set(chain, 1.0f);
        Buffers b(256, 2.0f);
        run(chain, b);
        EXPECT_NEAR(b.left[0], c.first, 1e-6f);
        EXPECT_NEAR(b.right[0], c.first, 1e-6f);
        c.set(chain, 0.0f);
        Buffers next(256, 2.0f);
        run(chain, next);
        EXPECT_GT(std::fabs(next.left[0] - 2.0f), 0.1f) << "a change while running glides";
    }
}

} // namespace
} // namespace keystest::chain
