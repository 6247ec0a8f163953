// The vocoder's engine: the band layout against its closed forms, each
// band's response against scipy (ref/vocoder_ref.py), a tone on the noise
// carrier, the synthesizer following a sung pitch with and without Snap,
// the polyBLEP saw's aliasing against a naive saw's (numpy), freeze, mix,
// the level across sample rates, band-count changes, and the calls that must
// do nothing.
#include "../dsp/ref/ref_script.h"
#include "VocoderDsp.h"
#include "VocoderSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace zdvc::test {
namespace {

constexpr double kFs = 48000.0;

// An engine set up for one test. It keeps its state between calls to run, so a test can feed a
// signal in pieces, or change a parameter halfway and carry on.
struct Rig {
    explicit Rig(std::initializer_list<std::pair<uint32_t, float>> settings, double fs = kFs)
    {
        // Settings go in before prepare, so the engine starts out at these values instead of
        // moving to them during the first blocks.
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(fs, 512);
    }

    // Runs x (both inputs) through the engine, the sidechain when given.
    std::vector<float> run(const std::vector<float>& x, const std::vector<float>* carrier = nullptr)
    {
        std::vector<float> left(x.size()), right(x.size());
        for (size_t at = 0; at < x.size(); at += 256) {
            const int n = int(std::min<size_t>(256, x.size() - at));
            // A carrier is passed as a mono sidechain, with the right channel null. Without one
            // the engine gets no sidechain array at all.
            const float* sc[2] = {carrier ? carrier->data() + at : nullptr, nullptr};
            dsp.process(x.data() + at, x.data() + at, left.data() + at, right.data() + at, carrier ? sc : nullptr, n);
        }
        // Both inputs carry the same signal and only the left output is returned; tests that need
        // the right one call the engine directly.
        return left;
    }

