// The strings voice path on a real pack: section routing, key switches,
// legato start points, event timing, chunked rendering, the tone shelf
// against scipy, the width stage, the room send, mono hosts and rebuilds.
#include "StringsRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace stringstest::voice {
namespace {

using stringsfix::Block;
using stringsfix::Rig;
using ystrings::StringsPlugin;

struct RouteCase {
    int mode;
    int key;
    uint32_t sections;
};

// From the pack's numbers: ranges vln 55..103, vla 48..91, vc 36..79,
// cb 28..67, svn 55..103; splits vln 60..127, vla 48..72, vc 36..59, cb 0..47.
const RouteCase kRoutes[] = {
    {0, 30, 0b1000}, {0, 40, 0b1100},  {0, 50, 0b0110}, {0, 60, 0b0011}, {0, 80, 0b0001}, {0, 110, 0},
    {0, 20, 0},      {1, 56, 0b0001},  {1, 104, 0},     {2, 91, 0b0010}, {3, 36, 0b0100}, {4, 67, 0b1000},
    {4, 68, 0},      {5, 55, 0b10000}, {5, 50, 0},      {6, 60, 0},
};

TEST(Voice, SectionsFollowModeRangesAndSplits)
{
    Rig rig;
    auto p = rig.plugin();
    for (const RouteCase& c : kRoutes) {
        p->sectionMode.store(c.mode);
        EXPECT_EQ(p->sectionsFor(c.key), c.sections) << "mode " << c.mode << " key " << c.key;
    }
}

TEST(Voice, NotesPlayOnlyOnLoadedEngines)
{
    Rig rig;
    auto p = rig.plugin();
    p->sectionMode.store(1); // violins alone: their engine 0 was loaded for mode 0 already
    p->noteOn(70, 0.8f, 0);
    Block b(256);
    b.run(*p);
    EXPECT_FALSE(p->engines[0].idle());
    EXPECT_EQ(p->heldCount[0], 1);
    EXPECT_EQ(p->noteArticulation[70][0], 0);
    p->sectionMode.store(5); // the solo violin has nothing loaded yet
    p->noteOn(72, 0.8f, 0);
    b.run(*p);
    EXPECT_EQ(p->noteArticulation[72][4], -1);
    EXPECT_EQ(p->heldCount[4], 0);
    EXPECT_EQ(p->heldNotes[4][1].load(), 0u);
    EXPECT_TRUE(p->engines[16].idle());
}

TEST(Voice, KeySwitchesChangeNewNotesAndHeldNotesEndOnTheirOwn)
{
    Rig rig;
    auto p = rig.plugin();
    p->sectionMode.store(1);
    Block b(256);
    p->noteOn(70, 0.8f, 0);
    b.run(*p);
    p->noteOn(13, 1.0f, 0); // tremolo
    b.run(*p);
    EXPECT_EQ(p->uiArticulation, 1);
    ASSERT_TRUE(Rig::waitLoaded(*p, 1)) << "the key switch did not request the tremolo engine";
    p->noteOn(74, 0.8f, 0);
    b.run(*p);
    EXPECT_EQ(p->noteArticulation[70][0], 0);
    EXPECT_EQ(p->noteArticulation[74][0], 1);
    EXPECT_FALSE(p->engines[1].idle());
    p->noteOff(70, 0);
    b.run(*p);
    EXPECT_EQ(p->noteArticulation[70][0], -1);
    EXPECT_EQ(p->heldCount[0], 1);
    // The sustain engine released its note; the tremolo one still holds 74.
    bool sustainHeld = false;
    for (int i = 0; i < ysampler::Engine::kPlayers; ++i) {
        const auto& pl = p->engines[0].players[size_t(i)];
        sustainHeld |= pl.active && !pl.released && !pl.fading;
    }
    EXPECT_FALSE(sustainHeld);
    EXPECT_EQ(p->heldNotes[0][1].load(), uint64_t(1) << (74 - 64));
}

// Where the newest player of `key` in engine `e` starts, in sample frames.
double startOf(const StringsPlugin& p, int e, int key)
{
    double position = -1.0;
    uint32_t newest = 0;
    for (int i = 0; i < ysampler::Engine::kPlayers; ++i) {
        const auto& pl = p.engines[size_t(e)].players[size_t(i)];
        if (pl.active && !pl.fading && pl.note == key && pl.serial >= newest) {
            newest = pl.serial;
            position = pl.position;
        }
    }
    return position;
}

struct StartCase {
    const char* name;
    float articulation, attack, legato, speed, velocity;
    bool second; // a second key while the first is held
    double fraction;
};

// f = (0.3 + 0.7 v) * Attack for sustained notes, at least 0.4 + 0.6 speed for a
// legato note over a held one; short notes start at 0. The pack's skip is 4000.
const StartCase kStarts[] = {
    {"sustain_first", 0, 0.5f, 0, 0.5f, 1.0f, false, 0.5},    {"sustain_soft", 0, 1.0f, 0, 0.5f, 0.0f, false, 0.3},
    {"tremolo_mid", 1, 0.5f, 0, 0.5f, 0.5f, false, 0.325},    {"legato_over_held", 0, 0.0f, 1, 0.5f, 1.0f, true, 0.7},
    {"legato_fast", 0, 0.0f, 1, 1.0f, 1.0f, true, 1.0},       {"legato_attack_wins", 0, 1.0f, 1, 0.0f, 1.0f, true, 1.0},
    {"legato_off_second", 0, 0.0f, 0, 1.0f, 1.0f, true, 0.0}, {"pizzicato", 3, 1.0f, 1, 1.0f, 1.0f, true, 0.0},
    {"spiccato", 2, 1.0f, 0, 1.0f, 1.0f, false, 0.0},         {"huge_velocity", 0, 0.5f, 0, 0.5f, 1e30f, false, 1.0},
};

TEST(Voice, StartPointsFollowAttackAndLegato)
{
    Rig rig;
    for (const StartCase& c : kStarts) {
        auto p = rig.plugin();
        p->sectionMode.store(1);
        p->setParameter(ystrings::kArticulation, c.articulation);
        p->setParameter(ystrings::kAttack, c.attack);
        p->setParameter(ystrings::kLegato, c.legato);
        p->setParameter(ystrings::kLegatoSpeed, c.speed);
        const int e = int(c.articulation);
        p->requestArticulation(e);
        ASSERT_TRUE(Rig::waitLoaded(*p, e)) << c.name;
        Block b(64);
        if (c.second) {
            p->noteOn(60, 1.0f, 0);
            b.run(*p);
        }
        p->noteOn(64, c.velocity, 0);
        b.run(*p);
        // One block of 64 frames at unit speed has passed since the start.
        const double moved = 64.0 * std::pow(2.0, 4.0 / 12.0);
        // The engine starts on a whole frame.
        EXPECT_NEAR(startOf(*p, e, 64) - moved, c.fraction * 4000.0, 1.0) << c.name;
    }
}

// Velocities map to 1..127 (round half away from zero); out-of-range values
// clamp instead of overflowing the conversion.
TEST(Voice, VelocitiesReachTheEngineClamped)
{
    Rig rig;
    const auto gainFor = [&rig](float velocity) {
        auto p = rig.plugin();
        p->sectionMode.store(1);
        p->noteOn(64, velocity, 0);
        Block b(64);
        b.run(*p);
        for (int i = 0; i < ysampler::Engine::kPlayers; ++i) {
            const auto& pl = p->engines[0].players[size_t(i)];
            if (pl.active && pl.note == 64)
                return pl.velocityGain;
        }
        return -1.0f;
    };
    EXPECT_EQ(gainFor(1e30f), gainFor(1.0f));
    EXPECT_EQ(gainFor(0.001f), gainFor(1.0f / 127.0f)); // 1, never 0 (a note-off)
    EXPECT_EQ(gainFor(-5.0f), gainFor(0.0f));
    EXPECT_LT(gainFor(0.0f), gainFor(1.0f));
}

int firstSound(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return int(i);
    return -1;
}

TEST(Voice, EventsOutOfOrderTakeEffectAtTheRenderPosition)
{
    Rig rig;
    auto p = rig.plugin();
    p->noteOn(70, 0.8f, 200);
    p->noteOn(76, 0.8f, 100);
    Block b(512);
    b.run(*p);
    const int first = firstSound(b.left);
    EXPECT_GE(first, 200);
    EXPECT_LE(first, 201); // the attack may start from 0
    EXPECT_EQ(p->heldCount[0], 2);
}

TEST(Voice, LongBlocksRenderInChunksOfTheBlockSize)
{
    Rig rig;
    auto whole = rig.plugin(48000.0, 256);
    auto blocks = rig.plugin(48000.0, 256);
    for (auto* p : {whole.get(), blocks.get()}) {
        p->setParameter(ystrings::kRoom, 0.4f);
        p->setParameter(ystrings::kTone, 0.5f);
        p->noteOn(60, 0.9f, 0);
        p->noteOn(67, 0.6f, 0);
    }
    Block a(3000);
    a.run(*whole);
    Block c(3000);
    for (int at = 0; at < 3000; at += 256) {
        const int n = std::min(256, 3000 - at);
        float* out[2] = {c.left.data() + at, c.right.data() + at};
        blocks->process(nullptr, out, n);
    }
    EXPECT_EQ(whole->scratchL.size(), 256u);
    EXPECT_GT(firstSound(a.left), -1);
    EXPECT_EQ(a.left, c.left);
    EXPECT_EQ(a.right, c.right);
}

// scipy.signal.freqz of the cookbook shelf (tests/strings/shelf_reference.py),
// in dB at 48 kHz.
const double kShelfFreqs[] = {50, 500, 1500, 3000, 6000, 12000, 20000};
const double kShelfPlus4[] = {0.000001, 0.003070, 0.233783, 2.000000, 3.791662, 3.993478, 3.999963};

TEST(Voice, ToneShelfMatchesScipysResponse)
{
    for (const double sign : {1.0, -1.0}) {
        Rig rig;
        auto p = rig.plugin();
        p->setParameter(ystrings::kTone, float(sign));
        constexpr int n = 16384;
        std::vector<float> l(n, 0.0f), r(n, 0.0f);
        l[0] = r[0] = 1.0f;
        p->postProcess(l.data(), r.data(), n);
        EXPECT_EQ(l, r);
        for (size_t k = 0; k < std::size(kShelfFreqs); ++k) {
            std::complex<double> h = 0.0;
            for (int i = 0; i < n; ++i)
                h += double(l[size_t(i)]) * std::polar(1.0, -2.0 * M_PI * kShelfFreqs[k] * i / 48000.0);
            EXPECT_NEAR(20.0 * std::log10(std::abs(h)), sign * kShelfPlus4[k], 1e-4) << kShelfFreqs[k] << " Hz";
        }
    }
}

std::vector<float> noise(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = u(rng);
    return v;
}

TEST(Voice, WidthToneAndRoomAtRestLeaveTheMixUntouched)
{
    Rig rig;
    auto p = rig.plugin();
    const std::vector<float> l0 = noise(1000, 1), r0 = noise(1000, 2);
    std::vector<float> l = l0, r = r0;
    p->postProcess(l.data(), r.data(), 1000);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);

