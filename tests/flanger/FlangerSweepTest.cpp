// The flanger's sweep through the plug-in class and the test host's
// transport: the delay an impulse meets, measured from the output, follows
// (sin(2 pi r t) + 1) x (10 - Manual) x Depth / 2 + Manual at the rate the
// tempo and division give; the rate table free and synced; the tempo
// fallback (a tempo the engine cannot sync to leaves the free rate, a zero
// tempo keeps the last one).
#include "FlangerPlugin.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zdfl::test::sweep {
namespace {

constexpr double kFs = 48000.0;
constexpr double kPi = std::numbers::pi;

class FlangerSweep : public ::testing::Test {
protected:
    FlangerSweep() : plugin(new FlangerPlugin(&host)) {}
    ~FlangerSweep() override { plugin->destroy(); }

    // Runs frames of silence in blocks; the live phase then tells how far
    // the sweep went.
    void runSilence(int frames, int block = 500)
    {
        const auto count = static_cast<size_t>(block);
        std::vector<float> in(count, 0.0f), l(count), r(count);
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {l.data(), r.data()};
        for (int at = 0; at < frames; at += block)
            plugin->process(ins, outs, std::min(block, frames - at));
    }

    ondrel::testhost::TestHost host;
    FlangerPlugin* plugin;
};

TEST_F(FlangerSweep, TwoBarsAt120BpmSweepHalfAMillisecondToTenEveryFourSeconds)
{
    host.tempo = 120.0;
    const std::pair<ParamId, float> settings[] = {{kSync, 1},     {kDivision, 4}, {kDepth, 100}, {kManual, 0.5f},
                                                  {kFeedback, 0}, {kLowCut, 20},  {kMix, 100}};
    for (const auto& [id, v] : settings)
        plugin->setParameter(id, v);
    plugin->prepare(kFs, 1000);

    // An impulse at the start of every 1000-sample block; the lag of its
    // echo is the delay at the moment it comes out.
    const int blocks = 216; // 4.5 s
    std::vector<float> in(1000, 0.0f), l(1000), r(1000);
    in[0] = 1.0f;
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {l.data(), r.data()};
    const double rate = 8.0 * 60.0 / 120.0; // seconds per cycle
    double shortest = 1e9, longest = 0.0;
    int checked = 0;
    for (int b = 0; b < blocks; ++b) {
        plugin->process(ins, outs, 1000);
        size_t peak = 1;
        for (size_t i = 1; i < 1000; ++i)
            if (l[i] > l[peak])
                peak = i;
        double sum = 0.0, moment = 0.0;
        for (size_t i = peak - 1; i <= peak + 1 && i < 1000; ++i) {
            const double w = std::max(double(l[i]), 0.0);
            sum += w;
            moment += w * double(i);
        }
        const double lag = moment / sum;
        if (b * 1000 < int(0.3 * kFs))
            continue; // the smoothers glide from their defaults first
        // The delay at output sample j = n + lag; the phase there counts j + 1
        // increments from prepare.
        const double j = b * 1000.0 + lag;
        const double phase = (j + 1.0) / (rate * kFs);
        const double expected = ((std::sin(2.0 * kPi * phase) + 1.0) * 9.5 * 0.5 + 0.5) * kFs / 1000.0;
        EXPECT_NEAR(lag, expected, 0.06) << "block " << b;
        shortest = std::min(shortest, lag);
        longest = std::max(longest, lag);
        ++checked;
    }
    EXPECT_GT(checked, 200);
    EXPECT_NEAR(shortest, 24.0, 0.3); // 0.5 ms
    EXPECT_NEAR(longest, 480.0, 0.3); // 10 ms
    EXPECT_GE(host.transportCalls.load(), blocks) << "the tempo is asked for before every block";
}

TEST_F(FlangerSweep, RateFreeAndSyncedFromTheHostTempo)
{
    struct Case {
        bool sync;
        float rate;
        float division;
        double tempo;
        double hz;
    };
    const Case cases[] = {
        {false, 0.3f, 4, 120.0, 0.3},
        {false, 25.0f, 4, 120.0, 10.0}, // the free rate stops at 10 Hz
        {false, 0.001f, 4, 120.0, 0.02},
        {true, 0.3f, 4, 120.0, 0.25}, // "2 Bar": 8 beats
        {true, 0.3f, 13, 240.0, 8.0}, // "1/8": half a beat
        {true, 0.3f, 0, 90.0, 90.0 / 32.0 / 60.0},
        {true, 0.3f, 9, 150.0, 150.0 / 60.0 * 0.75}, // "1/2 T": 4/3 beats
        {true, 0.3f, 12.4f, 100.0, 100.0 / 60.0 * 1.5},
        {true, 0.3f, 13, 9000.0, 50.0}, // 300 Hz asked, held at 50
        {true, 0.7f, 4, 0.5, 0.7},      // a tempo of 0.5 is kept but not synced to
        {true, 0.7f, 4, 10000.0, 0.7},
    };
    for (const Case& c : cases) {
        plugin->setParameter(kSync, c.sync ? 1.0f : 0.0f);
        plugin->setParameter(kRate, c.rate);
        plugin->setParameter(kDivision, c.division);
        host.tempo = c.tempo;
        plugin->prepare(kFs, 500);
        const int frames = 9000;
        runSilence(frames);
        EXPECT_NEAR(plugin->engine().hostTempo(), c.tempo, 1e-9);
        EXPECT_NEAR(plugin->engine().effectiveRateHz(), c.hz, c.hz * 1e-6) << c.tempo << " " << c.division;
        double expected = frames * c.hz / kFs;
        expected -= std::floor(expected);
        double diff = std::fabs(plugin->engine().livePhase() - expected);
        diff = std::min(diff, 1.0 - diff);
        EXPECT_LT(diff, 2e-6) << c.tempo << " " << c.division;
    }
}

TEST_F(FlangerSweep, AZeroTempoKeepsTheLastOne)
{
    plugin->setParameter(kSync, 1.0f);
    plugin->setParameter(kDivision, 10.0f); // "1/4"
    plugin->prepare(kFs, 500);
    host.tempo = 150.0;
    runSilence(500);
    EXPECT_NEAR(plugin->engine().effectiveRateHz(), 2.5, 1e-6);
    host.tempo = 0.0;
    runSilence(500);
    EXPECT_EQ(plugin->engine().hostTempo(), 150.0);
    EXPECT_NEAR(plugin->engine().effectiveRateHz(), 2.5, 1e-6);
    // Without a host the engine keeps its tempo too.
    FlangerPlugin* lone = new FlangerPlugin(nullptr);
    lone->prepare(kFs, 500);
    float in[64] = {}, l[64], r[64];
    const float* ins[2] = {in, in};
    float* outs[2] = {l, r};
    lone->process(ins, outs, 64);
    EXPECT_EQ(lone->engine().hostTempo(), 120.0);
    lone->destroy();
}

} // namespace
} // namespace zdfl::test::sweep
