// The 72 factory presets: names and categories in their places, Init the
// table defaults, the shipped invariants, the four rows given in full, and
// every preset playing chords and single notes through the real plug-in:
// four registers of a major seventh and, in the slow sweep, chords held long
// enough for the slow LFOs to reach their extremes (true peak measured by
// libebur128). The takes a host's level check plays are the conformance
// suite's instrument check.
#include "SynthParams.h"
#include "SynthPresets.h"
#include "SynthRig.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace synthpresets {
namespace {

using ysynth::kParamTable;
using ysynth::kPresets;

// Every factory preset's name and category number, in table order.
const std::vector<std::pair<const char*, int>> kExpected = {
    {"Init", 0},
    {"Sub Ballast", 1},
    {"Reese Split", 1},
    {"Square Bounce", 1},
    {"Growl Wolf", 1},
    {"FM Knock", 1},
    {"Supersaw Anthem", 2},
    {"Solo Whistle", 2},
    {"Square Hero", 2},
    {"Screamer", 2},
    {"Glass Lead", 2},
    {"Slow Bloom", 3},
    {"Choir Drift", 3},
    {"Glacier", 3},
    {"Warm Analog", 3},
    {"Halo", 3},
    {"Electric Tine", 4},
    {"Clav Bite", 4},
    {"Glass Bells", 4},
    {"House Chord Stab", 4},
    {"Nylon Pick", 5},
    {"Bright Pluck", 5},
    {"Koto", 5},
    {"Marimba", 5},
    {"Riser", 6},
    {"Alien Chatter", 6},
    {"Deep Space Drone", 6},
    {"Siren", 6},
    {"Sync Pulse 1/16", 7},
    {"Wave Runner", 7},
    {"Trance Gate", 7},
    {"Fuzz Guitar", 2},
    {"Drawbar Organ", 4},
    {"Rock Organ", 4},
    {"Synth Brass", 2},
    {"String Machine", 3},
    {"Sub Boom", 1},
    {"Wobble Bass", 1},
    {"Hoover Stab", 2},
    {"8-Bit Lead", 2},
    {"Vox Pad", 3},
    {"Arp Pluck", 5},
    {"Deep House Bass", 1},
    {"Trap Bell", 4},
    {"Gated Stab", 7},
    {"Acid Squelch", 1},
    {"Ladder Bass", 1},
    {"Rubber Funk", 1},
    {"Breathy Flute", 2},
    {"Theremin", 2},
    {"Auto-Wah Lead", 2},
    {"Tape Memory", 3},
    {"Underwater", 3},
    {"Frozen Breath", 3},
    {"Vibraphone", 4},
    {"Music Box", 4},
    {"Harpsichord", 4},
    {"Lo-Fi Keys", 4},
    {"Kalimba", 5},
    {"Steel Drum", 5},
    {"Harp", 5},
    {"Wind", 6},
    {"Ocean Waves", 6},
    {"Laser Zap", 6},
    {"Ramp Gate", 7},
    {"S&H Bubbles", 7},
    {"PWM Strings", 3},
    {"Velvet Pad", 3},
    {"Poly Brass", 2},
    {"Bright Arp", 5},
    {"Pulse Bass", 1},
    {"Poly Keys", 4},
};

int indexOf(const std::string& name)
{
    for (int i = 0; i < ysynth::kPresetCount; ++i)
        if (name == kPresets[i].name)
            return i;
    return -1;
}

uint32_t idOf(const std::string& name)
{
    for (uint32_t id = 0; id < 84; ++id)
        if (name == kParamTable[id].name)
            return id;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

TEST(SynthPresets, NamesAndCategoriesInTableOrder)
{
    ASSERT_EQ(kExpected.size(), 72u);
    std::map<int, int> perCategory;
    for (int i = 0; i < 72; ++i) {
        EXPECT_STREQ(kPresets[i].name, kExpected[size_t(i)].first) << i;
        EXPECT_EQ(kPresets[i].category, kExpected[size_t(i)].second) << kExpected[size_t(i)].first;
        ++perCategory[kPresets[i].category];
    }
    EXPECT_EQ(perCategory, (std::map<int, int>{{0, 1}, {1, 12}, {2, 13}, {3, 12}, {4, 12}, {5, 9}, {6, 7}, {7, 6}}));
    const std::vector<std::pair<int, std::string>> labels = {{-1, "Init"},    {0, "Init"}, {1, "Bass"},  {2, "Lead"},
                                                             {3, "Pad"},      {4, "Keys"}, {5, "Pluck"}, {6, "FX"},
                                                             {7, "Sequence"}, {8, "Init"}};
    for (const auto& [category, label] : labels)
        EXPECT_EQ(ysynth::categoryLabel(category), label) << category;
}

TEST(SynthPresets, InitIsTheTableDefaultsAndEveryValueLiesInItsRange)
{
    for (uint32_t id = 0; id < 84; ++id)
        EXPECT_EQ(kPresets[0].values[id], kParamTable[id].defaultValue) << kParamTable[id].name;
    for (int i = 0; i < 72; ++i) {
        for (uint32_t id = 0; id < 84; ++id) {
            const float v = kPresets[i].values[id];
            EXPECT_TRUE(v >= kParamTable[id].minValue && v <= kParamTable[id].maxValue)
                << kPresets[i].name << " " << kParamTable[id].name << " " << v;
            if (kParamTable[id].flags & 1) {
                EXPECT_EQ(v, std::round(v)) << kPresets[i].name << " " << kParamTable[id].name;
            }
        }
    }
}

TEST(SynthPresets, ShippedInvariants)
{
    const std::map<std::string, int> chorus = {{"Tape Memory", 1}, {"Lo-Fi Keys", 1}, {"Poly Brass", 1},
                                               {"Bright Arp", 1},  {"Pulse Bass", 1}, {"PWM Strings", 2},
                                               {"Poly Keys", 2},   {"Velvet Pad", 3}};
    const std::set<std::string> synced = {"Sync Pulse 1/16", "Wave Runner",   "Trance Gate", "Wobble Bass",
                                          "Gated Stab",      "Auto-Wah Lead", "Ramp Gate",   "S&H Bubbles"};
    const std::set<std::string> mono = {"Acid Squelch", "Theremin"};
    int lowest = 99, highest = 0;
    for (int i = 0; i < 72; ++i) {
        const ysynth::Preset& p = kPresets[i];
        const auto v = [&p](const char* name) { return p.values[idOf(name)]; };
        EXPECT_LT(v("OSC 1 Wave"), 5.0f) << p.name;
        EXPECT_LT(v("OSC 2 Wave"), 5.0f) << p.name;
        EXPECT_EQ(v("Glide"), 0.0f) << p.name;
        EXPECT_EQ(v("Glide Mode"), 0.0f) << p.name;
        const int poly = int(v("Polyphony"));
        lowest = std::min(lowest, poly);
        highest = std::max(highest, poly);
        EXPECT_EQ(poly == 1, mono.count(p.name) == 1) << p.name;
        const auto c = chorus.find(p.name);
        EXPECT_EQ(v("Chorus"), c == chorus.end() ? 0.0f : float(c->second)) << p.name;
        EXPECT_EQ(v("LFO 1 Sync") == 1.0f || v("LFO 2 Sync") == 1.0f, synced.count(p.name) == 1) << p.name;
    }
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 16);
}

struct GivenRow {
    const char* preset;
    std::vector<std::pair<const char*, float>> moves; // every value that differs from its default
};

TEST(SynthPresets, GivenRowsDifferFromTheDefaultsExactlyAsListed)
{
    const GivenRow rows[] = {
        {"Supersaw Anthem",
         {{"OSC 1 Unison", 7},  {"OSC 1 Detune", 30}, {"OSC 1 Spread", 100},    {"OSC 2 Wave", 3},
          {"OSC 2 Level", 45},  {"OSC 2 Unison", 5},  {"OSC 2 Detune", 24},     {"OSC 2 Spread", 100},
          {"Cutoff", 6500},     {"Resonance", 12},    {"Key Track", 30},        {"Filter Env", 1},
          {"Vel > Cutoff", 1},  {"Amp Attack", 8},    {"Amp Decay", 600},       {"Amp Sustain", 90},
          {"Amp Release", 320}, {"Mod Attack", 4},    {"Mod Decay", 400},       {"Mod Sustain", 0},
          {"Mod Release", 200}, {"LFO 1 Rate", 5.2f}, {"LFO 1 > Pitch", 0.28f}, {"Wheel Depth", 100},
          {"Polyphony", 8},     {"Vel > Amp", 60},    {"Output", -1.6f}}},
        {"Sync Pulse 1/16",
         {{"OSC 1 Fine", -4},   {"OSC 1 Unison", 2},    {"OSC 1 Detune", 14}, {"OSC 1 Spread", 70},
          {"OSC 2 Wave", 2},    {"OSC 2 Fine", 4},      {"OSC 2 Level", 60},  {"OSC 2 Spread", 0},
          {"Cutoff", 700},      {"Resonance", 55},      {"Key Track", 20},    {"Amp Decay", 600},
          {"Amp Sustain", 85},  {"Amp Release", 160},   {"Mod Sustain", 0},   {"LFO 1 Shape", 3},
          {"LFO 1 Sync", 1},    {"LFO 1 Division", 15}, {"LFO 1 Mode", 1},    {"LFO 1 > Cutoff", 2.4f},
          {"Wheel Depth", 100}, {"Polyphony", 8},       {"Vel > Amp", 60},    {"Output", -8.9f},
          {"Filter Drive", 16}}},
        {"Acid Squelch",
         {{"OSC 1 Spread", 0},  {"OSC 2 On", 0},    {"OSC 2 Wave", 2},  {"OSC 2 Pitch", 0},  {"OSC 2 Level", 0},
          {"OSC 2 Spread", 0},  {"Cutoff", 180},    {"Resonance", 78},  {"Key Track", 30},   {"Filter Env", 4.5f},
          {"Vel > Cutoff", 2},  {"Amp Attack", 1},  {"Amp Decay", 300}, {"Amp Sustain", 80}, {"Amp Release", 60},
          {"Mod Attack", 0.5f}, {"Mod Decay", 220}, {"Mod Sustain", 0}, {"Mod Release", 80}, {"Wheel Dest", 3},
          {"Wheel Depth", 30},  {"Polyphony", 1},   {"Vel > Amp", 60},  {"Output", -1.5f},   {"Filter Drive", 45},
          {"Filter Slope", 2}}},
        {"Tape Memory",
         {{"OSC 1 Unison", 3},      {"OSC 1 Detune", 14}, {"OSC 1 Spread", 70}, {"OSC 2 Wave", 1},
          {"OSC 2 Pitch", 12},      {"OSC 2 Level", 40},  {"OSC 2 Spread", 0},  {"Cutoff", 1600},
          {"Resonance", 12},        {"Key Track", 30},    {"Filter Env", 0.8f}, {"Vel > Cutoff", 0.4f},
          {"Amp Attack", 450},      {"Amp Decay", 1500},  {"Amp Sustain", 85},  {"Amp Release", 1400},
          {"Mod Attack", 600},      {"Mod Decay", 1500},  {"Mod Sustain", 40},  {"Mod Release", 1200},
          {"LFO 1 Rate", 0.7f},     {"LFO 1 Shape", 5},   {"LFO 1 Mode", 1},    {"LFO 2 Rate", 0.18f},
          {"LFO 1 > Pitch", 0.15f}, {"LFO 2 > Pan", 30},  {"Wheel Dest", 3},    {"Wheel Depth", 20},
          {"Polyphony", 8},         {"Vel > Amp", 35},    {"Output", 1.5f},     {"Noise Level", 6},
          {"Filter Drive", 15},     {"Noise Filter", 1},  {"Filter 2 Type", 2}, {"Filter 2 Cutoff", 5000},
          {"Filter 2 Reso", 5},     {"Chorus", 1},        {"Chorus Mix", 40}}},
    };
    for (const GivenRow& row : rows) {
        const int i = indexOf(row.preset);
        ASSERT_GE(i, 0) << row.preset;
        float expected[84];
        for (uint32_t id = 0; id < 84; ++id)
            expected[id] = kParamTable[id].defaultValue;
        for (const auto& [name, value] : row.moves)
            expected[idOf(name)] = value;
        for (uint32_t id = 0; id < 84; ++id)
            EXPECT_EQ(kPresets[i].values[id], expected[id]) << row.preset << " " << kParamTable[id].name;
    }
}

// A C major seventh at full velocity, held for 1.5 s through the real
// plug-in, each preset on a fresh instance prepared again after the values so
// that Polyphony counts. Every register stays within full scale; the C4 chord
// is also audible.
TEST(SynthPresets, EveryPresetPlaysAChordAudiblyAndWithinFullScale)
{
    // Held for the whole run, so the rigs share one bank instead of each building it.
    const auto bank = ysynth::sharedWavetableBank(48000.0);
    struct Register {
        const char* name;
        int root;
    };
    const Register registers[] = {{"C2", 36}, {"C4", 60}, {"C5", 72}, {"C6", 84}};
    for (int i = 0; i < 72; ++i) {
        for (const Register& r : registers) {
            synthtest::SynthRig rig;
            for (uint32_t id = 0; id < 84; ++id)
                rig->setParameter(id, kPresets[i].values[id]);
            rig->prepare(48000.0, 512);
            for (int interval : {0, 4, 7, 11})
                rig->noteOn(r.root + interval, 1.0f, 0);
            float peak = 0.0f;
            bool finite = true;
            for (int b = 0; b < 141; ++b) {
                rig.block(512);
                for (size_t n = 0; n < 512; ++n) {
                    finite = finite && std::isfinite(rig.left[n]) && std::isfinite(rig.right[n]);
                    peak = std::max({peak, std::fabs(rig.left[n]), std::fabs(rig.right[n])});
                }
            }
            EXPECT_TRUE(finite) << kPresets[i].name << " " << r.name;
            EXPECT_LE(peak, 1.0f) << kPresets[i].name << " " << r.name;
            if (r.root == 60) {
                EXPECT_GT(peak, 0.05f) << kPresets[i].name; // above -26 dBFS
            }
        }
    }
}

// Where a take's true peak may reach: half a decibel under full scale, so
// small differences between hosts' oversamplers do not tip it over.
constexpr double kHighestTruePeak = 0.94406088; // -0.5 dBFS

// libebur128's true peak (4x oversampled at 48 kHz) of everything added, in
// either channel.
class TruePeak {
public:
    TruePeak() : state_(ebur128_init(2, 48000, EBUR128_MODE_TRUE_PEAK)) {}
    ~TruePeak() { ebur128_destroy(&state_); }
    TruePeak(const TruePeak&) = delete;
    TruePeak& operator=(const TruePeak&) = delete;