    p->setParameter(ystrings::kWidth, 0.0f);
    p->postProcess(l.data(), r.data(), 1000);
    for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i], (l0[i] + r0[i]) * 0.5f);
        EXPECT_EQ(r[i], l[i]);
    }
    // Width 2 doubles the side: L' = M + 2S, R' = M - 2S.
    l = l0;
    r = r0;
    p->setParameter(ystrings::kWidth, 2.0f);
    p->postProcess(l.data(), r.data(), 1000);
    for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_NEAR(l[i], 1.5 * l0[i] - 0.5 * r0[i], 1e-6);
        EXPECT_NEAR(r[i], 1.5 * r0[i] - 0.5 * l0[i], 1e-6);
    }
    // A room send adds a tail after the signal.
    l.assign(20000, 0.0f);
    r.assign(20000, 0.0f);
    std::copy(l0.begin(), l0.end(), l.begin());
    std::copy(r0.begin(), r0.end(), r.begin());
    p->setParameter(ystrings::kWidth, 1.0f);
    p->setParameter(ystrings::kRoom, 0.5f);
    p->postProcess(l.data(), r.data(), 20000);
    float tail = 0.0f;
    for (size_t i = 2000; i < l.size(); ++i)
        tail = std::max(tail, std::fabs(l[i]) + std::fabs(r[i]));
    EXPECT_GT(tail, 1e-3f);
}

