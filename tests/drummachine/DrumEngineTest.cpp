// The drum engine and its sound models against their closed forms, the
// General MIDI percussion key map and scipy's bilinear filters.
#include "DrumEngine.h"
#include "../dsp/ref/ref_script.h"
#include "DrumTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace drumengine_test {
namespace {

using drumsynth::Engine;
using drumsynth::PadParams;
using drumsynth::SampleData;

// A sample pad that plays its data untouched: Tune 0, Decay 1, Tone 0.5,
// Snap 0.3, no drive or filter, 0 dB, centre.
PadParams neutralSamplePad(int choke = 0)
{
    PadParams p;
    p.sound = drumsynth::kSampleModel;
    p.decay = 1.0f;
    p.tone = 0.5f;
    p.snap = 0.3f;
    p.choke = choke;
    return p;
}

std::unique_ptr<Engine> engineAt(double rate)
{
    auto e = std::make_unique<Engine>();
    e->sampleRate = rate;
    e->reset();
    return e;
}

std::vector<float> renderLeft(Engine& e, int frames)
{
    std::vector<float> left(size_t(frames), -7.0f);
    e.render(left.data(), nullptr, frames);
    return left;
}

double rms(const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(count));
}

TEST(DrumModels, KitKickSettlesAt48HzAndFalls60dBOverItsDecayTime)
{
    auto e = engineAt(48000.0);
    e->pads[0] = drumsynth::kits()[0].pads[0];
    e->pads[0].drive = 0.0f; // the kit's drive would bend the envelope
    e->pads[0].snap = 0.0f;  // and no click
    e->trigger(0, 1.0f);
    const std::vector<float> y = renderLeft(*e, 48000);

    // Rising zero crossings from 300 ms on, long after the pitch sweep.
    std::vector<double> crossings;
    for (size_t i = 14400; i + 1 < 33600; ++i)
        if (y[i] <= 0.0f && y[i + 1] > 0.0f)
            crossings.push_back(double(i) + double(y[i]) / double(y[i] - y[i + 1]));
    ASSERT_GE(crossings.size(), 5u);
    const double hz = 48000.0 * double(crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 48.0, 0.02);

    // 48 Hz at 48 kHz is 1000 samples a cycle: whole-cycle RMS follows the
    // body envelope, which falls 60 dB over 120 (2000/120)^0.62 ms.
    const double decayMs = 120.0 * std::pow(2000.0 / 120.0, 0.62);
    EXPECT_NEAR(decayMs, 687.0, 0.5);
    const double measured = rms(y, 36000, 1000) / rms(y, 12000, 1000);
    EXPECT_NEAR(measured / std::pow(10.0, -3.0 * 500.0 / decayMs), 1.0, 0.005);
}

TEST(DrumModels, ClapBurstsAtItsSpacing)
{
    struct Case {
        float snap;
        double rate;
        int spacing;
    };
    for (const Case c : {Case{0.0f, 48000.0, 528}, Case{1.0f, 48000.0, 288}, Case{0.0f, 44100.0, 485}}) {
        PadParams p;
        p.sound = 3;
        p.snap = c.snap;
        drumsynth::Voice v;
        v.trigger(0, p, 1.0f, c.rate, 1234u, 1u, nullptr);
        drumsynth::PostParams post;
        post.compute(p, c.rate);
        std::vector<int> bursts;
        float out = 0.0f;
        for (int age = 0; age < 2000 && v.active; ++age) {
            const float before = v.transient;
            v.renderSpan(&out, 1, post);
            if (age > 0 && v.transient > before)
                bursts.push_back(age);
        }
        EXPECT_EQ(bursts, (std::vector<int>{c.spacing, 2 * c.spacing, 3 * c.spacing})) << "snap " << c.snap;
        EXPECT_EQ(v.burstIndex, 4);
    }
}

