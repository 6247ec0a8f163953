// The phaser's "ZDPH" state through the real bundle, the way the host loads
// it: size and bytes, round trips, refused, short and truncated blobs,
// unknown ids and non-finite values, and an open editor refreshed by a load.
// Also through the bundle: a non-finite block leaves the feedback loop clean.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "Dropdown.h"
#include "NonFiniteChecks.h"
#include "PhaserParams.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace zdph::test {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::expectEffectDescriptor;
using ondrel::testfix::expectPairBlob;
using ondrel::testfix::expectSizeQuery;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;
using ondrel::testfix::setAll;
using ondrel::testfix::valuesIn;

class PhaserState : public ondrel::testfix::BundleTest {
protected:
    PhaserState() : BundleTest(ondrel::testfix::bundlePath("OndrelPhaser")) {}
};

// Every id with a value apart from its default, inside its range.
const std::vector<Pair> kEdited = {{0, 3}, {1, 1234.5f}, {2, -62.25f}, {3, 2.75f}, {4, 1},
                                   {5, 9}, {6, 33.5f},   {7, 135},     {8, 72.5f}, {9, -7.5f}};

TEST_F(PhaserState, TheBlobHoldsTenPairsIn96Bytes)
{
    ondrel::zdp::ZdpDescriptor d{};
    plugin->describe(d);
    expectEffectDescriptor(d, "ondrel.phaser", "Ondrel Phaser", 10);

    expectSizeQuery(*plugin, 96);

    setAll(*plugin, kEdited);
    const Bytes b = saved(*plugin);
    expectPairBlob(b, "ZDPH", valuesIn(kEdited));
    expectReloadsExactly(b, 10);
}

TEST_F(PhaserState, RefusedBlobsChangeNothing)
{
    plugin->setParameter(kCentre, 444.0f);
    const Bytes full = makeBlob("ZDPH", 1, 10, std::vector<Pair>(kEdited.begin(), kEdited.begin() + 10));
    const Bytes refused[] = {
        Bytes(full.begin(), full.begin() + 15),       // shorter than the header
        makeBlob("ZDCH", 1, 10, {{kCentre, 900.0f}}), // another effect's magic
        makeBlob("ZDPH", 2, 1, {{kCentre, 900.0f}}),  // a newer version
        makeBlob("ZDPH", 0xFFFFFFFFu, 1, {{kCentre, 900.0f}}),
    };
    for (const Bytes& b : refused)
        EXPECT_FALSE(load(b)) << b.size();
    EXPECT_FALSE(plugin->loadState(nullptr, 96));
    EXPECT_FALSE(plugin->loadState(full.data(), -1));
    EXPECT_EQ(plugin->getParameter(kCentre), 444.0f);
}

TEST_F(PhaserState, ShortAndOddBlobsApplyOnlyTheirWholePairs)
{
    const Bytes full = makeBlob("ZDPH", 1, 10, std::vector<Pair>(kEdited.begin(), kEdited.begin() + 10));
    plugin->setParameter(kDivision, 2.0f);
    plugin->setParameter(kMix, 11.0f);

    // Count 10 in 56 bytes: the first five pairs.
    ASSERT_TRUE(load(Bytes(full.begin(), full.begin() + 56)));
    for (uint32_t id = 0; id < 5; ++id)
        EXPECT_EQ(plugin->getParameter(id), kEdited[id].value) << id;
    EXPECT_EQ(plugin->getParameter(kDivision), 2.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 11.0f);

    // A trailing half pair is ignored.
    ASSERT_TRUE(load(Bytes(full.begin(), full.begin() + 16 + 8 * 6 + 4)));
    EXPECT_EQ(plugin->getParameter(kDivision), 9.0f);
    EXPECT_EQ(plugin->getParameter(kDepth), 70.0f);

    // A header alone, a negative count, version 0 and an unknown id.
    EXPECT_TRUE(load(makeBlob("ZDPH", 1, 5, {})));
    EXPECT_TRUE(load(makeBlob("ZDPH", 1, 0xFFFFFFFFu, {{kMix, 90.0f}})));
    EXPECT_EQ(plugin->getParameter(kMix), 11.0f);
    ASSERT_TRUE(load(makeBlob("ZDPH", 0, 3, {{77, 1.0f}, {kFeedback, 250.0f}, {kMix, 90.0f}})));
    EXPECT_EQ(plugin->getParameter(kFeedback), 95.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 90.0f);
}

TEST_F(PhaserState, NonFiniteValuesInABlobAreIgnored)
{
    plugin->setParameter(kCentre, 700.0f);
    plugin->setParameter(kMix, 50.0f);
    ASSERT_TRUE(load(makeBlob(
        "ZDPH", 1, 2,
        {{kCentre, std::numeric_limits<float>::quiet_NaN()}, {kMix, -std::numeric_limits<float>::infinity()}})));
    EXPECT_EQ(plugin->getParameter(kCentre), 700.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 50.0f);
}

TEST_F(PhaserState, ALoadRefreshesAnOpenEditor)
{
    QWidget window;
    QWidget* editor = plugin->createEditor(&window);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->objectName(), "PhaserRoot");
    const auto* presets = dynamic_cast<zdpui::Dropdown*>(editor->findChild<QWidget*>(QStringLiteral("presetSelector")));
    ASSERT_TRUE(presets);
    EXPECT_EQ(presets->current, 0) << "the defaults are \"Init\"";

    // "Jet Resonance" by state: its name shows.
    ASSERT_TRUE(load(makeBlob(
        "ZDPH", 1, 10, {{0, 3}, {1, 900}, {2, 82}, {3, 0.9f}, {4, 0}, {5, 4}, {6, 80}, {7, 0}, {8, 50}, {9, -1.5f}})));
    EXPECT_EQ(presets->current, 2);
    ASSERT_TRUE(load(makeBlob("ZDPH", 1, 1, {{kDepth, 81.0f}})));
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
}

// Six all-pass stages in a loop fed back at 95 % would keep a non-finite
// sample for good; a bad block reads as silence and leaves no trace.
TEST_F(PhaserState, ANonFiniteBlockLeavesTheLoopClean)
{
    for (const ondrel::testfix::NonFiniteCase& c : ondrel::testfix::nonFiniteCases()) {
        auto spoiled = create();
        auto silenced = create();
        for (auto* p : {spoiled.get(), silenced.get()}) {
            setAll(*p, {{kStages, 4.0f}, {kFeedback, 95.0f}, {kMix, 100.0f}});
            p->prepare(48000.0, 256);
        }
        ondrel::testfix::expectForgetsNonFinite(*spoiled, *silenced, c);
    }
}

} // namespace
} // namespace zdph::test
