// The plug-in as a host plays it, events placed at exact frames by the test
// host's renderer: the same phrase gives the same samples at every host
// block size, a key struck twice ends with one note-off, a note inside one
// host block sounds as it does across blocks, reset silences at once and
// starts afresh, and A4 keeps its pitch and level at every sample rate.
#include "Renderer.h"
#include "SynthParams.h"
#include "SynthPresets.h"
#include "SynthRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace synthtest::take {
namespace {

using ondrel::testhost::Audio;
using ondrel::testhost::Renderer;
using ondrel::testhost::RenderOptions;

constexpr double kRate = 48000.0;
constexpr float kSilence = 3.1622777e-5f; // -90 dBFS

int64_t frames(double seconds)
{
    return std::llround(seconds * kRate);
}

// A factory preset with some values moved on top of it.
struct Patch {
    const char* preset;
    std::vector<std::pair<uint32_t, float>> moves;
};

int presetIndex(const char* name)
{
    for (int i = 0; i < ysynth::kPresetCount; ++i)
        if (std::strcmp(ysynth::kPresets[i].name, name) == 0)
            return i;
    ADD_FAILURE() << "no preset " << name;
    return 0;
}

// The preset's values pushed in id order, as the editor applies one; the
// renderer prepares the plug-in afterwards, so Polyphony counts.
void select(ysynth::YSynthPlugin& plugin, const Patch& patch)
{
    const ysynth::Preset& p = ysynth::kPresets[presetIndex(patch.preset)];
    for (uint32_t id = 0; id < uint32_t(ysynth::kParamCount); ++id)
        plugin.setParameter(id, p.values[id]);
    for (const auto& [id, value] : patch.moves)
        plugin.setParameter(id, value);
}

Audio render(const Patch& patch, const RenderOptions& options, double seconds, double rate = kRate)
{
    SynthRig rig(rate);
    rig.host.sampleRate = rate;
    select(*rig.plugin, patch);
    Audio out;
    std::string error;
    const int64_t length = std::llround(seconds * rate);
    EXPECT_TRUE(Renderer::render(*rig.plugin, Audio::silence(length, rate), options, out, error)) << error;
    return out;
}

double peakOf(const Audio& a, int64_t from, int64_t to)
{
    double p = 0.0;
    for (const auto& channel : a.channels)
        for (int64_t i = from; i < to; ++i)
            p = std::max(p, double(std::fabs(channel[size_t(i)])));
    return p;
}

// Chords, a line across five octaves, a held key struck again, notes the
// pedal holds, the wheel, AT and bend moving in steps at frames no block size
// lines up with, and voices stolen where the polyphony is small.
RenderOptions phrase()
{
    RenderOptions o;
    o.maxBlockSize = 4096;
    for (int note : {48, 52, 55, 60})
        o.notes.push_back({note, 0.9f, frames(0.05), frames(1.1)});
    o.notes.push_back({55, 0.6f, frames(0.6) + 77, frames(0.55) - 77});
    int64_t at = frames(0.3);
    for (int note : {72, 74, 76, 36, 38, 42, 84})
        o.notes.push_back({note, 0.7f, at += 4801, frames(0.09)});
    o.controls.push_back({64, 127, frames(0.8)});
    o.notes.push_back({45, 0.8f, frames(0.85), frames(0.05)});
    o.notes.push_back({64, 0.8f, frames(0.9), frames(0.05)});
    o.controls.push_back({64, 0, frames(1.5)});
    for (int k = 0; k <= 40; ++k) {
        o.controls.push_back({1, std::min(127, k * 4), frames(0.2) + 487 * k});
        o.controls.push_back({74, std::min(127, k * 3), frames(0.4) + 613 * k});
        o.bends.push_back({1.5f * float(k) / 40.0f, frames(0.5) + 389 * k});
        o.bends.push_back({1.5f - 3.5f * float(k) / 40.0f, frames(1.3) + 389 * k});
    }
    o.controls.push_back({1, 0, frames(1.45)});
    o.bends.push_back({0.0f, frames(1.9)});
    return o;
}

// Between them the chorus in its three modes, noise, both filters, the
// ladder with drive, the Global and Per-Voice LFOs (synced, held, free), FM,
// unison, stealing in one voice, and the wheel and AT on pitch and cutoff.
const Patch kPatches[] = {
    {"Init", {{82, 2.0f}, {53, 1.0f}, {54, 50.0f}, {55, 3.0f}, {56, 60.0f}, {38, 0.0f}, {45, 0.5f}}},
    {"Tape Memory", {}},
    {"Velvet Pad", {}},
    {"Acid Squelch", {}},
    {"S&H Bubbles", {}},
    {"FM Knock", {}},
    {"Supersaw Anthem", {{57, 3.0f}}},
};

TEST(SynthTake, SameSamplesAtEveryHostBlockSize)
{
    for (const Patch& patch : kPatches) {
        RenderOptions o = phrase();
        o.blockSize = 512;
        const Audio expected = render(patch, o, 2.5);
        ASSERT_GT(peakOf(expected, 0, expected.frames()), 0.01) << patch.preset;
        for (int block : {1, 37, 4096}) {
            o.blockSize = block;
            const Audio take = render(patch, o, 2.5);
            for (size_t c = 0; c < 2; ++c) {
                const auto& want = expected.channels[c];
                const auto& got = take.channels[c];
                const auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin());
                EXPECT_TRUE(w == want.end()) << patch.preset << " at block " << block << ", channel " << c
                                             << ": first differs at frame " << (w - want.begin());
            }
        }
    }
}

