/*
 * Checks one synthesiser voice against closed forms and against values computed by noise_ref.py. A
 * test builds a Patch from knob ids and native values, then either starts a Voice and reads its
 * figures (partial count, pitch, layer voices) or renders a buffer and measures its RMS or the
 * amplitude at one frequency. The noise, the tone and the layer are tested apart: the patches for
 * noise and layer set the tone level to minus infinity, so that only the source under test sounds.
 * Measuring windows start after the attack, and each test builds its own patch and voice, so their
 * order does not matter.
 */
#include "A2ieVoice.h"
#include "A2ieRig.h"
#include "HarmonicProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace a2ievoice {
namespace {

using a2ietest::Knob;
using a2ietest::patchWith;
using ondrel::testfix::amplitudeAt;

// Sample offsets in the tests are counted at this rate: 2400 is 50 ms and 4800 is 100 ms. The
// renders have to run at the same rate, since amplitudeAt is told this one.
constexpr double kRate = 48000.0;
// Minus infinity decibels is a ratio of 10^(-inf / 20) = 0, so the source is absent and not just
// quiet. A voice with nothing else to play then reports finished at once, which a very low finite
// level would not prove.
constexpr double kOff = -std::numeric_limits<double>::infinity();

// Starts the note but pulls no audio, so a caller reads the state right after noteOn. The fixed
// seed keeps each start the same, and the caller owns the voice.
std::unique_ptr<a2ie::Voice> started(const a2ie::Patch& p, int note)
{
    auto v = std::make_unique<a2ie::Voice>();
    v->noteOn(note, a2ie::apply(p), kRate, a2ie::Voice::kSeed);
    return v;
}

// For amplitude ratios, not powers: 0.5 gives -6.02 dB. A ratio of 0 gives minus infinity, which
// passes an upper bound but not EXPECT_NEAR.
double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(A2ieNoise, PowerGainSolvesTheLyapunovEquation)
{
    // The frequency argument is tan(pi f / rate): 200 Hz gives 0.0131, 3000 Hz gives 0.199 and
    // 21000 Hz gives 5.03. The cases so reach from very small values to the steep part of the
    // tangent near half the sample rate. The last three numbers of a case are weights that sum to
    // 1.
    const double g1 = std::tan(std::numbers::pi * 3000.0 / kRate);
    const double g2 = std::tan(std::numbers::pi * 200.0 / kRate);
    const double g3 = std::tan(std::numbers::pi * 21000.0 / kRate);
    const double cases[][5] = {{g1, 1.4, 0, 1, 0},     {g1, 2.0, 1, 0, 0}, {g1, 0.1, 0, 0, 1}, {g2, 1.4, 0.4, 0.6, 0},
                               {g3, 0.5, 0, 0.6, 0.4}, {g2, 0.1, 0, 1, 0}, {g3, 2.0, 1, 0, 0}};
    // All cases go into a single script call, five numbers each, and come back as one line with
    // one gain per case.
    std::string args = "gain";
    for (const auto& c : cases)
        for (double v : c)
            args += " " + a2ietest::exact(v);
    const auto ref = a2ietest::refLines("noise_ref.py", args);
    // Fatal checks, because the loop below indexes ref[0] by case number.
    ASSERT_EQ(ref.size(), 1u);
    ASSERT_EQ(ref[0].size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const double got = a2ie::detail::svfNoisePowerGain(c[0], c[1], c[2], c[3], c[4]);
        // The tolerance is relative for gains above 1 and absolute below, so a small gain is not
        // held to more digits than its computation can give.
        EXPECT_NEAR(got, ref[0][i], 1e-9 * std::max(1.0, ref[0][i])) << "case " << i;
    }
    // g = 0 leaves the states unchanged: the system is singular.
    EXPECT_EQ(a2ie::detail::svfNoisePowerGain(0.0, 2.0, 1.0, 0.0, 0.0), 1.0);
}

// The noise has no running state: a sample follows from the seed and its position alone. The
// counter is the seed minus a multiple of the position modulo 2^32; fmix32 scrambles it, and the
// result is scaled to a float.
TEST(A2ieNoise, GeneratorIsMurmurHashOfTheSamplePosition)
{
    const uint32_t inputs[] = {0u, 1u, 12345u, 0xA21E5EEDu, 0xFFFFFFFFu, 0x80000000u};
    std::string args = "fmix";
    for (uint32_t v : inputs)
        args += " " + std::to_string(v);
    // Counters of the plug-in's seed at sample positions 0..3 and one past 2^32.
    const uint64_t positions[] = {0, 1, 2, 3, (uint64_t(1) << 32) + 5};
    // The position is cut to 32 bits before the product, so position 2^32 + 5 is expected to give
    // the same counter as position 5. The noise therefore repeats after 2^32 samples.
    for (uint64_t j : positions)
        args += " " + std::to_string(uint32_t(0xA21E5EEDu - 1640531535u * uint32_t(j)));
    const auto ref = a2ietest::refLines("noise_ref.py", args);
    ASSERT_EQ(ref.size(), 1u);
    ASSERT_EQ(ref[0].size(), std::size(inputs) + std::size(positions));
    // The references arrive as doubles, which hold every 32-bit integer exactly, so the cast back
    // loses nothing and the comparison can be exact.
    for (size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(a2ie::detail::fmix32(inputs[i]), uint32_t(ref[0][i])) << inputs[i];
    // One fixed value keeps the hash pinned even if function and script were changed together.
    EXPECT_EQ(a2ie::detail::fmix32(1u), 0x514E28B7u);
    for (size_t i = 0; i < std::size(positions); ++i) {
        const auto h = uint32_t(ref[0][std::size(inputs) + i]);
        // The hash is read as a signed number and divided by 2^31: 0x80000000 becomes -1 and 0
        // stays 0. Reading it as unsigned would shift the noise to one side.
        EXPECT_EQ(a2ie::detail::noiseSample(a2ie::Voice::kSeed, positions[i]), float(int32_t(h)) / 2147483648.0f);
    }
}

// The noise level means the RMS of a sine with that peak level, whatever the filter does: 0 dB
// gives 0.7071 and -6 dB gives 0.354. This holds only if the gain checked in the first test is
// divided out.
TEST(A2ieNoise, LongRenderHasTheRmsOfItsLevel)
{
    const struct {
        double shape, q, freq, levelDb;
    } cases[] = {
        {0.0, 0.0, 3000, 0}, {0.5, 0.3, 3000, 0}, {1.0, 0.0, 3000, 0}, {0.25, 0.9, 800, -6}, {0.75, 0.5, 9000, -20}};
    for (const auto& c : cases) {
        // The tone is switched off, and knobs 66, 67 and 65 take the shape, q and freq of the
        // case.
        const a2ie::Patch p = patchWith({{a2ietest::kToneLevel, kOff},
                                         {a2ietest::kNoiseLevel, c.levelDb},
                                         {71, 1.0},
                                         {66, c.shape},
                                         {67, c.q},
                                         {65, c.freq}});
        const std::vector<float> x = a2ietest::renderNote(p, 60, 2000.0);
        const double want = std::pow(10.0, c.levelDb / 20.0) / std::sqrt(2.0);
        // The window runs from 100 ms to 2 s. The RMS of a random signal only approaches its
        // expected value, and more slowly for a narrow band, hence the 4 percent.
        EXPECT_NEAR(a2ietest::rms(x, 4800, 96000) / want, 1.0, 0.04) << "shape " << c.shape << " q " << c.q;
    }
}

// Two different notes must give equal buffers, compared sample by sample: with the tone off,
// nothing of the pitch may reach the noise.
TEST(A2ieNoise, SameSeedSameNoise)
{
    const a2ie::Patch p = patchWith({{a2ietest::kToneLevel, kOff}, {a2ietest::kNoiseLevel, -6.0}});
    EXPECT_EQ(a2ietest::renderNote(p, 60, 300.0), a2ietest::renderNote(p, 72, 300.0));
}

TEST(A2ieTone, DefaultPatchPartialsFollowTiltAndDecay)
{
    const a2ie::Patch p;
    const auto v = started(p, 69);
    ASSERT_EQ(v->partialCount(), 40); // 40 x 440 Hz = 17.6 kHz, 41 x 440 above the 18 kHz top
    // Without stretch the ratios are whole numbers and are compared exactly. Index i is counted
    // from 0, so it holds harmonic i + 1.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(v->partialRatio(i), double(i + 1));

    const std::vector<float> x = a2ietest::renderNote(p, 69, 1000.0);
    // The window spans 50 to 221 ms, well after the attack. A slow decay averaged over it is close
    // to its value at the centre, 0.1353 s, which the expected levels use.
    const size_t from = 2400, n = 8192;
    const std::vector<float> w = a2ietest::slice(x, from, n);
    const double centre = (from + n / 2.0) / kRate;
    const double a1 = amplitudeAt(w, 440.0, kRate);
    // Default Decay 1 s, Damping 0.5: partial k decays with 1 s / sqrt(k)
    // after its 2 ms attack; Tilt 6 dB per octave.
    for (int k : {2, 4, 8}) {
        // Only the decay relative to partial 1 counts, hence sqrt(k) - 1. For k = 4 the time since
        // the attack is 0.1333 s, giving -1.16 dB; with the tilt of -12 dB the expected level is
        // -13.16 dB.
        const double decayDb = db(std::exp(-(centre - 0.002) * (std::sqrt(double(k)) - 1.0)));
        const double want = -6.0 * std::log2(double(k)) + decayDb;
        EXPECT_NEAR(db(amplitudeAt(w, 440.0 * k, kRate) / a1), want, 0.1) << "partial " << k;
    }
    // 18040 Hz is harmonic 41, the first one left out; the limit of 1e-5 is -100 dB against the
    // fundamental.
    for (double hz : {18040.0, 18500.0, 20000.0})
        EXPECT_LT(amplitudeAt(w, hz, kRate) / a1, 1e-5) << hz;
}

// The tone's RMS in closed form: levels from Tilt, the fade
// above 7/9 of the top, normalised to a sine of the tone level, each
// partial decaying after its attack.
double toneRms(double f0, double from, double to)
{
    const double top = 18000.0, fadeStart = top * 7.0 / 9.0;
    double norm = 0.0;
    std::vector<double> levels;
    for (int k = 1; f0 * k < top; ++k) {
        const double f = f0 * k;
        const double c =
            f <= fadeStart ? 1.0 : (std::cos(std::numbers::pi * (f - fadeStart) / (top - fadeStart)) + 1.0) / 2.0;
        levels.push_back(std::pow(10.0, -6.0 * std::log2(double(k)) / 20.0));
        norm += std::pow(levels.back() * c, 2.0);
    }
    double power = 0.0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const double rate = 2.0 * std::sqrt(double(i + 1)); // power decays twice as fast
        // The mean of exp(-rate t) over the window, in closed form, with t counted from the end of
        // the 2 ms attack; `from` must therefore not lie before 0.002. For the fundamental over 2
        // to 27 ms it is (1 - exp(-0.05)) / 0.05 = 0.975.
        const double mean = (std::exp(-rate * (from - 0.002)) - std::exp(-rate * (to - 0.002))) / (rate * (to - from));
        power += levels[i] * levels[i] / norm / 2.0 * mean;
    }
    return std::sqrt(power);
}

TEST(A2ieTone, RmsAfterTheAttackIsASineOfTheLevelTimesMatchGain)
{
    // This one goes through the whole plug-in and not through a bare voice, so the match gain
    // applies and has to enter the expected value.
    a2ietest::Rig rig;
    rig->noteOn(69, 100.0f / 127.0f, 0);
    const std::vector<float> x = rig.render(4800);
    // Eleven periods of 440 Hz from the end of the attack.
    const double got = a2ietest::rms(x, 96, 96 + 1200);
    const double matchGain = std::pow(10.0, rig->getParameter(a2iei::kMatchGainId) / 20.0);
    const double want = matchGain * toneRms(440.0, 0.002, 0.027);
    EXPECT_NEAR(got / want, 1.0, 0.005);
    // Checks toneRms itself: the ratio above would not show by how much the expected value strays
    // from the RMS of a sine.
    EXPECT_NEAR(want, 0.7071 * matchGain, 0.01);
}

TEST(A2ieTone, StretchMovesPartialsUp)
{
    const a2ie::Patch p = patchWith({{39, 0.004}});
    const auto v = started(p, 69);
    // Counts the partials that fit below 18 kHz, partial k lying at 440 k sqrt(1 + 0.004 k^2).
    // Partial 23 lies at about 17.9 kHz and partial 24 at 19.2 kHz, so 23 remain where the
    // unstretched note has 40.
    int expected = 0;
    while (440.0 * (expected + 1) * std::sqrt(1.0 + 0.004 * (expected + 1) * (expected + 1)) < 18000.0)
        ++expected;
    ASSERT_EQ(v->partialCount(), expected);
    // Read back after apply, because the knob value passes through its stored form; the ratios
    // below are then compared with the number the voice really uses.
    const double b = a2ie::apply(p).stretch;
    EXPECT_NEAR(b, 0.004, 1e-9);
    for (int k = 1; k <= expected; ++k)
        EXPECT_DOUBLE_EQ(v->partialRatio(k - 1), k * std::sqrt(1.0 + b * k * k));

    const std::vector<float> x = a2ietest::renderNote(p, 69, 300.0);
    const std::vector<float> w = a2ietest::slice(x, 2400, 8192);
    const double a1 = amplitudeAt(w, 440.0 * std::sqrt(1.0 + b), kRate);
    // Partial 10 moves from 4400 Hz to about 5206 Hz. Tilt alone puts it at -19.9 dB and the decay
    // takes a little more, so -24 dB leaves room, while its old place must be empty.
    EXPECT_GT(db(amplitudeAt(w, 4400.0 * std::sqrt(1.0 + 100.0 * b), kRate) / a1), -24.0);
    EXPECT_LT(db(amplitudeAt(w, 4400.0, kRate) / a1), -80.0);
}

TEST(A2ieTone, PitchDropDecaysWithPitchTime)
{
    const a2ie::Patch up = patchWith({{0, 12.0}, {1, 60.0}});
    const auto v = started(up, 69);
    const a2ie::Params params = a2ie::apply(up);
    // Equals 440 * 2^(drop / 12), so a drop of 12 semitones starts at 880 Hz.
    EXPECT_NEAR(v->synthKnotAt(0.0).freq, 880.0 * std::exp2(params.pitchDrop / 12.0 - 1.0), 1e-9);
    // After one pitch time the offset has fallen to 12 / e = 4.41 semitones, about 568 Hz.
    const double semis = 12.0 * std::log2(v->synthKnotAt(params.pitchTime).freq / 440.0);
    EXPECT_NEAR(semis, 12.0 * std::exp(-1.0), 1e-5);
    EXPECT_NEAR(12.0 * std::log2(v->synthKnotAt(0.0).freq / 440.0), 12.0, 1e-5);
    // The partial set is the one whose lowest pitch stays below the top.
    EXPECT_EQ(v->partialCount(), 40);
    // A negative drop starts an octave below, at 220 Hz, where 81 x 220 = 17820 Hz still fits and
    // 82 x 220 does not. The upward drop above ends at 440 Hz and so keeps 40.
    EXPECT_EQ(started(patchWith({{0, -12.0}}), 69)->partialCount(), 81);
    // Measured: the period of the rendered fundamental-only tone near 60 ms.
    const a2ie::Patch sine = patchWith({{0, 12.0}, {1, 60.0}, {33, 24.0}, {34, -40.0}, {35, 12.0}});
    const std::vector<float> x = a2ietest::renderNote(sine, 69, 200.0);
    // The pitch is measured from rising zero crossings between 55 and 65 ms, about six periods at
    // the expected 568 Hz.
    int crossings = 0;
    double first = 0.0, last = 0.0;
    for (size_t i = size_t(0.055 * kRate); i < size_t(0.065 * kRate); ++i) {
        if (x[i - 1] <= 0.0f && x[i] > 0.0f) {
            // Linear interpolation between the two samples: -0.1 followed by 0.3 crosses at 0.25
            // of a step. The condition above makes the divisor negative, never zero.
            const double at = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (crossings++ == 0)
                first = at;
            last = at;
        }
    }
    ASSERT_GT(crossings, 3);
    // n crossings enclose n - 1 periods. The assertion before it guarantees that last lies after
    // first.
    const double hz = (crossings - 1) * kRate / (last - first);
    // The pitch still falls inside the window, so this is an average over 10 ms and gets a wider
    // tolerance than the knots.
    EXPECT_NEAR(12.0 * std::log2(hz / 440.0), 12.0 * std::exp(-1.0), 0.1);
}

double windowRms(const std::vector<float>& x, double at)
{
    // `at` is in seconds. The 1200 samples hold whole periods of 440 Hz, so the result does not
    // depend on the phase; `at` must be at least 12.5 ms, or c - 600 would wrap.
    const auto c = size_t(at * kRate);
    return a2ietest::rms(x, c - 600, c + 600); // eleven periods of 440 Hz
}

TEST(A2ieTone, ReleaseAndSustainDecayByTheirTimeConstants)
{
    // Sustain 1 holds the partials; the release (300 ms) then takes them.
    const a2ie::Patch held = patchWith({{44, 1.0}});
    const std::vector<float> x = a2ietest::renderNote(held, 69, 500.0, 1500.0);
    // Both windows lie before the release at 500 ms, so the held tone must show the same level in
    // both.
    EXPECT_NEAR(windowRms(x, 0.3) / windowRms(x, 0.45), 1.0, 0.002);
    EXPECT_NEAR(windowRms(x, 0.9) / windowRms(x, 0.6), std::exp(-1.0), 0.003);
    // Sustain Decay 300 ms fades the sustained level while the note is held.
    const a2ie::Patch fading = patchWith({{44, 1.0}, {45, 300.0}});
    const std::vector<float> y = a2ietest::renderNote(fading, 69, 1000.0);
    // The two windows are 300 ms apart, one time constant of the sustain decay, so the level falls
    // to 1 / e = 0.368.
    EXPECT_NEAR(windowRms(y, 0.5) / windowRms(y, 0.2), std::exp(-1.0), 0.003);
}

TEST(A2ieTone, RingLengthensTheDecayAtItsFrequency)
{
    // Partial 3 of A4 at 1320 Hz: its decay, 1 s / sqrt 3, is eight times
    // longer with Ring 1 centred on it.
    const struct {
        double ring, decay;
    } cases[] = {{0.0, 1.0 / std::sqrt(3.0)}, {1.0, 8.0 / std::sqrt(3.0)}};
    // The two windows are centred 0.5 s apart and equally long, so averaging the decay inside a
    // window cancels in the ratio. Expected are -7.52 dB without Ring and -0.94 dB with it.
    for (const auto& c : cases) {
        const std::vector<float> x = a2ietest::renderNote(patchWith({{46, c.ring}, {47, 1320.0}}), 69, 800.0);
        const double early = amplitudeAt(a2ietest::slice(x, 4800 - 2048, 4096), 1320.0, kRate);
        const double late = amplitudeAt(a2ietest::slice(x, 28800 - 2048, 4096), 1320.0, kRate);
        EXPECT_NEAR(db(late / early), db(std::exp(-0.5 / c.decay)), 0.05) << "ring " << c.ring;
    }
}

// Partials are dropped once they have died away, so after half a second of a still held note the
// count is 0 and the voice finishes. With Sustain 1 and the same decay setting all 40 must stay.
TEST(A2ieTone, WithoutSustainPartialsDecayToSilence)
{
    auto v = started(patchWith({{42, 20.0}}), 69);
    std::vector<float> sink(24000);
    v->pull(sink.data(), int(sink.size()));
    EXPECT_EQ(v->partialCount(), 0);
    EXPECT_TRUE(v->finished());
    auto h = started(patchWith({{42, 20.0}, {44, 1.0}}), 69);
    h->pull(sink.data(), int(sink.size()));
    EXPECT_EQ(h->partialCount(), 40);
    // No tone, noise or layer: the voice ends at once.
    EXPECT_TRUE(started(patchWith({{a2ietest::kToneLevel, kOff}}), 69)->finished());
}

TEST(A2ieTone, NoteRangeAgainstTheTop)
{
    EXPECT_EQ(started(a2ie::Patch(), 123)->partialCount(), 1);
    // 18 kHz and above: none.
    const double note = 69.0 + 12.0 * std::log2(18000.0 / 440.0);
    // The limit lies at note 133.25, so note 134 at about 18.8 kHz is tried. Note 123 above lies
    // at 9956 Hz, whose second harmonic is already too high.
    EXPECT_EQ(started(a2ie::Patch(), int(std::ceil(note)))->partialCount(), 0);
}

// Only the layer sounds, at 0 dB. The extra knobs are written last, so they can also replace these
// two levels; native values are converted through the row of their id.
a2ie::Patch layerPatch(std::initializer_list<Knob> more)
{
    a2ie::Patch p = patchWith({{a2ietest::kToneLevel, kOff}, {a2ietest::kSynthLevel, 0.0}});
    for (const Knob& k : more)
        p.values[k.id] = a2ie::fromNative(a2ietest::row(k.id), k.native);
    return p;
}

// Note 33 is 55 Hz, three octaves below A4, and the harmonics in the tests are multiples of it.
std::vector<float> layerRender(const a2ie::Patch& p, double ms)
{
    a2ie::RenderConfig c;
    c.note = 33;
    c.holdMs = ms;
    c.tailMs = 50.0;
    return a2ie::renderSynthMono(p, c, true);
}

TEST(A2ieLayer, SawHarmonicsFallAsOneOverK)
{
    const std::vector<float> x = layerRender(layerPatch({}), 1100.0);
    // Exactly one second, ending where the 1100 ms hold ends: each harmonic of 55 Hz makes a whole
    // number of periods in it.
    const std::vector<float> w = a2ietest::slice(x, 4800, 48000);
    const double a1 = amplitudeAt(w, 55.0, kRate);
    for (int k = 2; k <= 40; ++k)
        EXPECT_NEAR(db(amplitudeAt(w, 55.0 * k, kRate) / a1), db(1.0 / k), 0.5) << k;
    // The note's table holds harmonics up to 397: nothing above.
    for (int k : {398, 400, 420})
        EXPECT_LT(amplitudeAt(w, 55.0 * k, kRate) / a1, 1e-5) << k;
}

TEST(A2ieLayer, RmsIsTheLevelWhateverShapeSpreadOrSub)
{
    // At 0 dB the layer must have the RMS of a sine of amplitude 1, so the RMS times sqrt(2) is 1
    // for each of the 16 combinations.
    for (double shape : {0.0, 0.4, 0.5, 1.0}) {
        for (auto [spread, sub] : {std::pair{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {0.6, 0.5}}) {
            // Detuned voices beat at fractions of a hertz at 55 Hz: the
            // window spans many beats.
            const std::vector<float> x = layerRender(layerPatch({{97, shape}, {98, spread}, {99, sub}}), 16000.0);
            EXPECT_NEAR(a2ietest::rms(x, 4800, 768000) * std::sqrt(2.0), 1.0, 0.02)
                << "shape " << shape << " spread " << spread << " sub " << sub;
        }
    }
}

TEST(A2ieLayer, ShapeZeroIsAPureSine)
{
    const std::vector<float> x = layerRender(layerPatch({{97, 0.0}}), 600.0);
    const std::vector<float> w = a2ietest::slice(x, 4800, 16384);
    const double a1 = amplitudeAt(w, 55.0, kRate);
    // The amplitude itself is checked too, since the ratios below would not notice a wrong level.
    EXPECT_NEAR(a1, 1.0, 0.01);
    for (int k = 2; k <= 12; ++k)
        EXPECT_LT(amplitudeAt(w, 55.0 * k, kRate) / a1, 1e-4) << k;
}

TEST(A2ieLayer, SpreadAddsDetunedPairs)
{
    // Voices come in pairs around the centre one, so the counts are odd. Even a spread of 0.01
    // brings the first pair, and the step from 0.67 to 1 adds none.
    const struct {
        double spread;
        int voices;
    } cases[] = {{0.0, 1}, {0.01, 3}, {0.34, 5}, {0.67, 7}, {1.0, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(started(layerPatch({{98, c.spread}}), 33)->layer.unisonCount(), c.voices) << c.spread;
    const auto v = started(layerPatch({{98, 1.0}}), 33);
    // At full spread the outer pair lies 50 cents up and down, a factor of 1.0293 and its inverse;
    // the upper voice has the lower index.
    EXPECT_DOUBLE_EQ(v->layer.unisonRatio(5), std::exp2(50.0 / 1200.0));
    EXPECT_DOUBLE_EQ(v->layer.unisonRatio(6), std::exp2(-50.0 / 1200.0));
    // Measured at harmonic 10, where the voices lie 5 Hz apart and no
    // neighbouring harmonic of another voice comes near.
    const std::vector<float> x = layerRender(layerPatch({{97, 0.4}, {98, 1.0}}), 3000.0);
    const std::vector<float> w = a2ietest::slice(x, 4800, 120000);
    const double centre = amplitudeAt(w, 550.0, kRate);
    // The outer voices must be as loud as the centre one.
    for (double cents : {50.0, -50.0})
        EXPECT_NEAR(db(amplitudeAt(w, 550.0 * std::exp2(cents / 1200.0), kRate) / centre), 0.0, 0.5) << cents;
}

TEST(A2ieLayer, TablesFollowThePitchRange)
{
    // A steady pitch needs a single table; a pitch drop of an octave passes through several, and
    // they have to be there before the note sounds.
    EXPECT_EQ(started(layerPatch({}), 33)->layer.preparedTables(), 1);
    EXPECT_GT(started(layerPatch({{0, 12.0}}), 33)->layer.preparedTables(), 2);
    const auto res = started(layerPatch({{101, 0.95}}), 33);
    EXPECT_NEAR(res->layer.damping(), 0.1, 1e-6);
    EXPECT_NEAR(res->layer.peakBound(), 11.0, 1e-4);
}

} // namespace
} // namespace a2ievoice
