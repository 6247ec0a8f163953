// Saving and loading through the real bundle: the bytes against the Python
// reference writer, the query-then-copy pair, edits between the two, refused
// blobs, zones that regain their sample's rate and length, and counted edits.
#include "PluginRig.h"
#include "SamplerPlugin.h"

#include <cmath>

namespace sampler_plugin_test {
namespace {

using namespace ysampler;
using ondrel::testhost::testing::quoted;

using ondrel::testfix::saved;

class Saving : public SamplerBundle {};

TEST_F(Saving, FreshPluginSaves580BytesAsTheReferenceWriterDoes)
{
    const auto out = material.dir.file("default.ysmp");
    ASSERT_TRUE(ondrel::testhost::testing::run("/usr/bin/python3 " + quoted(sourcePath("tests/sampler/state/ysmp.py")) +
                                               " model " + quoted(out)));
    const Bytes b = saved(*create());
    EXPECT_EQ(b.size(), 580u);
    EXPECT_EQ(b, fileBytes(out));
}

TEST_F(Saving, CopyAfterQueryWritesTheMeasuredBytesAndASecondCopyEncodesAgain)
{
    auto p = withTone();
    const int n = p->saveState(nullptr, 0);
    Bytes small(size_t(n - 1), 0x5A);
    EXPECT_EQ(p->saveState(small.data(), n - 1), n);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t v) { return v == 0x5A; }));
    Bytes first(static_cast<size_t>(n));
    EXPECT_EQ(p->saveState(first.data(), n), n);
    Bytes second(static_cast<size_t>(n));
    EXPECT_EQ(p->saveState(second.data(), n), n);
    EXPECT_EQ(first, second);
    State back;
    ASSERT_TRUE(decode(first.data(), first.size(), back));
    ASSERT_EQ(back.zones.size(), 1u);
    EXPECT_EQ(back.zones[0].path, material.tone);
}

TEST_F(Saving, EditsBetweenTheQueryAndTheCopyAreInTheCopy)
{
    // A parameter moved after the size query: the copy must be the current
    // state, not the blob the query encoded.
    auto p = withTone();
    const int n = p->saveState(nullptr, 0);
    p->setParameter(kGlide, 250.0f);
    Bytes copy(static_cast<size_t>(n));
    ASSERT_EQ(p->saveState(copy.data(), n), n);
    State back;
    ASSERT_TRUE(decode(copy.data(), copy.size(), back));
    EXPECT_EQ(back.global.glideMs, 250.0f);

    // A new model after the query (a load): the copy carries it.
    auto q = withTone();
    const int before = q->saveState(nullptr, 0);
    State two;
    two.zones = {toneZone(material.tone), toneZone(material.tone)};
    ASSERT_TRUE(load(*q, two));
    Bytes big(size_t(before) + 1000);
    const int m = q->saveState(big.data(), int(big.size()));
    ASSERT_TRUE(decode(big.data(), size_t(m), back));
    EXPECT_EQ(back.zones.size(), 2u);
}

TEST_F(Saving, RefusedBlobChangesNothing)
{
    auto p = withTone();
    p->setParameter(kCutoff, 900.0f);
    const Bytes before = saved(*p);
    Bytes bad = before;
    bad.back() ^= 1; // END!'s length no longer 0: the chunk runs past the end
    EXPECT_FALSE(p->loadState(bad.data(), int(bad.size())));
    EXPECT_FALSE(p->loadState(before.data(), 0));
    EXPECT_FALSE(p->loadState(nullptr, 10));
    EXPECT_EQ(saved(*p), before);
    EXPECT_EQ(p->getParameter(kCutoff), 900.0f);
}

TEST_F(Saving, LoadedBlobIsSavedBackByteForByte)
{
    State s;
    Zone z = toneZone(material.tone);
    z.sampleRate = 48000.0;
    z.sampleFrames = 48000;
    z.extra.push_back({detail::fourCc("zzz1"), {1, 2, 3}});
    s.zones = {z};
    s.global.extra.push_back({detail::fourCc("gzz1"), {}});
    s.extraChunks.push_back({detail::fourCc("MIDI"), {0x90, 60, 100}});
    const Bytes blob = encode(s);
    auto p = create();
    ASSERT_TRUE(p->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(saved(*p), blob);
}

TEST_F(Saving, ZonesWithoutRateRegainTheirSamplesRateAndLength)
{
    State s;
    s.zones = {toneZone(material.tone), toneZone(material.dir.file("missing.wav").string())};
    auto p = create();
    ASSERT_TRUE(load(*p, s));
    State back;
    const Bytes b = saved(*p);
    ASSERT_TRUE(decode(b.data(), b.size(), back));
    EXPECT_EQ(back.zones[0].sampleRate, 48000.0);
    EXPECT_EQ(back.zones[0].sampleFrames, 48000);
    EXPECT_EQ(back.zones[1].sampleRate, 0.0);
    EXPECT_EQ(back.zones[1].sampleFrames, 0);
}

// The class itself, for what the ABI does not reach: counted edits.
TEST(CountedEdits, RevisionAdvancesWrapsAndIsReported)
{
    ondrel::testhost::TestHost host;
    auto* p = new SamplerPlugin(&host);
    struct Case {
        float before;
        bool counted;
        float after;
    };
    for (const Case c : {Case{0.0f, true, 1.0f}, Case{41.0f, false, 41.0f}, Case{16777215.0f, true, 0.0f},
                         Case{16777216.0f, true, 1.0f}, Case{std::nanf(""), true, 0.0f}}) {
        p->params[kRevision].store(c.before);
        host.changes.clear();
        const uint64_t revision = p->modelRevision;
        p->setState(p->state, c.counted);
        EXPECT_EQ(p->modelRevision, revision + 1);
        EXPECT_EQ(p->getParameter(kRevision), c.after) << c.before;
        if (c.counted) {
            ASSERT_EQ(host.changes.size(), 1u);
            EXPECT_EQ(host.changes[0].id, uint32_t(kRevision));
            EXPECT_EQ(host.changes[0].value, c.after);
        } else {
            EXPECT_TRUE(host.changes.empty());
        }
    }
    p->destroy();
}

} // namespace
} // namespace sampler_plugin_test
