// The plug-in through the built bundle and as an object of its own: the
// filter against scipy at the output, the output stage's ceiling, the mono
// note logic, glide, events at their offsets, the mod wheel, values that are
// no numbers, and the "ZDBS" blob.
#include "BassRig.h"
#include "OndBassPlugin.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace bassplugin {
namespace {

using namespace bassrig;
using ondbass::OndBassPlugin;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

double amplitude(const std::vector<float>& x, double hz, double rate = kRate)
{
    return ondrel::testfix::amplitudeAt(x, hz, rate);
}

std::vector<float> tail(const std::vector<float>& x, size_t n)
{
    return std::vector<float>(x.end() - std::ptrdiff_t(n), x.end());
}

// With no resonance, body, accent, envelope or drive, a note above the
// cutoff leaves at 10^(Level/20) |H(f)|, H the prewarped bilinear image of
// (1 + s/wc)^-n for 12, 18 and 24 dB.
TEST(BassOutput, FilterMatchesScipyBilinearPoles)
{
    struct Case {
        double rate;
        float slope;
        int poles;
        float cutoff;
        float level;
        int notes[3];
    };
    const Case cases[] = {
        {48000, 0, 2, 100, -6, {55, 60, 72}},    {48000, 1, 3, 100, -6, {52, 60, 72}},
        {48000, 2, 4, 100, -10, {48, 60, 72}},   {44100, 2, 4, 400, -6, {72, 79, 84}},
        {96000, 1, 3, 2000, -8, {96, 100, 108}},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        std::string line =
            "pole " + std::to_string(c.rate) + " " + std::to_string(c.cutoff) + " " + std::to_string(c.poles);
        for (int note : c.notes)
            line += " " + std::to_string(ondbass::noteFrequency(note));
        lines.push_back(line);
    }
    const auto h = scipyMagnitudes(lines);
    ASSERT_EQ(h.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (size_t j = 0; j < 3; ++j) {
            Loaded rig;
            ASSERT_TRUE(rig.plugin);
            rig.plugin->prepare(c.rate, 256);
            Values v = cleanTone();
            v[ondbass::kSlope] = c.slope;
            v[ondbass::kCutoff] = c.cutoff;
            v[ondbass::kLevel] = c.level;
            rig.set(v);
            rig.plugin->noteOn(c.notes[j], 1.0f, 0);
            const std::vector<float> out = tail(rig.render(int(c.rate / 2)), 16384);
            const double want = std::pow(10.0, c.level / 20.0) * h[i][j];
            EXPECT_NEAR(db(amplitude(out, ondbass::noteFrequency(c.notes[j]), c.rate)), db(want), 0.1)
                << c.poles << " poles at " << c.cutoff << " Hz, " << c.rate << " Hz, note " << c.notes[j];
        }
    }
}

// With resonance the loudest note of a sweep around the cutoff sits where the
// ladder's small-signal transfer function peaks (4 stages, k = 4 r^2).
TEST(BassOutput, ResonantPeakWhereTheLadderPeaks)
{
    const float cutoff = 1000.0f;
    const float resonance = 0.8f;
    std::vector<int> notes;
    std::string line =
        "ladder 48000 " + std::to_string(cutoff) + " 4 " + std::to_string(4 * resonance * resonance) + " 1";
    for (int note = 71; note <= 95; ++note) {
        notes.push_back(note);
        line += " " + std::to_string(ondbass::noteFrequency(note));
    }
    const auto h = scipyMagnitudes({line});
    ASSERT_EQ(h.size(), 1u);
    ASSERT_EQ(h[0].size(), notes.size());
    const size_t wantPeak = size_t(std::max_element(h[0].begin(), h[0].end()) - h[0].begin());
    std::vector<double> levels;
    for (int note : notes) {
        ondbass::VoiceParams p = paramsOf(cleanTone());
        p.cutoff = cutoff;
        p.resonance = resonance;
        auto voice = startedVoice(p, kRate, note);
        renderVoice(*voice, 8192);
        levels.push_back(amplitude(renderVoice(*voice, 16384), ondbass::noteFrequency(note)));
    }
    const size_t gotPeak = size_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
    EXPECT_NEAR(double(gotPeak), double(wantPeak), 1.0) << "note " << notes[gotPeak] << " against " << notes[wantPeak];
    EXPECT_GT(wantPeak, 0u);
    EXPECT_LT(wantPeak, notes.size() - 1) << "the sweep spans the peak";
}

// The soft ceiling: never above 10^(Ceiling/20) however loud the voice, and
// linear up to 0.7 of it; the right output is the left bit for bit.
TEST(BassOutput, CeilingHoldsAndIsLinearBelowSevenTenths)
{
    for (float ceiling : {-0.3f, -6.0f, -24.0f}) {
        Loaded rig;
        rig.plugin->prepare(kRate, 256);
        Values v = defaults();
        v[ondbass::kWaveform] = 3.0f;
        v[ondbass::kDrive] = 1.0f;
        v[ondbass::kLevel] = 12.0f;
        v[ondbass::kCeiling] = ceiling;
        rig.set(v);
        rig.plugin->noteOn(40, 1.0f, 0);
        const std::vector<float> out = rig.render(int(kRate / 2));
        float peak = 0.0f;
        for (float x : out)
            peak = std::max(peak, std::abs(x));
        const float limit = std::pow(10.0f, ceiling / 20.0f);
        EXPECT_LE(peak, limit) << ceiling;
        EXPECT_GT(peak, 0.9f * limit) << "a full-scale voice approaches the ceiling";
    }
    // A tone whose peak lands on 0.69 of the ceiling passes at its level.
    const int note = 48;
    const auto h = scipyMagnitudes({"pole 48000 100 4 " + std::to_string(ondbass::noteFrequency(note))});
    ASSERT_EQ(h.size(), 1u);
    const double ceilingGain = std::pow(10.0, -6.0 / 20.0);
    const float level = float(db(0.69 * ceilingGain / h[0][0]));
    Loaded rig;
    rig.plugin->prepare(kRate, 256);
    Values v = cleanTone();
    v[ondbass::kCutoff] = 100.0f;
    v[ondbass::kLevel] = level;
    v[ondbass::kCeiling] = -6.0f;
    rig.set(v);
    rig.plugin->noteOn(note, 1.0f, 0);
    const std::vector<float> out = tail(rig.render(int(kRate / 2)), 16384);
    EXPECT_NEAR(db(amplitude(out, ondbass::noteFrequency(note))), db(0.69 * ceilingGain), 0.1);
}

// A plug-in object owned by the test, prepared, with an instant attack and a
// slow decay so a held note stays well above the legato floor.
class Mono : public ::testing::Test {
protected:
    Mono() : plugin(new OndBassPlugin(&host))
    {
        plugin->prepare(kRate, 256);
        plugin->setParameter(ondbass::kAttack, 0.0f);
        plugin->setParameter(ondbass::kDecay, 4000.0f);
        plugin->setParameter(ondbass::kSustain, 0.5f);
        plugin->setParameter(ondbass::kDrift, 0.0f);
    }
    ~Mono() override { plugin->destroy(); }

