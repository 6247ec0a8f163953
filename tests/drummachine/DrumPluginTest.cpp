// The drum machine plug-in: parameters, sample-exact notes, the clipper,
// kits, pad names and piano-roll rows, auditions.
#include "DrumRig.h"
#include "DrumTables.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace drumplugin_test {
namespace {

using drummachine::padParamId;
using drumtest::DrumRig;

// Drives the plug-in as a host would and compares its output, parameter values and notifications
// with fixed expectations. A test sets parameters or a kit, queues notes or auditions, then
// renders; queued hits sound and are counted during process, so checks on them come after a block.
// DrumRig refills both buffers with -7 before a block, so frames the plug-in leaves unwritten
// cannot pass for silence. The helper here demands exact zeros over the half-open range from..to,
// and NaN fails it too, because NaN != 0 is true.
bool silent(const std::vector<float>& x, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

// Parameter ids and table rows are numbered differently. An id is pad * 16 + field with ten fields
// in use, so ids 10 to 15 are a gap that reads 0, and 256 and 257 follow the pads. Rows are
// packed: 16 * 10 + 2 = 162, which makes row 162 the first one refused.
TEST(DrumPlugin, NewInstanceIsTheFirstKit)
{
    DrumRig rig;
    EXPECT_EQ(rig->getParameter(0), 0.0f);
    EXPECT_EQ(rig->getParameter(4), 0.62f);
    EXPECT_EQ(rig->getParameter(257), 0.75f);
    EXPECT_EQ(rig->getParameter(256), 0.0f);
    EXPECT_EQ(rig->getParameter(10), 0.0f);
    EXPECT_EQ(rig->getParameter(258), 0.0f);
    ondrel::zdp::ZdpParamInfo info{};
    EXPECT_FALSE(rig->paramInfo(162, info));
    EXPECT_FALSE(rig->paramInfo(-1, info));
    ASSERT_TRUE(rig->paramInfo(0, info));
    EXPECT_STREQ(info.name, "Pad 1 Sound");
    EXPECT_EQ(info.flags, ondrel::zdp::kParamStepped);
    ASSERT_TRUE(rig->paramInfo(159, info));
    EXPECT_STREQ(info.name, "Pad 16 Choke");
    // Row 159 is pad index 15, field 9, so its id is 249 and not 159.
    EXPECT_EQ(info.id, 15u * 16u + 9u);
    EXPECT_EQ(rig->kitIndex.load(), 0);
}

TEST(DrumPlugin, ValuesAreStoredByTheParameterRule)
{
    struct Case {
        uint32_t id;
        float value;
        float stored;
    };
    // Ids 0 and 9 are stepped and round to the nearest whole number: 2.49 becomes 2 and 3.5
    // becomes 4. Ids 1 and 2 are held to their range, 20 to 6 and -3 to -1. Id 257 is continuous
    // and keeps 0.3 exactly.
    for (const Case c : {Case{0, 3.5f, 4.0f}, Case{0, -0.4f, 0.0f}, Case{0, 2.49f, 2.0f}, Case{1, 20.0f, 6.0f},
                         Case{9, 3.6f, 4.0f}, Case{2, -3.0f, -1.0f}, Case{257, 0.3f, 0.3f}}) {
        DrumRig rig;
        rig->setParameter(c.id, c.value);
        EXPECT_EQ(rig->getParameter(c.id), c.stored) << c.id << " " << c.value;
    }
    DrumRig rig;
    // A write into the gap after a pad's ten fields is dropped without a trace.
    rig->setParameter(10, 1.0f);
    EXPECT_EQ(rig->getParameter(10), 0.0f);
    // Automation that is not a number leaves the value alone.
    rig->setParameter(1, -20.0f);
    // NaN compares false with both ends of a range, so a plain clamp could let it through; the
    // earlier -20 has to survive.
    rig->setParameter(1, std::nanf(""));
    EXPECT_EQ(rig->getParameter(1), -20.0f);
}

TEST(DrumPlugin, NotesPlayAtTheirOffsets)
{
    // An offset past the block: the whole block renders, then the hit.
    {
        DrumRig rig;
        rig->noteOn(36, 1.0f, 100);
        rig.block(64);
        EXPECT_TRUE(silent(rig.left, 0, 64));
        rig.block(64);
        // Sample 1 tells the two possible rules apart: had the offset been carried over, the hit
        // would start at frame 100 - 64 = 36 and this sample would still be silent.
        EXPECT_NE(rig.left[1], 0.0f);
    }
    // Queued in that order, note 38 at 5 waits for note 36 at 10.
    {
        DrumRig rig;
        rig->noteOn(36, 1.0f, 10);
        rig->noteOn(38, 1.0f, 5);
        rig.block(64);
        EXPECT_TRUE(silent(rig.left, 0, 10));
        // Hit counters are indexed by pad, which is the note minus 36, so note 38 counts in slot
        // 2.
        EXPECT_EQ(rig->engine.hitCounters[0].load(), 1u);
        EXPECT_EQ(rig->engine.hitCounters[2].load(), 1u);
        // The same two pads struck at once on a fresh instance sound alike.
        DrumRig both;
        both->noteOn(36, 1.0f, 0);
        both->noteOn(38, 1.0f, 0);
        // 54 frames are what remains of the 64-frame block after the hits at frame 10. Exact
        // equality over them shows that both notes started on that same frame, with no shift or
        // gap between them.
        both.block(54);
        for (size_t i = 0; i < 54; ++i)
            ASSERT_EQ(rig.left[10 + i], both.left[i]) << i;
    }
}

TEST(DrumPlugin, HostVelocityThatIsNoNumberIsNoHit)
{
    DrumRig rig;
    // A check such as velocity <= 0 is false for NaN, so this case needs its own refusal. The zero
    // velocity below must start nothing either.
    rig->noteOn(36, std::nanf(""), 0);
    rig->noteOn(38, 0.0f, 3);
    for (int b = 0; b < 4; ++b) {
        rig.block(128);
        EXPECT_TRUE(silent(rig.left, 0, 128));
        EXPECT_TRUE(silent(rig.right, 0, 128));
    }
    EXPECT_EQ(rig->engine.hitCounters[0].load(), 0u);
}

TEST(DrumPlugin, ClipperLimitsLoudHitsAndReportsThePeak)
{
    DrumRig rig;
    // Master gain, pad level and drive are all raised so that the signal reaches the clipper.
    rig->setParameter(256, 6.0f);
    rig->setParameter(padParamId(0, drummachine::kLevel), 6.0f);
    rig->setParameter(padParamId(0, drummachine::kDrive), 1.0f);
    rig->noteOn(36, 1.0f, 0);
    float largest = 0.0f;
    for (int b = 0; b < 20; ++b) {
        rig.block(256);
        float blockPeak = 0.0f;
        for (size_t i = 0; i < 256; ++i)
            blockPeak = std::max({blockPeak, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
        // The reported peak belongs to the last block alone and covers both channels. It is not
        // held from block to block, so it has to match exactly even as the hit decays.
        EXPECT_EQ(rig->outputPeak.load(), blockPeak);
        largest = std::max(largest, blockPeak);
    }
    EXPECT_LE(largest, 1.0f);
    // The lower bound keeps the test honest: without it, silence or a badly weakened hit would
    // also satisfy the limit of 1.
    EXPECT_GT(largest, 0.89f);
}

// One hit at full velocity on any pad of any factory kit leaves headroom: the
// engine's output times the kit's master gain, before the output clipper,
// stays below full scale.
TEST(DrumPlugin, EveryKitPadPeaksBelowFullScaleBeforeTheClipper)
{
    DrumRig rig;
    const int frames = 14400; // 0.3 s: past every hit's peak
    std::vector<float> left(frames), right(frames);
    for (int k = 0; k < drumsynth::kKitCount; ++k) {
        rig->applyKit(k, false);
        rig->reset();
        // The engine is rendered directly here and process is never called, so the published
        // sample pointers are copied into the engine by hand. Skip this and a sample kit would be
        // measured with whatever pointers the engine already held.
        for (int p = 0; p < drumsynth::kPadCount; ++p)
            rig->engine.samples[p] = rig->published[size_t(p)].load();
        // Parameter 256 is in decibels; 0.05 is 1/20, so 6 dB gives a factor of about 2.
        const double gain = std::pow(10.0, 0.05 * double(rig->getParameter(256)));
        for (int p = 0; p < drumsynth::kPadCount; ++p) {
            // Clears the previous pad's voices, whose tails would otherwise add to this pad's
            // peak.
            rig->engine.reset();
            rig->engine.trigger(p, 1.0f);
            rig->engine.render(left.data(), right.data(), frames);
            double peak = 0.0;
            for (int i = 0; i < frames; ++i)
                peak = std::max({peak, std::fabs(double(left[size_t(i)])), std::fabs(double(right[size_t(i)]))});
            // The gain is applied by hand because the engine's buffers are taken before the master
            // gain.
            peak *= gain;
            EXPECT_LT(peak, 1.0) << drumsynth::kits()[k].name << " pad " << p + 1 << ": " << 20.0 * std::log10(peak)
                                 << " dBFS";
        }
    }
}

// Every kit through the plug-in, as a host plays it: pads struck together at
// full velocity (the notes of a chord from C2 and from C4, and kick, snare,
// closed hat and crash) and one pad struck eight times 5 ms apart stay at or
// below -0.5 dBFS true peak.
TEST(DrumPlugin, EveryKitsFullVelocityHitsPeakHalfADecibelBelowFullScale)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> hits; // note, frame
    };
    std::vector<std::pair<int, int>> flam;
    // At 48 kHz, 240 frames are 5 ms, so the hits fall on frames 0, 240 and so on up to 1680.
    for (int k = 0; k < 8; ++k)
        flam.push_back({36, 240 * k});
    const Case cases[] = {
        {"chord from C2", {{36, 0}, {43, 0}, {48, 0}, {52, 0}}},
        {"chord from C4", {{60, 0}, {67, 0}, {72, 0}, {76, 0}}},
        {"kick, snare, hat and crash", {{36, 0}, {38, 0}, {42, 0}, {49, 0}}},
        {"kick eight times, 5 ms apart", flam},
    };
    constexpr int kBlock = 480;
    for (int k = 0; k < drumsynth::kKitCount; ++k)
        for (const Case& c : cases) {
            // A new rig for each kit and case, so no ringing voice from the last case raises the
            // peak.
            DrumRig rig;
            rig->applyKit(k, false);
            std::vector<float> left, right;
            for (int b = 0; b < 100; ++b) {
                // Absolute frames become a block number and an offset inside it: frame 720 is
                // queued before block 1 with offset 240. Queuing it earlier would not work, since
                // an offset past the block sounds at that block's end.
                for (const auto& [note, frame] : c.hits)
                    if (frame / kBlock == b)
                        rig->noteOn(note, 1.0f, frame % kBlock);
                rig.block(kBlock);
                // The blocks are joined into one second of audio (100 * 480 frames) before
                // measuring, so peaks between samples at block borders count as well.
                left.insert(left.end(), rig.left.begin(), rig.left.end());
                right.insert(right.end(), rig.right.begin(), rig.right.end());
            }
            EXPECT_LE(ondrel::testfix::truePeakDb(left, right), -0.5) << drumsynth::kits()[k].name << ", " << c.name;
        }
}

TEST(DrumPlugin, OneChannelWhenBothOutputsAreOneBuffer)
{
    DrumRig rig;
    DrumRig stereo;
    rig->noteOn(36, 1.0f, 0);
    stereo->noteOn(36, 1.0f, 0);
    std::vector<float> mono(256, -7.0f);
    float* out[2] = {mono.data(), mono.data()};
    // Calls process directly because DrumRig::block hands over two separate buffers. With one
    // shared buffer the result must equal the left channel of a stereo render, neither a sum nor a
    // doubled signal.
    rig->process(nullptr, out, 256);
    stereo.block(256);
    EXPECT_EQ(mono, stereo.left);
}

TEST(DrumPlugin, KitsLoadTheirSoundsAndTellTheHost)
{
    DrumRig rig;
    // Kit 8 is out of range: nothing is reported and the current kit stays selected.
    rig->applyKit(8, true);
    EXPECT_TRUE(rig.host.changes.empty());
    EXPECT_EQ(rig->kitIndex.load(), 0);
    rig->setParameter(257, 0.2f);
    rig->applyKit(3, true);
    // 161 is the 162 table rows less id 257, which a kit leaves alone; the 0.2 set above must
    // therefore survive.
    EXPECT_EQ(rig.host.changes.size(), 161u);
    EXPECT_EQ(rig->kitIndex.load(), 3);
    EXPECT_EQ(rig->getParameter(257), 0.2f);
    const drumsynth::Kit& kit = drumsynth::kits()[3];
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(rig->padSampleRefs[size_t(p)], std::string("lib:") + kit.samples[p]) << p;
        EXPECT_FALSE(rig->padSampleMissing[size_t(p)]) << p;
        EXPECT_NE(rig->ownedSamples[size_t(p)], nullptr) << p;
        // Sound value 15 is the one that plays the pad's sample.
        EXPECT_EQ(rig->getParameter(padParamId(p, drummachine::kSound)), 15.0f);
    }
    // The host must be told the values as stored, after rounding and clamping.
    for (const auto& change : rig.host.changes)
        EXPECT_EQ(change.value, rig->getParameter(change.id)) << change.id;
    rig->noteOn(36, 1.0f, 0);
    rig.block(256);
    EXPECT_FALSE(silent(rig.left, 0, 256));
    // A synthesized kit clears the samples again.
    rig->applyKit(1, false);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(rig->ownedSamples[size_t(p)], nullptr) << p;
}

TEST(DrumPlugin, EveryLibrarySoundLoads)
{
    DrumRig rig;
    for (int i = 0; i < drumsynth::kLibraryCount; ++i) {
        const drumsynth::LibrarySound& s = drumsynth::librarySounds()[i];
        // Seeded with text so that the later check proves a successful load clears the string.
        std::string error = "untouched";
        EXPECT_TRUE(rig->setPadSample(0, std::string("lib:") + s.identifier, &error)) << s.identifier << ": " << error;
        EXPECT_EQ(error, "");
        const drumsynth::SampleData* data = rig->ownedSamples[0].get();
        ASSERT_NE(data, nullptr) << s.identifier;
        // A sample keeps the rate it was recorded at; the loader does not convert it to the rig's
        // 48 kHz.
        EXPECT_EQ(data->sampleRate, std::string(s.identifier) == "Hand/Clap" ? 48000.0 : 44100.0) << s.identifier;
        const double seconds = double(data->samples.size()) / data->sampleRate;
        EXPECT_GE(seconds, 0.35) << s.identifier;
        EXPECT_LE(seconds, 4.0) << s.identifier;
    }
}

TEST(DrumPlugin, RowsCarryNamesAndFamilyColours)
{
    DrumRig rig;
    ondrel::zdp::ZdpNoteInfo info{};
    // The sixteen pads sit on notes 36 to 51, so 35 and 52 are the nearest notes without a row.
    EXPECT_FALSE(rig->noteInfo(35, info));
    EXPECT_FALSE(rig->noteInfo(52, info));
    struct Row {
        int note;
        const char* name;
        uint32_t colour;
    };
    for (const Row r : {Row{36, "Kick", 0xFF9A55}, Row{37, "Rim", 0xFF7482}, Row{41, "Low Tom", 0xF4C95A},
                        Row{45, "Mid Tom", 0xF4C95A}, Row{48, "Hi Tom", 0xF4C95A}, Row{42, "Closed Hat", 0x62D6EA},
                        Row{44, "Shaker", 0xB9A0FF}, Row{43, "Low Conga", 0xF4C95A}}) {
        ASSERT_TRUE(rig->noteInfo(r.note, info));
        EXPECT_STREQ(info.name, r.name);
        EXPECT_EQ(info.color, r.colour) << r.name;
        EXPECT_EQ(info.hasColor, 1);
    }
    // Sample pads: library names and families, file names without extension.
    rig->setParameter(padParamId(0, drummachine::kSound), 15.0f);
    rig->setParameter(padParamId(1, drummachine::kSound), 15.0f);
    rig->setParameter(padParamId(2, drummachine::kSound), 15.0f);
    rig->setPadSample(0, "lib:Hand/Cajon Slap", nullptr);
    // The file does not exist, yet the row is still named from the stored reference. Just the last
    // extension goes, so ".take2" stays.
    rig->setPadSample(1, "/nowhere/My Loop.take2.wav", nullptr);
    ASSERT_TRUE(rig->noteInfo(36, info));
    EXPECT_STREQ(info.name, "Cajon Slap");
    EXPECT_EQ(info.color, 0xFF7482u);
    ASSERT_TRUE(rig->noteInfo(37, info));
    EXPECT_STREQ(info.name, "My Loop.take2");
    EXPECT_EQ(info.color, 0xB9A0FFu);
    // Pad 2 is set to play a sample but was given no reference.
    ASSERT_TRUE(rig->noteInfo(38, info));
    EXPECT_STREQ(info.name, "Empty");
}

// A name past 63 bytes is cut where a character begins, never inside one.
TEST(DrumPlugin, LongRowNamesEndOnACharacterBoundary)
{
    DrumRig rig;
    rig->setParameter(padParamId(0, drummachine::kSound), 15.0f);
    std::string name;
    for (int i = 0; i < 30; ++i)
        name += "\xC3\xA9"; // é, two bytes
    // One byte plus 120 bytes of two-byte characters: characters begin at odd offsets, so a cut at
    // 63 falls between two of them and the full 63 bytes fit.
    name = "a" + name + name;
    rig->setPadSample(0, "/nowhere/" + name + ".wav", nullptr);
    ondrel::zdp::ZdpNoteInfo info;
    // Filled with a nonzero byte so that the zeros checked after the name must have been written
    // by noteInfo.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_TRUE(rig->noteInfo(36, info));
    const std::string got(info.name);
    EXPECT_EQ(got.size(), 63u);
    EXPECT_EQ(got, name.substr(0, 63));
    for (size_t i = got.size(); i < sizeof info.name; ++i)
        EXPECT_EQ(info.name[i], 0);

    // The extra leading byte moves character starts to even offsets. Byte 62 now begins a
    // character whose second half would be byte 63, so the name ends after 62 bytes.
    std::string odd = "b" + name;
    rig->setPadSample(0, "/nowhere/" + odd + ".wav", nullptr);
    ASSERT_TRUE(rig->noteInfo(36, info));
    EXPECT_EQ(std::string(info.name), odd.substr(0, 62)) << "the 63rd byte would split a character";
}

TEST(DrumPlugin, AuditionsPlayAtTheNextBlockAndTheRingHolds64)
{
    DrumRig rig;
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(rig->audition(i % 16, 1.0f)) << i;
    // The 65th audition is refused rather than overwriting a waiting one. The block then empties
    // the ring, giving 64 / 16 = 4 hits per pad, and there is room again.
    EXPECT_FALSE(rig->audition(0, 1.0f));
    rig.block(64);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(rig->engine.hitCounters[size_t(p)].load(), 4u) << p;
    EXPECT_TRUE(rig->audition(0, 1.0f));

    // An audition sounds like the note of its pad.
    DrumRig a;
    DrumRig b;
    // Auditions take a pad index and notes a key number: pad 2 is note 38.
    a->audition(2, 0.7f);
    b->noteOn(38, 0.7f, 0);
    a.block(512);
    b.block(512);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(DrumPlugin, EditsMarkTheKitModifiedAndTellTheHost)
{
    DrumRig rig;
    // Unlike setParameter, editParameter also resets the kit index to -1 and notifies the host.
    // The host receives the clamped 24, not the 30 that was asked for.
    rig->editParameter(padParamId(3, drummachine::kTune), 30.0f);
    EXPECT_EQ(rig->getParameter(padParamId(3, drummachine::kTune)), 24.0f);
    EXPECT_EQ(rig->kitIndex.load(), -1);
    ASSERT_EQ(rig.host.changes.size(), 1u);
    EXPECT_EQ(rig.host.changes[0].value, 24.0f);
}

} // namespace
} // namespace drumplugin_test
