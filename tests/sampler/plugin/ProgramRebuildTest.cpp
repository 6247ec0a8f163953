// The sample cache and the program rebuild on the plug-in class, with the
// test host's decoder counting what the plug-in asks of it.
#include "CountingDecoder.h"
#include "PluginRig.h"
#include "SamplerPlugin.h"

#include <thread>

namespace sampler_plugin_test {
namespace {

using namespace ysampler;

// A plug-in object on the test host, ended the way the host ends it.
struct Owned {
    // The decode counts are shared by the whole process, so they are reset here for each test to
    // count from zero.
    Owned() : plugin(new SamplerPlugin(&host)) { resetDecodeCounts(); }
    // The destructor body runs before the members go, so the host is still alive while the plug-in
    // is being destroyed.
    ~Owned() { plugin->destroy(); }
    SamplerPlugin* operator->() const { return plugin; }

    // Must stay declared before the plugin: members are built in declaration order, and the
    // plug-in is constructed with this host's address.
    ondrel::testhost::TestHost host;
    SamplerPlugin* plugin;
};

State zonesOf(const std::vector<std::string>& paths)
{
    // Order and duplicates are kept, so a path given twice makes two zones that share one file.
    State s;
    for (const std::string& path : paths)
        s.zones.push_back(toneZone(path));
    return s;
}

TEST(DecodeThreads, FollowTheCoreCountRule)
{
    struct Case {
        unsigned hardware;
        size_t paths;
        int threads;
    };
    // The rows fit one less than the core count, at least 1, then capped at 8 and at the number of
    // paths. 3 cores and 5 paths give 2, 9 cores and 20 paths give 8, and no paths give 0. A core
    // count of 0 is what the standard library reports when it cannot tell.
    const Case cases[] = {{2, 10, 1}, {16, 10, 8}, {4, 2, 2},  {0, 5, 1},  {1, 5, 1},
                          {3, 5, 2},  {9, 3, 3},   {9, 20, 8}, {64, 1, 1}, {16, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SamplerPlugin::decodeThreads(c.hardware, c.paths), c.threads) << c.hardware << " " << c.paths;
}

TEST(Rebuild, TwoZonesOfOneFileDecodeItOnceAndEverySuccessIsFreed)
{
    Material m;
    Owned p;
    p->setState(zonesOf({m.tone, m.tone}), false);
    const DecodeCounts c = decodeCounts();
    EXPECT_EQ(c.decodes, 1);
    EXPECT_EQ(c.perPath.at(m.tone), 1);
    // Each buffer the decoder handed out has to go back to it, which also means the cache keeps
    // its own copy of the frames.
    EXPECT_EQ(c.frees, c.successes);
    EXPECT_EQ(p->sampleCache.size(), 1u);
    // A rebuild with everything cached decodes nothing.
    p->setState(p->state, false);
    // The counts add up since the object was made, so a total still at 1 means the second rebuild
    // added none.
    EXPECT_EQ(decodeCounts().decodes, 1);
}

TEST(Rebuild, TenFilesAreDecodedOnceEachOnTheThreadsTheRuleAllows)
{
    Material m;
    std::vector<std::string> paths;
    // The ten files hold the same tone under different names, so the cache has to go by path and
    // not by content.
    for (int i = 0; i < 10; ++i)
        paths.push_back(m.copyOfTone("tone" + std::to_string(i) + ".wav"));
    Owned p;
    p->setState(zonesOf(paths), false);
    const DecodeCounts c = decodeCounts();
    EXPECT_EQ(c.decodes, 10);
    for (const std::string& path : paths)
        EXPECT_EQ(c.perPath.at(path), 1) << path;
    EXPECT_EQ(c.frees, 10);
    EXPECT_GE(c.threads.size(), 1u);
    // How many threads get a file depends on scheduling, so only the bounds are checked: at least
    // one, and with 16 cores and 10 files at most 8.
    EXPECT_LE(int(c.threads.size()), SamplerPlugin::decodeThreads(std::thread::hardware_concurrency(), 10));
    EXPECT_EQ(p->sampleCache.size(), 10u);
    EXPECT_TRUE(p->failedPaths.empty());
}

TEST(Rebuild, AFailedFileIsNotRetriedUntilItIsLoadedAgain)
{
    Material m;
    // Only the name is made here. The file does not exist until copyOfTone writes it further down,
    // so the first rebuild fails on it.
    const std::string later = m.dir.file("m/later.wav").string();
    Owned p;
    p->setState(zonesOf({later, m.tone}), false);
    EXPECT_TRUE(p->failedPaths.count(later));
    EXPECT_FALSE(p->missingReason(later).empty());
    EXPECT_EQ(p->missingReason(m.tone), "");
    // Taken after the failure, so the attempt that failed is already in the baseline.
    const int decodes = decodeCounts().decodes;
    p->setState(p->state, false);
    EXPECT_EQ(decodeCounts().decodes, decodes) << "a rebuild retried a failed file";
    EXPECT_FALSE(p->sampleCache.count(later));

    m.copyOfTone("later.wav");
    std::string error = "untouched";
    // An explicit request decodes the path although it is listed as failed, and success takes it
    // off that list. The error text must be left alone on success, which the preset word shows.
    EXPECT_TRUE(p->cachedSample(later, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(p->failedPaths.count(later));
    EXPECT_EQ(p->missingReason(later), "");
}

TEST(Rebuild, CacheFollowsTheModelsPathsAndTheTempo)
{
    Material m;
    const std::string other = m.copyOfTone("other.wav");
    Owned p;
    State s = zonesOf({m.tone, other, ""});
    s.chop.bpm = 96.5;
    p->setState(s, false);
    EXPECT_EQ(p->sampleCache.size(), 2u);
    EXPECT_FALSE(p->failedPaths.count("")) << "an empty path is never decoded";
    EXPECT_EQ(p->sampleBpm.load(), 96.5);
    // This shared pointer keeps the sample alive after the cache drops its entry, so its frames
    // can still be read at the end.
    std::shared_ptr<const SampleBuffer> kept = p->sampleCache.at(other);
    // Index 1 is the zone of the other file; the first zone stays, and so must its cache entry.
    s.zones.erase(s.zones.begin() + 1);
    p->setState(s, false);
    EXPECT_EQ(p->sampleCache.size(), 1u);
    EXPECT_FALSE(p->sampleCache.count(other));
    p->setState(State{}, false);
    EXPECT_TRUE(p->sampleCache.empty());
    EXPECT_EQ(p->sampleBpm.load(), 0.0);
    // The engine's retained programs may still hold the sample; this pointer does.
    EXPECT_GT(kept->frames(), 0);
}

TEST(Rebuild, ASampleStillPlayingOutlivesItsCacheEntryUntilItsVoiceEnds)
{
    Material m;
    Owned p;
    p->setState(zonesOf({m.tone}), false);
    constexpr int kBlock = 256;
    std::vector<float> left(kBlock), right(kBlock);
    float* out[2] = {left.data(), right.data()};
    // Every block is written to the same two buffers, so a peak taken afterwards covers only the
    // last block of the run.
    const auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i)
            p->process(nullptr, out, kBlock);
    };
    p->prepare(48000.0, kBlock);
    p->noteOn(66, 0.8f, 0);
    blocks(4);
    // A weak pointer, because a shared one would itself keep the sample alive and the expiry check
    // at the end could not succeed.
    const std::weak_ptr<const SampleBuffer> sample = p->sampleCache.at(m.tone);

    // The zone goes: the cache lets go, the sounding voice's program does not.
    p->setState(State{}, false);
    EXPECT_TRUE(p->sampleCache.empty());
    blocks(4);
    EXPECT_FALSE(sample.expired());
    EXPECT_GT(peakOf(left), 0.01f) << "the note stopped when its zone left the model";

    // Once the note has ended, the next program change frees the old one.
    p->noteOff(66, 0);
    blocks(60); // 320 ms, past the 120 ms release
    EXPECT_EQ(peakOf(left), 0.0f);
    // The model is already empty, but setting it again still changes the program, and that is when
    // the retained one is let go.
    p->setState(State{}, false);
    EXPECT_TRUE(sample.expired());
}

} // namespace
} // namespace sampler_plugin_test
