// The filter plug-in with the test host: tempo sync from the host's
// transport (a square LFO toggling at the synced rate, a zero tempo keeping
// the last one), the sidechain feeding the follower, a missing sidechain
// processing exactly as process, the sidechain source it asks for, and a
// non-finite block in the input or the sidechain leaving no trace.
#include "FilterPlugin.h"
#include "NonFiniteChecks.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zdfl::test {
namespace {

struct Deleter {
    void operator()(FilterPlugin* p) const { p->destroy(); }
};
using Plugin = std::unique_ptr<FilterPlugin, Deleter>;

class FilterPluginTest : public ::testing::Test {
protected:
    Plugin make()
    {
        Plugin p(new FilterPlugin(&host));
        return p;
    }

    // Runs `blocks` blocks of 32 silent frames and counts the flips of the
    // live cut-off across `base`, with the block index of each.
    std::vector<int> flips(FilterPlugin& p, int blocks, float base)
    {
        float in[32] = {}, outL[32], outR[32];
        const float* ins[2] = {in, in};
        float* outs[2] = {outL, outR};
        std::vector<int> at;
        bool above = p.engine().liveCutoff(0) > base;
        for (int b = 0; b < blocks; ++b) {
            p.process(ins, outs, 32);
            const bool now = p.engine().liveCutoff(0) > base;
            if (now != above)
                at.push_back(b);
            above = now;
        }
        return at;
    }

    ondrel::testhost::TestHost host;
};

TEST_F(FilterPluginTest, ASquareLfoSyncedToTheHostTempoTogglesAtTheDivisionRate)
{
    Plugin p = make();
    for (auto [id, v] :
         {std::pair{kLfoSync, 1.0f}, {kLfoDivision, 8.0f}, {kLfoShape, 3.0f}, {kLfoAmount, 100.0f}, {kCutoff, 1000.0f}})
        p->setParameter(id, v);
    host.tempo = 150.0; // "1/8" at 150 BPM: 0.2 s a cycle, a flip every 0.1 s = 150 blocks
    p->prepare(48000.0, 32);
    const std::vector<int> first = flips(*p, 3000, 1000.0f); // 2 s
    ASSERT_GE(first.size(), 19u);
    EXPECT_LE(first.size(), 21u);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_NEAR(first[i] - first[i - 1], 150, 1) << i;

    host.tempo = 0.0; // a host without tempo: the last one holds
    const std::vector<int> after = flips(*p, 1500, 1000.0f);
    EXPECT_EQ(p->engine().hostTempo(), 150.0);
    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_NEAR(after[i] - after[i - 1], 150, 1) << i;

    host.tempo = 75.0; // half the tempo, half the rate
    const std::vector<int> slower = flips(*p, 1500, 1000.0f);
    ASSERT_GE(slower.size(), 3u);
    EXPECT_NEAR(slower[2] - slower[1], 300, 1);
}

TEST_F(FilterPluginTest, ATempoOfZeroBeforeAnyValidReportKeeps120)
{
    host.tempo = 0.0;
    Plugin p = make();
    p->prepare(48000.0, 64);
    EXPECT_EQ(p->engine().hostTempo(), 120.0);
    EXPECT_GE(host.transportCalls.load(), 1);
}

TEST_F(FilterPluginTest, AMissingSidechainProcessesExactlyAsProcess)
{
    Plugin plain = make(), none = make(), half = make();
    for (FilterPlugin* p : {plain.get(), none.get(), half.get()}) {
        p->setParameter(kEnvAmount, 80.0f);
        p->setParameter(kResonance, 70.0f);
        p->prepare(48000.0, 256);
    }
    std::vector<float> in(256), side(256, 1.0f);
    std::vector<float> out[3][2];
    for (auto& o : out)
        for (auto& c : o)
            c.assign(256, 0.0f);
    for (int block = 0; block < 20; ++block) {
        for (int i = 0; i < 256; ++i)
            in[size_t(i)] = 0.3f * std::sin(0.05f * float(block * 256 + i)) * (i % 64 < 32 ? 1.0f : 0.2f);
        const float* ins[2] = {in.data(), in.data()};
        float* o0[2] = {out[0][0].data(), out[0][1].data()};
        float* o1[2] = {out[1][0].data(), out[1][1].data()};
        float* o2[2] = {out[2][0].data(), out[2][1].data()};
        const float* halfSide[2] = {side.data(), nullptr};
        plain->process(ins, o0, 256);
        none->processSidechain(ins, o1, nullptr, 256);
        half->processSidechain(ins, o2, halfSide, 256);
        ASSERT_EQ(out[1][0], out[0][0]) << block;
        ASSERT_EQ(out[2][0], out[0][0]) << block;
        ASSERT_EQ(out[2][1], out[0][1]) << block;
    }
}

TEST_F(FilterPluginTest, ASidechainDrivesTheFollower)
{
    Plugin keyed = make(), plain = make();
    for (FilterPlugin* p : {keyed.get(), plain.get()}) {
        p->setParameter(kCutoff, 300.0f);
        p->setParameter(kEnvAmount, 100.0f);
        p->prepare(48000.0, 128);
    }
    std::vector<float> in(128, 0.0f), side(128, 1.0f), l(128), r(128);
    const float* ins[2] = {in.data(), in.data()};
    const float* sides[2] = {side.data(), side.data()};
    float* outs[2] = {l.data(), r.data()};
    for (int b = 0; b < 100; ++b) {
        keyed->processSidechain(ins, outs, sides, 128);
        plain->process(ins, outs, 128);
    }
    EXPECT_NEAR(keyed->engine().liveCutoff(0), 300.0f * 32.0f, 10.0f); // 0 dBFS: +5 octaves
    EXPECT_NEAR(plain->engine().liveCutoff(0), 300.0f, 0.01f);
}

TEST_F(FilterPluginTest, TheSidechainSourceIsTheRoundedEnvSource)
{
    Plugin p = make();
    const std::pair<float, int> cases[] = {{3.0f, 3}, {-1.0f, -1}, {126.6f, 127}, {0.4f, 0}, {500.0f, 127}};
    for (auto [value, expected] : cases) {
        p->setParameter(kEnvSource, value);
        EXPECT_EQ(p->sidechainSourceChannel(), expected) << value;
    }
}

// The follower, the resonant loop and the drive stage would each keep a
// non-finite sample for good; at settings that use all three, a bad block
// of the input or the sidechain reads as silence and leaves no trace.
TEST_F(FilterPluginTest, ANonFiniteBlockLeavesNoTrace)
{
    for (const ondrel::testfix::NonFiniteCase& c : ondrel::testfix::nonFiniteCases()) {
        Plugin spoiled = make();
        Plugin silenced = make();
        for (FilterPlugin* p : {spoiled.get(), silenced.get()}) {
            for (auto [id, v] : {std::pair{kType, 2.0f},
                                 {kResonance, 95.0f},
                                 {kDrive, 12.0f},
                                 {kLfoAmount, 50.0f},
                                 {kEnvAmount, 80.0f},
                                 {kEnvSource, 0.0f}})
                p->setParameter(id, v);
            p->prepare(48000.0, 256);
        }
        ondrel::testfix::expectForgetsNonFinite(*spoiled, *silenced, c);
    }
}

} // namespace
} // namespace zdfl::test
