// The renderer driving a real bundle: the compressor, whose settings give
// closed forms (identity, a pure delay) and whose engine reads its parameters
// once per block, so the block size must not change the audio.
#include "App.h"
#include "AudioFile.h"
#include "Bundle.h"
#include "HostServices.h"
#include "Renderer.h"
#include "Signals.h"
#include "StateFile.h"
#include "TestFiles.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace ondrel;
using namespace ondrel::testhost;
using namespace ondrel::testhost::testing;

namespace {

// Parameter ids of the compressor.
constexpr uint32_t kThreshold = 0;
constexpr uint32_t kRatio = 1;
constexpr uint32_t kPreComp = 8;

class CompressorRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("ONDREL_BUNDLE_DIR");
        ASSERT_NE(dir, nullptr);
        std::string error;
        bundle = Bundle::open(std::string(dir) + "/OndrelCompressor.so", error);
        ASSERT_TRUE(bundle) << error;
    }

    PluginPtr create() { return PluginPtr(bundle->create(&host)); }

    Audio render(const Audio& in, const RenderOptions& options)
    {
        PluginPtr plugin = create();
        EXPECT_TRUE(plugin);
        Audio out;
        std::string error;
        EXPECT_TRUE(plugin && Renderer::render(*plugin, in, options, out, error)) << error;
        return out;
    }

    QApplication& app = App::ensure();
    HostServices services;
    TestHost host;
    std::unique_ptr<Bundle> bundle;
};

TEST_F(CompressorRenderTest, WavFileThroughRatioOneComesBackUnchanged)
{
    ScratchDir dir;
    const auto inPath = dir.file("in.wav");
    const std::vector<float> expected = makeReferenceWav(inPath, 48000, 2, 3000);
    ASSERT_FALSE(expected.empty());
    Audio in;
    std::string error;
    ASSERT_TRUE(AudioFile::read(inPath, in, error)) << error;

    // Ratio 1 never reduces gain; wet 0 dB, dry off and no make-up by default: out = in.
    RenderOptions options;
    options.blockSize = 64;
    options.params = {{kRatio, 1.0f, 0}};
    const Audio out = render(in, options);
    const auto outPath = dir.file("out.wav");
    ASSERT_TRUE(AudioFile::write(outPath, out, SampleFormat::Float32, error)) << error;

    int channels = 0, rate = 0;
    const std::vector<float> back = readWithSndfile(outPath, channels, rate);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(back[i], expected[i]) << "sample " << i;
}

TEST_F(CompressorRenderTest, PreCompDelaysByItsLatency)
{
    // 10 ms of look-ahead at 48 kHz: 480 samples.
    const Audio in = Signals::noise(0.05, 48000.0, 11);
    RenderOptions options;
    options.blockSize = 100;
    options.params = {{kRatio, 1.0f, 0}, {kPreComp, 10.0f, 0}};
    PluginPtr plugin = create();
    ASSERT_TRUE(plugin);
    Audio out;
    std::string error;
    ASSERT_TRUE(Renderer::render(*plugin, in, options, out, error)) << error;
    EXPECT_EQ(plugin->latencySamples(), 480);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < size_t(in.frames()); ++i)
            ASSERT_EQ(out.channels[c][i], i < 480 ? 0.0f : in.channels[c][i - 480]) << c << " " << i;
}

TEST_F(CompressorRenderTest, BlockSizeDoesNotChangeTheAudio)
{
    // The engine recomputes its coefficients from the same values at every
    // block and runs its state per frame, so the audio is bit-identical; the
    // renderer ends a block where a parameter changes, so that holds with a
    // change mid-signal too.
    const Audio in = Signals::drums(1.0, 48000.0);
    RenderOptions options;
    options.maxBlockSize = 512;
    options.params = {{kThreshold, -30.0f, 0}, {kRatio, 8.0f, 20011}, {kThreshold, -10.0f, 31337}};
    options.blockSize = 512;
    const Audio reference = render(in, options);
    for (int block : {1, 64, 100}) {
        options.blockSize = block;
        const Audio out = render(in, options);
        EXPECT_EQ(out.channels, reference.channels) << "block " << block;
    }
}