// Note-on at 0.1 s and again at 0.6 s, one note-off at 1.1 s: the key ends
// within its release, also when the pedal held it between the two strikes.
TEST(SynthTake, AKeyStruckTwiceEndsWithOneNoteOff)
{
    struct Case {
        const char* preset;
        bool pedal;
        double release; // seconds, the preset's Amp Release with room to spare
    };
    for (const Case& c : {Case{"Init", false, 0.3}, Case{"Init", true, 0.3}, Case{"Wind", false, 2.7}}) {
        RenderOptions o;
        o.notes.push_back({60, 0.8f, frames(0.1), frames(1.0)});
        o.notes.push_back({60, 0.8f, frames(0.6), frames(100.0)}); // its note-off lies past the take
        if (c.pedal) {
            o.controls.push_back({64, 127, frames(0.05)});
            o.controls.push_back({64, 0, frames(0.9)});
        }
        const double seconds = 1.1 + c.release + 0.5;
        const Audio take = render({c.preset, {}}, o, seconds);
        EXPECT_GT(peakOf(take, frames(0.6), frames(1.1)), 0.01) << c.preset;
        EXPECT_LT(peakOf(take, frames(1.1 + c.release), take.frames()), kSilence)
            << c.preset << (c.pedal ? " with the pedal" : "");
    }
}

// A 1-frame and a 72-frame note inside one block of 512, a 40 ms note inside
// one of 4096: the same samples as in blocks of 64, where their note-ons and
// note-offs fall in different blocks.
TEST(SynthTake, ANoteInsideOneHostBlockSoundsAsAcrossBlocks)
{
    struct Case {
        int block;
        int64_t start, length;
    };
    for (const Case& c : {Case{512, 512 * 4 + 63, 1}, Case{512, 512 * 8 + 100, 72}, Case{4096, 4800, 1920}}) {
        RenderOptions o;
        o.maxBlockSize = 4096;
        o.notes.push_back({60, 1.0f, c.start, c.length});
        o.blockSize = 64;
        const Audio apart = render({"Init", {}}, o, 0.5);
        o.blockSize = c.block;
        const Audio inside = render({"Init", {}}, o, 0.5);
        EXPECT_EQ(inside.channels, apart.channels) << c.length << "-frame note";
        if (c.length > 1) {
            EXPECT_GT(peakOf(inside, 0, inside.frames()), 0.01) << c.length << "-frame note";
        }
    }
}