// Noise of one spectral density at every rate: a snare's and a clap's noise,
// band-limited by their filters well inside 20 kHz, carry the same energy
// at 44.1, 96 and 192 kHz as at 48 kHz (the energy of a band of white noise
// is its density times its bandwidth, whatever the rate).
TEST(DrumModels, FilteredNoiseKeepsItsEnergyAtEveryRate)
{
    auto energy = [](const PadParams& pad, double rate) {
        auto e = engineAt(rate);
        e->pads[0] = pad;
        e->trigger(0, 1.0f);
        const std::vector<float> y = renderLeft(*e, int(rate));
        double sum = 0.0;
        for (float v : y)
            sum += double(v) * double(v);
        return 10.0 * std::log10(sum / rate);
    };
    for (int kit : {0, 1, 5})
        for (int pad : {2, 3}) { // the snare and the clap of each kit
            const PadParams p = drumsynth::kits()[kit].pads[pad];
            const double reference = energy(p, 48000.0);
            for (double rate : {44100.0, 96000.0, 192000.0})
                EXPECT_NEAR(energy(p, rate), reference, 0.5) << "kit " << kit << " pad " << pad + 1 << " at " << rate;
        }
}

TEST(DrumEngine, VelocityFollowsTheSensitivityCurve)
{
    struct Case {
        float sensitivity, velocity, level;
    };
    for (const Case c : {Case{0.75f, 0.5f, 0.4375f}, Case{0.0f, 0.2f, 1.0f}, Case{1.0f, 0.5f, 0.25f}}) {
        auto full = engineAt(48000.0);
        auto soft = engineAt(48000.0);
        for (Engine* e : {full.get(), soft.get()}) {
            e->pads[2].sound = 2; // a snare: noise, sines and the saturation
            e->velocitySensitivity = c.sensitivity;
        }
        full->trigger(2, 1.0f);
        soft->trigger(2, c.velocity);
        // The snare saturates before the gain, so the ratio holds sample by sample.
        const std::vector<float> a = renderLeft(*full, 512);
        const std::vector<float> b = renderLeft(*soft, 512);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(b[i], c.level * a[i], 1e-6f * std::fabs(a[i]) + 1e-9f) << "sample " << i;
    }
}

TEST(DrumEngine, NonNumberOrZeroVelocityIsNoHit)
{
    for (const float v : {std::nanf(""), -std::nanf(""), 0.0f, -0.5f}) {
        auto e = engineAt(48000.0);
        e->trigger(0, v);
        EXPECT_EQ(e->hitCounters[0].load(), 0u);
        for (const float s : renderLeft(*e, 256))
            ASSERT_EQ(s, 0.0f);
    }
}

// A sample pad of ones: a choke or retrigger fade is the ramp itself.
TEST(DrumEngine, ChokeAndRetriggerFadesLastThreeMilliseconds)
{
    struct Case {
        double rate;
        bool retrigger;
    };
    SampleData ones;
    ones.samples.assign(20000, 1.0f);
    ones.sampleRate = 48000.0;
    ones.peak = 1.0f;
    for (const Case c : {Case{48000.0, false}, Case{96000.0, false}, Case{44100.0, false}, Case{48000.0, true}}) {
        ones.sampleRate = c.rate;
        auto e = engineAt(c.rate);
        e->pads[0] = neutralSamplePad(1);
        e->pads[1] = neutralSamplePad(1); // no sample: chokes, starts nothing
        e->samples[0] = &ones;
        e->trigger(0, 1.0f);
        renderLeft(*e, 100);
        e->trigger(c.retrigger ? 0 : 1, 1.0f);
        const std::vector<float> y = renderLeft(*e, 600);
        const double length = 0.003 * c.rate;
        const int last = int(std::ceil(length)) - 1;
        const float base = c.retrigger ? 1.0f : 0.0f;
        for (int j = 0; j < 600; ++j) {
            const double fade = std::max(0.0, 1.0 - j / length);
            ASSERT_NEAR(y[size_t(j)], base + fade, 2e-5) << "rate " << c.rate << " sample " << j;
        }
        EXPECT_GT(y[size_t(last)], base);
        EXPECT_EQ(y[size_t(last) + 1], base);
    }
}

