// The frame's plug-in rules on the probe effect: the pair-list blob (sizes,
// bytes, refused and partial blobs, the id older blobs lack, the fourth
// header word), loads that keep the running state, the block checks, the
// host tempo and its threshold, and the preset match tolerance.
#include "BundleFixture.h"
#include "FrameProbe.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <xmmintrin.h>

namespace framecheck {
namespace {

using ondrel::testfix::Bytes;
using ondrel::testfix::getLe;
using ondrel::testfix::makeBlob;
using ondrel::testfix::Pair;
using ondrel::testfix::saved;

class FramePlugin : public ::testing::Test {
protected:
    FramePlugin() : plugin(new ProbePlugin(&host)) {}
    ~FramePlugin() override { plugin->destroy(); }
    const ProbeDsp& dsp() const { return plugin->engine(); }

    ondrel::testhost::TestHost host;
    ProbePlugin* plugin;
};

TEST_F(FramePlugin, SaveAnswersTheSizeAndWritesOnlyIntoRoomEnough)
{
    EXPECT_EQ(plugin->saveState(nullptr, 0), 16 + 8 * 4);
    Bytes small(47, 0xAB);
    EXPECT_EQ(plugin->saveState(small.data(), 47), 48);
    EXPECT_EQ(small, Bytes(47, 0xAB));

    plugin->setParameter(kGain, 6.5f);
    plugin->setParameter(kMode, 2.0f);
    plugin->flag = 1;
    const Bytes b = saved(*plugin);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes({'Z', 'D', 'P', 'R'}));
    EXPECT_EQ(getLe(b, 4), 1u);
    EXPECT_EQ(getLe(b, 8), 4u);
    EXPECT_EQ(getLe(b, 12), 1u);
    const float expected[] = {6.5f, 2.0f, -1.0f, 0.0f};
    for (uint32_t id = 0; id < 4; ++id) {
        EXPECT_EQ(getLe(b, 16 + 8 * id), id);
        EXPECT_EQ(getLe(b, 20 + 8 * id), ondrel::testfix::bitsOf(expected[id])) << id;
    }
}

TEST_F(FramePlugin, RefusedBlobsChangeNothing)
{
    plugin->setParameter(kGain, 3.0f);
    const Bytes good = makeBlob("ZDPR", 1, 1, {{kGain, 9.0f}});
    struct Case {
        const char* what;
        Bytes blob;
    };
    const Case cases[] = {
        {"15 bytes", Bytes(good.begin(), good.begin() + 15)},
        {"foreign magic", makeBlob("ZDFL", 1, 1, {{kGain, 9.0f}})},
        {"version 2", makeBlob("ZDPR", 2, 1, {{kGain, 9.0f}})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(plugin->loadState(c.blob.data(), int(c.blob.size()))) << c.what;
        EXPECT_EQ(plugin->getParameter(kGain), 3.0f) << c.what;
    }
    EXPECT_FALSE(plugin->loadState(nullptr, 48));
}

TEST_F(FramePlugin, LoadAppliesWholePairsOnlyAndGivesTheMissingIdItsFixedValue)
{
    plugin->setParameter(kLate, 1.0f);
    plugin->setParameter(kMode, 3.0f);
    // Version 0 reads like 1; count 5 over two whole pairs and half a third;
    // id 99 is skipped without ending the load; 50 dB is clamped.
    Bytes blob = makeBlob("ZDPR", 0, 5, {{99, 1.0f}, {kGain, 50.0f}, {kMode, 1.0f}});
    blob.erase(blob.end() - 4, blob.end());
    EXPECT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(plugin->getParameter(kGain), 20.0f);
    EXPECT_EQ(plugin->getParameter(kMode), 3.0f) << "the partial pair is not read";
    EXPECT_EQ(plugin->getParameter(kLate), 0.0f) << "fixed value of the id the blob lacks";

    plugin->setParameter(kLate, 1.0f);
    const Bytes carries = makeBlob("ZDPR", 1, 1, {{kLate, 1.0f}});
    EXPECT_TRUE(plugin->loadState(carries.data(), int(carries.size())));
    EXPECT_EQ(plugin->getParameter(kLate), 1.0f);

    const Bytes negative = makeBlob("ZDPR", 1, uint32_t(-3), {{kGain, 1.0f}});
    EXPECT_TRUE(plugin->loadState(negative.data(), int(negative.size())));
    EXPECT_EQ(plugin->getParameter(kGain), 20.0f) << "a negative count gives no pairs";
}

TEST_F(FramePlugin, LoadKeepsTheRunningStateAndReadsTheHeaderWord)
{
    Bytes blob = makeBlob("ZDPR", 1, 0, {});
    blob[12] = 3; // bit 0 is the probe's flag, bit 1 is ignored
    EXPECT_TRUE(plugin->loadState(blob.data(), int(blob.size())));
    EXPECT_EQ(dsp().resets, 0);
    EXPECT_EQ(plugin->flag, 1u);
}

// Every block with an output to write reaches the engine, always with all
// four channels: a missing input array or left input as silence, a missing
// right input as the left, a non-finite sample as silence. Calls with
// nothing to write never reach it.
TEST_F(FramePlugin, BlocksWithAnOutputReachTheEngineWithAllFourChannels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool inArray, inLeft, inRight, outArray, outLeft, outRight;
        int frames;
        bool runs;
        float lastLeft; // what the probe, a wire on the left, leaves in the left output
    };
    const Case cases[] = {
        {"stereo", true, true, true, true, true, true, 4, true, 4.0f},
        {"no input array", false, true, true, true, true, true, 4, true, 0.0f},
        {"no left input", true, false, true, true, true, true, 4, true, 0.0f},
        {"no right input", true, true, false, true, true, true, 4, true, 4.0f},
        {"no right output", true, true, true, true, true, false, 4, true, 4.0f},
        {"no left output", true, true, true, true, false, true, 4, true, 9.0f},
        {"no output array", true, true, true, false, true, true, 4, false, 9.0f},
        {"no outputs", true, true, true, true, false, false, 4, false, 9.0f},
        {"no frames", true, true, true, true, true, true, 0, false, 9.0f},
    };
    for (const Case& c : cases) {
        float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8}, outL[4] = {9, 9, 9, 9}, outR[4] = {9, 9, 9, 9};
        const float* in[2] = {c.inLeft ? left : nullptr, c.inRight ? right : nullptr};
        float* out[2] = {c.outLeft ? outL : nullptr, c.outRight ? outR : nullptr};
        const int before = dsp().blocks;
        plugin->process(c.inArray ? in : nullptr, c.outArray ? out : nullptr, c.frames);
        EXPECT_EQ(dsp().blocks - before, c.runs ? 1 : 0) << c.name;
        EXPECT_EQ(outL[3], c.lastLeft) << c.name;
        if (c.runs) {
            EXPECT_NE(dsp().lastInR, nullptr) << c.name;
            EXPECT_NE(dsp().lastOutR, nullptr) << c.name;
        }
    }