    VocoderDsp dsp;
};

// Recovers a band's centre from its filter coefficients. In this form of state variable filter a2
// = g a1 with g = tan(pi f / fs), so a2 / a1 gives g and the arctangent undoes the warping. At 48
// kHz, 80 Hz has a g of about 0.00524.
double centreOf(const BandCoef& c, double fs)
{
    return std::atan(double(c.a2) / double(c.a1)) * fs / std::numbers::pi;
}

TEST(VocoderLayout, ClosedFormsAtTheDefaultsAndAtSharpnessZero)
{
    Rig rig({});
    ASSERT_EQ(rig.dsp.bandCount(), 20);
    // r = 125^(1/19), Q = sqrt(r) / (r - 1) x 0.644.
    EXPECT_NEAR(1.0 / rig.dsp.analysisCoef(0).k, 2.5274, 1e-4);
    // k is the damping, 1/Q: 1 / 2.5274 = 0.39566. Equal spacing in octaves gives every band the
    // same Q.
    EXPECT_NEAR(rig.dsp.analysisCoef(7).k, 0.39566, 1e-5);
    EXPECT_NEAR(centreOf(rig.dsp.analysisCoef(0), kFs), 80.0, 0.01);
    EXPECT_NEAR(centreOf(rig.dsp.analysisCoef(19), kFs), 10000.0, 1.0);
    // Neighbouring centres must keep the ratio r = 125^(1/19) = 1.28933.
    for (int b = 0; b + 1 < 8; ++b)
        EXPECT_NEAR(centreOf(rig.dsp.analysisCoef(b + 1), kFs) / centreOf(rig.dsp.analysisCoef(b), kFs), 1.28933, 2e-4)
            << b;

    // Q = 0.4705 is below 0.6: the damping stops at 1/0.6.
    Rig narrow({{kBands, 4}, {kLow, 400}, {kHigh, 3000}, {kSharpness, 0}});
    ASSERT_EQ(narrow.dsp.bandCount(), 4);
    // Three steps from 400 to 3000 Hz make r = 1.957, too wide a spacing for the usual Q at zero
    // sharpness, so every band sits on the limit of k = 1.667.
    for (int b = 0; b < 4; ++b)
        EXPECT_FLOAT_EQ(narrow.dsp.analysisCoef(b).k, float(1.0 / 0.6));
    // High below twice Low reaches an octave: 3000 is above 800, so it holds.
    EXPECT_NEAR(centreOf(narrow.dsp.analysisCoef(3), kFs), 3000.0, 0.5);
}

TEST(VocoderLayout, EachBandsTwoStagesMatchScipy)
{
    struct Case {
        int bands;
        float low, high, sharpness;
    };
    // The default layout, the fewest bands with the damping at its limit, and 32 bands at full
    // sharpness over a wide range.
    for (const Case& c : {Case{20, 80, 10000, 50}, Case{4, 400, 3000, 0}, Case{32, 40, 16000, 100}}) {
        Rig rig({{kBands, float(c.bands)}, {kLow, c.low}, {kHigh, c.high}, {kSharpness, c.sharpness}});
        const auto rows = ondrel::dsptest::runRefScriptLines("../../vocoder/ref/vocoder_ref.py",
                                                             "bands " + std::to_string(c.bands) + " " +
                                                                 std::to_string(c.low) + " " + std::to_string(c.high) +
                                                                 " " + std::to_string(c.sharpness) + " 48000");
        ASSERT_EQ(rows.size(), size_t(c.bands));
        for (int b = 0; b < c.bands; ++b) {
            const std::vector<double>& row = rows[size_t(b)];
            // A row holds the centre, the damping and 17 levels in dB, for two octaves either side
            // of the centre in quarter octave steps.
            ASSERT_EQ(row.size(), 19u);
            const BandCoef k = rig.dsp.analysisCoef(b);
            EXPECT_NEAR(k.k, row[1], 1e-6);
            // The impulse response through the engine's own stage, twice.
            std::vector<double> h(1 << 16);
            // Two pairs of filter memory, one for each stage in the cascade.
            float s[4] = {};
            for (size_t i = 0; i < h.size(); ++i) {
                const float x = i == 0 ? 1.0f : 0.0f;
                // The stage's band-pass output peaks at 1/k, so multiplying by k brings the centre
                // to 0 dB. It is done per stage, which keeps the cascade at 0 dB too.
                const float y = k.k * bandPassStage(x, k.a1, k.a2, k.a3, s[0], s[1]);
                h[i] = k.k * bandPassStage(y, k.a1, k.a2, k.a3, s[2], s[3]);
            }
            for (int j = -8; j <= 8; ++j) {
                // Two octaves above a 10 kHz band would be 40 kHz, past Nyquist, so the frequency
                // stops at 23520 Hz. The script has to use the same limit for its levels to
                // compare.
                const double f = std::min(row[0] * std::exp2(j / 4.0), 0.49 * kFs);
                // Evaluates the Fourier sum at this single frequency, so the points need not fall
                // on the bins of an FFT.
                double re = 0.0, im = 0.0;
                for (size_t i = 0; i < h.size(); ++i) {
                    const double w = -2.0 * std::numbers::pi * f * double(i) / kFs;
                    re += h[i] * std::cos(w);
                    im += h[i] * std::sin(w);
                }
                // The sum of squares is already a power, hence 10 and not 20 times the logarithm.
                // Index j + 10 skips the two leading columns: j = -8 reads row[2].
                EXPECT_NEAR(10.0 * std::log10(re * re + im * im), row[size_t(j + 10)], 0.05)
                    << c.bands << " bands, band " << b << " at " << f << " Hz";
            }
        }
    }
}

TEST(VocoderEngine, ATonePutsTheNoiseCarrierIntoItsBand)
{
    Rig rig({{kCarrier, 1}});
    std::vector<float> x(size_t(2.0 * kFs));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kFs));
    const std::vector<float> y = rig.run(x);
    // Each energy is divided by its width in Hz, since the two ranges differ, 250 against 500 Hz.
    // The first half second is skipped to let the levels settle. The 20 dB asked for means a
    // density a hundred times higher.
    const double inBand = bandEnergy(y, 24000, kFs, 900, 1150) / 250.0;
    const double at4k = bandEnergy(y, 24000, kFs, 3750, 4250) / 500.0;
    EXPECT_GT(decibels(inBand / at4k), 20.0);
}

