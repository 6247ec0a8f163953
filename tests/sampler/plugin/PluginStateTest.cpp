// Saving and loading through the real bundle: the bytes against the Python
// reference writer, the query-then-copy pair, edits between the two and
// automation during them, refused blobs and loads, files that appear between
// loads, zones that regain their sample's rate and length, and counted edits.
#include "CountingDecoder.h"
#include "PluginRig.h"
#include "SamplerPlugin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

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

TEST_F(Saving, TheCopyWritesWhatTheQueryMeasuredAndANewModelIsEncodedAgain)
{
    // Parameters moved after the size query, one of them changing the blob's
    // length ("vcrv" is written only when set): the copy writes the bytes the
    // query measured, and the next save carries the new values.
    auto p = withTone();
    const int n = p->saveState(nullptr, 0);
    p->setParameter(kGlide, 250.0f);
    p->setParameter(kVelocityCurve, 1.0f);
    Bytes copy(static_cast<size_t>(n));
    ASSERT_EQ(p->saveState(copy.data(), n), n);
    State back;
    ASSERT_TRUE(decode(copy.data(), copy.size(), back));
    EXPECT_EQ(back.global.glideMs, 0.0f);
    EXPECT_EQ(back.global.velocityCurve, 0);
    const Bytes next = saved(*p);
    EXPECT_EQ(next.size(), copy.size() + 12);
    ASSERT_TRUE(decode(next.data(), next.size(), back));
    EXPECT_EQ(back.global.glideMs, 250.0f);
    EXPECT_EQ(back.global.velocityCurve, 1);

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

// The host's query-then-copy pair while another thread automates every
// parameter: the copy always fits the size the query answered.
TEST_F(Saving, SavesWhileEveryParameterIsAutomated)
{
    auto p = withTone();
    auto other = create();
    std::atomic<bool> done{false};
    std::thread automation([&] {
        for (uint32_t k = 0; !done.load(std::memory_order_relaxed); ++k) {
            for (uint32_t id = 0; id < uint32_t(kParamCount); ++id) {
                zdp::ZdpParamInfo info{};
                p->paramInfo(int(id), info);
                const float x = float((k * 7 + id * 13) % 17) / 16.0f;
                p->setParameter(id, info.minValue + x * (info.maxValue - info.minValue));
            }
        }
    });
    int failures = 0;
    for (int i = 0; i < 2000 && failures < 5; ++i) {
        const int n = p->saveState(nullptr, 0);
        Bytes b(static_cast<size_t>(std::max(n, 0)));
        const int m = p->saveState(b.data(), n);
        State back;
        if (n <= 0 || m != n || !decode(b.data(), b.size(), back) || !other->loadState(b.data(), n))
            ++failures;
    }
    done = true;
    automation.join();
    EXPECT_EQ(failures, 0);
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

// A load that fails on the way, after the blob decoded (here the host's
// decoder throws on the one file the blob names), is refused as a whole.
TEST_F(Saving, LoadRefusedOnTheWayChangesNothing)
{
    auto p = withTone();
    p->setParameter(kCutoff, 900.0f);
    p->setParameter(kVelocityCurve, 1.0f);
    const Bytes before = saved(*p);
    const std::vector<float> values = ondrel::testfix::valuesOf(*p, uint32_t(kParamCount));

    State s;
    s.zones = {toneZone(material.dir.file(kThrowingName).string())};
    s.global.mode = PlayMode::Chop;
    s.global.outputDb = -12.0f;
    const Bytes blob = encode(s);
    EXPECT_FALSE(p->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(saved(*p), before);
    EXPECT_EQ(ondrel::testfix::valuesOf(*p, uint32_t(kParamCount)), values);
    // The tone still plays.
    const Rendered r = renderBlocks(*p, 20, 480, [&](int b) {
        if (b == 2)
            p->noteOn(66, 0.8f, 0);
    });
    EXPECT_GT(peakOf(r.left, 4 * 480), 0.05f);
}

// A file missing at one load and there at the next plays.
TEST_F(Saving, AFileMissingOnceLoadsWhenItIsThere)
{
    const std::string later = material.dir.file("m/later.wav").string();
    State s;
    s.zones = {toneZone(later)};
    auto p = create();
    ASSERT_TRUE(load(*p, s));
    const auto play = [&] {
        const Rendered r = renderBlocks(*p, 20, 480, [&](int b) {
            if (b == 2)
                p->noteOn(66, 0.8f, 0);
            if (b == 15)
                p->noteOff(66, 0);
        });
        return peakOf(r.left);
    };
    EXPECT_EQ(play(), 0.0f);
    material.copyOfTone("later.wav");
    ASSERT_TRUE(load(*p, s));
    EXPECT_GT(play(), 0.05f);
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
