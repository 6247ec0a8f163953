// The "QCMP" state blob through the real bundle: size answers, byte layout,
// round trip, the blobs it refuses and the ones it reads in part, and a
// state saved with the on switch off.
#include "CompBundleFixture.h"
#include "CompParams.h"
#include "OnSwitchBlob.h"

#include <limits>
#include <optional>

namespace zdc::test {

using CompStateBlob = CompBundleTest;

TEST_F(CompStateBlob, AnswersItsSizeAndWritesOnlyWhenItFits)
{
    expectSizeQuery(*plugin, 176);
    EXPECT_EQ(plugin->saveState(nullptr, 4096), 176);
}

TEST_F(CompStateBlob, LayoutIsHeaderThenPairsInIdOrder)
{
    scramble(*plugin, 1);
    Bytes b(200, 0xEE);
    ASSERT_EQ(plugin->saveState(b.data(), 200), 176);
    EXPECT_EQ(Bytes(b.begin() + 176, b.end()), Bytes(24, 0xEE));
    b.resize(176);
    expectPairBlob(b, "QCMP", valuesOf(*plugin, 20));
}

TEST_F(CompStateBlob, RoundTripRestoresEveryValue)
{
    scramble(*plugin, 2);
    plugin->setParameter(19, 1.0f);
    auto other = create();
    ASSERT_TRUE(other->loadState(saved(*plugin).data(), 176));
    EXPECT_EQ(values(*other), values(*plugin));
}

struct Refusal {
    const char* name;
    Bytes bytes;
    bool nullData = false;
    std::optional<int> size = {}; // bytes.size() unless given
};

class StateRefusals : public CompBundleTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StateRefusals, ChangeNothing)
{
    const Refusal& c = GetParam();
    scramble(*plugin, 3);
    plugin->setParameter(19, 1.0f);
    const Bytes before = saved(*plugin);
    EXPECT_FALSE(plugin->loadState(c.nullData ? nullptr : c.bytes.data(), c.size.value_or(int(c.bytes.size()))));
    EXPECT_EQ(saved(*plugin), before);
}

static Bytes validBlob(uint32_t version = 1)
{
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < 20; ++id)
        pairs.push_back({id, 0.0f});
    return makeBlob("QCMP", version, 20, pairs);
}

INSTANTIATE_TEST_SUITE_P(Comp, StateRefusals,
                         ::testing::Values(Refusal{"null data", validBlob(), true},
                                           Refusal{"15 bytes", validBlob(), false, 15},
                                           Refusal{"foreign magic", makeBlob("QGAT", 1, 0, {}), false},
                                           Refusal{"newer version", validBlob(2), false},
                                           Refusal{"negative size", validBlob(), false, -1}));

TEST_F(CompStateBlob, VersionZeroIsRead)
{
    ASSERT_TRUE(plugin->loadState(makeBlob("QCMP", 0, 2, {{0, -33.0f}, {19, 1.0f}}).data(), 32));
    EXPECT_EQ(plugin->getParameter(0), -33.0f);
    EXPECT_EQ(plugin->getParameter(19), 1.0f);
}

// Count 20 but only 100 bytes: ten whole pairs are applied, the rest of the
// values stay, and "Louder side", which those pairs lack, becomes 0.
TEST_F(CompStateBlob, TruncatedBlobAppliesItsWholePairs)
{
    auto source = create();
    scramble(*source, 4);
    const std::vector<float> from = values(*source);
    scramble(*plugin, 5);
    plugin->setParameter(19, 1.0f);
    const std::vector<float> kept = values(*plugin);

    ASSERT_TRUE(plugin->loadState(saved(*source).data(), 100));
    for (uint32_t id = 0; id < 19; ++id)
        EXPECT_EQ(plugin->getParameter(id), id < 10 ? from[id] : kept[id]) << "id " << id;
    EXPECT_EQ(plugin->getParameter(19), 0.0f);
}

