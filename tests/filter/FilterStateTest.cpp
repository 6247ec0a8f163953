// The filter's "ZDFL" state through the real bundle, the way the host loads
// it: size and bytes, round trips, refused and partial blobs, the Env Linear
// id older blobs lack, non-finite values; then the filter beside another
// effect's bundle in one process.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "Dropdown.h"
#include "FilterParams.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zdfl::test {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

// Loads and saves the filter's state through its built bundle and reads the parameters back. The
// fixture supplies the `plugin` and `load` that the tests work on, and most of them draw their
// pairs from kEdited, whose entry n holds id n. Tests that load a blob by hand first put a marker
// value in a parameter, so that a value kept, replaced or reset can be told apart. The last test
// opens a second bundle beside the first and compares their tables, blobs and editors.
class FilterState : public ondrel::testfix::BundleTest {
protected:
    FilterState() : BundleTest(ondrel::testfix::bundlePath("OndrelFilter")) {}
};

// Every id with a value apart from its default, inside its range.
const std::vector<Pair> kEdited = {{0, 2},   {1, 1},   {2, 3333.5f}, {3, 61.25f}, {4, 7.5f}, {5, 4},      {6, 3.75f},
                                   {7, 1},   {8, 9},   {9, -35.5f},  {10, 90},    {11, 42},  {12, 12.5f}, {13, 900},
                                   {14, -6}, {15, 12}, {16, 80},     {17, -3.5f}, {18, 1}};

TEST_F(FilterState, TheBlobHolds19PairsIn168Bytes)
{
    // A 16-byte header and 19 pairs of 8 bytes: 16 + 152 = 168. A new parameter id changes this
    // size.
    expectSizeQuery(*plugin, 168);

    setAll(*plugin, kEdited);
    expectPairBlob(saved(*plugin), "ZDFL", valuesIn(kEdited));
}

TEST_F(FilterState, ASavedBlobRoundTripsEveryValueExactly)
{
    setAll(*plugin, kEdited);
    expectReloadsExactly(saved(*plugin), 19);
}

TEST_F(FilterState, AnOlderBlobWithoutEnvLinearLoadsItAsZero)
{
    // Set to 1 first, so the 0 read back below shows that the load reset it rather than left it
    // alone.
    plugin->setParameter(kEnvLinear, 1.0f);
    // Ids 0..17; the entry left out is id 18, Env Linear.
    std::vector<Pair> pairs(kEdited.begin(), kEdited.begin() + 18);
    ASSERT_TRUE(load(makeBlob("ZDFL", 1, 18, pairs)));
    for (const Pair& p : pairs)
        EXPECT_EQ(plugin->getParameter(p.id), p.value) << p.id;
    EXPECT_EQ(plugin->getParameter(kEnvLinear), 0.0f);

    plugin->setParameter(kEnvLinear, 1.0f);
    // The header's count is only an upper limit, so a blob without a single pair still loads, and
    // Env Linear is reset even then.
    ASSERT_TRUE(load(makeBlob("ZDFL", 1, 5, {}))) << "a 16-byte blob claiming 5 pairs";
    EXPECT_EQ(plugin->getParameter(kEnvLinear), 0.0f);
}

TEST_F(FilterState, RefusedAndPartialBlobs)
{
    // The marker: the whole blobs refused below carry 900, so a load that wrote anything before
    // refusing would show here.
    plugin->setParameter(kCutoff, 444.0f);
    const Bytes full = makeBlob("ZDFL", 1, 19, std::vector<Pair>(kEdited.begin(), kEdited.begin() + 19));
    // One byte short of the 16-byte header.
    EXPECT_FALSE(load(Bytes(full.begin(), full.begin() + 15)));
    EXPECT_FALSE(load(makeBlob("ZDPH", 1, 19, {{kCutoff, 900.0f}})));
    // The tag is right here, but version 2 is refused, while version 0 loads further down.
    EXPECT_FALSE(load(makeBlob("ZDFL", 2, 1, {{kCutoff, 900.0f}})));
    EXPECT_EQ(plugin->getParameter(kCutoff), 444.0f);

    // Count 19 in 100 bytes: the 10 whole pairs of ids 0..9, the half 11th
    // (LFO Stereo) ignored.
    plugin->setParameter(kLfoStereo, 11.0f);
    // Ten pairs end at byte 16 + 10 x 8 = 96; the 4 bytes after that are half a pair, so the
    // marker 11 must survive instead of turning into 90.
    ASSERT_TRUE(load(Bytes(full.begin(), full.begin() + 100)));
    EXPECT_EQ(plugin->getParameter(kCutoff), 3333.5f);
    EXPECT_EQ(plugin->getParameter(kLfoAmount), -35.5f);
    EXPECT_EQ(plugin->getParameter(kLfoStereo), 11.0f);

    // The unknown id 77 is skipped without failing the load, and the pair after it is still read,
    // with 250 held to the top of its range.
    ASSERT_TRUE(load(makeBlob("ZDFL", 0, 2, {{77, 1.0f}, {kResonance, 250.0f}}))) << "version 0";
    EXPECT_EQ(plugin->getParameter(kResonance), 100.0f);
}

