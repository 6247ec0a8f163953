// The trio's plug-in object owned by the test: values and their rule, the
// event queue split at offsets, bend, controllers, the mode switch, the
// presets and the "ZDTR" blob byte by byte.
#include "TrioPlugin.h"
#include "PairListBlob.h"
#include "TestHost.h"
#include "TrioPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace triotest {
namespace {

using Bytes = std::vector<unsigned char>;
// Every comparison with a NaN is false, so std::clamp hands it back unchanged. A range limit alone
// does not stop it, which is why the tests below feed it in by each route: host, editor, blob and
// events.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Owns one plug-in and the host it reports to. The plug-in is released through destroy(), and
// copying is deleted because two Rigs would otherwise destroy the same object. The destructor body
// runs before the members go, so the host outlives the plug-in.
struct Rig {
    Rig() : plugin(new trio::TrioPlugin(&host)) { plugin->prepare(48000.0, 512); }
    ~Rig() { plugin->destroy(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Renders one block into buffers refilled with -7, so a sample that process() leaves unwritten
    // cannot pass for silence. Without a right channel its pointer is null and `right` keeps its
    // -7s. Tests also ask for blocks longer than the 512 frames given to prepare(), such as 4096.
    void block(int frames, bool withRight = true)
    {
        left.assign(size_t(frames), -7.0f);
        right.assign(size_t(frames), -7.0f);
        float* out[2] = {left.data(), withRight ? right.data() : nullptr};
        plugin->process(nullptr, out, frames);
    }
    // Asks for the size with a null buffer first, then writes into a vector of exactly that size.
    Bytes saved() const
    {
        Bytes b(size_t(plugin->saveState(nullptr, 0)));
        plugin->saveState(b.data(), int(b.size()));
        return b;
    }

    ondrel::testhost::TestHost host;
    trio::TrioPlugin* plugin;
    std::vector<float> left, right;
};

TEST(TrioValues, HostValuesClampAndNonFiniteOnesKeepTheStoredValue)
{
    struct Case {
        uint32_t id;
        float given, stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {33, 1e9f, 20000.0f}, {33, -5.0f, 20.0f}, {36, 0.0f, 0.5f},  {1, 30.0f, 24.0f},
        {1, 2.4f, 2.4f},      {46, 0.0f, 1.0f},   {6, 3.0f, 0.0f},   {30, 3.0f, 0.0f},
        {33, kNaN, 500.0f},   {34, kNaN, 0.5f},   {33, inf, 500.0f}, {45, -inf, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.plugin->setParameter(33, 500.0f);
        rig.plugin->setParameter(34, 0.5f);
        rig.plugin->setParameter(45, 0.0f);
        rig.plugin->setParameter(c.id, c.given);
        EXPECT_EQ(rig.plugin->getParameter(c.id), c.stored) << "id " << c.id << " given " << c.given;
    }
}

// store() treats NaN differently from setParameter(): it falls back to the default instead of
// keeping the old value. Setting 1 first moves the parameter off its default, so that an ignored
// store shows. For id 33 the 1 is clamped to 20, still far from 20000.
TEST(TrioValues, NaNStoredByTheEditorOrABlobBecomesTheDefault)
{
    struct Case {
        uint32_t id;
        float stored;
    };
    const Case cases[] = {{33, 20000.0f}, {34, 0.15f}, {3, 0.8f}, {45, -6.0f}, {17, -12.0f}, {39, 180.0f}};
    for (const Case& c : cases) {
        Rig rig;
        rig.plugin->setParameter(c.id, 1.0f);
        EXPECT_EQ(rig.plugin->store(trio::rowOf(c.id), kNaN), c.stored) << c.id;
        EXPECT_EQ(rig.plugin->getParameter(c.id), c.stored) << c.id;
    }
}

TEST(TrioValues, NaNInABlobBecomesTheDefaultAndTheSoundStaysFinite)
{
    Rig rig;
    Bytes b = rig.saved();
    // Pairs follow a 16-byte header, each a 4-byte id and a 4-byte value, so the value of pair n
    // sits at 20 + 8n. Cutoff, id 33, is pair 19 because the ids have gaps: its value starts at
    // byte 172.
    ondrel::zdp::blob::putF32(b.data() + 20 + 8 * 19, kNaN); // Cutoff
    ondrel::zdp::blob::putF32(b.data() + 20 + 8 * 20, kNaN); // Resonance
    ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
    EXPECT_EQ(rig.plugin->getParameter(33), 20000.0f);
    EXPECT_EQ(rig.plugin->getParameter(34), 0.15f);
    rig.plugin->noteOn(60, 0.8f, 0);
    rig.block(4096);
    float peak = 0.0f;
    for (float v : rig.left) {
        // Checked sample by sample because the peak would hide a NaN: std::max(peak, NaN) returns
        // peak.
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_GT(peak, 0.01f);
}

TEST(TrioEvents, NaNVelocityAndBendAreIgnored)
{
    Rig rig;
    rig.plugin->noteOn(60, kNaN, 0);
    rig.block(256);
    EXPECT_FALSE(rig.plugin->engine.voices[0].active);

    rig.plugin->noteOn(69, 1.0f, 0);
    // The bend at offset 0 must survive the NaN at offset 10. Full bend is 2, so 1 is half of it,
    // and the engine holds the result in semitones: 1 / 2 x 2 = 1.
    rig.plugin->pitchBend(1.0f, 0);
    rig.plugin->pitchBend(kNaN, 10);
    rig.block(256);
    EXPECT_EQ(rig.plugin->engine.bend, 1.0f); // half of Bend Range 2
}

// The shift in semitones is bend / 2 x range, so a bend of 1 with range 24 gives 12, the same as a
// full bend with range 12.
TEST(TrioEvents, FullBendMovesBendRangeSemitones)
{
    struct Case {
        float range, bend, semitones;
    };
    const Case cases[] = {{12, 2, 12}, {12, -2, -12}, {2, 2, 2}, {24, 1, 12}};
    for (const Case& c : cases) {
        Rig rig;
        rig.plugin->setParameter(46, c.range);
        // Removes the first oscillator's own transposition, since its increment is what gets
        // measured.
        rig.plugin->setParameter(1, 0);
        rig.plugin->noteOn(69, 1.0f, 0);
        rig.plugin->pitchBend(c.bend, 0);
        rig.block(64);
        // The increment is in cycles per sample, so times the rate it is a frequency. Note 69 is
        // 440 Hz, which makes the logarithm below the bend alone.
        const double hz = rig.plugin->engine.voices[0].inc[0][0] * 48000.0;
        EXPECT_NEAR(12.0 * std::log2(hz / 440.0), c.semitones, 1e-3) << c.range << " " << c.bend;
    }
}

TEST(TrioEvents, AreAppliedAtTheirOffsetsInQueueOrder)
{
    Rig rig;
    // A note-off at 10 queued before a note-on at 5: the block renders up to
    // 10, then applies both there.
    rig.plugin->noteOff(60, 10);
    // Sorting by offset would start the note at 5 and release it at 10. In queue order the
    // note-off finds nothing to end and the note-on follows it, so samples 0 to 9 are exactly zero
    // and the voice is still held afterwards.
    rig.plugin->noteOn(60, 1.0f, 5);
    rig.block(128);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rig.left[size_t(i)], 0.0f) << i;
    float after = 0.0f;
    for (int i = 10; i < 128; ++i)
        after = std::max(after, std::abs(rig.left[size_t(i)]));
    EXPECT_GT(after, 0.0f);
    EXPECT_TRUE(rig.plugin->engine.voices[0].active);
    EXPECT_FALSE(rig.plugin->engine.voices[0].released);
}

// The pedal is down from value 64 upwards, and controller 1 maps 127 to a wheel of 1. Controllers
// 7 and 11 leave both at their resting state.
TEST(TrioEvents, ControllersOneAndSixtyFourOnly)
{
    struct Case {
        int cc, value;
        bool pedal;
        float wheel;
    };
    const Case cases[] = {{64, 64, true, 0}, {64, 63, false, 0}, {64, 127, true, 0}, {1, 127, false, 1},
                          {1, 0, false, 0},  {7, 127, false, 0}, {11, 100, false, 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.plugin->controlChange(c.cc, c.value, 0);
        rig.block(32);
        EXPECT_EQ(rig.plugin->engine.sustainPedal, c.pedal) << c.cc << " " << c.value;
        EXPECT_EQ(rig.plugin->engine.modWheel, c.wheel) << c.cc << " " << c.value;
    }
}

TEST(TrioEvents, SwitchingMonoReleasesEveryVoice)
{
    Rig rig;
    for (int n : {60, 64, 67})
        rig.plugin->noteOn(n, 0.8f, 0);
    rig.block(256);
    // Parameter 44 at 1 selects mono. The three notes are let go but not cut, so after 32 frames
    // their voices can still be fading.
    rig.plugin->setParameter(44, 1.0f);
    rig.block(32);
    for (const auto& v : rig.plugin->engine.voices)
        if (v.active) {
            EXPECT_TRUE(v.released);
        }
    rig.plugin->noteOn(72, 0.8f, 0);
    rig.block(32);
    // The fading notes keep voices 0 to 2, so the first mono note takes voice 3 instead of
    // stealing one of them.
    EXPECT_EQ(rig.plugin->engine.monoVoice, 3);
    EXPECT_EQ(rig.plugin->engine.voices[3].note, 72);
}

// Key, pedal and note sequences played through the event queue at their
// sample times; a window of the output must sound or be silent. The release
// is the default 180 ms, so a key let go at t is silent well before t + 0.5 s.
TEST(TrioEvents, KeyAndPedalSequencesEndTheirNotesWhereTheKeysSay)
{
    struct Event {
        double at; // seconds
        char op;   // 'n' note on, 'f' note off, 'p' pedal (CC 64) to `value`
        int value;
    };
    struct Case {
        const char* name;
        bool mono;
        std::vector<Event> events;
        double from, to; // the window checked, seconds
        bool sounds;
    };
    const Case cases[] = {
        // Legato onto a voice the pedal holds for a released key: the pedal
        // coming up must leave the held key sounding.
        {"mono legato onto a pedal-held voice",
         true,
         {{0.0, 'p', 127}, {0.0, 'n', 60}, {0.1, 'f', 60}, {0.2, 'n', 64}, {0.3, 'p', 0}},
         0.5,
         1.0,
         true},
        {"mono, the held key then let go",
         true,
         {{0.0, 'p', 127}, {0.0, 'n', 60}, {0.1, 'f', 60}, {0.2, 'n', 64}, {0.3, 'p', 0}, {0.6, 'f', 64}},
         1.1,
         1.5,
         false},
        // A key struck twice and let go once has ended.
        {"poly repeated note-on, one note-off",
         false,
         {{0.0, 'n', 60}, {0.1, 'n', 60}, {0.5, 'f', 60}},
         1.0,
         2.0,
         false},
        {"poly repeated note-on under the pedal",
         false,
         {{0.0, 'p', 127}, {0.0, 'n', 60}, {0.1, 'n', 60}, {0.2, 'f', 60}, {0.5, 'p', 0}},
         1.0,
         2.0,
         false},
        {"mono repeated note-on, one note-off",
         true,
         {{0.0, 'n', 60}, {0.1, 'n', 60}, {0.5, 'f', 60}},
         1.0,
         2.0,
         false},
        {"mono repeated note-on under the pedal",
         true,
         {{0.0, 'p', 127}, {0.0, 'n', 60}, {0.1, 'n', 60}, {0.2, 'f', 60}, {0.5, 'p', 0}},
         1.0,
         2.0,
         false},
        {"mono legato, both keys let go",
         true,
         {{0.0, 'n', 60}, {0.1, 'n', 64}, {0.2, 'f', 60}, {0.5, 'f', 64}},
         1.0,
         2.0,
         false},
        {"mono legato under the pedal, pedal up",
         true,
         {{0.0, 'p', 127}, {0.0, 'n', 60}, {0.1, 'n', 64}, {0.2, 'f', 60}, {0.3, 'f', 64}, {0.5, 'p', 0}},
         1.0,
         2.0,
         false},
    };
    constexpr int kBlock = 480;
    for (const Case& c : cases) {
        Rig rig;
        rig.plugin->setParameter(44, c.mono ? 1.0f : 0.0f);
        float peak = 0.0f;
        // Whole blocks of 10 ms up to the end of the window: 1.0 s is 100 blocks.
        const int blocks = int(c.to * 48000.0) / kBlock;
        for (int b = 0; b < blocks; ++b) {
            for (const Event& e : c.events) {
                // The event's offset within this block; outside 0 to 479 it belongs to another
                // block. Adding 0.5 rounds to the nearest sample, so a product just under a whole
                // number is not cut to the one before. An event at 0.1 s is sample 4800, offset 0
                // of block 10. Cases list their events in time order, because the queue applies
                // them in the order they arrive.
                const int at = int(e.at * 48000.0 + 0.5) - b * kBlock;
                if (at < 0 || at >= kBlock)
                    continue;
                if (e.op == 'n')
                    rig.plugin->noteOn(e.value, 1.0f, at);
                else if (e.op == 'f')
                    rig.plugin->noteOff(e.value, at);
                else
                    rig.plugin->controlChange(64, e.value, at);
            }
            rig.block(kBlock);
            // Measures only blocks starting inside the window; from 0.5 s that means block 50,
            // sample 24000, onwards.
            if (b * kBlock >= int(c.from * 48000.0))
                for (int i = 0; i < kBlock; ++i)
                    peak = std::max({peak, std::abs(rig.left[size_t(i)]), std::abs(rig.right[size_t(i)])});
        }
        if (c.sounds)
            EXPECT_GT(peak, 0.01f) << c.name; // above -40 dBFS
        else
            EXPECT_LT(peak, 1e-5f) << c.name; // below -100 dBFS
    }
}

// The single channel must equal the stereo left exactly, so it is neither a mix of both sides nor
// scaled. Exact comparison works because fresh plug-ins given the same events render identical
// samples.
TEST(TrioOutput, OneChannelOrTheSameChannelTwiceGetsTheLeft)
{
    Rig stereo;
    stereo.plugin->noteOn(60, 1.0f, 0);
    stereo.block(1000);
    Rig mono;
    mono.plugin->noteOn(60, 1.0f, 0);
    mono.block(1000, false);
    EXPECT_EQ(mono.left, stereo.left);

    Rig same;
    same.plugin->noteOn(60, 1.0f, 0);
    std::vector<float> one(1000, -7.0f);
    // With both pointers on one buffer, a right channel written after the left would replace it.
    float* out[2] = {one.data(), one.data()};
    same.plugin->process(nullptr, out, 1000);
    EXPECT_EQ(one, stereo.left);
}

TEST(TrioPresets, ApplyStoresReportsAndLeavesBendRange)
{
    Rig rig;
    rig.plugin->setParameter(46, 7.0f);
    rig.plugin->applyPreset(2); // "Reese"
    EXPECT_EQ(rig.plugin->presetIndex(), 2);
    EXPECT_EQ(rig.plugin->getParameter(46), 7.0f);
    // The 33 parameters less Bend Range, one report each. The setParameter() call above adds none,
    // as the host already knows the values it sets itself.
    EXPECT_EQ(rig.host.changes.size(), 32u);
    struct Expect {
        uint32_t id;
        float value;
    };
    // The numbers of the preset table for "Reese".
    const Expect reese[] = {{0, 2},      {1, -12}, {2, -14},  {3, 0.8f},  {4, -0.3f}, {10, 14},
                            {12, 0.3f},  {16, 0},  {17, -24}, {19, 0.6f}, {33, 900},  {34, 0.25f},
                            {35, 0.15f}, {36, 4},  {37, 600}, {38, 0.9f}, {39, 160},  {40, 0.3f},
                            {41, 0.35f}, {42, 1},  {43, 60},  {44, 1},    {45, -6}};
    for (const Expect& e : reese)
        EXPECT_EQ(rig.plugin->getParameter(e.id), e.value) << e.id;
    for (const auto& change : rig.host.changes)
        EXPECT_EQ(change.value, rig.plugin->getParameter(change.id)) << change.id;

    // Valid indices run from 0 to 13. The ones just outside are ignored and the current preset
    // stays.
    rig.plugin->applyPreset(14);
    rig.plugin->applyPreset(-1);
    EXPECT_EQ(rig.plugin->presetIndex(), 2);

    // The loop below indexes this list up to kPresetCount, so a new preset needs its name added
    // here in the same position.
    const char* names[] = {"Trio", "Sub",   "Reese", "Square Bass", "Wobble",    "Wide Saws", "Whistle",
                           "Chip", "Pluck", "Bell",  "Organ",       "Soft Keys", "Warm Pad",  "Wind"};
    for (int i = 0; i < trio::kPresetCount; ++i)
        EXPECT_STREQ(trio::presets()[i].name, names[i]);
}

TEST(TrioState, BlobLayout)
{
    Rig rig;
    // 16 bytes of header plus 33 pairs of 8 bytes make 280. A buffer one byte short still gets 280
    // returned, and nothing is written to it.
    EXPECT_EQ(rig.plugin->saveState(nullptr, 0), 280);
    Bytes small(279, 0xAB);
    EXPECT_EQ(rig.plugin->saveState(small.data(), 279), 280);
    EXPECT_EQ(small, Bytes(279, 0xAB));

    rig.plugin->applyPreset(5);
    // Editing a parameter does not clear the preset index: the header still says 5, while the pair
    // for id 33 carries the edited value.
    rig.plugin->setParameter(33, 1234.5f);
    const Bytes b = rig.saved();
    ASSERT_EQ(b.size(), 280u);
    EXPECT_EQ(std::memcmp(b.data(), "ZDTR", 4), 0);
    // Header words after the magic: format version at 4, number of pairs at 8, preset index at 12.
    EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 4), 1u);
    EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 8), 33u);
    EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 12), 5u);
    // The ids in stored order, ascending with gaps, so a pair's position is not its id. This order
    // is part of the byte layout.
    const uint32_t ids[] = {0,  1,  2,  3,  4,  5,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19, 20,
                            21, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
    for (int n = 0; n < 33; ++n) {
        EXPECT_EQ(ondrel::zdp::blob::getU32(b.data() + 16 + 8 * n), ids[n]);
        EXPECT_EQ(ondrel::zdp::blob::getF32(b.data() + 20 + 8 * n), rig.plugin->getParameter(ids[n]));
    }

    Rig other;
    ASSERT_TRUE(other.plugin->loadState(b.data(), int(b.size())));
    EXPECT_EQ(other.saved(), b);
}