TEST(DrumEngine, NotesFollowTheGeneralMidiPercussionMap)
{
    struct Row {
        int note;
        const char* gmName;
        int model; // -1: no pad
    };
    const Row rows[] = {
        {34, "(below the map)", -1}, {35, "Acoustic Bass Drum", 0},
        {52, "Chinese Cymbal", 7},   {53, "Ride Bell", 8},
        {54, "Tambourine", 13},      {55, "Splash Cymbal", 7},
        {56, "Cowbell", 11},         {57, "Crash Cymbal 2", 7},
        {58, "Vibraslap", 14},       {59, "Ride Cymbal 2", 8},
        {60, "Hi Bongo", 10},        {61, "Low Bongo", 10},
        {62, "Mute Hi Conga", 10},   {63, "Open Hi Conga", 10},
        {64, "Low Conga", 10},       {65, "High Timbale", 9},
        {66, "Low Timbale", 9},      {67, "High Agogo", 11},
        {68, "Low Agogo", 11},       {69, "Cabasa", 13},
        {70, "Maracas", 13},         {71, "Short Whistle", -1},
        {72, "Long Whistle", -1},    {73, "Short Guiro", -1},
        {74, "Long Guiro", -1},      {75, "Claves", 12},
        {76, "Hi Wood Block", 12},   {77, "Low Wood Block", 12},
        {78, "Mute Cuica", -1},      {79, "Open Cuica", -1},
        {80, "Mute Triangle", -1},   {81, "Open Triangle", -1},
        {82, "Shaker", 13},          {83, "(above the map)", -1},
    };
    // Pads 1..16 hold the models in reverse order, so a model's pad is 15 - model.
    Engine e;
    for (int p = 0; p < 16; ++p)
        e.pads[p].sound = 15 - p;
    for (const Row& r : rows)
        EXPECT_EQ(e.padForNote(r.note), r.model < 0 ? -1 : 15 - r.model) << r.note << " " << r.gmName;
    for (int note = 36; note <= 51; ++note)
        EXPECT_EQ(e.padForNote(note), note - 36);
    // Without a conga pad the conga notes play nothing.
    for (int p = 0; p < 16; ++p)
        e.pads[p].sound = 0;
    EXPECT_EQ(e.padForNote(60), -1);
    EXPECT_EQ(e.padForNote(35), 0);
}

TEST(DrumEngine, PadNamesRankTunedDrumsAndNumberTheRest)
{
    struct Row {
        const char* what;
        int sound;
        std::vector<float> tunes; // one same-named pad per entry, from pad 1
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"Tom", 9, {-5, 0, 5}, {"Low Tom", "Mid Tom", "Hi Tom"}},
        {"Tom", 9, {5, -5}, {"Hi Tom", "Low Tom"}},
        {"Conga", 10, {0, 0, 2, -2}, {"Low Mid Conga", "Hi Mid Conga", "Hi Conga", "Low Conga"}},
        {"Tom", 9, {0, 1, 2, 3, 4}, {"Floor Tom", "Low Tom", "Mid Tom", "Hi Mid Tom", "Hi Tom"}},
        {"Tom",
         9,
         {0, 1, 2, 3, 4, 5},
         {"Low Floor Tom", "Hi Floor Tom", "Low Tom", "Low Mid Tom", "Hi Mid Tom", "Hi Tom"}},
        {"Tom", 9, {0, 0, 0, 0, 0, 0, 0}, {"Tom", "Tom 2", "Tom 3", "Tom 4", "Tom 5", "Tom 6", "Tom 7"}},
        {"Snare", 2, {0, -3}, {"Snare", "Snare 2"}},
        {"Kick", 0, {0}, {"Kick"}},
    };
    for (const Row& r : rows) {
        std::string names[16];
        PadParams params[16];
        for (int p = 0; p < 16; ++p)
            names[p] = "Other " + std::to_string(p);
        for (size_t p = 0; p < r.tunes.size(); ++p) {
            names[p] = r.what;
            params[p].sound = r.sound;
            params[p].tune = r.tunes[p];
        }
        for (size_t p = 0; p < r.expected.size(); ++p)
            EXPECT_EQ(drumsynth::padNameAmong(int(p), names, params, nullptr), r.expected[p]) << r.what << " " << p;
    }
    // A kept name stays as it is.
    std::string names[16];
    PadParams params[16];
    bool keep[16] = {};
    for (auto& n : names)
        n = "Empty";
    keep[3] = true;
    EXPECT_EQ(drumsynth::padNameAmong(3, names, params, keep), "Empty");
}

