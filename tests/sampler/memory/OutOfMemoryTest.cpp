// Loads that run out of memory: decoding on the bundle's own road, and the
// analyses of a load or of the root and tempo commands, each meeting a
// refused allocation. The load answers "the file is too large to load" and
// changes nothing; no exception reaches the caller.
#include "RefusingAllocator.h"

#include "SampleDecoder.h"
#include "SamplerPlugin.h"
#include "TestFiles.h"
#include "TestHost.h"
#include "WavImage.h"

#include <gtest/gtest.h>

#include <fstream>

namespace sampler_memory_test {
namespace {

using namespace ysampler;
using ondrel::testhost::testing::ScratchDir;

constexpr const char* kTooLarge = "the file is too large to load";

// Two seconds of 48 kHz stereo: a 384 KB file, 768 KB as floats.
std::string twoSeconds(const ScratchDir& dir)
{
    const std::string path = dir.file("two.wav").string();
    std::ofstream(path, std::ios::binary) << ondrel::testfix::wavImage(48000, 2, 96000);
    return path;
}

TEST(OutOfMemory, DecodingAnswersTooLarge)
{
    ASSERT_FALSE(hostDecoder().present());
    // Two seconds of 16-bit mono: the file's 192 KB fit, its 384 KB of
    // floats do not.
    ScratchDir dir;
    const std::string image = ondrel::testfix::wavImage(48000, 1, 96000);
    const std::string path = dir.file("mono.wav").string();
    std::ofstream(path, std::ios::binary) << image;
    const RefuseAllocations refuse(256 * 1024);
    std::string fromFile, fromBytes;
    std::shared_ptr<const SampleBuffer> file, bytes;
    EXPECT_NO_THROW(file = decodeSampleFile(path, &fromFile));
    EXPECT_NO_THROW(bytes = decodeAudioBytes(image.data(), image.size(), &fromBytes));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(fromFile, kTooLarge);
    EXPECT_EQ(fromBytes, kTooLarge);
}

struct Owned {
    ~Owned() { plugin->destroy(); }
    SamplerPlugin* operator->() const { return plugin; }
    ondrel::testhost::TestHost host;
    SamplerPlugin* plugin = new SamplerPlugin(&host);
};

TEST(OutOfMemory, AnalysesRefusedForWantOfMemoryChangeNothing)
{
    ScratchDir dir;
    const std::string path = twoSeconds(dir);
    Owned p;
    ASSERT_TRUE(p->loadSample(path, nullptr));
    const float revision = p->getParameter(kRevision);
    const RootResult root = p->lastRoot;
    const double bpm = p->state.chop.bpm;

    // The sample is cached, so only the analyses allocate much: their mono
    // mix of the two seconds (384 KB) is refused.
    const RefuseAllocations refuse(256 * 1024);
    std::string error;
    bool loaded = true;
    EXPECT_NO_THROW(loaded = p->loadSample(path, &error));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, kTooLarge);
    RootResult again;
    again.found = true;
    EXPECT_NO_THROW(again = p->detectRootNow());
    EXPECT_FALSE(again.found);
    double tempo = -1.0;
    EXPECT_NO_THROW(tempo = p->detectBpmNow());
    EXPECT_EQ(tempo, 0.0);

    EXPECT_EQ(p->getParameter(kRevision), revision);
    EXPECT_EQ(p->lastRoot.found, root.found);
    EXPECT_EQ(p->lastRoot.key, root.key);
    EXPECT_EQ(p->lastRoot.voicedShare, root.voicedShare);
    EXPECT_EQ(p->state.chop.bpm, bpm);
    ASSERT_EQ(p->state.zones.size(), 1u);
    EXPECT_EQ(p->state.zones[0].path, path);
}

} // namespace
} // namespace sampler_memory_test
