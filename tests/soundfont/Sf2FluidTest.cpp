#include "Sf2Translate.h"
#include "SfzSynth.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>

namespace soundfont_test::fluid {

namespace {

using namespace ondrel::soundfont;

constexpr const char* kTimGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

struct Stereo {
    std::vector<float> left, right;
};

// A note of bank 0 at velocity 127, held for `hold` seconds of `total`.
struct Note {
    int preset;
    int key;
    double hold;
    double total;
};

int frames(double seconds)
{
    return int(seconds * kRate) / kBlock * kBlock;
}

Stereo renderFluid(const Note& n)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int id = fluid_synth_sfload(synth, kTimGm, 1);
    fluid_synth_program_select(synth, 0, id, 0, n.preset);
    const int total = frames(n.total), hold = frames(n.hold);
    Stereo out{std::vector<float>(size_t(total)), std::vector<float>(size_t(total))};
    fluid_synth_noteon(synth, 0, n.key, 127);
    for (int at = 0; at < total; at += kBlock) {
        if (at == hold)
            fluid_synth_noteoff(synth, 0, n.key);
        fluid_synth_write_float(synth, kBlock, out.left.data(), at, 1, out.right.data(), at, 1);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

struct TimGm {
    std::vector<uint8_t> bytes;
    Bank bank;
};

const TimGm& timGm()
{
    static const std::unique_ptr<TimGm> bank = [] {
        auto b = std::make_unique<TimGm>();
        std::ifstream in(kTimGm, std::ios::binary);
        b->bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::string error;
        EXPECT_TRUE(openBank(b->bytes.data(), b->bytes.size(), b->bank, &error)) << error;
        return b;
    }();
    return *bank;
}

Stereo renderOurs(const Note& n)
{
    const Bank& bank = timGm().bank;
    int index = -1;
    for (size_t i = 0; i < bank.programs.size(); ++i)
        if (bank.programs[i].bank == 0 && bank.programs[i].preset == n.preset)
            index = int(i);
    const Translation t = translateProgram(bank, index);
    EXPECT_TRUE(t.ok) << t.error;
    auto synth = std::make_unique<ondrel::sfzengine::SfzSynth>();
    synth->prepare(kRate, kBlock);
    ondrel::sfzengine::MemorySamples images;
    for (const SampleBlob& b : t.samples)
        images.emplace_back(b.name, b.data);
    const auto loaded =
        synth->loadText(kTimGm, t.sfz, images, ondrel::sfzengine::fileIncludeReader(), ondrel::sfzengine::Laws::Bank);
    EXPECT_EQ(synth->numRegions(), t.regionCount) << loaded.error;
    const int total = frames(n.total), hold = frames(n.hold);
    Stereo out{std::vector<float>(size_t(total)), std::vector<float>(size_t(total))};
    synth->noteOn(0, n.key, 127);
    for (int at = 0; at < total; at += kBlock) {
        if (at == hold)
            synth->noteOff(0, n.key, 0);
        synth->renderBlock(out.left.data() + at, out.right.data() + at, kBlock);
    }
    return out;
}

// The period in frames of the strongest repetition within +-6 % of the key's
// nominal period, from the normalised autocorrelation of [from, from + len),
// refined by a parabola through the peak and its neighbours.
double periodFrames(const std::vector<float>& x, size_t from, size_t len, int key)
{
    const double nominal = kRate / (440.0 * std::exp2((key - 69) / 12.0));
    const int lo = int(nominal * 0.94), hi = int(nominal * 1.06) + 1;
    auto corr = [&](int lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < from + len; ++i) {
            xy += double(x[i]) * x[i + size_t(lag)];
            xx += double(x[i]) * x[i];
            yy += double(x[i + size_t(lag)]) * x[i + size_t(lag)];
        }
        return xy / std::sqrt(xx * yy + 1e-30);
    };
    int best = lo;
    double bestValue = -2.0;
    for (int lag = lo; lag <= hi; ++lag)
        if (const double c = corr(lag); c > bestValue) {
            bestValue = c;
            best = lag;
        }
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

std::vector<float> mono(const Stereo& s)
{
    std::vector<float> m(s.left.size());
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = s.left[i] + s.right[i];
    return m;
}

// Power in dB of [fromS, toS) seconds.
double levelDb(const std::vector<float>& x, double fromS, double toS)
{
    const size_t a = size_t(fromS * kRate), b = size_t(toS * kRate);
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(b - a) + 1e-30);
}

// Seconds until the 5 ms level first comes within 6 dB of its level over [refFrom, refTo) s.
double halfRise(const std::vector<float>& x, double refFrom, double refTo)
{
    const double target = levelDb(x, refFrom, refTo) - 6.02;
    constexpr double kWindow = 0.005;
    for (double t = 0; t + kWindow < refTo; t += 0.0005)
        if (levelDb(x, t, t + kWindow) >= target)
            return t + kWindow / 2;
    return -1.0;
}

// Both renders of a note, each made once.
struct Pair {
    Stereo fluid, ours;
    std::vector<float> fluidMono, oursMono;
};

const Pair& rendered(const Note& n)
{
    static std::map<std::tuple<int, int, double, double>, std::unique_ptr<Pair>> cache;
    auto& slot = cache[{n.preset, n.key, n.hold, n.total}];
    if (!slot) {
        slot = std::make_unique<Pair>();
        slot->fluid = renderFluid(n);
        slot->ours = renderOurs(n);
        slot->fluidMono = mono(slot->fluid);
        slot->oursMono = mono(slot->ours);
    }
    return *slot;
}

} // namespace

// FluidSynth and the translation agree on pitch wherever FluidSynth adds no
// modulation of its own: programs whose zones move pitch with an LFO or the
// modulation envelope (church organ, square wave) are left out, since the
// translation carries neither. Flute, harp, trumpet, saxophones and piano
// (whose modulation-envelope filter sweep does not move its pitch), and the
// strings, whose 12 kHz samples the two interpolators image differently.
TEST(Sf2Fluid, PitchWithinFiveCents)
{
    const std::pair<int, int> notes[] = {{73, 60}, {73, 69}, {73, 84}, {46, 48}, {46, 60}, {46, 72},
                                         {56, 60}, {56, 67}, {65, 68}, {64, 72}, {48, 60}, {0, 60}};
    for (const auto& [preset, key] : notes) {
        SCOPED_TRACE(::testing::Message() << "preset " << preset << " key " << key);
        const Pair& p = rendered({preset, key, 1.0, 1.0});
        const double fluid = periodFrames(p.fluidMono, 24000, 9600, key);
        const double ours = periodFrames(p.oursMono, 24000, 9600, key);
        EXPECT_NEAR(1200.0 * std::log2(fluid / ours), 0.0, 5.0);
    }
}

// Held for three seconds, looped programs keep sounding at FluidSynth's level
// relative to their early sustain (flute, trumpet: sustain reached in the
// first half second).
TEST(Sf2Fluid, LoopedProgramsSustainAsThere)
{
    for (const auto& [preset, key] : {std::pair{73, 69}, std::pair{56, 60}, std::pair{65, 68}}) {
        SCOPED_TRACE(::testing::Message() << "preset " << preset << " key " << key);
        const Pair& p = rendered({preset, key, 3.0, 3.0});
        const double fluidDrop = levelDb(p.fluidMono, 2.5, 2.95) - levelDb(p.fluidMono, 0.5, 1.0);
        const double oursDrop = levelDb(p.oursMono, 2.5, 2.95) - levelDb(p.oursMono, 0.5, 1.0);
        EXPECT_GT(fluidDrop, -3.0); // it sustains there
        EXPECT_NEAR(oursDrop, fluidDrop, 0.5);
    }
}

// Envelope stages at velocity 127 on zones without attenuation differences
// within a channel, so that FluidSynth's 0.4 attenuation scale and its default
// modulators only shift the whole level. Compared: the attack (half level
// within one envelope update of FluidSynth, 64 frames, plus one analysis
// step), the decay (both fall 96 dB per decay time: the harp's drop over two
// seconds within 1 dB), the sustain level (FluidSynth maps sustainVolEnv onto
// a 96 dB scale instead of 100 dB, 4 % of the sustain depth, well inside
// 0.5 dB for these programs) and pan (the channel balance within 0.1 dB).
// Release is where the models differ by design: the translation releases over
// 0.781721 of the release time, FluidSynth over all of it, so our release
// falls faster by 1 / 0.781721 (within 5 %).
TEST(Sf2Fluid, EnvelopeTimesAndLevels)
{
    // Attack: harp (3 ms), flute (4 ms), soprano saxophone (20 ms).
    for (const auto& [preset, key] : {std::pair{46, 60}, std::pair{73, 69}, std::pair{64, 72}}) {
        SCOPED_TRACE(::testing::Message() << "attack, preset " << preset << " key " << key);
        const Pair& p = rendered({preset, key, 1.0, 1.0});
        EXPECT_NEAR(halfRise(p.oursMono, 0.3, 0.4), halfRise(p.fluidMono, 0.3, 0.4), 64 / kRate + 0.0005);
    }
    {
        SCOPED_TRACE("decay, harp");
        const Pair& p = rendered({46, 60, 3.0, 3.0});
        const double fluid = levelDb(p.fluidMono, 2.5, 2.55) - levelDb(p.fluidMono, 0.5, 0.55);
        const double ours = levelDb(p.oursMono, 2.5, 2.55) - levelDb(p.oursMono, 0.5, 0.55);
        EXPECT_LT(fluid, -20.0);
        EXPECT_NEAR(ours, fluid, 1.0);
    }
    // Sustain: alto saxophone (40 cB), flute (47 cB), both reached within 0.2 s.
    for (const auto& [preset, key] : {std::pair{65, 68}, std::pair{73, 69}}) {
        SCOPED_TRACE(::testing::Message() << "sustain, preset " << preset << " key " << key);
        const Pair& p = rendered({preset, key, 1.0, 1.0});
        const double fluid = levelDb(p.fluidMono, 0.8, 1.0) - levelDb(p.fluidMono, 0.0, 0.05);
        const double ours = levelDb(p.oursMono, 0.8, 1.0) - levelDb(p.oursMono, 0.0, 0.05);
        EXPECT_NEAR(ours, fluid, 0.5);
    }
    // Pan: harp (-166), soprano saxophone (+100).
    for (const auto& [preset, key] : {std::pair{46, 60}, std::pair{64, 72}}) {
        SCOPED_TRACE(::testing::Message() << "pan, preset " << preset << " key " << key);
        const Pair& p = rendered({preset, key, 1.0, 1.0});
        const double fluid = levelDb(p.fluid.left, 0.2, 0.8) - levelDb(p.fluid.right, 0.2, 0.8);
        const double ours = levelDb(p.ours.left, 0.2, 0.8) - levelDb(p.ours.right, 0.2, 0.8);
        EXPECT_GT(std::fabs(fluid), 2.0);
        EXPECT_NEAR(ours, fluid, 0.1);
    }
    {
        SCOPED_TRACE("release, harp");
        const Pair& p = rendered({46, 60, 2.0, 3.0});
        const double fluid = levelDb(p.fluidMono, 2.6, 2.7) - levelDb(p.fluidMono, 2.1, 2.2);
        const double ours = levelDb(p.oursMono, 2.6, 2.7) - levelDb(p.oursMono, 2.1, 2.2);
        EXPECT_NEAR(ours / fluid, 1.0 / 0.781721, 0.05 / 0.781721);
    }
}

} // namespace soundfont_test::fluid
