// The delay's loop: the feedback law and the soft clip against closed forms,
// ping-pong and pairs against the level recursion of the echo train, the
// loop filters measured on the running delay against scipy's responses of
// their textbook forms (ref/loop_filter_ref.py), the 12 dB switch seeded
// from the one-poles, the equal-power cross-fade of a time change, and the
// echo clock.
#include "../dsp/ref/ref_script.h"
#include "DelayRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <vector>

namespace zddl::test {
namespace {

constexpr size_t kEchoFrames = 4800; // 100 ms at 48 kHz

// The loop's soft clip, from its definition.
double clipped(double x)
{
    const double a = std::fabs(x);
    return a <= 0.7 ? x : std::copysign(0.7 + 0.3 * std::tanh((a - 0.7) / 0.3), x);
}

TEST(DelayLoop, EchoesFallBy098TimesFeedback)
{
    DelayRig rig({{kFeedback, 50}, {kFilter, 0}, {kMix, 100}, {kSync, 0}, {kTime, 100}});
    const Stereo out = rig.run(impulse(kEchoFrames * 8, 0, 0.5f));
    for (int k = 1; k < 8; ++k) {
        const double expected = 0.5 * std::pow(0.49, k - 1);
        EXPECT_NEAR(out.left[kEchoFrames * k], expected, 1e-6 * expected + 1e-9) << k;
        EXPECT_NEAR(out.right[kEchoFrames * k], expected, 1e-6 * expected + 1e-9) << k;
    }
}

TEST(DelayLoop, TheSoftClipBoundsLoudLoops)
{
    DelayRig rig({{kFeedback, 100}, {kFilter, 0}, {kMix, 100}, {kSync, 0}, {kTime, 100}});
    const Stereo out = rig.run(impulse(kEchoFrames * 12, 0, 4.0f));
    double echo = 4.0;
    EXPECT_NEAR(out.left[kEchoFrames], echo, 1e-6);
    for (int k = 2; k < 12; ++k) {
        echo = 0.98 * clipped(echo);
        EXPECT_NEAR(out.left[kEchoFrames * k], echo, 1e-5) << k;
        EXPECT_LE(out.left[kEchoFrames * k], 0.98f) << k;
    }
    for (float x : {0.7f, 0.71f, 1.0f, 3.0f, 50.0f, -50.0f}) {
        EXPECT_NEAR(softClip(x), clipped(x), 1e-6) << x;
        // Below 1 in exact arithmetic; tanh rounds to 1 in float far out.
        EXPECT_LE(std::fabs(softClip(x)), 1.0f) << x;
    }
}

TEST(DelayLoop, PingPongFollowsTheEchoTrainRecursion)
{
    struct Case {
        float pingPong;
        bool pairs;
    };
    const Case cases[] = {{40, false}, {100, false}, {40, true}, {100, true}};
    for (const Case& c : cases) {
        DelayRig rig({{kFeedback, 60},
                      {kPingPong, c.pingPong},
                      {kPingPongPairs, c.pairs ? 1.0f : 0.0f},
                      {kFilter, 0},
                      {kMix, 100},
                      {kSync, 0},
                      {kTime, 100}});
        const Stereo out = rig.run(impulse(kEchoFrames * 9, 0, 0.5f));
        // A centred impulse enters the left line whole and the right at 1 - p.
        const double g = 0.6 * 0.98, p = c.pingPong / 100.0;
        double left = 0.5, right = 0.5 * (1.0 - p);
        for (int k = 1; k < 9; ++k) {
            EXPECT_NEAR(out.left[kEchoFrames * k], left, 1e-6) << c.pingPong << " pairs " << c.pairs << " echo " << k;
            EXPECT_NEAR(out.right[kEchoFrames * k], right, 1e-6) << c.pingPong << " pairs " << c.pairs << " echo " << k;
            const double nextLeft = g * ((1.0 - p) * left + p * right);
            right = c.pairs ? g * (1.0 - p) * right + p * left : g * ((1.0 - p) * right + p * left);
            left = nextLeft;
        }
    }
}

TEST(DelayLoop, LoopFiltersMatchScipyInThePassband)
{
    struct Case {
        bool steep;
        float damping, lowCut;
        std::vector<double> hz; // inside the passband
    };
    const Case cases[] = {{false, 8000, 120, {400, 1000, 2000, 3000}},
                          {false, 3000, 400, {1000, 1500, 2000}},
                          {true, 8000, 120, {300, 1000, 3000, 5000}},
                          {true, 3000, 400, {800, 1200, 2000}}};
    constexpr size_t kResponse = 16384;
    for (const Case& c : cases) {
        DelayRig rig({{kFeedback, 0},
                      {kMix, 100},
                      {kSync, 0},
                      {kTime, 100},
                      {kFilterEveryEcho, 1},
                      {kSteepFilters, c.steep ? 1.0f : 0.0f},
                      {kDamping, c.damping},
                      {kLowCut, c.lowCut}});
        const Stereo out = rig.run(impulse(kEchoFrames + kResponse));
        std::ostringstream args;
        args.precision(17);
        args << (c.steep ? "steep" : "onepole") << " 48000 " << c.damping << ' ' << c.lowCut;
        for (double f : c.hz)
            args << ' ' << f;
        const std::vector<double> ref = ondrel::dsptest::runRefScript("../../delay/ref/loop_filter_ref.py", args.str());
        ASSERT_EQ(ref.size(), c.hz.size());
        for (size_t j = 0; j < c.hz.size(); ++j) {
            std::complex<double> sum;
            for (size_t n = 0; n < kResponse; ++n)
                sum += double(out.left[kEchoFrames + n]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * c.hz[j] * double(n) / 48000.0);
            EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), ref[j], 0.05)
                << (c.steep ? "12 dB " : "one-pole ") << c.damping << "/" << c.lowCut << " at " << c.hz[j];
        }
    }
}

