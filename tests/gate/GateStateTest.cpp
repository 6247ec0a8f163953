// The "QGAT" state blob through the real bundle: size answers, byte layout,
// round trip, the blobs it refuses and the ones it reads in part, and a
// state saved with the on switch off. The gate names no id as missing from
// older blobs: what a blob lacks keeps its value.
#include "GateBundleFixture.h"
#include "GateParams.h"
#include "OnSwitchBlob.h"

#include <limits>
#include <optional>

namespace zdg::test {

using GateStateBlob = GateBundleTest;

TEST_F(GateStateBlob, AnswersItsSizeAndWritesOnlyWhenItFits)
{
    expectSizeQuery(*plugin, 168);
    EXPECT_EQ(plugin->saveState(nullptr, 4096), 168);
}

TEST_F(GateStateBlob, LayoutIsHeaderThenPairsInIdOrder)
{
    scramble(*plugin, 1);
    Bytes b(200, 0xEE);
    ASSERT_EQ(plugin->saveState(b.data(), 200), 168);
    EXPECT_EQ(Bytes(b.begin() + 168, b.end()), Bytes(32, 0xEE));
    b.resize(168);
    expectPairBlob(b, "QGAT", valuesOf(*plugin, 19));
}

TEST_F(GateStateBlob, RoundTripRestoresEveryValue)
{
    scramble(*plugin, 2);
    auto other = create();
    ASSERT_TRUE(other->loadState(saved(*plugin).data(), 168));
    EXPECT_EQ(values(*other), values(*plugin));
    EXPECT_EQ(other->latencySamples(), plugin->latencySamples());
    EXPECT_EQ(other->sidechainSourceChannel(), plugin->sidechainSourceChannel());
}

struct Refusal {
    const char* name;
    Bytes bytes;
    bool nullData = false;
    std::optional<int> size = {}; // bytes.size() unless given
};

class StateRefusals : public GateBundleTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StateRefusals, ChangeNothing)
{
    const Refusal& c = GetParam();
    scramble(*plugin, 3);
    const Bytes before = saved(*plugin);
    EXPECT_FALSE(plugin->loadState(c.nullData ? nullptr : c.bytes.data(), c.size.value_or(int(c.bytes.size()))));
    EXPECT_EQ(saved(*plugin), before);
}

static Bytes validBlob(uint32_t version = 1, const char* magic = "QGAT")
{
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < 19; ++id)
        pairs.push_back({id, 0.0f});
    return makeBlob(magic, version, 19, pairs);
}

INSTANTIATE_TEST_SUITE_P(Gate, StateRefusals,
                         ::testing::Values(Refusal{"null data", validBlob(), true},
                                           Refusal{"15 bytes", validBlob(), false, 15},
                                           Refusal{"compressor magic", validBlob(1, "QCMP"), false},
                                           Refusal{"lower-case magic", validBlob(1, "qgat"), false},
                                           Refusal{"version 2", validBlob(2), false},
                                           Refusal{"version 0xFFFFFFFF", validBlob(0xFFFFFFFFu), false},
                                           Refusal{"negative size", validBlob(), false, -1}));

TEST_F(GateStateBlob, VersionZeroIsRead)
{
    ASSERT_TRUE(plugin->loadState(makeBlob("QGAT", 0, 2, {{0, -33.0f}, {18, 4.0f}}).data(), 32));
    EXPECT_EQ(plugin->getParameter(0), -33.0f);
    EXPECT_EQ(plugin->sidechainSourceChannel(), 4);
}

struct PartialCase {
    const char* name;
    uint32_t count;
    int size;    // bytes handed to loadState
    int applied; // pairs read: min(count, (size - 16) / 8)
};

class PartialBlobs : public GateBundleTest, public ::testing::WithParamInterface<PartialCase> {};

// Pairs are read up to the smaller of the count and the whole pairs present;
// every id they do not carry keeps its current value.
TEST_P(PartialBlobs, ApplyTheirWholePairsAndKeepTheRest)
{
    const PartialCase& c = GetParam();
    auto source = create();
    scramble(*source, 4);
    const std::vector<float> from = values(*source);
    scramble(*plugin, 5);
    const std::vector<float> kept = values(*plugin);
    Bytes b = saved(*source);
    b[8] = static_cast<unsigned char>(c.count);

    ASSERT_TRUE(plugin->loadState(b.data(), c.size));
    for (uint32_t id = 0; id < 19; ++id)
        EXPECT_EQ(plugin->getParameter(id), int(id) < c.applied ? from[id] : kept[id]) << "id " << id;
}

