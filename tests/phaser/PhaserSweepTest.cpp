// The phaser plug-in with the test host: the sweep's period, free and synced
// to the host transport's tempo, measured on the signal (a sine at the
// centre with two stages is cancelled twice a cycle, whenever the break
// frequency passes it); a zero host tempo keeps the last one; a stored tempo
// of 1000 or more counts as 120; and the synced rate's table.
#include "PhaserPlugin.h"
#include "PhaserRig.h"
#include "TestHost.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zdph::test {
namespace {

struct Deleter {
    void operator()(PhaserPlugin* p) const { p->destroy(); }
};
using Plugin = std::unique_ptr<PhaserPlugin, Deleter>;

constexpr double kFs = 48000.0;
constexpr int kWindow = 48; // one cycle of the 1 kHz probe

class PhaserSweep : public ::testing::Test {
protected:
    Plugin make(std::initializer_list<Setting> settings)
    {
        Plugin p(new PhaserPlugin(&host));
        p->setParameter(kStages, 0.0f); // 2 stages: a notch at the break frequency
        p->setParameter(kCentre, 1000.0f);
        p->setParameter(kDepth, 100.0f);
        p->setParameter(kFeedback, 0.0f);
        p->setParameter(kMix, 50.0f);
        for (const auto& [id, v] : settings)
            p->setParameter(id, v);
        p->prepare(kFs, 256);
        return p;
    }