// The pad filter (Q 0.8) and the sample model's tone filter (Q 0.6: a 500 Hz
// low-pass at tone 0, a lift above 2 kHz at tone 1) through a sample pad holding a unit impulse, against the analog
// prototype prewarped at its frequency (scipy.signal.bilinear).
TEST(DrumEngine, PadFilterMatchesTheBilinearPrototype)
{
    struct Case {
        float filter;
        float tone;
        const char* kind;
        double hz;
        double q;
    };
    constexpr int kCount = 1000;
    for (const Case c : {Case{-0.5f, 0.5f, "low", 20000.0 * std::pow(0.006, 0.5), 0.8},
                         Case{0.5f, 0.5f, "high", 20.0 * std::pow(200.0, 0.5), 0.8},
                         Case{-1.0f, 0.5f, "low", 120.0, 0.8}, Case{1.0f, 0.5f, "high", 4000.0, 0.8},
                         Case{0.0f, 0.0f, "low", 500.0, 0.6}, Case{0.0f, 1.0f, "lift", 2000.0, 0.6}}) {
        const std::vector<double> ref = ondrel::dsptest::runRefScript(
            "../../drummachine/ref/svf_ref.py", std::string(c.kind) + " " + std::to_string(c.hz) + " " +
                                                    std::to_string(c.q) + " 48000 " + std::to_string(kCount));
        ASSERT_EQ(ref.size(), size_t(kCount)) << "the reference script did not run";
        SampleData impulse;
        impulse.samples.assign(4096, 0.0f);
        impulse.samples[0] = 1.0f;
        impulse.sampleRate = 48000.0;
        impulse.peak = 1.0f;
        auto e = engineAt(48000.0);
        e->pads[0] = neutralSamplePad();
        e->pads[0].filter = c.filter;
        e->pads[0].tone = c.tone;
        e->samples[0] = &impulse;
        e->trigger(0, 1.0f);
        const std::vector<float> y = renderLeft(*e, kCount);
        for (int i = 0; i < kCount; ++i)
            ASSERT_NEAR(y[size_t(i)], ref[size_t(i)], 2e-5) << c.kind << " " << c.hz << " sample " << i;
    }
}

TEST(DrumEngine, NullRightWritesOnlyTheLeft)
{
    auto e = engineAt(48000.0);
    e->trigger(0, 1.0f);
    std::vector<float> left(256, -7.0f);
    e->render(left.data(), nullptr, 256);
    EXPECT_NE(left[10], -7.0f);
    std::vector<float> right(256, -7.0f);
    auto f = engineAt(48000.0);
    f->pads[0].pan = -1.0f;
    f->trigger(0, 1.0f);
    f->render(nullptr, right.data(), 256);
    for (const float s : right)
        ASSERT_EQ(s, 0.0f) << "a hard-left pad puts nothing on the right";
}

} // namespace
} // namespace drumengine_test
