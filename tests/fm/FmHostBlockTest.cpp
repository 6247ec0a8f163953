// Notes, bends and controllers land at their frames whatever the host's block
// size: the same phrase rendered in host blocks of 1, 37, 512 and 4096 frames
// gives the same samples on every program, and a note whose note-on and
// note-off fall inside one host block sounds as it does when each event comes
// in a block of its own.
#include "FmPluginRig.h"

#include "AudioFile.h"
#include "Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fmtest::hostblock {
namespace {

namespace th = ondrel::testhost;

std::vector<float> renderWith(int program, const th::RenderOptions& events, int block, int64_t frames)
{
    FmRig rig;
    th::RenderOptions options = events;
    options.blockSize = block;
    options.params.push_back({ondrelfm::kProgram, float(program), 0});
    th::Audio out;
    std::string error;
    EXPECT_TRUE(th::Renderer::render(*rig.plugin, th::Audio::silence(frames, rig.rate), options, out, error)) << error;
    return out.channels.empty() ? std::vector<float>{} : out.channels[0];
}

float peakOf(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// Overlapping notes with bends and mod wheel between them, at frames off the
// engine's 64-sample grid.
th::RenderOptions phrase()
{
    th::RenderOptions o;
    o.notes = {{48, 0.8f, 3, 4000}, {55, 0.9f, 1501, 6000}, {60, 1.0f, 5555, 40}, {64, 0.7f, 5600, 9000}};
    for (int i = 0; i < 12; ++i)
        o.bends.push_back({1.5f * std::sin(0.5f * float(i)), 700 + 997 * i});
    for (int i = 0; i < 8; ++i)
        o.controls.push_back({1, (i * 37) % 128, 900 + 1301 * i});
    o.controls.push_back({64, 127, 2000});
    o.controls.push_back({64, 0, 8000});
    return o;
}

TEST(FmHostBlocks, EveryProgramRendersTheSameSamplesUnderAnyHostBlock)
{
    constexpr int64_t kFrames = 14400;
    for (int program = 0; program < ondrelfm::kFactoryCount; ++program) {
        const std::vector<float> reference = renderWith(program, phrase(), 1, kFrames);
        ASSERT_GT(peakOf(reference), 0.0f) << "program " << program;
        for (int block : {37, 512, 4096})
            EXPECT_EQ(renderWith(program, phrase(), block, kFrames), reference)
                << "program " << program << ", host block " << block;
    }
}

struct ShortNote {
    const char* what;
    int block;
    int64_t start, length;
};

TEST(FmHostBlocks, ANoteInsideOneHostBlockSounds)
{
    const ShortNote cases[] = {
        {"1 frame inside a 512 block", 512, 10340, 1},
        {"72 frames inside a 512 block", 512, 10340, 72},
        {"40 ms inside a 4096 block", 4096, 4800, 1920},
    };
    for (const ShortNote& c : cases) {
        th::RenderOptions o;
        o.notes = {{60, 1.0f, c.start, c.length}};
        const std::vector<float> inOneBlock = renderWith(28, o, c.block, 24000);
        // Classic Tine at full velocity is struck within the first engine
        // block: at -6 dB Volume its onset sits well above -40 dBFS.
        EXPECT_GT(peakOf(inOneBlock), 0.01f) << c.what;
        EXPECT_EQ(inOneBlock, renderWith(28, o, 1, 24000)) << c.what;
    }
}

// A note-off that finds the event queue full still ends its key.
TEST(FmHostBlocks, ANoteOffPastAFullQueueStillEndsTheKey)
{
    FmRig rig;
    rig->noteOn(60, 1.0f, 0);
    rig.render(512);
    for (int i = 0; i <= ondrelfm::FmEventQueue::kCapacity; ++i)
        rig->controlChange(2, i % 128, i % 400);
    rig->noteOff(60, 400);
    rig.render(512);
    EXPECT_EQ(rig->heldKeys(0), 0u);
    for (int s = 0; s < ondrelfm::FmEngine::kVoices; ++s)
        EXPECT_FALSE(rig->engine().slot(s).held) << "slot " << s;
}

} // namespace
} // namespace fmtest::hostblock
