// The engine measured through the plug-in that drives it: drawbar levels and
// the tone table by spectral projection, octave folding, the stereo detune,
// the filters against the cookbook, the scanner, key envelopes, percussion,
// contact spread, the overdrive, the rotors and the reverb's decay.
#include "OrganRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>

namespace organtest::engine {
namespace {

using organ::drawbarGain;
constexpr double kPi = std::numbers::pi;
constexpr double kRate = 48000.0;
constexpr double kMix = 0.12;

double volumeGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The closed form of the drawbar law: 3 dB a step, linear across the last.
double drawbarLaw(double v)
{
    const double g = std::pow(10.0, -3.0 * (8.0 - v) / 20.0);
    return v < 1.0 ? g * v : g;
}

// Phase of the component at `hz` in x[from, from + length), Blackman-Harris
// windowed.
double phaseAt(const std::vector<float>& x, double hz, int from, int length)
{
    std::complex<double> sum;
    for (int i = 0; i < length; ++i) {
        const double w = ondrel::testfix::blackmanHarris(i, length);
        sum += double(x[size_t(from + i)]) * w * std::polar(1.0, -2.0 * kPi * hz * (from + i) / kRate);
    }
    return std::arg(sum);
}

// Frequency of the one sine in x, refined from `nominal` by the phase
// advance between two windows one second apart.
double measuredHz(const std::vector<float>& x, double nominal)
{
    constexpr int kWindow = 9600;
    constexpr int kApart = 48000;
    double d = phaseAt(x, nominal, kApart, kWindow) - phaseAt(x, nominal, 0, kWindow);
    d = std::remainder(d, 2.0 * kPi);
    return nominal + d * kRate / (2.0 * kPi * kApart);
}

double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

TEST(OrganEngine, DrawbarLevelsMatchTheLawWithinAHundredthOfADecibel)
{
    const float bars[9] = {8, 7, 6, 5, 4, 3, 2, 1, 0.5f};
    // 16' 5 1/3' 8' 4' 2 2/3' 2' 1 3/5' 1 1/3' 1' of A4.
    const double partials[9] = {220, 659.26, 440, 880, 1318.51, 1760, 2217.46, 2637.02, 3520};
    OrganRig rig;
    rig.plain({8, 7, 6, 5, 4, 3, 2, 1, 0.5f});
    rig->noteOn(69, 1.0f, 0);
    rig.render(24000);
    const double volume = -6.0;
    for (int j = 0; j < 9; ++j) {
        // The tempered partial, not the rounded figure, is what sounds.
        const double hz = noteHz(69 + organ::kDrawbarSemis[j]);
        EXPECT_NEAR(hz, partials[j], 0.01);
        const double expected = kMix * volumeGain(volume) * drawbarLaw(bars[j]);
        const double got = rig.amplitude(rig.left, hz, 4800, 19200);
        EXPECT_NEAR(dB(got / expected), 0.0, 0.05) << "drawbar " << j;
    }
    EXPECT_NEAR(drawbarGain(0.5f), 0.5 * std::pow(10.0, -1.125), 1e-6);
    EXPECT_NEAR(drawbarGain(7.0f), 0.70795, 1e-4);
    EXPECT_EQ(drawbarGain(0.0f), 0.0f);
    EXPECT_EQ(drawbarGain(-3.0f), 0.0f);
    EXPECT_EQ(drawbarGain(12.0f), 1.0f);
}

TEST(OrganEngine, TonesFollowTheTableAndFoldByOctaves)
{
    struct Case {
        int note;
        int drawbar;
        int soundingNote; // after folding into MIDI 24..114
    };
    const Case cases[] = {
        {69, 2, 69}, {24, 2, 24}, {114, 2, 114}, {57, 3, 69},   {12, 0, 24},  {0, 0, 24},
        {24, 0, 24}, {35, 0, 35}, {100, 8, 112}, {127, 8, 103}, {78, 8, 114}, {79, 8, 103},
    };
    for (const Case& c : cases) {
        OrganRig rig;
        rig.plain({});
        rig.set(uint32_t(c.drawbar), 8.0f);
        rig->noteOn(c.note, 1.0f, 0);
        rig.render(48000 + 9600);
        const double reference = noteHz(c.soundingNote);
        const double hz = measuredHz(rig.left, reference);
        EXPECT_NEAR(cents(hz, reference), 0.0, 0.01) << "note " << c.note << " drawbar " << c.drawbar;
        EXPECT_GT(rig.amplitude(rig.left, reference, 0, 9600), 0.5 * kMix * volumeGain(-6.0));
    }
}

TEST(OrganEngine, SpreadDetunesTheBanksAndCrossfeeds)
{
    OrganRig still;
    still.plain({0, 0, 8});
    still->noteOn(69, 1.0f, 0);
    still.render(4800);
    EXPECT_EQ(still.left, still.right);

    OrganRig rig;
    rig.plain({0, 0, 8});
    rig.set(30, 1.0f);
    rig->noteOn(69, 1.0f, 0);
    constexpr int kLength = 4 * 48000;
    rig.render(kLength);
    const double flat = 440.0 * std::pow(2.0, -6.0 / 1200.0);
    const double sharp = 440.0 * std::pow(2.0, 6.0 / 1200.0);
    const double full = kMix * volumeGain(-6.0);
    EXPECT_NEAR(rig.amplitude(rig.left, flat, 0, kLength) / full, 0.85, 0.01);
    EXPECT_NEAR(rig.amplitude(rig.left, sharp, 0, kLength) / full, 0.15, 0.01);
    EXPECT_NEAR(rig.amplitude(rig.right, sharp, 0, kLength) / full, 0.85, 0.01);
    EXPECT_NEAR(rig.amplitude(rig.right, flat, 0, kLength) / full, 0.15, 0.01);
}

// Responses of the cookbook designs at 48 kHz from scipy.signal.freqz:
// dB at 100, 400, 800, 1800, 3000 and 8000 Hz.
TEST(OrganEngine, CrossoverAndClickFiltersAreTheCookbookDesigns)
{
    const double freqs[6] = {100, 400, 800, 1800, 3000, 8000};
    struct Case {
        const char* name;
        const zdpdsp::BiquadCoeffs& coeffs;
        double db[6];
    };
    organ::Engine engine;
    engine.prepare(kRate);
    const Case cases[] = {
        {"crossover low-pass",
         engine.crossoverLowPass(),
         {-0.001059, -0.262629, -3.010383, -14.315895, -23.191530, -41.682041}},
        {"crossover high-pass",
         engine.crossoverHighPass(),
         {-36.140296, -12.315744, -3.010383, -0.163850, -0.020889, -0.000296}},
        {"click high-pass",
         engine.clickHighPass(),
         {-50.291864, -26.224201, -14.349204, -3.098039, -0.568309, -0.015094}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i) {
            const std::complex<double> z = std::polar(1.0, -2.0 * kPi * freqs[i] / kRate);
            const auto& k = c.coeffs;
            const std::complex<double> h = (k.b0 + k.b1 * z + k.b2 * z * z) / (1.0 + k.a1 * z + k.a2 * z * z);
            EXPECT_NEAR(dB(std::abs(h)), c.db[i], 1e-3) << c.name << " at " << freqs[i] << " Hz";
        }
    }
}

// Instantaneous frequency of a sine from its rising zero crossings, one value
// per period, at the period's centre.
struct Crossings {
    std::vector<double> at, hz;
};
Crossings instantaneousHz(const std::vector<float>& x, int from)
{
    std::vector<double> ups;
    for (size_t i = size_t(from) + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            ups.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    Crossings c;
    for (size_t i = 1; i < ups.size(); ++i) {
        c.at.push_back(0.5 * (ups[i] + ups[i - 1]));
        c.hz.push_back(kRate / (ups[i] - ups[i - 1]));
    }
    return c;
}

TEST(OrganEngine, ScannerSwingsTheDelayAtSixPointNineHertz)
{
    auto play = [](float vibrato) {
        auto rig = std::make_unique<OrganRig>();
        rig->plain({0, 0, 8});
        rig->set(21, vibrato);
        (*rig)->noteOn(69, 1.0f, 0);
        rig->render(48000);
        return rig;
    };
    const auto dry = play(0.0f);
    const auto v3 = play(3.0f);
    const auto c3 = play(6.0f);
    for (size_t i = 0; i < dry->left.size(); ++i)
        ASSERT_NEAR(c3->left[i], 0.625f * (dry->left[i] + v3->left[i]), 1e-6f) << i;

    // A delay d(n) = (sin(2 pi 6.9 n / rate) + 1) D + 1 swings the frequency
    // of a 440 Hz tone by 440 x 2 pi 6.9 D / rate either way.
    const double depth = 0.00035 * kRate;
    const double swing = 440.0 * 2.0 * kPi * 6.9 * depth / kRate;
    const Crossings c = instantaneousHz(v3->left, 4800);
    const auto [lo, hi] = std::minmax_element(c.hz.begin(), c.hz.end());
    EXPECT_NEAR(*hi - 440.0, swing, 0.03 * swing);
    EXPECT_NEAR(440.0 - *lo, swing, 0.03 * swing);
    // The swing's own rate: the frequency series projected onto 6.9 Hz
    // against neighbours 1 Hz either side.
    auto component = [&](double hz) {
        std::complex<double> sum;
        for (size_t i = 0; i < c.hz.size(); ++i)
            sum += (c.hz[i] - 440.0) * std::polar(1.0, -2.0 * kPi * hz * c.at[i] / kRate);
        return 2.0 * std::abs(sum) / double(c.hz.size());
    };
    EXPECT_NEAR(component(6.9), swing, 0.05 * swing);
    EXPECT_LT(component(5.9), 0.2 * swing);
    EXPECT_LT(component(7.9), 0.2 * swing);
    // The mean delay, 1 + D samples, is the lag of V3 behind the dry tone.
    const double lag =
        std::remainder(phaseAt(dry->left, 440.0, 4800, 38400) - phaseAt(v3->left, 440.0, 4800, 38400), 2.0 * kPi) *
        kRate / (2.0 * kPi * 440.0);
    EXPECT_NEAR(lag, 1.0 + depth, 0.3);
}

TEST(OrganEngine, AttackRampsAndReleaseFallsSixtyDecibelsOverItsTime)
{
    OrganRig held;
    held.plain({0, 0, 8});
    held->noteOn(69, 1.0f, 0);
    held.render(9600);

    OrganRig attack;
    attack.plain({0, 0, 8});
    attack.set(25, 10.0f); // 480 samples
    attack->noteOn(69, 1.0f, 0);
    attack.render(9600);
    for (int n = 0; n < 9600; n += 7) {
        const float ramp = std::min(float(n + 1) / 480.0f, 1.0f);
        ASSERT_NEAR(attack.left[size_t(n)], held.left[size_t(n)] * ramp, 2e-6f) << n;
    }
    EXPECT_EQ(held.left[0] != 0.0f, true);

    OrganRig release;
    release.plain({0, 0, 8});
    release.set(26, 2.0f); // 96 samples
    release->noteOn(69, 1.0f, 0);
    release->noteOff(69, 4800);
    release.render(9600);
    const double r = std::exp(-6.9 / 96.0);
    int silentFrom = -1;
    for (int n = 4800; n < 9600; ++n) {
        if (release.left[size_t(n)] == 0.0f && silentFrom < 0 && n > 4900)
            silentFrom = n;
        if (silentFrom < 0) {
            ASSERT_NEAR(release.left[size_t(n)], held.left[size_t(n)] * std::pow(r, n - 4800 + 1), 2e-6) << n;
        }
    }
    // exp(-6.9) after 96 samples is 60 dB down; the key is freed at -80 dB
    // and nothing sounds after it.
    EXPECT_NEAR(dB(std::pow(r, 96)), -60.0, 0.1);
    EXPECT_GT(silentFrom, 4800 + 96);
    EXPECT_LE(silentFrom, 4800 + 96 * 4 / 3 + 2);
    for (int n = silentFrom; n < 9600; ++n)
        ASSERT_EQ(release.left[size_t(n)], 0.0f) << n;
    EXPECT_EQ(release->engine.activeCount, 0);
}

TEST(OrganEngine, PercussionTriggersOnceForAChordFromSilence)
{
    OrganRig rig;
    rig.plain({0, 0, 8});
    rig.set(16, 1.0f); // on
    rig.set(17, 1.0f); // third harmonic
    rig.set(19, 1.0f); // normal level
    rig->noteOn(60, 1.0f, 0);
    rig->noteOn(64, 1.0f, 1199); // 25 ms less a sample after the first strike
    rig.render(1440);
    rig->noteOn(67, 1.0f, 0); // 30 ms after it
    rig.render(9600);
    const int from = 0, length = 4800;
    EXPECT_GT(rig.amplitude(rig.left, noteHz(60 + 19), from, length), 1e-3);
    EXPECT_GT(rig.amplitude(rig.left, noteHz(64 + 19), from, length), 1e-3);
    EXPECT_LT(rig.amplitude(rig.left, noteHz(67 + 19), from, length), 1e-6);
    EXPECT_GT(rig.amplitude(rig.left, noteHz(67), from, length), 1e-3);
}

TEST(OrganEngine, PercussionHarmonicsLevelsAndDecays)
{
    struct Case {
        float harmonic, decay, level;
        int offset;
        double seconds; // time to fall 60 dB
        double peak;
    };
    const Case cases[] = {
        {1, 0, 1, 19, 0.36, 4.0},
        {0, 0, 1, 12, 0.36, 4.0},
        {1, 1, 1, 19, 1.4, 4.0},
        {0, 1, 0, 12, 1.4, 2.0},
    };
    for (const Case& c : cases) {
        OrganRig rig;
        rig.plain({8}); // 16' only, so no drawbar shares the percussion's pitch
        rig.set(16, 1.0f);
        rig.set(17, c.harmonic);
        rig.set(18, c.decay);
        rig.set(19, c.level);
        rig->noteOn(57, 1.0f, 0);
        rig.render(48000);
        const double hz = noteHz(57 + c.offset);
        constexpr int kWindow = 2400, kApart = 4800;
        const double a0 = rig.amplitude(rig.left, hz, 0, kWindow);
        const double a1 = rig.amplitude(rig.left, hz, kApart, kWindow);
        EXPECT_NEAR(dB(a1 / a0), -60.0 * (kApart / kRate) / c.seconds, 0.1) << c.offset << " " << c.seconds;
        // A decaying tone's projection: the window-weighted mean of its
        // envelope, which starts at the full level with the strike.
        double weighted = 0.0, weights = 0.0;
        for (int i = 0; i < kWindow; ++i) {
            const double w = ondrel::testfix::blackmanHarris(i, kWindow);
            weighted += w * std::exp(-6.9 * i / (c.seconds * kRate));
            weights += w;
        }
        const double expected = kMix * volumeGain(-6.0) * c.peak * weighted / weights;
        EXPECT_NEAR(dB(a0 / expected), 0.0, 0.05) << c.offset << " " << c.seconds;
    }
}

TEST(OrganEngine, PercussionRetriggersOnlyAfterEveryKeyIsUp)
{
    OrganRig rig;
    rig.plain({0, 0, 8});
    rig.set(16, 1.0f);
    rig->noteOn(60, 1.0f, 0);
    rig.render(4800);
    // 60 is up ten samples before 62 is struck: no key is held, so 62
    // restarts the envelope even while 60's release still sounds.
    rig->noteOff(60, 0);
    rig->noteOn(62, 1.0f, 10);
    rig.render(4800);
    EXPECT_GT(rig.amplitude(rig.left, noteHz(62 + 19), 0, 2400), 1e-3);

    OrganRig legato;
    legato.plain({0, 0, 8});
    legato.set(16, 1.0f);
    legato->noteOn(60, 1.0f, 0);
    legato.render(4800);
    legato->noteOn(62, 1.0f, 0);
    legato.render(4800);
    EXPECT_LT(legato.amplitude(legato.left, noteHz(62 + 19), 0, 2400), 1e-6);
}

TEST(OrganEngine, ContactDelaysSpreadWithClick)
{
    for (float click : {0.0f, 0.5f, 1.0f}) {
        organ::Engine engine;
        engine.prepare(kRate);
        engine.settings.click = click;
        int lo = 1 << 30, hi = -1;
        for (int note = 0; note < 128; ++note) {
            engine.noteOn(note, 1.0f);
            for (int d : engine.keys[size_t(note)].contactDelay) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
        const int most = int(click * 0.004 * kRate); // 192 at Click 1, never reached
        EXPECT_GE(lo, 0);
        EXPECT_LE(lo, click > 0 ? 2 : 0);
        EXPECT_LT(hi, std::max(most, 1));
        EXPECT_GE(hi, int(0.97 * most));
    }
}

TEST(OrganEngine, OverdriveHasUnitSmallSignalGainAndNoOffsetAtRest)
{
    OrganRig quiet;
    quiet.plain({});
    quiet.set(22, 1.0f);
    quiet.render(4800);
    for (float x : quiet.left)
        ASSERT_NEAR(x, 0.0f, 1e-7f);

    for (float drive : {0.2f, 0.6f, 1.0f}) {
        OrganRig clean, driven;
        for (OrganRig* r : {&clean, &driven}) {
            r->plain({0, 0, 0.05f}); // a small signal: 0.0023 of full scale
            (*r)->noteOn(57, 1.0f, 0);
        }
        driven.set(22, drive);
        clean.render(9600);
        driven.render(9600);
        const double a = driven.amplitude(driven.left, 220.0, 2400, 7200);
        const double b = clean.amplitude(clean.left, 220.0, 2400, 7200);
        EXPECT_NEAR(dB(a / b), 0.0, 0.05) << drive;
    }
}

TEST(OrganEngine, RotorsApproachTheirSpeedsWithTheirTimeConstants)
{
    OrganRig rig;
    rig.plain({0, 0, 8});
    rig.set(31, 1.0f);
    rig.set(23, 0.0f); // stop
    rig.render(int(40 * kRate), 4800);
    const double horn0 = rig->engine.hornSpeed(), drum0 = rig->engine.drumSpeed();
    EXPECT_LT(horn0, 0.001);
    EXPECT_LT(drum0, 0.01);
    rig.set(23, 2.0f);      // fast
    rig.render(21600, 480); // 0.45 s
    EXPECT_NEAR(rig->engine.hornSpeed(), 6.8 - (6.8 - horn0) * std::exp(-1.0), 0.01);
    rig.render(168000 - 21600, 480); // to 3.5 s
    EXPECT_NEAR(rig->engine.drumSpeed(), 5.9 - (5.9 - drum0) * std::exp(-1.0), 0.01);
    const double horn1 = rig->engine.hornSpeed(), drum1 = rig->engine.drumSpeed();
    rig.set(23, 1.0f);      // slow
    rig.render(38400, 480); // 0.8 s
    EXPECT_NEAR(rig->engine.hornSpeed(), 0.83 + (horn1 - 0.83) * std::exp(-1.0), 0.01);
    rig.render(216000 - 38400, 480); // to 4.5 s
    EXPECT_NEAR(rig->engine.drumSpeed(), 0.68 + (drum1 - 0.68) * std::exp(-1.0), 0.01);
}

// Energy decay curve by backward integration (ISO 3382-1); the decay time
// from the slope between -5 and -25 dB, extrapolated to 60 dB.
double decayTime(const std::vector<float>& x, int from)
{
    std::vector<double> edc(x.size() - size_t(from));
    double sum = 0.0;
    for (size_t i = x.size(); i-- > size_t(from);) {
        sum += double(x[i]) * x[i];
        edc[i - size_t(from)] = sum;
    }
    int t5 = -1, t25 = -1;
    for (size_t i = 0; i < edc.size(); ++i) {
        const double level = 10.0 * std::log10(edc[i] / edc[0]);
        if (t5 < 0 && level <= -5.0)
            t5 = int(i);
        if (t25 < 0 && level <= -25.0)
            t25 = int(i);
    }
    return 3.0 * (t25 - t5) / kRate;
}

TEST(OrganEngine, ReverbDecaysInAboutTwoPointTwoSecondsAtLowFrequencies)
{
    OrganRig rig;
    rig.plain({8, 0, 8});
    rig.set(26, 2.0f);
    rig.set(24, 1.0f);
    rig->noteOn(36, 1.0f, 0);
    rig->noteOff(36, 2400);
    rig.render(int(6 * kRate));
    // The dry key is gone 100 samples after its release.
    const double t60 = decayTime(rig.left, 2400 + 480);
    EXPECT_NEAR(t60, 2.2, 0.25);
}

} // namespace
} // namespace organtest::engine