INSTANTIATE_TEST_SUITE_P(Gate, PartialBlobs,
                         ::testing::Values(PartialCase{"ids 0 to 9 by size", 19, 100, 10},
                                           PartialCase{"ids 0 to 9 by count", 10, 168, 10},
                                           PartialCase{"half a pair dropped", 19, 167, 18},
                                           PartialCase{"count 0", 0, 168, 0}, PartialCase{"header only", 19, 16, 0}));

// Unknown ids are skipped, values are clamped, non-finite values are
// ignored, a repeated id ends with its last value.
TEST_F(GateStateBlob, PairsGoThroughTheClampingSetter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> before = values(*plugin);
    const Bytes b = makeBlob(
        "QGAT", 1, 8, {{99, 5.0f}, {1, -500.0f}, {0, nan}, {2, inf}, {6, 30.0f}, {17, 3.0f}, {17, -4.0f}, {19, 1.0f}});
    ASSERT_TRUE(plugin->loadState(b.data(), int(b.size())));
    std::vector<float> expected = before;
    expected[1] = -80.0f;
    expected[6] = 20.0f;
    expected[17] = -4.0f;
    EXPECT_EQ(values(*plugin), expected);
    EXPECT_EQ(plugin->getParameter(19), 0.0f);
}

// Loading clears the running state: with the gate open (Range 0) and 20 ms
// of pre-open, audio that was in the delay line before the load never comes
// out after it, even from a blob that carries only ids 0 to 9.
TEST_F(GateStateBlob, LoadingResetsTheEngine)
{
    plugin->setParameter(1, 0.0f);
    plugin->setParameter(6, 20.0f);
    plugin->prepare(48000.0, 512);
    std::vector<float> loud(512, 0.5f), silent(512, 0.0f), l(512), r(512);
    const float* loudIn[2] = {loud.data(), loud.data()};
    const float* silentIn[2] = {silent.data(), silent.data()};
    float* outs[2] = {l.data(), r.data()};

    plugin->process(loudIn, outs, 512);
    plugin->process(silentIn, outs, 512);
    ASSERT_NE(l, silent) << "the delay line should still hold audio without a load";

    plugin->process(loudIn, outs, 512);
    ASSERT_TRUE(plugin->loadState(saved(*plugin).data(), 16 + 8 * 10));
    plugin->process(silentIn, outs, 512);
    EXPECT_EQ(l, silent);
    EXPECT_EQ(r, silent);
}

// The on switch across a save and a load.
namespace offswitch {

using ondrel::testfix::OnSwitch;
using ondrel::testfix::SwitchedBlob;

// Values a user set, none of them what the switch sets while off.
std::vector<float> userValues()
{
    std::vector<float> v = ondrel::testfix::partWay(paramTable(), 19);
    v[kRange] = -50.0f;
    v[kOutput] = 4.0f;
    return v;
}

// What the on switch leaves while off: Range and Output at 0 dB.
std::vector<float> switchedOff(std::vector<float> v)
{
    v[kRange] = 0.0f;
    v[kOutput] = 0.0f;
    return v;
}

OnSwitch onSwitch()
{
    return {"QGAT", userValues(), switchedOff, "onSwitch"};
}

TEST_F(GateStateBlob, SavedWhileSwitchedOffKeepsTheUserValuesAndTheOffState)
{
    ondrel::testfix::expectSavedWhileOffKeepsTheUserValues(*plugin, *create(), onSwitch());
}

class SwitchedBlobs : public GateBundleTest, public ::testing::WithParamInterface<SwitchedBlob> {};

TEST_P(SwitchedBlobs, LoadWithTheSwitchTheyName)
{
    ondrel::testfix::expectLoadsWithTheSwitchItNames(*plugin, onSwitch(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Gate, SwitchedBlobs, ::testing::ValuesIn(ondrel::testfix::kSwitchedBlobs));

} // namespace offswitch

} // namespace zdg::test