TEST_F(FilterState, NonFiniteValuesInABlobAreIgnored)
{
    plugin->setParameter(kCutoff, 700.0f);
    plugin->setParameter(kMix, 50.0f);
    // The load succeeds as a whole; only the two bad values are dropped, and both parameters keep
    // what they had.
    ASSERT_TRUE(load(makeBlob(
        "ZDFL", 1, 2,
        {{kCutoff, std::numeric_limits<float>::quiet_NaN()}, {kMix, std::numeric_limits<float>::infinity()}})));
    EXPECT_EQ(plugin->getParameter(kCutoff), 700.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 50.0f);
}

TEST_F(FilterState, BesideAnotherBundleEachAnswersItsOwnTableAndState)
{
    std::string error;
    const auto gateBundle = ondrel::testhost::Bundle::open(ondrel::testfix::bundlePath("OndrelGate"), error);
    ASSERT_TRUE(gateBundle) << error;
    // Declared after gateBundle, so it is destroyed first, while the bundle that created it is
    // still held.
    ondrel::testhost::PluginPtr gate(gateBundle->create(&host));
    ASSERT_TRUE(gate);

    ondrel::zdp::ZdpDescriptor ours{}, theirs{};
    plugin->describe(ours);
    gate->describe(theirs);
    EXPECT_STREQ(ours.id, "ondrel.filter");
    EXPECT_STREQ(ours.name, "Ondrel Filter");
    EXPECT_EQ(ours.paramCount, 19);
    EXPECT_STRNE(theirs.id, ours.id);

    ondrel::zdp::ZdpParamInfo row{};
    ASSERT_TRUE(plugin->paramInfo(2, row));
    EXPECT_STREQ(row.name, "Cutoff");
    EXPECT_EQ(row.defaultValue, 1200.0f);
    // Rows are numbered 0..18, so 19 is the first index past the table.
    EXPECT_FALSE(plugin->paramInfo(19, row));

    // Each keeps its own state: the gate's blob is not the filter's.
    EXPECT_FALSE(load(saved(*gate)));
    const Bytes ownBlob = saved(*plugin);
    EXPECT_EQ(Bytes(ownBlob.begin(), ownBlob.begin() + 4), Bytes({'Z', 'D', 'F', 'L'}));

    // Both editors open side by side, each with its own presets.
    QWidget window;
    QWidget* filterEditor = plugin->createEditor(&window);
    QWidget* gateEditor = gate->createEditor(&window);
    ASSERT_TRUE(filterEditor && gateEditor);
    EXPECT_EQ(filterEditor->objectName(), "FilterRoot");
    EXPECT_EQ(gateEditor->objectName(), "GateRoot");
    // Looked up as a plain QWidget by object name, then cast; a missing widget and one of another
    // type both give null, which the assertion below catches.
    const auto* presets =
        dynamic_cast<zdpui::Dropdown*>(filterEditor->findChild<QWidget*>(QStringLiteral("presetSelector")));
    ASSERT_TRUE(presets);
    ASSERT_EQ(presets->items.size(), 12);
    EXPECT_EQ(presets->items[0].text, "Init");
    EXPECT_EQ(presets->items[11].text, "Duck the Highs");
    EXPECT_EQ(presets->current, 0);
}

} // namespace
} // namespace zdfl::test