// A chord released into a 2.5 s tail, then reset: the next block is silent,
// and a note after it sounds as on a fresh plug-in, LFOs and noise included.
TEST(SynthTake, ResetSilencesAtOnceAndStartsAfresh)
{
    SynthRig used, fresh;
    for (SynthRig* r : {&used, &fresh}) {
        select(*r->plugin, {"Wind", {}});
        (*r)->prepare(kRate, 512);
    }
    for (int note : {60, 67, 72})
        used->noteOn(note, 1.0f, 0);
    for (int b = 0; b < 100; ++b)
        used.block(512);
    for (int note : {60, 67, 72})
        used->noteOff(note, 0);
    used.block(512);
    ASSERT_GT(peakOf({kRate, {used.left, used.right}}, 0, 512), 0.01);
    used->reset();
    used.block(512);
    EXPECT_EQ(peakOf({kRate, {used.left, used.right}}, 0, 512), 0.0);
    used->reset();
    for (SynthRig* r : {&used, &fresh})
        (*r)->noteOn(64, 1.0f, 100);
    for (int b = 0; b < 200; ++b) {
        used.block(512);
        fresh.block(512);
        ASSERT_EQ(used.left, fresh.left) << "block " << b;
        ASSERT_EQ(used.right, fresh.right) << "block " << b;
    }
}

double rmsOf(const Audio& a)
{
    double sum = 0.0;
    for (const auto& channel : a.channels)
        for (float v : channel)
            sum += double(v) * v;
    return std::sqrt(sum / double(2 * a.frames()));
}

// The mean period of the left channel's rising zero crossings from `from`
// on, each placed by linear interpolation between the samples around it.
double zeroCrossingHz(const Audio& a, int64_t from)
{
    const auto& x = a.channels[0];
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (size_t i = size_t(from) + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            first = first < 0.0 ? at : first;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? a.sampleRate * periods / (last - first) : 0.0;
}

// A4 held for a second at 44.1, 96 and 192 kHz: a sine on oscillator 1 sounds
// at 440 Hz within a thousandth of a cent, and each patch's level stays within
// 0.1 dB of its level at 48 kHz, the noise patches too (their noise is drawn
// at 48 kHz at every rate).
TEST(SynthTake, EveryRatePlaysTheSamePitchAndLevel)
{
    const Patch sine{"Init", {{1, 0.0f}, {9, 0.0f}, {20, 20000.0f}}};
    const Patch patches[] = {sine, {"Init", {}}, {"Wind", {}}, {"Ocean Waves", {}}, {"Breathy Flute", {}}};
    // Held for the whole test, so the takes share each rate's bank instead of each building it.
    std::vector<std::shared_ptr<const ysynth::WavetableBank>> banks;
    for (const double rate : {48000.0, 44100.0, 96000.0, 192000.0})
        banks.push_back(ysynth::sharedWavetableBank(rate));
    for (const Patch& patch : patches) {
        double at48 = 0.0;
        for (const double rate : {48000.0, 44100.0, 96000.0, 192000.0}) {
            RenderOptions o;
            o.notes.push_back({69, 0.8f, 0, std::llround(rate)});
            const Audio take = render(patch, o, 1.0, rate);
            const double level = rmsOf(take);
            if (rate == 48000.0)
                at48 = level;
            EXPECT_NEAR(20.0 * std::log10(level / at48), 0.0, 0.1) << patch.preset << " at " << rate << " Hz";
            if (&patch == &patches[0]) {
                const double hz = zeroCrossingHz(take, std::llround(0.3 * rate));
                EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 1e-3) << rate;
            }
        }
    }
}

} // namespace
} // namespace synthtest::take