    // Runs `seconds` of a 1 kHz sine through the plug-in in blocks of 256 and
    // answers the sample index of each cancellation: the quietest window of
    // every run of windows whose peak is below a tenth of the input's. Runs
    // in the first 50 ms are left out: they may have begun before the call,
    // or be the sweep's start, which the coefficient glide has not yet
    // trailed.
    std::vector<double> nulls(PhaserPlugin& p, double seconds)
    {
        const int frames = int(seconds * kFs) / kWindow * kWindow;
        std::vector<float> in(static_cast<size_t>(frames)), l(static_cast<size_t>(frames)),
            r(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            in[size_t(i)] = float(0.5 * std::sin(2.0 * kPi * 1000.0 * (clock_ + i) / kFs));
        clock_ += frames;
        for (int at = 0; at < frames; at += 256) {
            const int n = std::min(256, frames - at);
            const float* ins[2] = {in.data() + at, in.data() + at};
            float* outs[2] = {l.data() + at, r.data() + at};
            p.process(ins, outs, n);
        }
        std::vector<double> found;
        double best = 1.0;
        int bestAt = -1;
        for (int w = 0; w + kWindow <= frames; w += kWindow) {
            float peak = 0.0f;
            for (int i = w; i < w + kWindow; ++i)
                peak = std::max(peak, std::fabs(l[size_t(i)]));
            if (peak < 0.05f) {
                if (peak < best) {
                    best = peak;
                    bestAt = w;
                }
            } else if (bestAt >= 0) {
                if (bestAt >= int(0.05 * kFs))
                    found.push_back(bestAt);
                best = 1.0;
                bestAt = -1;
            }
        }
        return found;
    }

    // Every spacing of consecutive cancellations is half a period.
    void expectPeriod(const std::vector<double>& at, double hz, size_t atLeast)
    {
        ASSERT_GE(at.size(), atLeast) << hz << " Hz";
        const double half = kFs / hz / 2.0;
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_NEAR(at[i] - at[i - 1], half, 2.0 * kWindow) << hz << " Hz, spacing " << i;
    }

    ondrel::testhost::TestHost host;
    long clock_ = 0;
};

TEST_F(PhaserSweep, AFreeSweepCyclesAtRate)
{
    for (float hz : {2.0f, 3.5f}) {
        Plugin p = make({Setting{kRate, hz}});
        expectPeriod(nulls(*p, 1.6), hz, 5);
    }
}

TEST_F(PhaserSweep, ASyncedSweepCyclesOncePerDivisionAtTheHostTempo)
{
    struct Case {
        double tempo;
        int division;
        double hz;
    };
    const Case cases[] = {
        {120.0, 10, 2.0},               // "1/4": a beat, half a second
        {150.0, 7, 1.25},               // "1/2": two beats of 0.4 s
        {90.0, 11, 2.25},               // "1/4 T": two thirds of a beat
        {140.0, 8, 140.0 / 60.0 / 1.5}, // "1/4 D"
    };
    for (const Case& c : cases) {
        host.tempo = c.tempo;
        Plugin p = make({Setting{kSync, 1.0f}, Setting{kDivision, float(c.division)}, Setting{kRate, 0.35f}});
        EXPECT_FLOAT_EQ(p->engine().resolvedRateHz(), float(c.hz));
        expectPeriod(nulls(*p, 2.4), c.hz, 5);
    }
}

TEST_F(PhaserSweep, AZeroHostTempoKeepsTheLastOne)
{
    host.tempo = 150.0;
    Plugin p = make({{kSync, 1.0f}, {kDivision, 10.0f}}); // "1/4" at 150: 2.5 Hz
    expectPeriod(nulls(*p, 1.2), 2.5, 4);

    host.tempo = 0.0;
    expectPeriod(nulls(*p, 1.2), 2.5, 4);
    EXPECT_EQ(p->engine().hostTempo(), 150.0);

    host.tempo = 75.0; // half the tempo, half the rate
    nulls(*p, 0.1);
    expectPeriod(nulls(*p, 2.0), 1.25, 4);
}

TEST_F(PhaserSweep, TheTempoBeforeAnyReportIs120AndWildTemposCountAs120)
{
    host.tempo = 0.0;
    Plugin p = make({{kSync, 1.0f}, {kDivision, 4.0f}}); // "1/1"
    EXPECT_GE(host.transportCalls.load(), 1);
    EXPECT_EQ(p->engine().hostTempo(), 120.0);
    EXPECT_FLOAT_EQ(p->engine().resolvedRateHz(), 0.5f);

    host.tempo = 1.0; // not above 1: kept
    p->refreshTransport();
    EXPECT_EQ(p->engine().hostTempo(), 120.0);

    host.tempo = 1000.0; // stored, but out of the engine's range
    p->refreshTransport();
    EXPECT_EQ(p->engine().hostTempo(), 1000.0);
    EXPECT_FLOAT_EQ(p->engine().resolvedRateHz(), 0.5f);

    host.tempo = 240.0; // a new editor asks first
    QWidget parent;
    ASSERT_TRUE(p->createEditor(&parent));
    EXPECT_EQ(p->engine().hostTempo(), 240.0);
}

TEST(PhaserRates, ASlowSweepKeepsItsRateAtHighSampleRates)
{
    // 0.5 Hz at 384 kHz advances 1.3e-6 a sample, a couple of dozen float
    // steps near the top of the cycle: the phase must not drift for that.
    PhaserDsp dsp;
    dsp.setParameter(kRate, 0.5f);
    dsp.prepare(384000.0, 4096);
    std::vector<float> in(4096, 0.0f), out(4096);
    const int frames = 576000; // 1.5 s: three quarters past a whole cycle
    for (int at = 0; at < frames; at += 4096)
        dsp.process(in.data(), nullptr, out.data(), nullptr, std::min(4096, frames - at));
    EXPECT_NEAR(dsp.publishedPhase(), 0.75f, 1e-5f);
}

TEST(PhaserRates, SyncedRatesFollowTheDivisionTable)
{
    struct Case {
        int division;
        double tempo;
        float hz;
    };
    const Case cases[] = {
        {4, 120.0, 0.5f},      {0, 120.0, 0.0625f},      // "1/1" and "8 bar" at 120
        {0, 30.0, 0.02f},                                // 0.015625 Hz would be below the floor
        {6, 120.0, 0.75f},     {9, 120.0, 1.5f},         // triplets
        {11, 600.0, 10.0f},                              // 15 Hz held at the ceiling
        {3, 0.5, 2.0f / 6.0f}, {3, 1200.0, 2.0f / 6.0f}, // out of range: 120
    };
    for (const Case& c : cases) {
        PhaserDsp dsp;
        dsp.setParameter(kSync, 1.0f);
        dsp.setParameter(kDivision, float(c.division));
        dsp.setHostTempo(c.tempo);
        EXPECT_FLOAT_EQ(dsp.resolvedRateHz(), c.hz) << c.division << " at " << c.tempo;
    }
    PhaserDsp free;
    free.setParameter(kRate, 4.25f);
    free.setHostTempo(200.0);
    EXPECT_FLOAT_EQ(free.resolvedRateHz(), 4.25f);
}

} // namespace
} // namespace zdph::test