    float bad[4] = {1, nan, 3, -std::numeric_limits<float>::infinity()}, out[4] = {9, 9, 9, 9};
    const float* in[2] = {bad, bad};
    float* outs[2] = {out, nullptr};
    plugin->process(in, outs, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>({1, 0, 3, 0}));
}

// Whatever mode the host calls in, the engine runs with flush-to-zero and
// denormals-are-zero on and the host's other bits (rounding, exception
// masks) kept; the host gets its own MXCSR back, flags included. Blocks that
// reach the engine as given and blocks that go through scratch alike.
TEST_F(FramePlugin, EngineRunsFlushingToZeroAndTheHostKeepsItsMode)
{
    constexpr unsigned kFtz = 1u << 15, kDaz = 1u << 6, kStatusFlags = 0x3Fu;
    constexpr unsigned kDefault = 0x1F80u; // every exception masked, round to nearest
    const unsigned hostModes[] = {kDefault,
                                  kDefault | kFtz,
                                  kDefault | kDaz,
                                  kDefault | kFtz | kDaz,
                                  kDefault | 0x6000u /* round toward zero */,
                                  kDefault | 0x1u /* a raised flag */};
    const unsigned ownMode = _mm_getcsr();
    for (const bool throughScratch : {false, true}) {
        for (const unsigned mode : hostModes) {
            float a[4] = {0.5f, 0.25f, -0.75f, 1.0f}, l[4] = {}, r[4] = {};
            const float* in[2] = {a, a};
            float* out[2] = {l, throughScratch ? nullptr : r};
            _mm_setcsr(mode);
            const unsigned before = _mm_getcsr();
            plugin->process(in, out, 4);
            const unsigned after = _mm_getcsr();
            _mm_setcsr(ownMode);
            SCOPED_TRACE(testing::Message() << std::hex << mode << (throughScratch ? " through scratch" : ""));
            EXPECT_EQ(before & ~kStatusFlags, mode & ~kStatusFlags);
            EXPECT_EQ(dsp().modeInBlock & ~kStatusFlags, (mode | kFtz | kDaz) & ~kStatusFlags);
            EXPECT_EQ(after, before);
        }
    }
}