TEST_F(CompStateBlob, TruncatedBlobCarryingLouderSideKeepsIt)
{
    std::vector<Pair> pairs = {{19, 1.0f}};
    for (uint32_t id = 0; id < 19; ++id)
        pairs.push_back({id, 0.0f});
    ASSERT_TRUE(plugin->loadState(makeBlob("QCMP", 1, 20, pairs).data(), 100));
    EXPECT_EQ(plugin->getParameter(19), 1.0f);
}

TEST_F(CompStateBlob, CountZeroOnlyClearsLouderSide)
{
    scramble(*plugin, 6);
    plugin->setParameter(19, 1.0f);
    std::vector<float> expected = values(*plugin);
    expected[19] = 0.0f;
    ASSERT_TRUE(plugin->loadState(makeBlob("QCMP", 1, 0, {}).data(), 16));
    EXPECT_EQ(values(*plugin), expected);
}

// Unknown ids are skipped, values are clamped, non-finite values are
// ignored, a repeated id ends with its last value.
TEST_F(CompStateBlob, PairsGoThroughTheClampingSetter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> before = values(*plugin);
    const Bytes b = makeBlob(
        "QCMP", 1, 8, {{99, 5.0f}, {1, 50.0f}, {0, nan}, {2, inf}, {6, -1.0f}, {17, 3.0f}, {17, -4.0f}, {19, 1.0f}});
    ASSERT_TRUE(plugin->loadState(b.data(), int(b.size())));
    std::vector<float> expected = before;
    expected[1] = 20.0f;
    expected[6] = 1.0f;
    expected[17] = -4.0f;
    expected[19] = 1.0f;
    EXPECT_EQ(values(*plugin), expected);
    EXPECT_EQ(plugin->getParameter(99), 0.0f);
}

// Loading clears the running state: with 20 ms of look-ahead, audio that was
// in the delay line before the load never comes out after it.
TEST_F(CompStateBlob, LoadingResetsTheEngine)
{
    plugin->setParameter(8, 20.0f);
    plugin->prepare(48000.0, 512);
    std::vector<float> loud(512, 0.5f), silent(512, 0.0f), l(512), r(512);
    const float* loudIn[2] = {loud.data(), loud.data()};
    const float* silentIn[2] = {silent.data(), silent.data()};
    float* outs[2] = {l.data(), r.data()};

    plugin->process(loudIn, outs, 512);
    plugin->process(silentIn, outs, 512);
    ASSERT_NE(l, silent) << "the delay line should still hold audio without a load";

    plugin->process(loudIn, outs, 512);
    ASSERT_TRUE(plugin->loadState(saved(*plugin).data(), 176));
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
    std::vector<float> v = ondrel::testfix::partWay(paramTable(), 20);
    v[kRatio] = 6.0f;
    v[kMakeup] = 3.5f;
    v[kAutoMakeup] = 1.0f;
    return v;
}

// What the on switch leaves while off: Ratio 1, Make-up 0, Auto make-up 0.
std::vector<float> switchedOff(std::vector<float> v)
{
    v[kRatio] = 1.0f;
    v[kMakeup] = 0.0f;
    v[kAutoMakeup] = 0.0f;
    return v;
}

OnSwitch onSwitch()
{
    return {"QCMP", userValues(), switchedOff, "on"};
}

TEST_F(CompStateBlob, SavedWhileSwitchedOffKeepsTheUserValuesAndTheOffState)
{
    ondrel::testfix::expectSavedWhileOffKeepsTheUserValues(*plugin, *create(), onSwitch());
}

class SwitchedBlobs : public CompBundleTest, public ::testing::WithParamInterface<SwitchedBlob> {};

TEST_P(SwitchedBlobs, LoadWithTheSwitchTheyName)
{
    ondrel::testfix::expectLoadsWithTheSwitchItNames(*plugin, onSwitch(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Comp, SwitchedBlobs, ::testing::ValuesIn(ondrel::testfix::kSwitchedBlobs));

} // namespace offswitch

} // namespace zdc::test