TEST(VocoderEngine, TheSynthesizerFollowsTheVoice)
{
    // Each call builds a fresh engine, so no pitch is carried over from the case before.
    const auto carrierAfter = [](std::initializer_list<std::pair<uint32_t, float>> settings, double hz) {
        Rig rig(settings);
        rig.run(vowel([hz](double) { return hz; }, 0.8, kFs));
        return double(rig.dsp.carrierHz());
    };
    // 203 Hz lies 0.61 semitones above G3 (196 Hz): Snap takes G#3.
    EXPECT_NEAR(carrierAfter({}, 203.0), 203.0, 203.0 * 0.003);
    // 203 Hz is nearer to G#3 at 207.652 Hz than to G3. The tolerance is far tighter than without
    // Snap, because the result must be the exact note and no longer the measured pitch.
    EXPECT_NEAR(carrierAfter({{kSnap, 1}}, 203.0), 207.652, 0.01);
    EXPECT_NEAR(carrierAfter({{kTranspose, 12}}, 150.0), 300.0, 1.0);
    // Note 57 is A3, 220 Hz. Neither the sung 150 Hz nor the octave of transposition may reach the
    // carrier.
    EXPECT_NEAR(carrierAfter({{kTranspose, 12}, {kCarrierPitch, 1}, {kNote, 57}}, 150.0), 220.0, 0.01)
        << "a fixed note ignores Transpose";

    // A glide from 180 to 240 Hz with a 5 Hz vibrato of a quarter tone.
    Rig rig({});
    const auto hz = [](double t) {
        return (180.0 + 60.0 * std::min(t / 0.6, 1.0)) *
               std::exp2(0.25 / 12.0 * std::sin(2.0 * std::numbers::pi * 5.0 * t));
    };
    const std::vector<float> x = vowel(hz, 1.2, kFs);
    // One engine hears the whole phrase in pieces of 100 ms, and its carrier is compared with the
    // sung pitch at the end of each piece.
    for (size_t at = 0; at < x.size(); at += 4800) {
        rig.run(std::vector<float>(x.begin() + long(at), x.begin() + long(std::min(at + 4800, x.size()))));
        const double t = double(at + 4800) / kFs;
        // The first two pieces go unchecked while the tracker locks on. The 0.6 semitones leave
        // room for its delay: near 200 Hz the glide of 100 Hz per second alone moves about 8.7
        // semitones per second, so they allow roughly 70 ms.
        if (t > 0.2) {
            EXPECT_NEAR(12.0 * std::log2(rig.dsp.carrierHz() / hz(t)), 0.0, 0.6) << t;
        }
    }
}

TEST(VocoderEngine, ThePolyBlepSawAliasesFarLessThanANaiveSaw)
{
    const double f0 = 5000.0;
    // The phase step per sample, about 0.104. The oscillator needs it to know how wide the
    // corrected region around the jump is.
    const float dt = float(f0 / kFs);
    // The phase from the sample index, so that 5000 periods fill the second.
    std::vector<double> saw(48000);
    // Computing the phase afresh in double avoids the drift of a running float sum. With whole
    // periods in the second, harmonics and folds land on exact FFT bins; the tenth harmonic, 50
    // kHz, folds to 2 kHz, clear of any true harmonic.
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = oscillatorSample(float(std::fmod(double(i) * f0 / kFs, 1.0)), dt, 0.0f);
    // The script reads the samples from this file, so the object has to stay alive until the
    // script has returned.
    const ondrel::dsptest::TempFile file("vocoder-saw");
    ASSERT_TRUE(file.write(saw));
    const std::vector<double> r =
        ondrel::dsptest::runRefScript("../../vocoder/ref/vocoder_ref.py", "alias '" + file.path + "' 5000 48000");
    // In order: our alias level and the naive one below 20 kHz, the same pair below 10 kHz, and
    // the difference from numpy's polyBLEP.
    ASSERT_EQ(r.size(), 5u);
    // The two-point polyBLEP as numpy makes it, to float precision.
    EXPECT_LT(r[4], 2e-5);
    // Up to the second harmonic, where the ear is keenest, the aliases are
    // more than 20 dB down on the naive saw's; over the audible band the two
    // points leave the folds near Nyquist, about 19 dB down.
    EXPECT_LT(r[2], r[3] - 20.0) << "below 10 kHz: ours " << r[2] << " dB, naive " << r[3] << " dB";
    EXPECT_LT(r[0], r[1] - 19.0) << "below 20 kHz: ours " << r[0] << " dB, naive " << r[1] << " dB";
}

