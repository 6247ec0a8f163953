// The flanger's "ZDFL" state through the real bundle, the way the host loads
// it: size and bytes, the round trip, refused and partial blobs, the Invert
// id older blobs lack, a filter blob (same magic, 19 pairs) read for its
// first eleven ids, non-finite values, and an open editor refreshed by a
// load. Also through the bundle: a non-finite block leaves the comb clean.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "Dropdown.h"
#include "FlangerParams.h"
#include "NonFiniteChecks.h"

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
using ondrel::testfix::valuesOf;

class FlangerState : public ondrel::testfix::BundleTest {
protected:
    FlangerState() : BundleTest(ondrel::testfix::bundlePath("OndrelFlanger")) {}
};

// Every id with a value apart from its default, inside its range.
const std::vector<Pair> kEdited = {{0, 1.75f}, {1, 1},       {2, 9},     {3, 33.5f},  {4, 2.25f}, {5, -61.5f},
                                   {6, 135},   {7, 412.75f}, {8, 77.5f}, {9, -7.25f}, {10, 1}};

TEST_F(FlangerState, TheBlobHolds11PairsIn104Bytes)
{
    expectSizeQuery(*plugin, 104);

    setAll(*plugin, kEdited);
    expectPairBlob(saved(*plugin), "ZDFL", valuesIn(kEdited));
}

TEST_F(FlangerState, ASavedBlobRoundTripsEveryValueExactly)
{
    setAll(*plugin, kEdited);
    expectReloadsExactly(saved(*plugin), 11);
}

TEST_F(FlangerState, AnOlderBlobWithoutInvertLoadsItAsZero)
{
    plugin->setParameter(kInvert, 1.0f);
    std::vector<Pair> pairs(kEdited.begin(), kEdited.begin() + 10);
    ASSERT_TRUE(load(makeBlob("ZDFL", 1, 10, pairs)));
    for (const Pair& p : pairs)
        EXPECT_EQ(plugin->getParameter(p.id), p.value) << p.id;
    EXPECT_EQ(plugin->getParameter(kInvert), 0.0f);

    // A 16-byte blob claiming 5 pairs: no pairs, Invert fixed, the rest kept.
    plugin->setParameter(kInvert, 1.0f);
    ASSERT_TRUE(load(makeBlob("ZDFL", 1, 5, {})));
    EXPECT_EQ(plugin->getParameter(kInvert), 0.0f);
    EXPECT_EQ(plugin->getParameter(kManual), 2.25f);
}

TEST_F(FlangerState, AFilterBlobLoadsItsFirstElevenIds)
{
    // The filter's 19 pairs under the same magic: ids 0..10 land (clamped to
    // the flanger's ranges), 11..18 are unknown here and skipped.
    const float filterValues[19] = {2,  1,  3333.5f, 61.25f, 7.5f, 4,  3.75f, 1,     9, -35.5f,
                                    90, 42, 12.5f,   900,    -6,   12, 80,    -3.5f, 1};
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < 19; ++id)
        pairs.push_back({id, filterValues[id]});
    const Bytes filterBlob = makeBlob("ZDFL", 1, 19, pairs);
    ASSERT_EQ(filterBlob.size(), 168u);
    ASSERT_TRUE(load(filterBlob));
    const ondrel::zdp::ZdpParamInfo* rows = paramTable();
    for (uint32_t id = 0; id < 11; ++id)
        EXPECT_EQ(plugin->getParameter(id), std::clamp(filterValues[id], rows[id].minValue, rows[id].maxValue)) << id;
    EXPECT_EQ(plugin->getParameter(kInvert), 1.0f) << "the filter blob carries id 10";
    EXPECT_EQ(plugin->getParameter(11), 0.0f);
}