    void add(const std::vector<float>& left, const std::vector<float>& right)
    {
        interleaved_.resize(2 * left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            interleaved_[2 * i] = left[i];
            interleaved_[2 * i + 1] = right[i];
        }
        ASSERT_EQ(ebur128_add_frames_float(state_, interleaved_.data(), left.size()), EBUR128_SUCCESS);
    }
    double value() const
    {
        double left = 0.0, right = 0.0;
        ebur128_true_peak(state_, 0, &left);
        ebur128_true_peak(state_, 1, &right);
        return std::max(left, right);
    }

private:
    ebur128_state* state_;
    std::vector<float> interleaved_;
};

double dbfs(double x)
{
    return 20.0 * std::log10(std::max(x, 1e-12));
}

struct Take {
    double truePeak;
    bool finite;
};

// Plays `notes` at velocity 1.0 from a reset, holds them `holdBlocks` blocks
// of 512 frames and listens `afterBlocks` more after the note-offs.
Take play(synthtest::SynthRig& rig, const std::vector<int>& notes, int holdBlocks, int afterBlocks)
{
    rig->reset();
    for (int note : notes)
        rig->noteOn(note, 1.0f, 0);
    TruePeak peak;
    bool finite = true;
    for (int b = 0; b < holdBlocks + afterBlocks; ++b) {
        if (b == holdBlocks)
            for (int note : notes)
                rig->noteOff(note, 0);
        rig.block(512);
        for (size_t n = 0; n < 512; ++n)
            finite = finite && std::isfinite(rig.left[n]) && std::isfinite(rig.right[n]);
        peak.add(rig.left, rig.right);
    }
    return {peak.value(), finite};
}

// A fresh plug-in on factory preset i, its values pushed in id order as the
// editor applies them, then prepared as a host prepares it.
void select(synthtest::SynthRig& rig, int i)
{
    for (uint32_t id = 0; id < 84; ++id)
        rig->setParameter(id, kPresets[i].values[id]);
    rig->prepare(48000.0, 512);
}

std::vector<int> chordOn(int root)
{
    return {root, root + 7, root + 12, root + 16};
}

// Chords held for 30 s, long enough for the slowest LFO sweeps to reach
// their loudest: Wind's cutoff, swept by a 0.15 Hz random LFO, once took its
// band-passed noise 4 dB over full scale within a minute. About three minutes
// under the sanitizers, so it goes with the slow sweeps.
TEST(SynthPresetsSlow, DISABLED_EveryPresetChordHeldHalfAMinuteStaysBelowFullScale)
{
    const auto bank = ysynth::sharedWavetableBank(48000.0);
    for (int i = 0; i < 72; ++i) {
        synthtest::SynthRig rig;
        select(rig, i);
        for (int root : {36, 60, 84}) {
            const Take t = play(rig, chordOn(root), 2813, 47);
            EXPECT_TRUE(t.finite) << kPresets[i].name << " " << root;
            EXPECT_LE(t.truePeak, kHighestTruePeak)
                << kPresets[i].name << ", chord on " << root << ": " << dbfs(t.truePeak) << " dBTP";
        }
    }
}

} // namespace
} // namespace synthpresets