// The band bank runs a pass of samples per group of bands, in four-, eight-
// or sixteen-band vectors (the widths the CPU has): whatever the block size,
// band count and carrier, the output must be the same bits as one sample per
// block in four-band vectors.
TEST(VocoderEngine, PassesAndVectorWidthsGiveTheSameBits)
{
    // The cases pick awkward sizes: 13 and 9 bands leave the last vector partly filled at every
    // width, 37 and 3 frames divide nothing evenly, and 700 frames exceed the 512 the engine was
    // prepared for.
    const struct {
        std::initializer_list<std::pair<uint32_t, float>> settings;
        int block;
        bool sidechain;
    } cases[] = {
        {{}, 512, false},
        {{{kBands, 32}, {kCarrier, 1}}, 64, false},
        {{{kBands, 13}, {kChord, 6}, {kShape, 40}}, 100, false},
        {{{kBands, 4}, {kCarrier, 2}, {kSharpness, 0}}, 37, true},
        {{{kBands, 24}, {kFormant, 12}, {kHigh, 16000}, {kAttack, 1}, {kRelease, 400}}, 700, false},
        {{{kBands, 9}, {kMix, 40}, {kSnap, 1}, {kConsonants, 0}}, 3, false},
    };
    const std::vector<float> voice = vowel([](double t) { return 110.0 + 80.0 * t; }, 0.6, kFs);
    std::vector<float> carrier(voice.size());
    for (size_t i = 0; i < carrier.size(); ++i)
        carrier[i] = float(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / kFs));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        // The reference: four-band vectors, one sample per block.
        Rig one(c.settings);
        // The width is set after prepare and before any audio, so the whole run uses it.
        one.dsp.setBandWidth(4);
        std::vector<float> refL(voice.size()), refR(voice.size());
        const auto run = [&](VocoderDsp& dsp, int block, std::vector<float>& left, std::vector<float>& right) {
            for (size_t at = 0; at < voice.size(); at += size_t(block)) {
                const int n = int(std::min(size_t(block), voice.size() - at));
                const float* sc[2] = {carrier.data() + at, carrier.data() + at};
                dsp.process(voice.data() + at, voice.data() + at, left.data() + at, right.data() + at,
                            c.sidechain ? sc : nullptr, n);
            }
        };
        run(one.dsp, 1, refL, refR);
        // Two silent outputs would match bit for bit as well, so the reference must contain sound
        // first.
        EXPECT_GT(bandEnergy(refL, 0, kFs, 100, 12000), 1e-3) << "case " << k << " is not silent";
        for (int width : {4, 8, 16}) {
            Rig rig(c.settings);
            rig.dsp.setBandWidth(width);
            // The engine keeps another width when the CPU lacks the one asked for. Such a width is
            // skipped, not failed.
            if (rig.dsp.bandWidth() != width)
                continue; // not on this CPU
            std::vector<float> left(voice.size()), right(voice.size());
            run(rig.dsp, c.block, left, right);
            // Exact equality is intended. A tolerance would hide an operation done in a different
            // order at one of the widths.
            for (size_t i = 0; i < voice.size(); ++i) {
                ASSERT_EQ(left[i], refL[i]) << "case " << k << " width " << width << " sample " << i;
                ASSERT_EQ(right[i], refR[i]) << "case " << k << " width " << width << " sample " << i;
            }
            // The meters are compared over every possible band, including those the case does not
            // use.
            for (int b = 0; b < kMaxBands; ++b)
                EXPECT_EQ(rig.dsp.liveBandLevel(b), one.dsp.liveBandLevel(b))
                    << "case " << k << " width " << width << " band " << b;
        }
    }
}