TEST_F(FlangerState, RefusedAndPartialBlobs)
{
    for (const Pair& p : kEdited)
        plugin->setParameter(p.id, p.value);
    const std::vector<float> before = valuesOf(*plugin, 11);
    const Bytes good = saved(*plugin);

    Bytes newer = good;
    newer[4] = 2;
    Bytes foreign = good;
    foreign[3] = 'X';
    const Bytes filterPhaser = makeBlob("ZDPH", 1, 1, {{3, 10}});
    for (const Bytes* b : {static_cast<const Bytes*>(&newer), static_cast<const Bytes*>(&foreign), &filterPhaser})
        EXPECT_FALSE(load(*b));
    EXPECT_FALSE(plugin->loadState(good.data(), 15));
    EXPECT_FALSE(plugin->loadState(nullptr, 104));
    EXPECT_EQ(valuesOf(*plugin, 11), before) << "a refused blob changes nothing";

    // Version 0 reads like 1; a trailing partial pair is ignored; an unknown
    // id is skipped without ending the load; a negative count loads no pairs.
    EXPECT_TRUE(load(makeBlob("ZDFL", 0, 1, {{kDepth, 12}})));
    EXPECT_EQ(plugin->getParameter(kDepth), 12.0f);
    Bytes partial = makeBlob("ZDFL", 1, 2, {{kDepth, 13}});
    partial.insert(partial.end(), {4, 0, 0, 0, 0, 0});
    EXPECT_TRUE(load(partial));
    EXPECT_EQ(plugin->getParameter(kDepth), 13.0f);
    EXPECT_TRUE(load(makeBlob("ZDFL", 1, 3, {{kDepth, 14}, {77, 1}, {kMix, 15}})));
    EXPECT_EQ(plugin->getParameter(kDepth), 14.0f);
    EXPECT_EQ(plugin->getParameter(kMix), 15.0f);
    EXPECT_TRUE(load(makeBlob("ZDFL", 1, 0xFFFFFFFFu, {{kDepth, 16}})));
    EXPECT_EQ(plugin->getParameter(kDepth), 14.0f);

    // Out-of-range values are clamped; non-finite ones are ignored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(load(makeBlob("ZDFL", 1, 4, {{kManual, 50}, {kFeedback, -400}, {kRate, nan}, {kMix, inf}})));
    EXPECT_EQ(plugin->getParameter(kManual), 7.0f);
    EXPECT_EQ(plugin->getParameter(kFeedback), -100.0f);
    EXPECT_EQ(plugin->getParameter(kRate), 1.75f);
    EXPECT_EQ(plugin->getParameter(kMix), 15.0f);
}

TEST_F(FlangerState, ALoadRefreshesAnOpenEditor)
{
    QWidget parent;
    QWidget* editor = plugin->createEditor(&parent);
    ASSERT_TRUE(editor);
    auto* presets = editor->findChild<zdpui::Dropdown*>(QStringLiteral("presetSelector"));
    ASSERT_TRUE(presets);
    EXPECT_EQ(presets->current, 0) << "the defaults are \"Init\"";
    ASSERT_TRUE(load(makeBlob("ZDFL", 1, 1, {{kDepth, 0}})));
    EXPECT_EQ(presets->current, -1);
    EXPECT_EQ(presets->placeholder, "Custom");
    ASSERT_TRUE(load(makeBlob("ZDFL", 1, 5, {{kDepth, 0}, {kManual, 1.6f}, {kFeedback, 76}, {kLowCut, 60}})));
    EXPECT_EQ(presets->current, 3) << "\"Fixed Comb\"";
    plugin->editorClosed();
    delete editor;
}

// Delay lines fed back at full Feedback would keep a non-finite sample
// circling for good; a bad block reads as silence and leaves no trace.
TEST_F(FlangerState, ANonFiniteBlockLeavesTheCombClean)
{
    for (const ondrel::testfix::NonFiniteCase& c : ondrel::testfix::nonFiniteCases()) {
        auto spoiled = create();
        auto silenced = create();
        for (auto* p : {spoiled.get(), silenced.get()}) {
            setAll(*p, {{kFeedback, 100.0f}, {kMix, 100.0f}});
            p->prepare(48000.0, 256);
        }
        ondrel::testfix::expectForgetsNonFinite(*spoiled, *silenced, c);
    }
}

} // namespace
} // namespace zdfl::test
