// The trio's engine headless, against closed forms: the Fourier series of
// its band-limited waves, the envelope's segment times, equal temperament,
// bend, glide, LFO depth and spread, and the voice rules as tables.
#include "TrioEngine.h"
#include "HarmonicProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace triotest {
namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

double midiHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

double db(double x)
{
    return 20.0 * std::log10(x);
}

// One oscillator at level 1, centred, no spread; the others silent; the
// filter opened as a 20 Hz high-pass; full sustain; 0 dB.
trio::Settings oneOscillator(int wave)
{
    trio::Settings s;
    s.osc[0] = {wave, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    s.osc[1].level = 0.0f;
    s.osc[2].level = 0.0f;
    s.filterType = 2;
    s.cutoff = 20.0f;
    s.resonance = 0.0f;
    s.attack = 0.5f;
    s.sustain = 1.0f;
    s.volume = 0.0f;
    return s;
}

struct Rig {
    explicit Rig(const trio::Settings& s)
    {
        engine.settings = s;
        engine.prepare(kRate);
    }
    std::vector<float> render(int frames)
    {
        left.assign(size_t(frames), 0.0f);
        right.assign(size_t(frames), 0.0f);
        engine.render(left.data(), right.data(), frames);
        return left;
    }
    trio::Engine engine;
    std::vector<float> left, right;
};

std::vector<float> tail(const std::vector<float>& x, size_t from)
{
    return std::vector<float>(x.begin() + long(from), x.end());
}

// Harmonic k's amplitude of each wave at unit peak, from its Fourier series.
struct WaveCase {
    const char* name;
    int wave;
    double (*harmonic)(int k);
};

const WaveCase kWaves[] = {
    {"saw", 2, [](int k) { return 2.0 / (kPi * k); }},
    {"square", 3, [](int k) { return k % 2 ? 4.0 / (kPi * k) : 0.0; }},
    {"pulse", 4, [](int k) { return 4.0 / (kPi * k) * std::abs(std::sin(kPi * k / 4.0)); }},
    {"triangle", 1, [](int k) { return k % 2 ? 8.0 / (kPi * kPi * k * k) : 0.0; }},
};

TEST(TrioBandLimiting, HarmonicsFollowTheFourierSeriesAndAliasesStayFortyDecibelsDown)
{
    const double f0 = midiHz(96); // 2093 Hz
    for (const WaveCase& c : kWaves) {
        SCOPED_TRACE(c.name);
        Rig rig(oneOscillator(c.wave));
        rig.engine.noteOn(96, 1.0f);
        const auto x = tail(rig.render(int(kRate) + 4800), 4800);
        // Level 1 centred gives 0.3 per side; velocity 1 and 0 dB leave it.
        const double fundamental = ondrel::testfix::amplitudeAt(x, f0, kRate);
        for (int k = 1; k <= 2; ++k) {
            const double expected = 0.3 * c.harmonic(k);
            if (expected > 0.0) {
                EXPECT_NEAR(db(ondrel::testfix::amplitudeAt(x, k * f0, kRate)), db(expected), 0.5) << "k " << k;
            }
        }
        // Every harmonic past Nyquist folds back between the harmonics. Those
        // that land in the audio band are checked; the saw's twelfth lands
        // at 22.9 kHz, 38.8 dB down (the corrections' own figure there).
        for (int k = 12; k <= 60; ++k) {
            double alias = std::fmod(k * f0, kRate);
            if (alias > kRate / 2)
                alias = kRate - alias;
            if (k * f0 < kRate / 2 || alias > 20000.0)
                continue;
            EXPECT_LT(db(ondrel::testfix::amplitudeAt(x, alias, kRate)), db(fundamental) - 40.0)
                << "harmonic " << k << " folded to " << alias << " Hz";
        }
    }
}

// A sine has no harmonics: the oscillator's own sine keeps them 100 dB down.
TEST(TrioBandLimiting, SineIsPure)
{
    Rig rig(oneOscillator(0));
    rig.engine.noteOn(84, 1.0f); // 1046.5 Hz
    const auto x = tail(rig.render(int(kRate) + 4800), 4800);
    const double f0 = midiHz(84);
    EXPECT_NEAR(db(ondrel::testfix::amplitudeAt(x, f0, kRate)), db(0.3), 0.01);
    for (int k = 2; k <= 5; ++k)
        EXPECT_LT(db(ondrel::testfix::amplitudeAt(x, k * f0, kRate)), db(0.3) - 100.0) << "k " << k;
}

// The envelope's level at sample n of a note held from sample 0, read back
// through a sine at level 1 (its peak over a cycle is the level x 0.3).
// Noise of one spectral density at every rate: through a 1 kHz band-pass
// (resonance 0.3, Q 2.7) it keeps its level at 44.1, 96 and 192 kHz, as a
// band of white noise carries its density times its bandwidth. Two seconds
// of a band about 580 Hz wide hold the estimate within 0.1 dB (one sigma).
TEST(TrioNoise, BandPassedNoiseKeepsItsLevelAtEveryRate)
{
    auto level = [](double rate) {
        trio::Settings s = oneOscillator(5);
        s.filterType = 1;
        s.cutoff = 1000.0f;
        s.resonance = 0.3f;
        trio::Engine engine;
        engine.settings = s;
        engine.prepare(rate);
        engine.noteOn(69, 1.0f);
        const int frames = int(2.1 * rate);
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        engine.render(left.data(), right.data(), frames);
        double sum = 0.0;
        const int from = int(0.1 * rate);
        for (int i = from; i < frames; ++i)
            sum += double(left[size_t(i)]) * left[size_t(i)];
        return 10.0 * std::log10(sum / (frames - from));
    };
    const double reference = level(48000.0);
    for (double rate : {44100.0, 96000.0, 192000.0})
        EXPECT_NEAR(level(rate), reference, 0.3) << rate;
}

TEST(TrioEnvelope, SegmentsLandOnTheirEndValuesAfterTheirTimes)
{
    struct Case {
        float attack, decay, sustain, release;
    };
    const Case cases[] = {{10.0f, 20.0f, 0.5f, 30.0f}, {100.0f, 250.0f, 0.25f, 400.0f}, {2.0f, 5.0f, 0.8f, 8.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        trio::Settings s = oneOscillator(0);
        s.attack = c.attack;
        s.decay = c.decay;
        s.sustain = c.sustain;
        s.release = c.release;
        Rig rig(s);
        rig.engine.noteOn(69, 1.0f);
        trio::Engine::Voice& v = rig.engine.voices[0];
        // The envelope steps once per sample; sample n of the note has taken n + 1 steps.
        const auto stepTo = [&](double ms) {
            const int steps = int(std::lround(ms * 0.001 * kRate));
            std::vector<float> l(static_cast<size_t>(steps)), r(static_cast<size_t>(steps));
            rig.engine.render(l.data(), r.data(), steps);
        };
        stepTo(c.attack - 0.1);
        EXPECT_LT(v.level, 1.0);
        EXPECT_EQ(v.stage, trio::Engine::kAttack);
        stepTo(0.2);
        EXPECT_EQ(v.stage, trio::Engine::kDecay);
        stepTo(c.decay - 0.3);
        EXPECT_GT(v.level, c.sustain);
        EXPECT_EQ(v.stage, trio::Engine::kDecay);
        stepTo(0.4);
        EXPECT_EQ(v.stage, trio::Engine::kSustain);
        EXPECT_FLOAT_EQ(float(v.level), c.sustain);
    }

    // From full level the release reaches 0 after Release ms.
    trio::Settings s = oneOscillator(0);
    s.release = 50.0f;
    Rig rig(s);
    rig.engine.noteOn(69, 1.0f);
    rig.render(480);
    rig.engine.noteOff(69);
    ASSERT_EQ(rig.engine.voices[0].stage, trio::Engine::kRelease);
    rig.render(int(0.0499 * kRate));
    EXPECT_GT(rig.engine.voices[0].level, 0.0);
    rig.render(int(0.0002 * kRate));
    EXPECT_EQ(rig.engine.voices[0].stage, trio::Engine::kIdle);
}

TEST(TrioEnvelope, SustainZeroEndsTheVoice)
{
    trio::Settings s = oneOscillator(0);
    s.decay = 20.0f;
    s.sustain = 0.0f;
    Rig rig(s);
    rig.engine.noteOn(60, 1.0f);
    rig.render(int(0.03 * kRate));
    EXPECT_FALSE(rig.engine.voices[0].active);
    EXPECT_FALSE(rig.engine.allocator.voices[0].active);
}

// The frequency a rendered sine plays, by its strongest component near `guess`.
double playedHz(const std::vector<float>& x, double guess)
{
    double best = guess, bestAmp = 0.0;
    for (double f = guess * 0.97; f <= guess * 1.03; f += guess * 0.0002) {
        const double a = ondrel::testfix::amplitudeAt(x, f, kRate);
        if (a > bestAmp) {
            bestAmp = a;
            best = f;
        }
    }
    return best;
}

TEST(TrioPitch, EqualTemperamentBendAndLfoDepth)
{
    struct Case {
        const char* what;
        int note;
        float bend;
        float expectedNote;
    };
    const Case cases[] = {
        {"A4", 69, 0.0f, 69.0f},
        {"C3", 48, 0.0f, 48.0f},
        {"bend up 7", 60, 7.0f, 67.0f},
        {"bend down 12", 72, -12.0f, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(oneOscillator(0));
        rig.engine.bend = c.bend;
        rig.engine.noteOn(c.note, 1.0f);
        const auto x = tail(rig.render(int(kRate / 2) + 960), 960);
        const double expected = midiHz(c.expectedNote);
        EXPECT_NEAR(playedHz(x, expected), expected, expected * 2e-4);
    }

    // The LFO's pitch depth is 2 amount^2 semitones at the crest.
    trio::Settings s = oneOscillator(0);
    s.lfoAmount = 0.5f;
    s.lfoTarget = 0;
    s.lfoRate = 1.0f;
    Rig rig(s);
    rig.engine.noteOn(69, 1.0f);
    // The phase after n control blocks is n x 32 / 48000 of a second at 1 Hz:
    // a quarter cycle after 375 blocks.
    rig.render(375 * 32);
    const double inc = rig.engine.voices[0].inc[0][0] * kRate;
    EXPECT_NEAR(12.0 * std::log2(inc / 440.0), 2.0 * 0.25, 1e-3);
}

TEST(TrioPitch, GlideIsLinearInSemitonesOverGlideMs)
{
    trio::Settings s = oneOscillator(0);
    s.glide = 100.0f;
    s.mono = true;
    Rig rig(s);
    rig.engine.noteOn(48, 1.0f);
    rig.render(960);
    rig.engine.noteOn(60, 1.0f);
    const trio::Engine::Voice& v = rig.engine.voices[0];
    // 100 ms = 150 control blocks; 12 semitones, 0.08 a block.
    for (int block = 1; block <= 150; ++block) {
        rig.render(32);
        if (block % 25 == 0) {
            EXPECT_NEAR(v.currentPitch, 48.0 + 12.0 * block / 150.0, 1e-3) << "block " << block;
        }
    }
    rig.render(32);
    EXPECT_FLOAT_EQ(v.currentPitch, 60.0f);
    EXPECT_EQ(v.stage, trio::Engine::kSustain); // legato: no new attack
}

TEST(TrioPitch, SpreadDetunesLeftDownAndRightUpByHalfEach)
{
    trio::Settings s = oneOscillator(0);
    s.osc[0].spread = 40.0f;
    Rig rig(s);
    rig.engine.noteOn(69, 1.0f);
    rig.render(int(kRate / 2) + 960);
    const auto l = tail(rig.left, 960), r = tail(rig.right, 960);
    EXPECT_NEAR(playedHz(l, 440.0), 440.0 * std::pow(2.0, -20.0 / 1200.0), 0.1);
    EXPECT_NEAR(playedHz(r, 440.0), 440.0 * std::pow(2.0, 20.0 / 1200.0), 0.1);

    // Without spread both sides carry the same samples.
    Rig plain(oneOscillator(2));
    plain.engine.noteOn(69, 1.0f);
    plain.render(4800);
    EXPECT_EQ(plain.left, plain.right);
}

// The cutoff each voice's filter runs at, from its prewarped gain.
double cutoffOf(const trio::Engine& e, int voice, double rate)
{
    return std::atan(double(e.voices[size_t(voice)].filter[0].g)) * rate / kPi;
}

TEST(TrioFilterControl, LfoMovesTheCutoffThreeTimesAmountOctavesAndTheCutoffStopsAt045Fs)
{
    trio::Settings s = oneOscillator(0);
    s.filterType = 0;
    s.cutoff = 1000.0f;
    s.lfoTarget = 1;
    s.lfoAmount = 0.5f;
    s.lfoRate = 1.0f;
    Rig rig(s);
    rig.engine.noteOn(60, 1.0f);
    rig.render(375 * 32); // a quarter cycle: the crest
    EXPECT_NEAR(cutoffOf(rig.engine, 0, kRate), 1000.0 * std::pow(2.0, 1.5), 0.05);
    rig.render(750 * 32); // three quarters: the trough
    EXPECT_NEAR(cutoffOf(rig.engine, 0, kRate), 1000.0 * std::pow(2.0, -1.5), 0.05);

    trio::Settings open = oneOscillator(0);
    open.filterType = 0;
    open.cutoff = 20000.0f;
    trio::Engine e;
    e.settings = open;
    e.prepare(44100.0);
    e.noteOn(60, 1.0f);
    EXPECT_NEAR(cutoffOf(e, 0, 44100.0), 19845.0, 0.05);
}

TEST(TrioLevels, VelocityZeroVolumeLfoAndSpreadNoise)
{
    // Velocity 0 still sounds, at gain 0.35.
    Rig quiet(oneOscillator(0));
    quiet.engine.noteOn(69, 0.0f);
    EXPECT_FLOAT_EQ(quiet.engine.voices[0].velocityGain, 0.35f);
    const auto x = tail(quiet.render(int(kRate / 2) + 4800), 4800);
    EXPECT_NEAR(db(ondrel::testfix::amplitudeAt(x, 440.0, kRate)), db(0.3 * 0.35), 0.05);

    // The LFO on Volume at amount 1 swings the master gain from the Volume
    // gain (trough) to 0 (crest).
    trio::Settings s = oneOscillator(0);
    s.volume = -6.0f;
    s.lfoTarget = 2;
    s.lfoAmount = 1.0f;
    s.lfoRate = 1.0f;
    Rig swing(s);
    swing.render(375 * 32);
    EXPECT_NEAR(swing.engine.masterGain, 0.0f, 1e-6);
    swing.render(750 * 32);
    EXPECT_NEAR(swing.engine.masterGain, std::pow(10.0f, -6.0f / 20.0f), 1e-5);

    // Noise with spread draws its two sides from two generators.
    trio::Settings n = oneOscillator(5);
    n.osc[0].spread = 10.0f;
    Rig noise(n);
    noise.engine.noteOn(60, 1.0f);
    noise.render(48000);
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 4800; i < noise.left.size(); ++i) {
        lr += double(noise.left[i]) * noise.right[i];
        ll += double(noise.left[i]) * noise.left[i];
        rr += double(noise.right[i]) * noise.right[i];
    }
    EXPECT_LT(std::abs(lr) / std::sqrt(ll * rr), 0.05);
}

// ---- Voices

struct Step {
    char op; // 'n' note on, 'f' note off, 'p' pedal down, 'u' pedal up, 'r' render 32
    int note;
};

void run(trio::Engine& e, std::initializer_list<Step> steps)
{
    float l[32], r[32];
    for (const Step& s : steps) {
        switch (s.op) {
        case 'n':
            e.noteOn(s.note, 0.8f);
            break;
        case 'f':
            e.noteOff(s.note);
            break;
        case 'p':
            e.sustainPedal = true;
            e.releaseSweep();
            break;
        case 'u':
            e.sustainPedal = false;
            e.pedalUp();
            break;
        default:
            e.render(l, r, 32);
            break;
        }
    }
}

// Which slot plays the note (and is not released), or -1.
int slotOf(const trio::Engine& e, int note)
{
    for (int i = 0; i < trio::Engine::kVoices; ++i)
        if (e.voices[size_t(i)].active && !e.voices[size_t(i)].released && e.voices[size_t(i)].note == note)
            return i;
    return -1;
}

TEST(TrioVoices, SeventeenthNoteTakesTheOldestHeldOrTheQuietestReleased)
{
    trio::Settings s = oneOscillator(0);
    s.release = 2000.0f;
    {
        Rig rig(s);
        for (int n = 0; n < 16; ++n)
            run(rig.engine, {{'n', 40 + n}, {'r', 0}});
        run(rig.engine, {{'n', 80}});
        EXPECT_EQ(slotOf(rig.engine, 80), 0); // the oldest held
        EXPECT_EQ(slotOf(rig.engine, 40), -1);
    }
    {
        Rig rig(s);
        for (int n = 0; n < 16; ++n)
            run(rig.engine, {{'n', 40 + n}, {'r', 0}});
        // Released early, slot 3 has faded furthest by the time the chord is full.
        run(rig.engine, {{'f', 43}});
        for (int i = 0; i < 40; ++i)
            run(rig.engine, {{'r', 0}});
        run(rig.engine, {{'f', 50}, {'r', 0}, {'n', 80}});
        EXPECT_EQ(slotOf(rig.engine, 80), 3);
    }
}

TEST(TrioVoices, MonoStackFallsBackLegatoAndPedalHolds)
{
    trio::Settings s = oneOscillator(0);
    s.mono = true;
    Rig rig(s);
    // C, then E; releasing E glides back to C without a new attack.
    run(rig.engine, {{'n', 60}, {'r', 0}, {'n', 64}, {'r', 0}});
    const int voice = rig.engine.monoVoice;
    ASSERT_GE(voice, 0);
    EXPECT_EQ(rig.engine.voices[size_t(voice)].targetPitch, 64.0f);
    for (int i = 0; i < 100; ++i)
        run(rig.engine, {{'r', 0}});
    run(rig.engine, {{'f', 64}, {'r', 0}});
    EXPECT_EQ(rig.engine.voices[size_t(voice)].targetPitch, 60.0f);
    EXPECT_NE(rig.engine.voices[size_t(voice)].stage, trio::Engine::kAttack);
    EXPECT_FALSE(rig.engine.voices[size_t(voice)].released);
    // Releasing C afterwards releases the voice.
    run(rig.engine, {{'f', 60}});
    EXPECT_TRUE(rig.engine.voices[size_t(voice)].released);

    // With the pedal down (CC 64 >= 64) a released key keeps sounding until
    // the pedal comes up.
    Rig poly(oneOscillator(0));
    run(poly.engine, {{'p', 0}, {'n', 60}, {'r', 0}, {'f', 60}, {'r', 0}});
    EXPECT_EQ(slotOf(poly.engine, 60), 0);
    run(poly.engine, {{'u', 0}});
    EXPECT_EQ(slotOf(poly.engine, 60), -1);
}

TEST(TrioVoices, SeventeenthMonoNoteDropsTheOldestFromTheStack)
{
    trio::Settings s = oneOscillator(0);
    s.mono = true;
    Rig rig(s);
    for (int n = 0; n < 17; ++n)
        run(rig.engine, {{'n', 40 + n}});
    ASSERT_EQ(rig.engine.stackCount, 16);
    EXPECT_EQ(rig.engine.stack[0].note, 41);
    EXPECT_EQ(rig.engine.stack[15].note, 56);
}

TEST(TrioVoices, ReleaseAllForAModeChangeReleasesEveryVoice)
{
    Rig rig(oneOscillator(0));
    run(rig.engine, {{'n', 60}, {'n', 64}, {'n', 67}, {'r', 0}});
    rig.engine.releaseAll(true);
    for (int note : {60, 64, 67})
        EXPECT_EQ(slotOf(rig.engine, note), -1) << note;
    EXPECT_EQ(rig.engine.monoVoice, -1);
}

TEST(TrioVoices, RestrikingAReleasingNoteReusesItsVoiceFromTheCurrentLevel)
{
    trio::Settings s = oneOscillator(0);
    s.release = 1000.0f;
    Rig rig(s);
    run(rig.engine, {{'n', 60}});
    rig.render(4800);
    run(rig.engine, {{'f', 60}});
    rig.render(480);
    const double level = rig.engine.voices[0].level;
    ASSERT_GT(level, 0.1);
    run(rig.engine, {{'n', 60}});
    EXPECT_EQ(slotOf(rig.engine, 60), 0);
    EXPECT_EQ(rig.engine.voices[0].level, level);
    EXPECT_EQ(rig.engine.voices[0].stage, trio::Engine::kAttack);
}

} // namespace
} // namespace triotest