// The engine is prepared at a rate it can run at: one no audio runs at
// reaches it as 0, its own fallback, and a wild one is held at 768 kHz.
TEST_F(FramePlugin, PrepareHandsTheEngineAHeldRate)
{
    const struct {
        double given, engine;
    } cases[] = {{44100.0, 44100.0},
                 {1e-300, 0.0},
                 {std::numeric_limits<double>::denorm_min(), 0.0},
                 {1000.0, 0.0},
                 {1000.5, 1000.5},
                 {-48000.0, 0.0},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0},
                 {std::numeric_limits<double>::infinity(), 0.0},
                 {1e9, 768000.0}};
    for (const auto& c : cases) {
        plugin->prepare(c.given, 64);
        EXPECT_EQ(dsp().sampleRate, c.engine) << c.given;
    }
}

TEST_F(FramePlugin, TempoIsKeptOnlyAboveTheThreshold)
{
    float a[1] = {}, b[1] = {};
    const float* in[2] = {a, a};
    float* out[2] = {b, b};
    struct Case {
        double reported;
        double kept;
    };
    const Case cases[] = {
        {140.0, 140.0}, {0.0, 140.0}, {1.0, 140.0}, {1.5, 1.5}, {std::numeric_limits<double>::quiet_NaN(), 1.5},
        {-90.0, 1.5},   {97.0, 97.0}};
    for (const Case& c : cases) {
        host.tempo = c.reported;
        plugin->process(in, out, 1);
        EXPECT_EQ(dsp().hostTempo, c.kept) << c.reported;
    }
}

TEST_F(FramePlugin, TempoIsAskedForInPrepareAndBeforeANewEditorOnly)
{
    host.tempo = 90.0;
    plugin->prepare(44100.0, 64);
    EXPECT_EQ(dsp().hostTempo, 90.0);
    EXPECT_EQ(dsp().sampleRate, 44100.0);

    QWidget parent;
    host.tempo = 100.0;
    QWidget* editor = plugin->createEditor(&parent);
    EXPECT_EQ(dsp().hostTempo, 100.0);
    host.tempo = 110.0;
    EXPECT_EQ(plugin->createEditor(&parent), editor) << "the open editor is answered";
    EXPECT_EQ(dsp().hostTempo, 100.0) << "no refresh for the registered editor";
}

TEST_F(FramePlugin, PresetsMatchWithinTheirTolerance)
{
    // "Loud": Gain 12 of a 40 dB range, so the tolerance is 40e-4 + 12e-5.
    const float tolerance = 40.0f * 1e-4f + 12.0f * 1e-5f;
    struct Case {
        const char* what;
        float gain, mode, route;
        int expected;
    };
    const Case cases[] = {
        {"exact", 12.0f, 2.0f, -1.0f, 1},
        {"just inside", 12.0f + tolerance * 0.9f, 2.0f, -1.0f, 1},
        {"just outside", 12.0f - tolerance * 1.1f, 2.0f, -1.0f, -1},
        {"stepped rounds alike", 12.0f, 2.4f, -1.0f, 1},
        {"stepped rounds apart", 12.0f, 2.6f, -1.0f, -1},
        {"route is not compared", 12.0f, 2.0f, 40.0f, 1},
    };
    for (const Case& c : cases) {
        plugin->setParameter(kGain, c.gain);
        plugin->setParameter(kMode, c.mode);
        plugin->setParameter(kRoute, c.route);
        plugin->setParameter(kLate, 1.0f);
        EXPECT_EQ(plugin->matchingPreset(), c.expected) << c.what;
    }
}

TEST(PresetValueMatches, ClampsThePresetAndRefusesNonFiniteValues)
{
    const ZdpParamInfo& gain = probeTable()[kGain];
    EXPECT_TRUE(ondrel::zdp::presetValueMatches(gain, 20.0f, 35.0f)) << "a preset beyond the row is clamped";
    EXPECT_FALSE(ondrel::zdp::presetValueMatches(gain, std::nanf(""), 0.0f));
    EXPECT_FALSE(ondrel::zdp::presetValueMatches(gain, std::numeric_limits<float>::infinity(), 20.0f));
}

TEST_F(FramePlugin, NonFiniteValuesAreIgnored)
{
    plugin->setParameter(kGain, 4.0f);
    plugin->setParameter(kGain, std::nanf(""));
    plugin->setParameterFromEditor(kGain, std::numeric_limits<float>::infinity());
    EXPECT_EQ(plugin->getParameter(kGain), 4.0f);
}

} // namespace
} // namespace framecheck