    void block(int frames = 64)
    {
        std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
        float* out[2] = {l.data(), r.data()};
        plugin->process(nullptr, out, frames);
    }
    const ondbass::Voice& voice() const { return plugin->voice(); }
    std::vector<int> stack() const
    {
        std::vector<int> notes;
        for (int i = 0; i < plugin->heldCount(); ++i)
            notes.push_back(plugin->held(i).note);
        return notes;
    }

    ondrel::testhost::TestHost host;
    OndBassPlugin* plugin;
};

struct Step {
    bool on;
    int note;
};

struct MonoCase {
    const char* name;
    float glideMode;
    std::vector<Step> steps; // one 64-frame block each
    std::vector<int> stack;  // oldest first
    int sounding;            // the note the voice aims at; -1 for none
    bool gate;
    bool restarted; // the last step started the envelopes again
};

TEST_F(Mono, LastNotePriorityOverSixteenHeldNotes)
{
    std::vector<Step> seventeen;
    for (int n = 30; n <= 46; ++n)
        seventeen.push_back({true, n});
    std::vector<Step> seventeenReleased = seventeen;
    for (int n = 46; n >= 32; --n)
        seventeenReleased.push_back({false, n});
    const MonoCase cases[] = {
        {"a new note sounds with a new attack", 1, {{true, 40}}, {40}, 40, true, true},
        {"a held note pressed again moves to the top",
         1,
         {{true, 40}, {true, 45}, {true, 40}},
         {45, 40},
         40,
         true,
         false},
        {"a seventeenth note drops the oldest",
         1,
         seventeen,
         {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46},
         46,
         true,
         false},
        {"the dropped note does not come back", 1, seventeenReleased, {31}, 31, true, false},
        {"releasing a note under the top changes nothing",
         1,
         {{true, 40}, {true, 45}, {false, 40}},
         {45},
         45,
         true,
         false},
        {"releasing the top falls back without an attack",
         1,
         {{true, 40}, {true, 45}, {false, 45}},
         {40},
         40,
         true,
         false},
        {"a never-pressed note-off with notes held", 1, {{true, 40}, {false, 50}}, {40}, 40, true, false},
        {"a never-pressed note-off on an empty stack releases",
         1,
         {{true, 40}, {false, 40}, {false, 50}},
         {},
         40,
         false,
         false},
        {"releasing the last note releases the voice",
         0,
         {{true, 40}, {true, 45}, {false, 45}, {false, 40}},
         {},
         40,
         false,
         false},
        {"a note after a release attacks again", 1, {{true, 40}, {false, 40}, {true, 45}}, {45}, 45, true, true},
    };
    for (const MonoCase& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->reset();
        plugin->setParameter(ondbass::kGlideMode, c.glideMode);
        float pitchLevel = 0.0f;
        for (const Step& s : c.steps) {
            block(); // the envelopes move on between steps
            pitchLevel = voice().pitchEnv.level;
            if (s.on)
                plugin->noteOn(s.note, 0.8f, 0);
            else
                plugin->noteOff(s.note, 0);
            block(1);
        }
        EXPECT_EQ(stack(), c.stack);
        EXPECT_EQ(voice().targetFrequency, ondbass::noteFrequency(c.sounding));
        EXPECT_EQ(voice().gate, c.gate);
        // A restart sets the pitch envelope back to 1; otherwise it goes on
        // decaying from where it was.
        if (c.restarted) {
            EXPECT_GT(voice().pitchEnv.level, 0.99f);
        } else {
            EXPECT_LT(voice().pitchEnv.level, pitchLevel);
        }
        if (!c.gate) {
            EXPECT_EQ(voice().amp.stage, ondbass::AmpEnvelope::kRelease);
        }
    }
}

// Below the legato floor (level 0.001) a fall-back attacks again.
TEST_F(Mono, FallBackAfterTheLevelDiedAttacksAgain)
{
    plugin->setParameter(ondbass::kSustain, 0.0f);
    plugin->setParameter(ondbass::kDecay, 1.0f);
    plugin->noteOn(40, 0.8f, 0);
    plugin->noteOn(45, 0.8f, 10);
    block(4096);
    EXPECT_EQ(voice().amp.stage, ondbass::AmpEnvelope::kIdle);
    plugin->noteOff(45, 0);
    block(1);
    EXPECT_EQ(voice().targetFrequency, ondbass::noteFrequency(40));
    EXPECT_GT(voice().pitchEnv.level, 0.99f);
}

TEST_F(Mono, GlideByMode)
{
    struct Case {
        const char* name;
        float mode;
        float glide;
        bool release; // the first note is released before the second
        bool glides;
    };
    const Case cases[] = {
        {"Legato, separated notes jump", 1, 60, true, false},
        {"Legato, overlapping notes glide", 1, 60, false, true},
        {"Always, separated notes glide", 0, 60, true, true},
        {"Always, overlapping notes glide", 0, 60, false, true},
        {"Glide 0 jumps", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->reset();
        plugin->setParameter(ondbass::kGlideMode, c.mode);
        plugin->setParameter(ondbass::kGlide, c.glide);
        plugin->noteOn(36, 0.8f, 0);
        block(256);
        if (c.release)
            plugin->noteOff(36, 0);
        block(256);
        plugin->noteOn(48, 0.8f, 0);
        block(64);
        const float from = ondbass::noteFrequency(36);
        const float to = ondbass::noteFrequency(48);
        if (c.glides) {
            EXPECT_GT(voice().currentFrequency, from);
            EXPECT_LT(voice().currentFrequency, to);
        } else {
            EXPECT_EQ(voice().currentFrequency, to);
        }
    }
}

// A glide ends exactly on its target once within 0.01 Hz.
TEST_F(Mono, GlideLandsExactlyOnTheTarget)
{
    plugin->setParameter(ondbass::kGlide, 100.0f);
    plugin->noteOn(36, 0.8f, 0);
    plugin->noteOn(48, 0.8f, 32);
    int blocks = 0;
    do {
        block(64);
    } while (voice().currentFrequency != voice().targetFrequency && ++blocks < 1000);
    EXPECT_LT(blocks, 1000);
    EXPECT_EQ(voice().currentFrequency, ondbass::noteFrequency(48));
    EXPECT_NEAR(voice().currentFrequency, 130.8128, 0.01);
}

TEST(BassEvents, SplitTheBlockAtTheirOffsets)
{
    Loaded rig;
    rig.plugin->prepare(kRate, 256);
    Values v = cleanTone();
    v[ondbass::kWaveform] = 3.0f;
    rig.set(v);
    rig.plugin->noteOn(40, 1.0f, 100);
    std::vector<float> out = rig.render(256);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[size_t(i)], 0.0f) << i;
    float after = 0.0f;
    for (int i = 100; i < 110; ++i)
        after = std::max(after, std::abs(out[size_t(i)]));
    EXPECT_GT(after, 0.0f);

    // An offset beyond the block applies after its last sample.
    rig.plugin->noteOff(40, 0);
    rig.plugin->allNotesOff();
    rig.plugin->noteOn(45, 1.0f, 5000);
    out = rig.render(256);
    for (float x : out)
        ASSERT_EQ(x, 0.0f);
    out = rig.render(8);
    EXPECT_NE(out[7], 0.0f);
}

// Mod wheel fully up at offset 0 opens the cutoff two octaves for the whole
// block, and keeps it open through a reset.
TEST(BassEvents, ModWheelOpensTheCutoffTwoOctaves)
{
    Values v = cleanTone();
    v[ondbass::kCutoff] = 100.0f;
    Loaded wheel, open;
    for (Loaded* rig : {&wheel, &open})
        rig->plugin->prepare(kRate, 256);
    wheel.set(v);
    v[ondbass::kCutoff] = 400.0f;
    open.set(v);
    wheel.plugin->controlChange(1, 127, 0);
    for (Loaded* rig : {&wheel, &open})
        rig->plugin->noteOn(60, 1.0f, 0);
    EXPECT_EQ(wheel.render(1024), open.render(1024));
    for (Loaded* rig : {&wheel, &open}) {
        rig->plugin->reset();
        rig->plugin->noteOn(64, 1.0f, 3);
    }
    EXPECT_EQ(wheel.render(1024), open.render(1024));
}

// Velocity or bend that is no number is ignored; a blob's NaN becomes the
// default; automation that is no number keeps the stored value.
TEST(BassEvents, ValuesThatAreNoNumbers)
{
    Loaded rig;
    rig.plugin->prepare(kRate, 256);
    rig.plugin->noteOn(40, kNaN, 0);
    for (float x : rig.render(512))
        ASSERT_EQ(x, 0.0f);

    rig.set(cleanTone());
    rig.plugin->noteOn(45, 1.0f, 0);
    rig.plugin->pitchBend(kNaN, 0);
    const std::vector<float> bent = rig.render(int(kRate / 2));
    EXPECT_NEAR(crossingFrequency(bent, kRate) / 110.0, 1.0, 1e-4);

    rig.plugin->setParameter(ondbass::kCutoff, 500.0f);
    rig.plugin->setParameter(ondbass::kCutoff, kNaN);
    EXPECT_EQ(rig.plugin->getParameter(ondbass::kCutoff), 500.0f);

    std::vector<unsigned char> blob(100);
    ASSERT_EQ(rig.plugin->saveState(blob.data(), 100), 100);
    std::memcpy(blob.data() + 8 + 4 * ondbass::kCutoff, &kNaN, 4);
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(blob.data() + 8 + 4 * ondbass::kLevel, &inf, 4);
    ASSERT_TRUE(rig.plugin->loadState(blob.data(), 100));
    EXPECT_EQ(rig.plugin->getParameter(ondbass::kCutoff), 8000.0f);
    EXPECT_EQ(rig.plugin->getParameter(ondbass::kLevel), 12.0f);
}

// Notes outside MIDI's 0..127 are ignored and a bend is held to 48
// semitones, so no pitch overflows to infinity.
TEST(BassEvents, OutOfRangeNotesAndBends)
{
    Loaded rig;
    rig.plugin->prepare(kRate, 256);
    for (int note : {-1, 128, 100000, -100000})
        rig.plugin->noteOn(note, 1.0f, 0);
    for (float x : rig.render(512))
        ASSERT_EQ(x, 0.0f);
    rig.set(cleanTone());
    rig.plugin->noteOn(21, 1.0f, 0);
    rig.plugin->pitchBend(1e30f, 0);
    const std::vector<float> out = rig.render(int(kRate / 2));
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(crossingFrequency(out, kRate) / (27.5 * 16.0), 1.0, 1e-4);
}

std::vector<unsigned char> blobOf(uint32_t version, const std::vector<float>& values, int32_t preset)
{
    std::vector<unsigned char> b = {'Z', 'D', 'B', 'S'};
    const auto put = [&](uint32_t word) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(word >> (8 * i)));
    };
    put(version);
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(bits);
    }
    put(uint32_t(preset));
    return b;
}