TEST(DelayLoop, Switching12dBOnStartsTheBiquadsWhereTheOnePolesWere)
{
    // A steady level through the loop: the low cut has settled to nothing,
    // so a biquad started from zero would step by the whole level.
    DelayRig rig({{kFeedback, 0}, {kMix, 100}, {kSync, 0}, {kTime, 100}, {kFilterEveryEcho, 1}});
    const std::vector<float> level(48000, 0.5f);
    const Stereo before = rig.run(level);
    ASSERT_LT(std::fabs(before.left.back()), 1e-3);
    rig.dsp.setParameter(kSteepFilters, 1);
    const Stereo after = rig.run(std::vector<float>(4800, 0.5f));
    for (size_t i = 0; i < after.left.size(); ++i)
        ASSERT_LT(std::fabs(after.left[i]), 2e-3) << i;
}

// The two reads of a time change: a pulse only the old position sees shows
// the old gain, one only the new position sees the new gain.
std::vector<float> fadeGains(bool oldSide)
{
    DelayRig rig({{kFeedback, 0}, {kMix, 100}, {kSync, 0}, {kTime, 100}});
    constexpr size_t kFade = 960; // 20 ms
    const size_t start = 2 * kEchoFrames;
    std::vector<float> x(start + kFade, 0.0f);
    // The change comes at block `start`: the old read is 4800 back, the new 9600.
    const size_t from = oldSide ? start - kEchoFrames : start - 2 * kEchoFrames;
    for (size_t i = from; i < from + kFade; ++i)
        x[i] = 1.0f;
    const std::vector<float> head(x.begin(), x.begin() + long(start));
    rig.run(head);
    rig.dsp.setParameter(kTime, 200);
    const std::vector<float> tail(x.begin() + long(start), x.end());
    return rig.run(tail).left;
}

TEST(DelayLoop, ATimeChangeCrossFadesWithEqualPower)
{
    const std::vector<float> oldGain = fadeGains(true), newGain = fadeGains(false);
    for (size_t k = 0; k < oldGain.size(); ++k) {
        const double c = double(k) / 960.0;
        const double u = (3.0 - 2.0 * c) * c * c;
        ASSERT_NEAR(oldGain[k], std::sqrt(1.0 - u), 2e-5) << k;
        ASSERT_NEAR(double(oldGain[k]) * oldGain[k] + double(newGain[k]) * newGain[k], 1.0, 1e-5) << k;
    }
}

