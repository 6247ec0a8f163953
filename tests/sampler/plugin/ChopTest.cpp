// Chop cutting, the plug-in's chop operations and shuffling, with samples
// placed straight into the plug-in's cache.
#include "ChopCutting.h"
#include "PluginRig.h"
#include "SamplerPlugin.h"
#include "TestHost.h"

#include <cstdio>
#include <limits>
#include <numeric>

namespace sampler_chop_test {
namespace {

using namespace ysampler;
using Cuts = std::vector<long long>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Snapping is off so that cuts land exactly where the method puts them. Each chop takes one key
// from firstKey upward, so the default of 36 leaves 128 - 36 = 92 chops at most.
ChopSettings settings(ChopBy by, int firstKey = 36)
{
    ChopSettings c;
    c.by = by;
    c.snapToZero = false;
    c.firstKey = firstKey;
    return c;
}

// The expected boundaries of count chops: their starts at even steps, then end. stepped(0, 100,
// 92, 9200) runs 0, 100 and so on to 9100, then 9200, which is 93 entries.
Cuts stepped(long long from, long long step, long long count, long long end)
{
    Cuts c;
    for (long long i = 0; i < count; ++i)
        c.push_back(from + i * step);
    c.push_back(end);
    return c;
}

// chopCuts returns boundaries, not chops: the region's start, the inner cuts in rising order and
// its end, so n chops give n + 1 entries. A method that finds no usable cut still returns the two
// ends, and later code can rely on having both.
TEST(ChopCuts, EveryMethodAndLimit)
{
    struct Case {
        const char* name;
        ChopSettings chop;
        long long start, end;
        double rate;
        Cuts onsets;
        Cuts want;
    };
    // A beat is rate x 60 / bpm frames, so 120 BPM at 48000 Hz gives 24000 for one beat.
    const auto beat = [](double bpm, double beatsPerChop, int firstKey = 36) {
        ChopSettings c = settings(ChopBy::Beat, firstKey);
        c.bpm = bpm;
        c.beatsPerChop = beatsPerChop;
        return c;
    };
    const auto equal = [](int n, int firstKey = 36) {
        ChopSettings c = settings(ChopBy::Equal, firstKey);
        c.equalCount = n;
        return c;
    };
    // Copied by iterator because the settings hold int64_t, which need not be the same type as
    // long long.
    const auto manual = [](Cuts cuts) {
        ChopSettings c = settings(ChopBy::Manual);
        c.cuts.assign(cuts.begin(), cuts.end());
        return c;
    };
    // At 576000 BPM the step is 48000 x 60 / 576000 = 5 frames. Added to a double of this size it
    // is lost in the rounding, so a loop that waits for the position to reach the end would never
    // stop.
    const long long far = 1LL << 60; // positions here round to 256 frames
    // A grid point on the end adds no cut, but one frame earlier it does, leaving a chop of a
    // single frame. The key limit works in two ways. Onsets and beats keep their first cuts and
    // the last chop takes the rest, so 200 onsets from key 36 leave 91 inner cuts. Equal slices
    // have their count lowered before dividing, so 200 slices of 9200 frames become 92 of 100
    // each.
    const Case cases[] = {
        {"beat 120, one beat, 2 s", beat(120, 1), 0, 96000, 48000, {}, {0, 24000, 48000, 72000, 96000}},
        {"grid point half a frame before the end", beat(120, 1), 0, 72000, 48000, {}, {0, 24000, 48000, 72000}},
        {"grid point a frame before the end", beat(120, 1), 0, 72001, 48000, {}, {0, 24000, 48000, 72000, 72001}},
        {"beat without tempo", beat(0, 1), 0, 96000, 48000, {}, {0, 96000}},
        {"beat without rate", beat(120, 1), 0, 96000, 0, {}, {0, 96000}},
        {"equal 4", equal(4), 10, 110, 48000, {}, {10, 35, 60, 85, 110}},
        {"equal 1", equal(1), 10, 110, 48000, {}, {10, 110}},
        {"manual, duplicates and edges dropped", manual({110, 10, 60, 60, 200, -5}), 10, 110, 48000, {}, {10, 60, 110}},
        {"hits take the onsets",
         settings(ChopBy::Hits),
         0,
         1000,
         48000,
         {700, 100, 1000, 300},
         {0, 100, 300, 700, 1000}},
        {"notes take the onsets", settings(ChopBy::Notes), 0, 1000, 48000, {500}, {0, 500, 1000}},
        {"unknown method", settings(ChopBy(9)), 0, 1000, 48000, {500}, {0, 1000}},
        {"empty region", equal(4), 50, 50, 48000, {}, {50, 50}},
        {"reversed region", equal(4), 60, 50, 48000, {}, {60, 60}},
        // First-key limits: 92 chops from key 36, one from 127, 128 from 0.
        {"92 chops from key 36", settings(ChopBy::Hits), 0, 1000, 48000, stepped(1, 1, 200, 999),
         stepped(0, 1, 92, 1000)},
        {"one chop from key 127", equal(4, 127), 0, 1000, 48000, {}, {0, 1000}},
        {"key 200 acts as 127", equal(4, 200), 0, 1000, 48000, {}, {0, 1000}},
        {"key -5 acts as 0", settings(ChopBy::Hits, -5), 0, 1000, 48000, stepped(1, 1, 200, 999),
         stepped(0, 1, 128, 1000)},
        // Stored settings that would run away or never end.
        {"equal near 2^31 is capped at the key range",
         equal(std::numeric_limits<int32_t>::max()),
         0,
         9200,
         48000,
         {},
         stepped(0, 100, 92, 9200)},
        {"equal 200 gives 92 even slices", equal(200), 0, 9200, 48000, {}, stepped(0, 100, 92, 9200)},
        {"a three-frame step stops at the key range",
         beat(960000, 1),
         0,
         1000000,
         48000,
         {},
         stepped(0, 3, 92, 1000000)},
        {"huge tempo", beat(1e300, 1), 0, 96000, 48000, {}, {0, 96000}},
        {"infinite tempo", beat(kInf, 1), 0, 96000, 48000, {}, {0, 96000}},
        {"NaN tempo", beat(kNaN, 1), 0, 96000, 48000, {}, {0, 96000}},
        {"tiny step", beat(120, 1e-12), 0, 96000, 48000, {}, {0, 96000}},
        {"negative step", beat(120, -1), 0, 96000, 48000, {}, {0, 96000}},
        {"step below the position's rounding", beat(576000, 1), far, far + 1000000, 48000, {}, {far, far + 1000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chopCuts(c.chop, c.start, c.end, c.rate, c.onsets, {}), c.want);
    }
}

// Cuts move when snapToZero is set and a snap function is given. With the flag off the function is
// ignored, and with the flag on an empty function leaves the cuts as they are.
TEST(ChopCuts, SnapMovesCandidatesOnlyWhenAsked)
{
    ChopSettings c = settings(ChopBy::Manual);
    c.cuts = {100, 200};
    const auto snap = [](long long p) { return p + 5; };
    EXPECT_EQ(chopCuts(c, 0, 1000, 48000, {}, snap), (Cuts{0, 100, 200, 1000}));
    c.snapToZero = true;
    EXPECT_EQ(chopCuts(c, 0, 1000, 48000, {}, snap), (Cuts{0, 105, 205, 1000}));
    EXPECT_EQ(chopCuts(c, 0, 1000, 48000, {}, {}), (Cuts{0, 100, 200, 1000}));
}

// Four boundaries make three chops, but from key 126 just two keys remain, so the third chop is
// dropped. The prototype passes on its gain, while its name, extra data, loop mode and tuning are
// reset, as they describe the whole sample. Root and key range are the same single key, which
// plays the chop untransposed.
TEST(ApplyChops, OneZonePerChopFromTheFirstKey)
{
    State s;
    s.chop.firstKey = 126;
    Zone proto;
    proto.path = "a.wav";
    proto.gainDb = -3;
    proto.name = "whole";
    proto.extra.push_back({1, {2}});
    proto.loopMode = LoopMode::Forward;
    proto.tuneSemitones = 2;
    proto.fineCents = -30;
    applyChops(s, proto, {0, 10, 20, 30});
    ASSERT_EQ(s.zones.size(), 2u); // keys 126 and 127
    for (int i = 0; i < 2; ++i) {
        const Zone& z = s.zones[i];
        EXPECT_EQ(z.start, i * 10);
        EXPECT_EQ(z.loopStart, i * 10);
        EXPECT_EQ(z.end, i * 10 + 10);
        EXPECT_EQ(z.loopEnd, i * 10 + 10);
        EXPECT_EQ(z.keyLow, 126 + i);
        EXPECT_EQ(z.keyHigh, 126 + i);
        EXPECT_EQ(z.root, 126 + i);
        EXPECT_EQ(z.loopMode, LoopMode::Off);
        EXPECT_TRUE(z.name.empty());
        EXPECT_TRUE(z.extra.empty());
        EXPECT_EQ(z.gainDb, -3.0f);
        // Each chop plays at its recorded pitch.
        EXPECT_EQ(z.tuneSemitones, 0.0f);
        EXPECT_EQ(z.fineCents, 0.0f);
    }
    // A single boundary encloses no chop, so the zones of the earlier cut are cleared and none
    // replace them.
    applyChops(s, proto, {5});
    EXPECT_TRUE(s.zones.empty());
}

// A plug-in whose cache holds one mono sample at `rate`, with one zone over
// the keyboard playing it.
struct Rig {
    // The sample goes into the cache under its path before setState names that path, so the zone
    // finds decoded audio although no such file exists. The state is set without counting a
    // revision, and tests can start from 0.
    Rig(std::vector<float> mono, double rate, const std::string& path = "/chops/a.wav")
    {
        plugin->sampleCache[path] = SampleBuffer::build(mono.data(), 1, int64_t(mono.size()), rate, 1);
        State s;
        s.zones.push_back(sampler_plugin_test::toneZone(path));
        s.zones.front().loopMode = LoopMode::Off;
        s.chop.snapToZero = false;
        plugin->setState(s, false);
    }
    ~Rig() { plugin->destroy(); }
    float revision() const { return plugin->getParameter(kRevision); }
    // The chops' start frames in key order, without the last end. For four equal chops of 8000
    // frames this is 0, 2000, 4000, 6000.
    Cuts starts() const
    {
        Cuts c;
        for (const Zone& z : plugin->state.zones)
            c.push_back(z.start);
        return c;
    }
    // Declared before plugin, whose initialiser takes its address. Members are destroyed after the
    // destructor's body, so the host is still there while destroy() runs.
    ondrel::testhost::TestHost host;
    SamplerPlugin* plugin = new SamplerPlugin(&host);
};

// Settings that would give more than 16 chops of the region are refitted, and usable ones are
// kept. The refit takes a longer beat step when there is a tempo, and 16 equal slices when there
// is none or when even two bars are too short. Hits, notes and manual cuts are left alone.
TEST(EnterChopMode, FitsTheSettingsToTheRegion)
{
    // 100 s at 1000 Hz: at 120 BPM a beat is 500 frames.
    struct Case {
        const char* name;
        ChopBy by;
        double bpm, beatsPerChop;
        int equalCount;
        double from, to; // seconds
        ChopBy wantBy;
        double wantBeatsPerChop;
        int wantEqual;
        size_t chops;
    };
    // Seven seconds are 14 beats: at half a beat that would be 28 chops, so the step becomes one
    // beat and gives 14. 50 seconds are 100 beats, which at eight beats each make 12.5, so 13
    // chops with a shorter last one. 200 beats would still make 25 and fall back to equal slices.
    const Case cases[] = {
        {"14 beats at half a beat re-pick one beat", ChopBy::Beat, 120, 0.5, 16, 0, 7, ChopBy::Beat, 1, 16, 14},
        {"8 beats keep half a beat", ChopBy::Beat, 120, 0.5, 16, 0, 4, ChopBy::Beat, 0.5, 16, 16},
        {"4 beats at a bar stay", ChopBy::Beat, 120, 4, 16, 0, 2, ChopBy::Beat, 4, 16, 1},
        {"a negative step re-picks", ChopBy::Beat, 120, -1, 16, 0, 2, ChopBy::Beat, 0.5, 16, 8},
        {"40 beats: one per bar", ChopBy::Beat, 120, 0.5, 16, 0, 20, ChopBy::Beat, 4, 16, 10},
        {"100 beats: one per two bars", ChopBy::Beat, 120, 0.5, 16, 0, 50, ChopBy::Beat, 8, 16, 13},
        {"200 beats: 16 equal slices", ChopBy::Beat, 120, 0.5, 16, 0, 100, ChopBy::Equal, 0.5, 16, 16},
        {"no tempo: 16 equal slices", ChopBy::Beat, 0, 1, 16, 0, 10, ChopBy::Equal, 1, 16, 16},
        {"hits stay", ChopBy::Hits, 0, 0.5, 16, 0, 10, ChopBy::Hits, 0.5, 16, 1},
        {"notes stay", ChopBy::Notes, 0, 0.5, 16, 0, 10, ChopBy::Notes, 0.5, 16, 1},
        {"manual stays", ChopBy::Manual, 0, 0.5, 16, 0, 10, ChopBy::Manual, 0.5, 16, 1},
        {"equal 12 stays", ChopBy::Equal, 0, 0.5, 12, 0, 10, ChopBy::Equal, 0.5, 12, 12},
        {"equal 40 refits", ChopBy::Equal, 120, 0.5, 40, 0, 2, ChopBy::Beat, 0.5, 40, 8},
        {"whole sample", ChopBy::Equal, 0, 0.5, 4, -1, -1, ChopBy::Equal, 0.5, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(std::vector<float>(100000, 0.0f), 1000);
        State s = rig.plugin->state;
        s.chop.by = c.by;
        s.chop.bpm = c.bpm;
        s.chop.beatsPerChop = c.beatsPerChop;
        s.chop.equalCount = c.equalCount;
        rig.plugin->setState(s, false);
        const float revision = rig.revision();
        rig.plugin->enterChopMode(c.from, c.to);
        const State& got = rig.plugin->state;
        EXPECT_EQ(got.chop.by, c.wantBy);
        EXPECT_EQ(got.chop.beatsPerChop, c.wantBeatsPerChop);
        EXPECT_EQ(got.chop.equalCount, c.wantEqual);
        EXPECT_EQ(got.chop.beatsPerBar, 4.0);
        ASSERT_EQ(got.zones.size(), c.chops);
        // Negative seconds mean no limit given, so the zones must run from the sample's first
        // frame to its last. Otherwise seconds become frames at 1000 Hz.
        EXPECT_EQ(got.zones.front().start, c.from < 0 ? 0 : (long long)(c.from * 1000));
        EXPECT_EQ(got.zones.back().end, c.to < 0 ? 100000 : (long long)(c.to * 1000));
        EXPECT_EQ(rig.plugin->getParameter(kMode), 2.0f);
        // Mode, settings and zones all change, yet the revision goes up by one, so the whole step
        // counts as a single edit.
        EXPECT_EQ(rig.revision(), revision + 1);
    }
}

// Seconds that are not finite are treated as not given. An end before the start is dropped too and
// becomes the sample's end. Beyond that the region keeps at least one frame: a start at 50 s is
// held at 9999 of 10000, and 0.0004 to 0.00049 s, which both round to frame 0, becomes 0 to 1.
TEST(EnterChopMode, ReportsTheModeOnceAndTakesNonFiniteSecondsAsNone)
{
    struct Case {
        const char* name;
        double from, to;
        long long start, end;
    };
    const Case cases[] = {
        {"NaN start", kNaN, 2, 0, 2000},
        {"infinite end", 1, kInf, 1000, 10000},
        {"NaN end", 1, kNaN, 1000, 10000},
        {"infinite start", kInf, 2, 0, 2000},
        {"minus infinity both", -kInf, -kInf, 0, 10000},
        {"end before start", 3, 2, 3000, 10000},
        {"end rounding onto the start", 0.0004, 0.00049, 0, 1},
        {"start past the end", 50, -1, 9999, 10000},
        {"end past the end", 2, 60, 2000, 10000},
        {"half frames round away from zero", 0.0005, 0.0015, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(std::vector<float>(10000, 0.0f), 1000);
        State s = rig.plugin->state;
        s.chop.by = ChopBy::Equal;
        // One slice makes a single zone, whose ends are then the region's own.
        s.chop.equalCount = 1;
        rig.plugin->setState(s, false);
        rig.plugin->enterChopMode(c.from, c.to);
        ASSERT_EQ(rig.plugin->state.zones.size(), 1u);
        EXPECT_EQ(rig.plugin->state.zones[0].start, c.start);
        EXPECT_EQ(rig.plugin->state.zones[0].end, c.end);
        // Mode reported once, then Revision.
        ASSERT_EQ(rig.host.changes.size(), 2u);
        EXPECT_EQ(rig.host.changes[0].id, uint32_t(kMode));
        EXPECT_EQ(rig.host.changes[0].value, 2.0f);
        EXPECT_EQ(rig.host.changes[1].id, uint32_t(kRevision));
        // The mode is already set, so the second call adds just a Revision change, the third entry
        // in all.
        rig.plugin->enterChopMode(c.from, c.to);
        EXPECT_EQ(rig.host.changes.size(), 3u);
    }
    // Without a cached sample nothing happens.
    ondrel::testhost::TestHost host;
    // Nothing has been put in this plug-in's cache, so there is no length to fit a region to, and
    // mode and host stay untouched.
    SamplerPlugin* bare = new SamplerPlugin(&host);
    bare->enterChopMode(-1, -1);
    EXPECT_TRUE(host.changes.empty());
    EXPECT_NE(bare->getParameter(kMode), 2.0f);
    bare->destroy();
}

// Settings are carried over by the chop's place in the list, not by its position in the sample.
// The third chop starts at 4000 when it is named and at 2000 after the recut into eight, and still
// keeps its name, gain, direction and tuning.
TEST(EditChop, RecutsAndKeepsEachChopsSettingsForTheSameFile)
{
    Rig rig(std::vector<float>(8000, 0.0f), 1000);
    rig.plugin->editChop(
        [](ChopSettings& c) {
            c.by = ChopBy::Equal;
            c.equalCount = 4;
        },
        false);
    EXPECT_EQ(rig.starts(), (Cuts{0, 2000, 4000, 6000}));
    // With false as second argument the recut leaves the revision alone; the later call with true
    // adds one.
    EXPECT_EQ(rig.revision(), 0.0f);
    State s = rig.plugin->state;
    s.zones[2].name = "three";
    s.zones[2].gainDb = -6;
    s.zones[2].reverse = true;
    s.zones[2].tuneSemitones = -1;
    s.zones[2].fineCents = 12;
    rig.plugin->setState(s, false);
    rig.plugin->editChop([](ChopSettings& c) { c.equalCount = 8; }, true);
    EXPECT_EQ(rig.revision(), 1.0f);
    ASSERT_EQ(rig.plugin->state.zones.size(), 8u);
    const Zone& three = rig.plugin->state.zones[2];
    EXPECT_EQ(three.start, 2000);
    EXPECT_EQ(three.name, "three");
    EXPECT_EQ(three.gainDb, -6.0f);
    EXPECT_TRUE(three.reverse);
    EXPECT_EQ(three.tuneSemitones, -1.0f);
    EXPECT_EQ(three.fineCents, 12.0f);
    EXPECT_FALSE(rig.plugin->state.zones[3].reverse);

    // Another file: the chop settings of the old one go.
    s = rig.plugin->state;
    const std::string other = "/chops/b.wav";
    std::vector<float> silence(8000, 0.0f);
    rig.plugin->sampleCache[other] = SampleBuffer::build(silence.data(), 1, 8000, 1000, 1);
    // Changing the path of the first zone is enough, since the recut takes its file from there.
    // The other zones still name the old file, so their settings do not carry over.
    s.zones.front().path = other;
    rig.plugin->setState(s, false);
    // An edit that changes no setting still recuts, here into the eight chops already asked for.
    rig.plugin->editChop([](ChopSettings&) {}, true);
    ASSERT_EQ(rig.plugin->state.zones.size(), 8u);
    EXPECT_TRUE(rig.plugin->state.zones[2].name.empty());
    EXPECT_FALSE(rig.plugin->state.zones[2].reverse);
}

// The list is stored as given, unsorted and with its duplicates, and is put in order when the
// zones are cut. Cuts on the sample's first or last frame add no chop, so five entries leave three
// zones.
TEST(SetCuts, HandPlacedCutsAndZeroCrossings)
{
    // A 50 Hz sine at 1000 Hz starting at 0.1 rad: its sign changes between
    // frames 10k - 1 and 10k. 2 ms is two frames.
    std::vector<float> mono(1000);
    // The phase step is about 0.314 rad, so the start at 0.1 rad puts each zero 0.32 frames before
    // frame 10k. That makes 10k the nearer of the two frames around a crossing, and the expected
    // cuts are round numbers.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = float(std::sin(2 * M_PI * 50 * double(i) / 1000 + 0.1));
    Rig rig(mono, 1000);
    rig.plugin->setCuts({500, 100, 100, 0, 1000}, false);
    EXPECT_EQ(rig.plugin->state.chop.by, ChopBy::Manual);
    EXPECT_EQ(rig.plugin->state.chop.cuts, (std::vector<int64_t>{500, 100, 100, 0, 1000}));
    EXPECT_EQ(rig.starts(), (Cuts{0, 100, 500}));
    EXPECT_EQ(rig.revision(), 0.0f);

    // A cut on a crossing stays, one or two frames off one moves onto it
    // (before or after), five frames off stays.
    State s = rig.plugin->state;
    s.chop.snapToZero = true;
    rig.plugin->setState(s, false);
    rig.plugin->setCuts({102, 205, 311, 400, 498}, true);
    EXPECT_EQ(rig.starts(), (Cuts{0, 100, 205, 310, 400, 500}));
    EXPECT_EQ(rig.revision(), 1.0f);

    // An empty list is valid and gives one chop over the whole sample.
    rig.plugin->setCuts({}, true);
    EXPECT_TRUE(rig.plugin->state.chop.cuts.empty());
    EXPECT_EQ(rig.starts(), (Cuts{0}));
    EXPECT_EQ(rig.plugin->state.zones.front().end, 1000);
    EXPECT_EQ(rig.revision(), 2.0f);

    // Without the decoded sample the method and list are stored, the zones stay.
    State missing = rig.plugin->state;
    missing.zones.front().path = "/chops/never-decoded.wav";
    // Zones cannot be cut without the sample's length and audio, so the old ones must survive in
    // full while the new list waits in the settings.
    rig.plugin->state = missing;
    rig.plugin->setCuts({300}, true);
    EXPECT_EQ(rig.plugin->state.chop.cuts, (std::vector<int64_t>{300}));
    EXPECT_EQ(rig.plugin->state.zones, missing.zones);
}

// The permutation Python computes with the same xorshift32 and Fisher-Yates.
std::vector<int> pythonShuffle(uint32_t seed, int n)
{
    const std::string cmd = "/usr/bin/python3 -c '\n"
                            "import sys\n"
                            "seed, n = int(sys.argv[1]), int(sys.argv[2])\n"
                            "x = seed or 0x9E3779B9\n"
                            "p = list(range(n))\n"
                            "for i in range(n, 1, -1):\n"
                            "    x ^= (x << 13) & 0xFFFFFFFF\n"
                            "    x ^= x >> 17\n"
                            "    x ^= (x << 5) & 0xFFFFFFFF\n"
                            "    j = x % i\n"
                            "    p[i - 1], p[j] = p[j], p[i - 1]\n"
                            "print(*p)\n' " +
                            std::to_string(seed) + " " + std::to_string(n);
    std::vector<int> out;
    // If the pipe cannot be opened the list stays empty, and the caller's size check fails unless
    // it asked for no chops.
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        int v = 0;
        while (std::fscanf(pipe, "%d", &v) == 1)
            out.push_back(v);
        // The exit status of the script: a Python error shows up here and not just as a short
        // list.
        EXPECT_EQ(::pclose(pipe), 0);
    }
    return out;
}

// Shuffling moves the slices of audio between the keys, and each key keeps its own zone settings.
// The seeds include 0 and the constant that replaces it, and the sizes go down to two, one and no
// chops, where little or nothing can move.
TEST(ShuffleChops, MatchesXorshiftFisherYatesAndKeepsZoneSettings)
{
    struct Case {
        uint32_t seed;
        int chops;
    };
    for (const Case c :
         {Case{1, 16}, Case{12345, 16}, Case{0, 16}, Case{0x9E3779B9u, 16}, Case{1, 2}, Case{7, 1}, Case{7, 0}}) {
        SCOPED_TRACE(std::to_string(c.seed) + " " + std::to_string(c.chops));
        Rig rig(std::vector<float>(1600, 0.0f), 1000);
        rig.plugin->editChop(
            [&](ChopSettings& s) {
                s.by = ChopBy::Equal;
                s.equalCount = c.chops;
            },
            false);
        State s = rig.plugin->state;
        // These cases need exactly no zone or one, so the list is trimmed by hand whatever the cut
        // gave.
        if (c.chops == 0)
            s.zones.clear();
        else if (c.chops == 1)
            s.zones.resize(1);
        // A different gain in each slot shows whether a setting travelled with its slice.
        for (size_t k = 0; k < s.zones.size(); ++k)
            s.zones[k].gainDb = -float(k);
        rig.plugin->setState(s, false);
        const State before = rig.plugin->state;
        rig.plugin->shuffleChops(c.seed);
        EXPECT_EQ(rig.revision(), 1.0f);
        const std::vector<int> perm = pythonShuffle(c.seed, int(before.zones.size()));
        ASSERT_EQ(perm.size(), before.zones.size());
        // Just start and end come from the slice that moved in. Everything else must equal the
        // slot's old zone, so a shuffle that swapped whole zones would fail on the gain.
        for (size_t k = 0; k < perm.size(); ++k) {
            Zone want = before.zones[k];
            want.start = before.zones[perm[k]].start;
            want.end = before.zones[perm[k]].end;
            EXPECT_EQ(rig.plugin->state.zones[k], want) << k;
        }
        EXPECT_EQ(rig.plugin->state.chop, before.chop);
        // Seed 1 turns into 270369 on the first draw, which is odd, so j is 1 and the last entry
        // is swapped with itself. The order stays, but the revision still went up by one.
        if (c.chops == 2) {
            EXPECT_EQ(rig.plugin->state.zones, before.zones);
        }
    }
}

} // namespace
} // namespace sampler_chop_test