TEST(Voice, MonoHostGetsTheEnginesLeftChannel)
{
    Rig rig;
    auto stereo = rig.plugin();
    auto mono = rig.plugin();
    mono->setParameter(ystrings::kWidth, 0.0f); // no right channel to mix with
    for (auto* p : {stereo.get(), mono.get()})
        p->noteOn(62, 0.7f, 10);
    Block s(1024), m(1024);
    std::fill(m.right.begin(), m.right.end(), 7.0f);
    s.run(*stereo);
    m.run(*mono, true);
    EXPECT_GT(firstSound(s.left), -1);
    EXPECT_EQ(m.left, s.left);
    EXPECT_EQ(m.right, std::vector<float>(1024, 7.0f));
}

struct RepeatCase {
    const char* name;
    int first, second; // articulation of each note-on; a key switch goes between
    float legato;
};

const RepeatCase kRepeats[] = {
    {"sustain", 0, 0, 0.0f},
    {"sustain_legato", 0, 0, 1.0f},
    {"pizzicato", 3, 3, 0.0f},
    {"switched_to_pizzicato", 0, 3, 0.0f},
    {"switched_to_sustain_legato", 3, 0, 1.0f},
};

bool allIdle(const StringsPlugin& p)
{
    for (const auto& e : p.engines)
        if (!e.idle())
            return false;
    return true;
}

