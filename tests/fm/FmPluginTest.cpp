// The plug-in's parameters, notes and engine blocks: tuning against equal
// temperament, the 64-sample engine block under any host block, Volume's
// floor, the editor's note ring, and the host calls it must refuse.
#include "FmPluginRig.h"
#include "FmRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fmtest::plugin {
namespace {

using ondrelfm::FmPlugin;

float peakOf(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// Loads one carrier at ratio 1 (algorithm 32, operator 1) as the patch.
void loadOneCarrier(FmRig& rig)
{
    Patch p = silentPatch();
    opByte(p, 1, 16) = 99;
    std::copy(p.begin(), p.end(), rig->editBuffer);
    rig->publishEditBuffer();
}

double pitchOf(FmRig& rig, int key, float bend = 0.0f)
{
    rig.render(64);
    rig->pitchBend(bend, 0);
    rig->noteOn(key, 0.8f, 0);
    rig.render(2048);
    const double hz = crossingFrequency(rig.render(96000), rig.rate);
    rig->allNotesOff();
    return hz;
}

struct TuningCase {
    const char* what;
    float fineTune, bendRange, bend, transpose;
    int key;
    double hz;
};

TEST(FmPluginTuning, PitchFollowsTuneBendAndTranspose)
{
    const TuningCase cases[] = {
        {"key 69", 0, 2, 0, 0, 69, 440.0},
        {"fine +100 ct", 100, 2, 0, 0, 69, 440.0 * std::exp2(1.0 / 12)},
        {"fine -100 ct", -100, 2, 0, 0, 69, 440.0 * std::exp2(-1.0 / 12)},
        {"bend +2 of 2", 0, 2, 2, 0, 69, 440.0 * std::exp2(2.0 / 12)},
        {"bend -2 of 12", 0, 12, -2, 0, 69, 440.0 * std::exp2(-2.0 / 12)},
        {"bend range 0 acts as 1", 0, 0, 2, 0, 69, 466.16},
        {"bend beyond the range", 0, 1, 5, 0, 69, 440.0 * std::exp2(1.0 / 12)},
        {"transpose -12", 0, 2, 0, -12, 69, 220.0},
    };
    for (const TuningCase& c : cases) {
        FmRig rig;
        loadOneCarrier(rig);
        rig->setParameter(ondrelfm::kFineTune, c.fineTune);
        rig->setParameter(ondrelfm::kBendRange, c.bendRange);
        rig->setParameter(ondrelfm::kTranspose, c.transpose);
        EXPECT_NEAR(pitchOf(rig, c.key, c.bend), c.hz, c.hz * 2e-4) << c.what;
    }
}

// A note-on between engine blocks sounds from the next 64-sample boundary,
// whatever the host's block size.
TEST(FmPluginBlocks, EngineRendersSixtyFourSampleBlocksUnderAnyHostBlock)
{
    std::vector<float> reference;
    for (int hostBlock : {1, 7, 64, 100, 512}) {
        FmRig rig;
        rig.render(10, hostBlock);
        rig->noteOn(60, 0.9f, 0);
        std::vector<float> x = rig.render(4096, hostBlock);
        // Frames 10..63 still belong to the block rendered before the note.
        for (int i = 0; i < 54; ++i)
            ASSERT_EQ(x[size_t(i)], 0.0f) << "host block " << hostBlock << " frame " << 10 + i;
        EXPECT_GT(peakOf(x), 0.0f);
        if (reference.empty())
            reference = x;
        else
            EXPECT_EQ(x, reference) << "host block " << hostBlock;
    }
}

TEST(FmPluginVolume, MinusSixtyIsExactSilence)
{
    for (float volume : {-60.0f, -59.9f}) {
        FmRig rig;
        rig->setParameter(ondrelfm::kVolume, volume);
        rig->noteOn(60, 1.0f, 0);
        const float peak = peakOf(rig.render(4800));
        if (volume <= -60.0f)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 0.0f);
    }
}

// Each program sounds a four-note chord at Volume -6 dB, below full scale.
TEST(FmPluginPrograms, EveryProgramSoundsAChordBelowFullScale)
{
    for (int program = 0; program < ondrelfm::kFactoryCount; ++program) {
        FmRig rig;
        rig->setParameter(ondrelfm::kProgram, float(program));
        rig.render(64);
        for (int key : {48, 60, 64, 67})
            rig->noteOn(key, 0.8f, 0);
        const std::vector<float> x = rig.render(96000);
        const float peak = peakOf(x);
        EXPECT_GT(peak, 0.02f) << ondrelfm::factoryPatches()[program].name;
        EXPECT_LT(peak, 1.0f) << ondrelfm::factoryPatches()[program].name;
    }
}

// A program change right before a note-on, within one host block, is heard
// in that note, as when a block passed between them.
TEST(FmPluginPrograms, ProgramChangeRightBeforeANoteIsHeardInIt)
{
    FmRig settled, direct;
    settled->setParameter(ondrelfm::kProgram, 9.0f);
    settled.render(64);
    settled->noteOn(45, 0.8f, 0);
    direct.render(64);
    direct->setParameter(ondrelfm::kProgram, 9.0f);
    direct->noteOn(45, 0.8f, 0);
    EXPECT_EQ(direct.render(4800), settled.render(4800));
}

// A release after Transpose changed finds the note its press started.
TEST(FmPluginNotes, ReleaseAfterTransposeChangeEndsTheNote)
{
    FmRig rig;
    rig->noteOn(60, 0.8f, 0);
    rig.render(256);
    rig->setParameter(ondrelfm::kTranspose, 12.0f);
    rig->noteOff(60, 0);
    rig.render(64);
    for (int s = 0; s < ondrelfm::FmEngine::kVoices; ++s)
        EXPECT_FALSE(rig->engine().slot(s).held) << "slot " << s;
    EXPECT_EQ(rig->heldKeys(0), 0u);
    // Released, Classic Tine dies away.
    rig.render(48000 * 4);
    EXPECT_EQ(rig->engine().activeVoices(), 0);
}

TEST(FmPluginNotes, VelSensZeroPlaysAZeroVelocityNote)
{
    FmRig rig;
    rig->setParameter(ondrelfm::kVelSens, 0.0f);
    rig->noteOn(60, 0.0f, 0);
    EXPECT_GT(peakOf(rig.render(4800)), 0.0f);
}

TEST(FmPluginNotes, NonFiniteVelocityAndBendAreIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FmRig rig;
    loadOneCarrier(rig);
    rig->noteOn(60, nan, 0);
    rig->noteOn(61, std::numeric_limits<float>::infinity(), 0);
    EXPECT_EQ(peakOf(rig.render(4800)), 0.0f);
    EXPECT_EQ(rig->heldKeys(0), 0u);
    rig->pitchBend(nan, 0);
    EXPECT_NEAR(pitchOf(rig, 69), 440.0, 0.1);
}

// Slots 128..131 (bend, ranges, bend step) are the plug-in's own: a host
// controller there changes nothing, and a step of 13 would divide by zero.
TEST(FmPluginControllers, HostControllersStayOutOfTheBendSlots)
{
    FmRig rig;
    loadOneCarrier(rig);
    rig->controlChange(1, 127, 0);
    for (int cc : {128, 129, 130, 131, 132, -1})
        rig->controlChange(cc, 13, 0);
    EXPECT_NEAR(pitchOf(rig, 69, 1.0f), 440.0 * std::exp2(1.0 / 12), 0.1);
}

TEST(FmPluginParameters, TableRefusesIndicesOutsideIt)
{
    FmRig rig;
    ondrel::zdp::ZdpParamInfo row{};
    EXPECT_FALSE(rig->paramInfo(-1, row));
    EXPECT_FALSE(rig->paramInfo(7, row));
    ASSERT_TRUE(rig->paramInfo(6, row));
    EXPECT_STREQ(row.name, "Porta Time");
}

// A program change reaches the engine at the next block; the snapshot the
// editor reads follows it.
TEST(FmPluginPrograms, ProgramChangeReachesTheSnapshotAfterTheNextBlock)
{
    FmRig rig;
    uint8_t snap[ondrelfm::kPatchSize];
    rig->setParameter(ondrelfm::kProgram, 16.0f);
    ASSERT_TRUE(rig->readPatchSnapshot(snap));
    EXPECT_EQ(std::memcmp(snap, ondrelfm::factoryPatches()[28].bytes, ondrelfm::kPatchSize), 0);
    rig.render(1, 1);
    ASSERT_TRUE(rig->readPatchSnapshot(snap));
    EXPECT_EQ(std::memcmp(snap, ondrelfm::factoryPatches()[16].bytes, ondrelfm::kPatchSize), 0);
}

// Holding keys until the ring refuses a press, then releasing them all: every
// release gets through and the held-key mask empties.
TEST(FmPluginEditorRing, NoReleaseIsEverDropped)
{
    FmRig rig;
    std::vector<int> held;
    for (int key = 0; key < 128; ++key)
        if (rig->pushEditorNote(key, 100))
            held.push_back(key);
    ASSERT_FALSE(held.empty());
    EXPECT_LT(held.size(), size_t(64));
    for (int key : held)
        EXPECT_TRUE(rig->pushEditorNote(key, 0)) << "release of " << key;
    rig.render(64);
    EXPECT_EQ(rig->heldKeys(0), 0u);
    EXPECT_EQ(rig->heldKeys(1), 0u);
    for (int s = 0; s < ondrelfm::FmEngine::kVoices; ++s)
        EXPECT_FALSE(rig->engine().slot(s).held) << "slot " << s;
}

TEST(FmPluginEditorRing, KeysPlayThroughTheRingAndShowInTheMask)
{
    FmRig rig;
    ASSERT_TRUE(rig->pushEditorNote(60, 100));
    ASSERT_TRUE(rig->pushEditorNote(70, 100));
    EXPECT_EQ(rig->heldKeys(0), 0u);
    EXPECT_GT(peakOf(rig.render(2400)), 0.0f);
    EXPECT_EQ(rig->heldKeys(0), uint64_t(1) << 60);
    EXPECT_EQ(rig->heldKeys(1), uint64_t(1) << (70 - 64));
    ASSERT_TRUE(rig->pushEditorNote(60, 0));
    rig.render(64);
    EXPECT_EQ(rig->heldKeys(0), 0u);
}

} // namespace
} // namespace fmtest::plugin