TEST(TrioState, LoadRejectsForeignDataAndMapsThePresetIndex)
{
    Rig rig;
    const Bytes good = rig.saved();
    struct Case {
        const char* what;
        int size;
        uint32_t version;
        const char* magic;
        bool loads;
    };
    // Only a bad magic, another version or less than a full header is refused. The size passed in
    // limits the pairs read, whatever count the header gives: 16 bytes hold none of the 33
    // announced, and 272 hold 32.
    const Case cases[] = {{"version 2", 280, 2, "ZDTR", false},   {"version 0", 280, 0, "ZDTR", false},
                          {"wrong magic", 280, 1, "ZDTX", false}, {"15 bytes", 15, 1, "ZDTR", false},
                          {"header only", 16, 1, "ZDTR", true},   {"a pair short", 272, 1, "ZDTR", true}};
    for (const Case& c : cases) {
        Bytes b = good;
        std::memcpy(b.data(), c.magic, 4);
        ondrel::zdp::blob::putU32(b.data() + 4, c.version);
        EXPECT_EQ(rig.plugin->loadState(b.data(), c.size), c.loads) << c.what;
    }
    EXPECT_FALSE(rig.plugin->loadState(nullptr, 280));

    // The index is stored as an unsigned word and read back as signed. Anything outside 0 to 13
    // becomes -1, no preset, without failing the load: 14 and -5 give -1, while 13 and 0 are kept.
    for (int32_t stored : {14, -5, 13, 0}) {
        Bytes b = good;
        ondrel::zdp::blob::putU32(b.data() + 12, uint32_t(stored));
        ASSERT_TRUE(rig.plugin->loadState(b.data(), int(b.size())));
        EXPECT_EQ(rig.plugin->presetIndex(), stored >= 0 && stored < 14 ? stored : -1) << stored;
    }
    // Unlike applyPreset(), none of the loads above reported a parameter change to the host.
    EXPECT_TRUE(rig.host.changes.empty());
}

} // namespace
} // namespace triotest