TEST_F(CompressorRenderTest, SidechainDrivesTheDetector)
{
    const Audio loud = Signals::sine(440.0, 0.5, 48000.0);
    const Audio silent = Signals::silence(0.5, 48000.0);
    RenderOptions options;
    options.blockSize = 256;
    options.params = {{kThreshold, -30.0f, 0}};

    // The loud sine compresses itself...
    const Audio own = render(loud, options);
    float peak = 0.0f;
    for (size_t i = 24000; i < own.channels[0].size(); ++i)
        peak = std::max(peak, std::fabs(own.channels[0][i]));
    EXPECT_LT(peak, 0.4f);
    // ...but a silent sidechain never crosses the threshold: out = in.
    options.sidechain = &silent;
    EXPECT_EQ(render(loud, options).channels, loud.channels);
}

TEST_F(CompressorRenderTest, RefusesUnusableOptions)
{
    PluginPtr plugin = create();
    ASSERT_TRUE(plugin);
    Audio out;
    std::string error;
    const Audio in = Signals::silence(0.01, 48000.0);
    RenderOptions options;
    for (auto [block, max] : {std::pair{0, 0}, std::pair{600, 512}, std::pair{-1, 64}}) {
        options.blockSize = block;
        options.maxBlockSize = max;
        EXPECT_FALSE(Renderer::render(*plugin, in, options, out, error)) << block;
    }
    options = {};
    Audio mono = in;
    mono.channels.pop_back();
    EXPECT_FALSE(Renderer::render(*plugin, mono, options, out, error));
    options.notes = {{128, 1.0f, 0, 10}};
    EXPECT_FALSE(Renderer::render(*plugin, in, options, out, error));
    options.notes.clear();
    for (ControlEvent bad : {ControlEvent{128, 0, 0}, ControlEvent{64, 128, 0}, ControlEvent{-1, 0, 0},
                             ControlEvent{64, -1, 0}, ControlEvent{64, 0, -1}}) {
        options.controls = {bad};
        EXPECT_FALSE(Renderer::render(*plugin, in, options, out, error)) << bad.controller << " " << bad.value;
    }
}

TEST_F(CompressorRenderTest, StateFileRestoresWhatWasSavedAndRefusesOtherBytes)
{
    ScratchDir dir;
    PluginPtr source = create();
    ASSERT_TRUE(source);
    source->setParameter(kThreshold, -33.0f);
    source->setParameter(kRatio, 5.0f);
    const std::vector<uint8_t> blob = StateFile::save(*source);
    ASSERT_FALSE(blob.empty());
    const auto path = dir.file("state.bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));

    PluginPtr target = create();
    ASSERT_TRUE(target);
    std::string error;
    ASSERT_TRUE(StateFile::load(*target, path.string(), error)) << error;
    EXPECT_EQ(target->getParameter(kThreshold), -33.0f);
    EXPECT_EQ(target->getParameter(kRatio), 5.0f);
    EXPECT_EQ(StateFile::save(*target), blob);

    // Bytes the plug-in refuses, and a file that is not there, say so and change nothing.
    const auto junk = dir.file("junk.bin");
    std::ofstream(junk, std::ios::binary) << "not a state";
    PluginPtr fresh = create();
    ASSERT_TRUE(fresh);
    const float before = fresh->getParameter(kThreshold);
    EXPECT_FALSE(StateFile::load(*fresh, junk.string(), error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    for (const auto& unreadable : {dir.file("missing.bin"), dir.file("")}) {
        EXPECT_FALSE(StateFile::load(*fresh, unreadable.string(), error)) << unreadable;
        EXPECT_NE(error.find("Cannot open"), std::string::npos) << error;
    }
    EXPECT_EQ(fresh->getParameter(kThreshold), before);
}

} // namespace