TEST(DelayLoop, ATimeChangeNeverGlidesThePitch)
{
    // 1 kHz and a change of exactly 100 cycles: a cross-fade keeps every
    // zero crossing 48 samples apart, where a moving read would shift them.
    DelayRig rig({{kFeedback, 0}, {kMix, 100}, {kSync, 0}, {kTime, 100}});
    std::vector<float> x(96000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 48000.0 + 0.3));
    const std::vector<float> head(x.begin(), x.begin() + 48000);
    rig.run(head);
    rig.dsp.setParameter(kTime, 200);
    const std::vector<float> tail(x.begin() + 48000, x.end());
    const std::vector<float> out = rig.run(tail).left;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < 4800; ++i) {
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) {
            const double at = double(i - 1) + out[i - 1] / (out[i - 1] - out[i]);
            if (last >= 0.0) {
                EXPECT_NEAR(at - last, 48.0, 0.01) << "crossing at " << at;
            }
            last = at;
            ++crossings;
        }
    }
    EXPECT_GE(crossings, 90);
}

TEST(DelayLoop, TheEchoClockCountsDelays)
{
    DelayRig rig({{kSync, 0}, {kTime, 100}});
    // The rig's second of silence is ten delays.
    EXPECT_EQ(rig.dsp.echoCount(), 10);
    EXPECT_EQ(rig.dsp.echoPhase(), 0.0f);
    EXPECT_EQ(rig.dsp.level(), 0.0f);
    rig.run(impulse(2400, 0, 0.1f));
    EXPECT_EQ(rig.dsp.echoPhase(), 0.5f);
    // The held peak of 0.1 decays for 2399 samples at exp(-1 / 0.35 s), a
    // float product rounded at every step.
    EXPECT_NEAR(rig.dsp.level(), 0.4 * std::exp(-2399.0 / (0.35 * 48000.0)), 1e-4);
}

// A block no longer than the delay is read from settled controls in bulk; a
// longer one sample by sample. Both must give the same audio, with every
// option, for fractional and whole delays, loud loops (the soft clip), a
// missing right output and the lines' wrap-round (8 s at 8 kHz is past the
// lines' 6.2 s).
TEST(DelayLoop, BulkBlocksSoundLikeSampleBySampleBlocks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, float>> settings;
        float level;
        bool stereoOut;
        bool fallsSilent = false; // the input stops half-way
    };
    const std::vector<Case> cases = {
        {"defaults, whole delay", {}, 0.5f, true},
        {"fractional delay", {{kTime, 20.07f}}, 0.5f, true},
        {"linear reads", {{kTime, 20.07f}, {kHighQuality, 0}}, 0.5f, true},
        {"ping-pong", {{kPingPong, 60}, {kFeedback, 80}}, 0.5f, true},
        {"pairs", {{kPingPong, 70}, {kPingPongPairs, 1}, {kFeedback, 85}}, 0.5f, true},
        {"every echo filtered", {{kFilterEveryEcho, 1}, {kWidth, 160}}, 0.5f, true},
        {"filter off", {{kFilter, 0}, {kMix, 70}}, 0.5f, true},
        {"12 dB filters", {{kSteepFilters, 1}, {kDamping, 3000}, {kLowCut, 400}}, 0.5f, true},
        {"loud loop", {{kFeedback, 100}, {kPingPong, 30}, {kOutput, -6}}, 1.6f, true},
        {"no right output", {{kPingPong, 50}}, 0.5f, false},
        {"falling silent", {{kFeedback, 50}, {kPingPong, 40}}, 0.5f, true, true},
        {"falling silent, 12 dB filters", {{kFeedback, 50}, {kSteepFilters, 1}}, 0.5f, true, true},
    };
    constexpr double kRate = 8000.0;
    constexpr size_t kFrames = 64000;
    std::vector<float> left(kFrames), right(kFrames);
    uint32_t seed = 12345u;
    for (size_t i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        left[i] = float(int32_t(seed)) * 0x1p-31f;
        right[i] = 0.5f * left[i] + 0.5f * float(std::sin(0.05 * double(i)));
    }
    for (const Case& c : cases) {
        // 20 ms at 8 kHz is 160 samples: blocks of 1000 run sample by
        // sample, blocks of 64 (and 50 at the end) in bulk.
        std::vector<float> outs[2][2];
        for (int engine = 0; engine < 2; ++engine) {
            DelayDsp dsp;
            dsp.setParameter(kSync, 0);
            dsp.setParameter(kTime, 20.0f);
            for (const auto& [id, value] : c.settings)
                dsp.setParameter(id, value);
            dsp.prepare(kRate, 1000);
            std::vector<float> l(left), r(right);
            for (float& x : l)
                x *= c.level;
            for (float& x : r)
                x *= c.level;
            if (c.fallsSilent) {
                std::fill(l.begin() + kFrames / 2, l.end(), 0.0f);
                std::fill(r.begin() + kFrames / 2, r.end(), 0.0f);
            }
            outs[engine][0].assign(kFrames, 0.0f);
            outs[engine][1].assign(kFrames, 7.0f);
            const int block = engine == 0 ? 1000 : 64;
            for (size_t at = 0; at < kFrames; at += size_t(block)) {
                const int n = int(std::min<size_t>(size_t(block), kFrames - at));
                dsp.process(l.data() + at, r.data() + at, outs[engine][0].data() + at,
                            c.stereoOut ? outs[engine][1].data() + at : nullptr, n);
            }
        }
        // The bulk reads weigh the four samples in another order than the
        // line's own read: rounding apart, the same.
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < kFrames; ++i)
                worst = std::max(worst, double(std::fabs(outs[0][ch][i] - outs[1][ch][i])));
        EXPECT_LT(worst, 2e-5) << c.name;
        if (!c.stereoOut) {
            EXPECT_EQ(outs[1][1], std::vector<float>(kFrames, 7.0f)) << c.name;
        }
        if (c.fallsSilent) {
            // Every state of the loop decays through the flush to exactly 0.
            for (int engine = 0; engine < 2; ++engine)
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_EQ(outs[engine][ch].back(), 0.0f) << c.name;
        }
    }
}