// A key played again while it sounds replaces its note: one note-off then
// ends the key, in either articulation and with Legato on.
TEST(Voice, ARepeatedKeyEndsWithOneNoteOff)
{
    Rig rig;
    for (const RepeatCase& c : kRepeats) {
        SCOPED_TRACE(c.name);
        auto p = rig.plugin();
        p->sectionMode.store(1);
        p->setParameter(ystrings::kLegato, c.legato);
        for (int a : {c.first, c.second}) {
            p->requestArticulation(a);
            ASSERT_TRUE(Rig::waitLoaded(*p, a));
        }
        Block b(256);
        p->noteOn(12 + c.first, 1.0f, 0);
        p->noteOn(70, 1.0f, 10);
        b.run(*p);
        p->noteOn(12 + c.second, 1.0f, 0);
        p->noteOn(70, 0.8f, 20);
        b.run(*p);
        EXPECT_EQ(p->heldCount[0], 1);
        p->noteOff(70, 30);
        b.run(*p);
        EXPECT_EQ(p->heldCount[0], 0);
        EXPECT_EQ(p->heldNotes[0][1].load(), 0u);
        // The longest release here is 40 + 560 x 0.5 = 320 ms.
        for (int i = 0; i < 100; ++i)
            b.run(*p);
        EXPECT_TRUE(allIdle(*p));
        EXPECT_EQ(b.left, std::vector<float>(256, 0.0f));
    }
}

uint64_t generations(const StringsPlugin& p)
{
    uint64_t sum = 0;
    for (const auto& e : p.engines)
        sum += e.generation;
    return sum;
}

// Once the loader has begun and ended a pass after the call (false after a
// minute, a hang). Every pass ends by marking the content ready, so the test
// clears the mark twice: the pass that sets it the second time began after
// the first mark, which came after the call.
bool loaderPassed(StringsPlugin& p)
{
    for (int mark = 0; mark < 2; ++mark) {
        p.contentState.store(1);
        const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (p.contentState.load() != 2) {
            if (std::chrono::steady_clock::now() > hang)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

TEST(Voice, ReleaseRebuildsOnlyBeyondFiveMilliseconds)
{
    Rig rig;
    auto p = rig.plugin();
    const uint64_t before = generations(*p);
    EXPECT_EQ(before, 4u);                      // sustain of the four sections
    p->setParameter(ystrings::kRelease, 0.52f); // 4.4 ms more crossfade
    ASSERT_TRUE(loaderPassed(*p));
    EXPECT_EQ(generations(*p), before);
    p->setParameter(ystrings::kRelease, 0.53f); // 6.6 ms
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (generations(*p) < before + 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(generations(*p), before + 4);
}

} // namespace
} // namespace stringstest::voice
