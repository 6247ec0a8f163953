// The engine and its voices driven headless: note handling, the pedal,
// stealing, table choice, pitch, pan, velocity, and the filters' harmonic
// ratios against the bilinear images of their analog prototypes.
#include "SynthEngine.h"
#include "HarmonicProbe.h"
#include "SynthParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace synthtest::engine {
namespace {

using namespace ysynth;
using ondrel::testfix::amplitudeAt;
constexpr double kPi = std::numbers::pi;

struct Rig {
    explicit Rig(double rate = 48000.0, int polyphony = 16)
    {
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            set(id, kParamTable[id].defaultValue);
        EXPECT_TRUE(engine.prepare(rate, polyphony));
        for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
            set(id, kParamTable[id].defaultValue);
    }
    void set(uint32_t id, float v) { applyParam(engine, shell, id, v); }
    // A lone sine on oscillator 1, filter open, no envelope shaping.
    void plainSine()
    {
        set(1, 0.0f); // Sine
        set(9, 0.0f); // OSC 2 off
        set(20, 20000.0f);
        set(21, 0.0f);
        set(25, 0.5f); // fast attack
        set(27, 100.0f);
    }
    std::vector<float> render(int frames, std::vector<float>* right = nullptr)
    {
        std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
        for (int at = 0; at < frames; at += 256)
            engine.process(l.data() + at, r.data() + at, std::min(256, frames - at));
        if (right)
            *right = r;
        return l;
    }
    int sounding() const
    {
        int n = 0;
        for (int i = 0; i < engine.voiceCount; ++i)
            n += engine.allocator.voices[size_t(i)].active ? 1 : 0;
        return n;
    }