// A second prepare, at another rate, works the settings out afresh: the
// output gain and the loop filters' coefficients of the new rate, exactly as
// an engine prepared once at that rate, and the gain is the Output law's.
TEST(DelayLoop, APrepareAtAnotherRateStartsAfresh)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, float>> settings;
    };
    const std::vector<Case> cases = {
        {"output gain", {{kOutput, -6}, {kSync, 0}, {kTime, 30}}},
        {"one-pole filters", {{kDamping, 3000}, {kLowCut, 400}, {kFilterEveryEcho, 1}, {kFeedback, 70}}},
        {"12 dB filters", {{kDamping, 5000}, {kLowCut, 300}, {kSteepFilters, 1}, {kOutput, 4}}},
    };
    std::vector<float> x(24000);
    uint32_t seed = 99u;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed)) * 0x1p-32f;
    }
    for (const Case& c : cases) {
        DelayDsp twice, once;
        for (const auto& [id, value] : c.settings) {
            twice.setParameter(id, value);
            once.setParameter(id, value);
        }
        std::vector<float> l(x.size()), r(x.size()), l2(x.size()), r2(x.size());
        twice.prepare(96000.0, 256);
        twice.process(x.data(), x.data(), l.data(), r.data(), 256);
        twice.prepare(48000.0, 256);
        once.prepare(48000.0, 256);
        for (size_t at = 0; at < x.size(); at += 256) {
            const int n = int(std::min<size_t>(256, x.size() - at));
            twice.process(x.data() + at, x.data() + at, l.data() + at, r.data() + at, n);
            once.process(x.data() + at, x.data() + at, l2.data() + at, r2.data() + at, n);
        }
        EXPECT_EQ(l, l2) << c.name;
        EXPECT_EQ(r, r2) << c.name;
    }

    DelayDsp dsp;
    dsp.setParameter(kMix, 0);
    dsp.setParameter(kOutput, -6);
    std::vector<float> out(x.size());
    dsp.prepare(96000.0, 256);
    dsp.process(x.data(), x.data(), out.data(), nullptr, 256);
    dsp.prepare(44100.0, 256);
    for (size_t at = 0; at < x.size(); at += 256)
        dsp.process(x.data() + at, x.data() + at, out.data() + at, nullptr, int(std::min<size_t>(256, x.size() - at)));
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t i = 12000; i < x.size(); ++i)
        ASSERT_NEAR(out[i], x[i] * gain, 1e-6) << i;
}

} // namespace
} // namespace zddl::test
