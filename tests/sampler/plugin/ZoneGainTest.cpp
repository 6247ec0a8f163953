// A zone's gain as a blob gives it, through the real bundle: the blob keeps
// whatever it holds, and a voice plays it held to the editor's -48..12 dB,
// so a gain beyond that range sounds exactly as the range's nearer end.
#include "PluginRig.h"

#include <limits>

namespace sampler_plugin_test {
namespace {

using namespace ysampler;

constexpr int kBlock = 512;

class ZoneGain : public SamplerBundle {
protected:
    // The tone's root key at full velocity over four blocks, with the zone at `gainDb`.
    Rendered play(float gainDb)
    {
        State s;
        s.zones = {toneZone(material.tone)};
        s.zones[0].gainDb = gainDb;
        auto p = create();
        EXPECT_TRUE(load(*p, s));
        return renderBlocks(*p, 4, kBlock, [&](int b) {
            if (b == 0)
                p->noteOn(66, 1.0f, 0);
        });
    }
};

TEST_F(ZoneGain, BeyondTheEditorsRangeSoundsAsItsNearerEnd)
{
    struct Case {
        float stored;
        float heard;
    };
    const Case cases[] = {
        {200.0f, 12.0f},  {12.5f, 12.0f},    {1e30f, 12.0f},  {std::numeric_limits<float>::max(), 12.0f},
        {-48.5f, -48.0f}, {-200.0f, -48.0f}, {-1e30f, -48.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " dB");
        const Rendered beyond = play(c.stored);
        const Rendered atEnd = play(c.heard);
        ASSERT_GT(peakOf(atEnd.left), 0.0f);
        EXPECT_EQ(beyond.left, atEnd.left);
        EXPECT_EQ(beyond.right, atEnd.right);
    }
}

TEST_F(ZoneGain, TheBlobKeepsTheGainItHolds)
{
    State s;
    s.zones = {toneZone(material.tone)};
    s.zones[0].gainDb = 200.0f;
    auto p = create();
    ASSERT_TRUE(load(*p, s));
    Bytes saved(size_t(p->saveState(nullptr, 0)));
    ASSERT_EQ(p->saveState(saved.data(), int(saved.size())), int(saved.size()));
    State back;
    ASSERT_TRUE(decode(saved.data(), saved.size(), back));
    ASSERT_EQ(back.zones.size(), 1u);
    EXPECT_EQ(back.zones[0].gainDb, 200.0f);
}

} // namespace
} // namespace sampler_plugin_test