    WavetableSynthEngine engine;
    PatchShell shell;
};

double rms(const std::vector<float>& x, size_t from)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

TEST(Engine, VelocityZeroIsANoteOff)
{
    Rig r;
    r.engine.noteOn(60, 100);
    r.engine.noteOn(60, 0);
    EXPECT_TRUE(r.engine.allocator.voices[0].released);
    EXPECT_EQ(r.engine.voices[0].env[0].stage, Envelope::kRelease);
}

// A key struck again restarts its own voice from where its envelope stands,
// with or without the pedal holding it, so one note-off ends the key.
TEST(Engine, RepeatedKeyRetriggersItsVoiceAndOneNoteOffEndsIt)
{
    for (const bool pedal : {false, true}) {
        Rig r;
        r.engine.setSustain(pedal);
        r.engine.noteOn(60, 100);
        r.render(512);
        if (pedal)
            r.engine.noteOff(60);
        const float level = r.engine.voices[0].env[0].level;
        r.engine.noteOn(60, 100);
        EXPECT_EQ(r.sounding(), 1) << pedal;
        EXPECT_EQ(r.engine.voices[0].env[0].stage, Envelope::kAttack) << pedal;
        EXPECT_EQ(r.engine.voices[0].env[0].level, level) << pedal;
        r.engine.setSustain(false);
        r.engine.noteOff(60);
        EXPECT_TRUE(r.engine.allocator.voices[0].released) << pedal;
        EXPECT_EQ(r.engine.voices[0].env[0].stage, Envelope::kRelease) << pedal;
    }
}

// Modulation runs on a grid of 128 samples, yet a note-off inside a grid step
// releases the modulation envelope at its own sample: 24 samples later it
// stands at (S + 0.001) c^24 - 0.001, c = (1/1001)^(1/N) for a release of N
// samples, not still at the sustain level S.
TEST(Engine, NoteOffInsideAGridStepReleasesTheModulationEnvelopeOnTime)
{
    Rig r;
    r.set(29, 1.0f);  // Mod Attack, ms
    r.set(30, 5.0f);  // Mod Decay
    r.set(31, 80.0f); // Mod Sustain, %
    r.set(32, 30.0f); // Mod Release
    r.engine.noteOn(60, 100);
    std::vector<float> left(1000), right(1000);
    r.engine.process(left.data(), right.data(), 1000); // 104 samples into the eighth step
    ASSERT_NEAR(r.engine.voices[0].env[1].level, 0.8, 1e-6);
    r.engine.noteOff(60);
    r.engine.process(left.data(), right.data(), 24); // to that step's end
    const double c = std::pow(1.0 / 1001.0, 1.0 / (0.030 * 48000.0));
    EXPECT_NEAR(r.engine.voices[0].env[1].level, (0.8 + 0.001) * std::pow(c, 24) - 0.001, 1e-5);
}

TEST(Engine, PedalHoldsAndReleases)
{
    Rig r;
    r.engine.noteOn(60, 100);
    r.engine.setSustain(false); // up without a prior down: nothing happens
    EXPECT_EQ(r.engine.voices[0].env[0].stage, Envelope::kAttack);
    r.engine.setSustain(true);
    r.engine.noteOff(60);
    EXPECT_TRUE(r.engine.allocator.voices[0].sustained);
    EXPECT_NE(r.engine.voices[0].env[0].stage, Envelope::kRelease);
    r.engine.setSustain(false);
    EXPECT_TRUE(r.engine.allocator.voices[0].released);
    EXPECT_EQ(r.engine.voices[0].env[0].stage, Envelope::kRelease);
}

TEST(Engine, StolenVoiceKeepsPhaseAndLevel)
{
    Rig r(48000.0, 1);
    r.plainSine();
    r.engine.noteOn(60, 100);
    r.render(512);
    const double phase = r.engine.voices[0].osc[0].phase[0];
    const float level = r.engine.voices[0].env[0].level;
    r.engine.noteOn(67, 100);
    EXPECT_EQ(r.engine.voices[0].osc[0].phase[0], phase);
    EXPECT_EQ(r.engine.voices[0].env[0].level, level);
    EXPECT_EQ(r.engine.voices[0].note, 67);
}

TEST(Engine, ReleasedVoiceFreesItsSlotAtTheEndOfTheBlock)
{
    Rig r;
    r.set(28, 5.0f); // 5 ms release
    r.engine.noteOn(60, 100);
    r.render(1024);
    r.engine.noteOff(60);
    r.render(256); // 5.3 ms: the release has ended inside this block
    EXPECT_EQ(r.sounding(), 0);
    EXPECT_EQ(r.engine.allocator.voices[0].note, -1);
}

TEST(Engine, WaveIndicesPickTheirTables)
{
    Rig r;
    const auto& bank = *r.engine.bank;
    r.set(1, 9.0f);
    EXPECT_EQ(r.engine.vp.table[0], &bank.tables[3]); // empty user slot: Saw
    Wavetable user;
    std::vector<float> frame(2048, 0.0f);
    frame[0] = 1.0f;
    ASSERT_TRUE(user.build(frame.data(), 1, 48000.0, 8, 1024));
    r.engine.setUserTable(0, &user);
    EXPECT_EQ(r.engine.vp.table[0], &user);
    r.set(1, -3.0f);
    EXPECT_EQ(r.engine.vp.table[0], &bank.tables[0]);
    r.set(10, 4.0f);
    EXPECT_EQ(r.engine.vp.table[1], &bank.tables[4]);
}

TEST(Engine, A4SoundsAt440Hz)
{
    Rig r;
    r.plainSine();
    r.engine.noteOn(69, 127);
    const std::vector<float> out = r.render(48000);
    std::vector<float> tail(out.begin() + 4800, out.end());
    const double at440 = amplitudeAt(tail, 440.0, 48000.0);
    EXPECT_GT(at440, 0.05);
    for (const double hz : {425.0, 455.0, 880.0})
        EXPECT_LT(amplitudeAt(tail, hz, 48000.0), at440 * 1e-3) << hz;
}

// Pan p puts sqrt(2) cos and sin of (p + 1) pi / 4 on the two sides: a centred
// note has 1 on each, so the panned sides relate to it by those factors.
TEST(Engine, PanFollowsTheSquareRootOfTwoCosineLaw)
{
    for (const float pan : {0.5f, -1.0f}) {
        Rig centre, panned;
        for (Rig* r : {&centre, &panned}) {
            r->plainSine();
            r->set(53, 5.0f); // Wheel > Pan
            r->set(54, pan * 100.0f);
        }
        panned.engine.mp.wheel = 1.0f;
        std::vector<float> cr, pr;
        centre.engine.noteOn(60, 100);
        panned.engine.noteOn(60, 100);
        const std::vector<float> cl = centre.render(9600, &cr);
        const std::vector<float> pl = panned.render(9600, &pr);
        const double theta = (pan + 1.0) * kPi / 4.0;
        EXPECT_NEAR(rms(pl, 4800) / rms(cl, 4800), std::sqrt(2.0) * std::cos(theta), 1e-3) << pan;
        EXPECT_NEAR(rms(pr, 4800) / rms(cr, 4800), std::sqrt(2.0) * std::sin(theta), 1e-3) << pan;
    }
}

TEST(Engine, VelocityScalesByVelToAmp)
{
    Rig loud, soft;
    for (Rig* r : {&loud, &soft})
        r->plainSine();
    loud.engine.noteOn(60, 127);
    soft.engine.noteOn(60, 1);
    const double ratio = rms(soft.render(9600), 4800) / rms(loud.render(9600), 4800);
    EXPECT_NEAR(ratio, 0.3 + 0.7 / 127.0, 1e-4);
}

// Bilinear image, prewarped at the cutoff, of an analog prototype H(s).
template <typename Proto> double digitalGain(Proto h, double hz, double cutoff, double rate)
{
    const double g = std::tan(kPi * cutoff / rate);
    const std::complex<double> z = std::polar(1.0, 2.0 * kPi * hz / rate);
    const std::complex<double> s = (1.0 - 1.0 / z) / (1.0 + 1.0 / z) / g;
    return std::abs(h(s));
}

struct FilterCase {
    const char* name;
    int type;  // Filter Type
    int slope; // Filter Slope
};

const FilterCase kFilters[] = {
    {"svf_lowpass", 0, 0}, {"svf_bandpass", 1, 0}, {"svf_highpass", 2, 0},
    {"ladder18", 0, 1},    {"ladder24", 0, 2},     {"bandpass_slope24_is_svf", 1, 2},
};

class FilterResponse : public testing::TestWithParam<FilterCase> {};

// A saw at 110 Hz through the filter at 1 kHz, resonance 0, against the
// same note open: each harmonic's ratio is the prototype's gain there.
TEST_P(FilterResponse, HarmonicRatiosFollowThePrototype)
{
    const FilterCase& c = GetParam();
    constexpr double kRate = 48000.0;
    constexpr double kCutoff = 1000.0;
    auto setUp = [](Rig& r) {
        r.set(9, 0.0f);
        r.set(21, 0.0f);
        r.set(25, 0.5f);
        r.set(27, 100.0f);
    };
    Rig open, filtered;
    setUp(open);
    setUp(filtered);
    // The open note passes a 24 dB ladder at 20 kHz, part of its reference.
    open.set(20, 20000.0f);
    open.set(65, 2.0f);
    filtered.set(19, float(c.type));
    filtered.set(65, float(c.slope));
    filtered.set(20, float(kCutoff));
    const int note = 45; // 110 Hz
    open.engine.noteOn(note, 127);
    filtered.engine.noteOn(note, 127);
    std::vector<float> o = open.render(1 << 15), f = filtered.render(1 << 15);
    o.erase(o.begin(), o.begin() + 4096);
    f.erase(f.begin(), f.begin() + 4096);

    const double k = 2.0; // resonance 0 gives the damping 2
    auto proto = [&](std::complex<double> s) -> std::complex<double> {
        const bool ladder = c.type == 0 && c.slope != 0;
        if (ladder)
            return std::pow(1.0 / (1.0 + s), c.slope == 1 ? 3 : 4);
        const std::complex<double> d = s * s + k * s + 1.0;
        return c.type == 0 ? 1.0 / d : c.type == 1 ? s / d : s * s / d;
    };
    auto openProto = [](std::complex<double> s) { return std::pow(1.0 / (1.0 + s), 4); };
    for (int h = 1; h <= 24; ++h) {
        const double hz = 110.0 * h;
        const double want =
            20.0 * std::log10(digitalGain(proto, hz, kCutoff, kRate) / digitalGain(openProto, hz, 20000.0, kRate));
        if (want < -60.0)
            continue;
        const double got = 20.0 * std::log10(amplitudeAt(f, hz, kRate) / amplitudeAt(o, hz, kRate));
        EXPECT_NEAR(got, want, 0.2) << c.name << " harmonic " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilterResponse, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(Engine, FilterTwoStartsFromZeroWhenSourcesReturn)
{
    Rig r;
    r.engine.noteOn(60, 100);
    r.render(512);
    EXPECT_FALSE(r.engine.voices[0].filter2InUse);
    r.set(67, 1.0f);
    r.render(256);
    EXPECT_TRUE(r.engine.voices[0].filter2InUse);
    r.set(67, 0.0f);
    r.render(256);
    EXPECT_FALSE(r.engine.voices[0].filter2InUse);
}

TEST(Engine, FmWithOscillatorTwoSilentStillModulates)
{
    Rig plain, fm;
    for (Rig* r : {&plain, &fm}) {
        r->plainSine();
        r->set(9, 1.0f);
        r->set(14, 0.0f); // OSC 2 level 0
    }
    fm.set(18, 100.0f);
    plain.engine.noteOn(60, 100);
    fm.engine.noteOn(60, 100);
    const std::vector<float> a = plain.render(4096), b = fm.render(4096);
    double diff = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        diff += std::abs(a[i] - b[i]);
    EXPECT_GT(diff, 1.0);
}

// Voice i's noise starts from (i + 1) 0xC2B2AE35 + 0x27D4EB2F and steps the
// 13/17/5 xorshift once per sample it renders.
TEST(Engine, NoiseFollowsItsSeededXorshift)
{
    Rig r;
    r.set(63, 100.0f);
    r.engine.noteOn(60, 100);
    r.engine.noteOn(64, 100);
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t x = (i + 1) * 0xC2B2AE35u + 0x27D4EB2Fu;
        EXPECT_EQ(r.engine.voices[i].noiseState, x);
    }
    r.render(300); // 128 + 128 + 44
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t x = (i + 1) * 0xC2B2AE35u + 0x27D4EB2Fu;
        for (int n = 0; n < 300; ++n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        EXPECT_EQ(r.engine.voices[i].noiseState, x) << "voice " << i;
    }
}

TEST(Engine, SubOscillatorIsASineAnOctaveDown)
{
    Rig r;
    r.set(0, 0.0f); // both oscillators off
    r.set(9, 0.0f);
    r.set(66, 100.0f);
    r.set(20, 20000.0f);
    r.set(27, 100.0f);
    r.engine.noteOn(60, 127);
    std::vector<float> out = r.render(1 << 15);
    out.erase(out.begin(), out.begin() + 4096);
    const double hz = 440.0 * std::pow(2.0, -9.0 / 12.0) / 2.0;
    const double sub = amplitudeAt(out, hz, 48000.0);
    EXPECT_GT(sub, 0.1);
    for (const double other : {2 * hz, 3 * hz})
        EXPECT_LT(amplitudeAt(out, other, 48000.0), sub * 1e-3) << other;
}

// Global LFOs run once for the engine: notes started apart see the same
// value; Per-Voice ones restart with each note.
TEST(Engine, GlobalLfoIsSharedAndPerVoiceRestarts)
{
    for (const bool global : {true, false}) {
        Rig r;
        r.set(37, global ? 1.0f : 0.0f);
        r.set(45, 12.0f); // LFO 1 > Pitch
        r.engine.noteOn(60, 100);
        r.render(1000);
        r.engine.noteOn(64, 100);
        r.render(512);
        const float a = r.engine.voices[0].targetsEnd.pitch;
        const float b = r.engine.voices[1].targetsEnd.pitch;
        if (global)
            EXPECT_EQ(a, b);
        else
            EXPECT_GT(std::abs(a - b), 0.1f);
    }
}

TEST(Engine, ExtremeStoredValuesStayFinite)
{
    Rig r;
    for (uint32_t id = 0; id < uint32_t(kParamCount); ++id)
        r.set(id, id % 2 ? 3.0e38f : -3.0e38f);
    r.engine.vp.bendSemitones = 1e30f;
    for (int n = 40; n < 80; n += 7)
        r.engine.noteOn(n, 100);
    std::vector<float> right;
    const std::vector<float> left = r.render(4096, &right);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
}

} // namespace
} // namespace synthtest::engine