TEST(VocoderEngine, TheLevelHoldsAcrossSampleRates)
{
    // A 110 Hz pulse train band-limited to 7 kHz: K equal cosines of
    // amplitude a have an RMS of a sqrt(K / 2), here -20 dBFS.
    constexpr int kHarmonics = 63;
    // The 63rd harmonic is 6930 Hz, below Nyquist at every rate tested, so each rate gets the same
    // spectrum. The amplitude comes to 0.1 / sqrt(31.5), about 0.0178.
    const double amplitude = 0.1 / std::sqrt(kHarmonics / 2.0);
    const auto levelAt = [&](double fs) {
        Rig rig({}, fs);
        std::vector<float> x(size_t(1.5 * fs));
        for (size_t i = 0; i < x.size(); ++i) {
            double sum = 0.0;
            for (int h = 1; h <= kHarmonics; ++h)
                sum += std::cos(2.0 * std::numbers::pi * 110.0 * h * double(i) / fs);
            x[i] = float(amplitude * sum);
        }
        const std::vector<float> y = rig.run(x);
        double power = 0.0;
        // Only the second half is measured, after the band levels have settled.
        for (size_t i = x.size() / 2; i < x.size(); ++i)
            power += double(y[i]) * y[i];
        return decibels(power / double(x.size() - x.size() / 2));
    };
    const double reference = levelAt(kFs);
    EXPECT_NEAR(reference, -20.0, 1.0) << "the defaults keep about the input's level";
    for (double fs : {44100.0, 96000.0, 192000.0})
        EXPECT_NEAR(levelAt(fs), reference, 0.5) << fs;
}

TEST(VocoderEngine, FreezeHoldsTheBandLevelsWhileTheCarrierPlays)
{
    // The fixed note keeps the carrier going once the input falls silent, when there is no pitch
    // left to follow.
    Rig rig({{kCarrierPitch, 1}});
    rig.run(vowel([](double) { return 150.0; }, 0.5, kFs));
    std::vector<float> held(kMaxBands);
    for (int b = 0; b < kMaxBands; ++b)
        held[size_t(b)] = rig.dsp.liveBandLevel(b);
    // Guards the test itself: if the levels were zero, holding them would prove nothing.
    ASSERT_GT(held[10], 1e-4f);
    rig.dsp.setParameter(kFreeze, 1);
    const std::vector<float> y = rig.run(std::vector<float>(24000, 0.0f));
    // Half a second of silence may not move a held level by even one bit.
    for (int b = 0; b < kMaxBands; ++b)
        EXPECT_EQ(rig.dsp.liveBandLevel(b), held[size_t(b)]) << b;
    EXPECT_GT(bandEnergy(y, 0, kFs, 100, 12000), 1.0) << "the carrier still plays through the held levels";
    rig.dsp.setParameter(kFreeze, 0);
    rig.run(std::vector<float>(24000, 0.0f));
    // Once released, the same silence must bring the level below a thousandth of what was held.
    EXPECT_LT(rig.dsp.liveBandLevel(10), held[10] * 1e-3f);
}

TEST(VocoderEngine, MixZeroPassesTheInputTimesTheOutputGain)
{
    Rig rig({{kMix, 0}, {kOutput, -6}});
    const std::vector<float> x = vowel([](double) { return 120.0; }, 0.2, kFs);
    const std::vector<float> y = rig.run(x);
    const float gain = float(std::pow(10.0, -6.0 / 20.0));
    // The comparison starts at sample 0, so a delay in the dry path or a gain that fades in would
    // fail. -6 dB is a factor of about 0.501.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i] * gain, 1e-6f) << i;
    EXPECT_GT(rig.dsp.liveBandLevel(5), 0.0f) << "the bands still listen";
}