TEST(BassState, BlobLayoutAndVersions)
{
    Loaded rig;
    EXPECT_EQ(rig.plugin->saveState(nullptr, 0), 100);
    std::vector<unsigned char> small(99, 0xEE);
    EXPECT_EQ(rig.plugin->saveState(small.data(), 99), 100);
    EXPECT_EQ(small, std::vector<unsigned char>(99, 0xEE));

    std::vector<float> values;
    for (uint32_t id = 0; id < ondbass::kParamCount; ++id) {
        const auto& row = ondbass::paramTable()[id];
        values.push_back(row.minValue + (row.maxValue - row.minValue) * (row.flags ? 1.0f : 0.25f));
    }
    const std::vector<unsigned char> full = blobOf(2, values, 25);
    ASSERT_EQ(full.size(), 100u);
    ASSERT_TRUE(rig.plugin->loadState(full.data(), 100));
    std::vector<unsigned char> saved(100);
    EXPECT_EQ(rig.plugin->saveState(saved.data(), 100), 100);
    EXPECT_EQ(saved, full);

    struct Case {
        const char* name;
        std::vector<unsigned char> blob;
        int size;
        bool loads;
        int32_t preset;
    };
    std::vector<unsigned char> foreign = full;
    foreign[0] = 'X';
    const Case cases[] = {
        {"version 2, 100 bytes", blobOf(2, values, 7), 100, true, 7},
        {"96 bytes keep the values, not the preset", blobOf(2, values, 7), 96, true, -1},
        {"99 bytes keep the values, not the preset", blobOf(2, values, 7), 99, true, -1},
        {"version 1", blobOf(1, values, 7), 100, true, -1},
        {"version 3", blobOf(3, values, 7), 100, false, 25},
        {"95 bytes", blobOf(2, values, 7), 95, false, 25},
        {"foreign magic", foreign, 100, false, 25},
    };
    for (const Case& c : cases) {
        Loaded fresh;
        ASSERT_TRUE(fresh.plugin->loadState(full.data(), 100));
        EXPECT_EQ(fresh.plugin->loadState(c.blob.data(), c.size), c.loads) << c.name;
        std::vector<unsigned char> now(100);
        fresh.plugin->saveState(now.data(), 100);
        int32_t preset;
        std::memcpy(&preset, now.data() + 96, 4);
        EXPECT_EQ(preset, c.preset) << c.name;
        EXPECT_EQ(std::vector<unsigned char>(now.begin() + 8, now.begin() + 96),
                  std::vector<unsigned char>(full.begin() + 8, full.begin() + 96))
            << c.name;
    }
    EXPECT_FALSE(rig.plugin->loadState(nullptr, 100));
}

} // namespace
} // namespace bassplugin