TEST(VocoderEngine, NewBandsStartFromSilence)
{
    Rig rig({{kCarrier, 1}});
    rig.run(vowel([](double) { return 130.0; }, 0.3, kFs));
    rig.dsp.setParameter(kBands, 24);
    // One sample is enough for the engine to take up the new band count, and too short for the
    // kept levels to die away.
    rig.run(std::vector<float>(1, 0.0f));
    EXPECT_EQ(rig.dsp.bandCount(), 24);
    for (int b = 20; b < 24; ++b)
        EXPECT_EQ(rig.dsp.liveBandLevel(b), 0.0f) << b;
    EXPECT_GT(rig.dsp.liveBandLevel(10), 0.0f) << "bands that stay keep their levels";
}

TEST(VocoderEngine, FormantShiftSilencesBandsShiftedPastTheTop)
{
    Rig rig({{kFormant, 12}, {kHigh, 16000}});
    for (int b = 0; b < 20; ++b) {
        const double c = 80.0 * std::pow(200.0, b / 19.0);
        // An octave up doubles each centre, and a band stays on only below 0.45 fs = 21600 Hz.
        // Band 17 moves to about 18.3 kHz and plays; band 18 would reach about 24.2 kHz and is
        // switched off, as is band 19.
        EXPECT_EQ(rig.dsp.bandActive(b), 2.0 * c < 0.45 * kFs) << b;
    }
}

TEST(VocoderEngine, CallsWithNothingToDoLeaveTheEngineAlone)
{
    Rig rig({});
    // The output is filled with ones so that a stray write of silence would show.
    float in[8] = {}, out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // No frames, a missing input and a missing output must each return before a block is counted.
    rig.dsp.process(in, in, out, out, nullptr, 0);
    rig.dsp.process(nullptr, in, out, out, nullptr, 8);
    rig.dsp.process(in, in, nullptr, out, nullptr, 8);
    EXPECT_EQ(rig.dsp.blockCount(), 0u);
    EXPECT_EQ(out[0], 1.0f);

    // NaN and both infinities are refused, so the defaults of 100 and 20 remain. Clamping an
    // infinity to the range would fail here.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        rig.dsp.setParameter(kMix, bad);
        rig.dsp.setParameter(kBands, bad);
    }
    EXPECT_EQ(rig.dsp.getParameter(kMix), 100.0f);
    EXPECT_EQ(rig.dsp.getParameter(kBands), 20.0f);
    // Rounding halves to even would give 6 here and -2 below, so the two values tell the rules
    // apart.
    rig.dsp.setParameter(kChord, 6.5f);
    EXPECT_EQ(rig.dsp.getParameter(kChord), 7.0f) << "halves round away from zero";
    rig.dsp.setParameter(kTranspose, -2.5f);
    EXPECT_EQ(rig.dsp.getParameter(kTranspose), -3.0f);
}

TEST(VocoderEngine, BandHelpersFollowTheSlotCurve)
{
    float levels[kLevelSlots] = {};
    levels[31] = 6.0f;
    // The neighbouring slot is set too, so a last band that blended in slot 30 would read less
    // than 6 dB.
    levels[30] = 3.0f;
    EXPECT_FLOAT_EQ(bandLevelDb(levels, 19, 20), 6.0f) << "the last band takes the last slot";
    EXPECT_FLOAT_EQ(bandLevelDb(levels, 1, 32), 0.0f);
    // A single band has no spacing to neighbours, so a formula dividing by bands - 1 needs this
    // case handled apart.
    EXPECT_FLOAT_EQ(bandLevelDb(levels, 0, 1), 0.0f);
    // Two slots share a band when there are 16: 6 and 7 both belong to band 3, and 8 starts band
    // 4. The editor relies on this when it draws.
    EXPECT_EQ(bandForSlot(6, 16), 3);
    EXPECT_EQ(bandForSlot(7, 16), 3);
    EXPECT_EQ(bandForSlot(8, 16), 4);
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(bandForSlot(s, 32), s);
    EXPECT_NEAR(bandCentreHz(19, 20, 80, 10000), 10000.0, 1e-6);
    // A lone band sits at the geometric mean of the range: sqrt(100 x 10000) = 1000 Hz.
    EXPECT_NEAR(bandCentreHz(0, 1, 100, 10000), 1000.0, 1e-9);
}

} // namespace
} // namespace zdvc::test
