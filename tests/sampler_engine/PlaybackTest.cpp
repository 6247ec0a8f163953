/*
 * Checks the engine's rendered sound against independent answers: exact source frames, closed-form
 * sines, libsamplerate, a reference script and formulas written out in the tests. Most sound
 * checks go through playNote, which builds a fresh Rig for one note and hands back its left
 * channel; tests that need the player's state, a note-off or several blocks hold a Rig themselves.
 * Comparisons often begin at frame 3, after the shortest attack, or later where a resampling
 * kernel still reaches past the file's start. The last two tests run twin engines with the same
 * calls and differ in one field alone.
 */
#include "SamplerRig.h"

#include "ref_script.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <limits>
#include <string>

namespace sampler_engine_test::playback {
namespace {

using ondrel::dsptest::runRefScript;
using ondrel::dsptest::TempFile;

const std::string kScript = "../../sampler_engine/ref/sampler_ref.py";

// Plays one note of a whole-file zone and returns the left channel.
std::vector<float> playNote(const std::vector<float>& sample, double fileRate, double engineRate, int key, int frames,
                            LiveParams live = plainLive(), Zone zone = wholeZone())
{
    // Each call has its own engine, so no earlier note, ramp or envelope leaks into the result.
    Rig rig(engineRate, live);
    rig.load(std::vector<Zone>{zone}, monoBuffer(sample, fileRate));
    rig.engine->noteOn(key, 127, 0.0f);
    rig.run(frames);
    return rig.left;
}

// Compares frames from up to but not including to, in double so the subtraction adds no float
// rounding. Both vectors must reach to; an empty range gives 0.
double maxError(const std::vector<float>& got, const std::vector<double>& want, size_t from, size_t to)
{
    double worst = 0.0;
    for (size_t i = from; i < to; ++i)
        worst = std::max(worst, std::abs(double(got[i]) - want[i]));
    return worst;
}

} // namespace

TEST(SamplerPlayback, AtTheRootTheFileSamplesAreCopiedExactly)
{
    // File and engine share the rate and key 60 is the root, so the speed is exactly 1 and nothing
    // needs interpolating. That is what allows equality instead of a tolerance.
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const std::vector<float> x = noise(4000, 5);
        Rig rig(rate);
        rig.load(std::vector<Zone>{wholeZone()}, monoBuffer(x, rate));
        rig.engine->noteOn(60, 127, 0.0f);
        rig.run(4100);
        // The 0.05 ms attack is full from the third frame on.
        for (size_t i = 3; i < x.size(); ++i) {
            ASSERT_EQ(rig.left[i], x[i]) << i;
            ASSERT_EQ(rig.right[i], x[i]) << i;
        }
        // The run is 100 frames longer than the file, to show clean silence after the last sample
        // and a player that has been freed.
        for (size_t i = x.size(); i < rig.left.size(); ++i)
            ASSERT_EQ(rig.left[i], 0.0f);
        EXPECT_EQ(rig.sounding(), 0) << "the player ends at the region's end";
    }
}

TEST(SamplerPlayback, PitchFollowsKeyAndRateInClosedForm)
{
    struct Case {
        const char* name;
        double toneHz, toneRate; // the tone as synthesised: toneHz at toneRate samples per second
        double fileRate;         // the rate the buffer says it has
        int key;
        double hz; // the output's frequency at 48 kHz
    };
    // The expected frequency is toneHz * 2^((key - 60) / 12) * fileRate / toneRate. The third case
    // gives 440 * 44100 / 48000 = 404.25, since a file labelled with a lower rate than it was made
    // at is read more slowly.
    const Case cases[] = {
        {"440 Hz file on key 72 plays 880 Hz", 440, 48000, 48000, 72, 880.0},
        {"a 440 Hz file at 44.1 kHz keeps its pitch at 48 kHz", 440, 44100, 44100, 60, 440.0},
        {"440 cycles per 48000 samples, labelled 44.1 kHz, plays 404.25 Hz", 440, 48000, 44100, 60, 404.25},
        {"an octave down plays 220 Hz", 440, 48000, 48000, 48, 220.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One second of the file as labelled. The fastest case reads two frames per output frame,
        // 24000 in all, so no case runs into the end.
        const std::vector<float> x = sine(c.toneHz, c.toneRate, int(c.fileRate));
        const std::vector<float> y = playNote(x, c.fileRate, 48000, c.key, 12000);
        std::vector<double> want(y.size());
        // The phase starts at 0 with the note, so this checks timing as well as frequency: a delay
        // of a single frame would exceed the tolerance.
        for (size_t n = 0; n < y.size(); ++n)
            want[n] = 0.5 * std::sin(2.0 * std::numbers::pi * c.hz * double(n) / 48000.0);
        // Past the kernel's reach of the start; the kernels pass these within 1e-4.
        EXPECT_LT(maxError(y, want, 64, y.size()), 2e-4);
    }
}

TEST(SamplerPlayback, ResamplingMatchesLibsamplerateBestSinc)
{
    struct Case {
        const char* name;
        double fileRate, engineRate;
        int key;
        bool sweep;
        double tolerance; // largest difference, against a 0.5 peak
    };
    // The tolerances are wider for sweeps, whose upper end comes near the place where the two
    // filters begin to differ.
    const Case cases[] = {
        {"1 kHz sine, 44.1 to 48 kHz", 44100, 48000, 60, false, 2e-4},
        {"sweep to 15 kHz, 44.1 to 48 kHz", 44100, 48000, 60, true, 3e-3},
        {"3 kHz sine, 19 keys up", 48000, 48000, 79, false, 5e-4},
        {"sweep, 7 keys down", 48000, 48000, 53, true, 3e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = int(c.fileRate);
        std::vector<float> x(static_cast<size_t>(frames));
        for (int n = 0; n < frames; ++n) {
            const double t = n / c.fileRate;
            // Linear sweep 20 Hz .. 15 kHz over the second, else a steady sine.
            const double phase = c.sweep ? 2.0 * std::numbers::pi * (20.0 * t + 0.5 * (15000.0 - 20.0) * t * t)
                                         : 2.0 * std::numbers::pi * (c.key == 79 ? 3000.0 : 1000.0) * t;
            x[size_t(n)] = 0.5f * float(std::sin(phase));
        }
        // Source frames read per output frame: the key's ratio times the rates' ratio. At the
        // root, 44100 / 48000 = 0.91875.
        const double speed = std::exp2((c.key - 60) / 12.0) * c.fileRate / c.engineRate;
        // The note stops about 200 output frames before the file ends: 44100 / 0.91875 is 48000,
        // which leaves about 47800.
        const int outFrames = int(double(frames) / speed) - 200;
        const std::vector<float> y = playNote(x, c.fileRate, c.engineRate, c.key, outFrames);

        // The spare 1000 frames hold the whole converted file, which is some 200 frames longer
        // than the note.
        std::vector<float> ref(static_cast<size_t>(outFrames) + 1000);
        SRC_DATA d{};
        d.data_in = x.data();
        d.input_frames = frames;
        d.data_out = ref.data();
        d.output_frames = long(ref.size());
        // libsamplerate wants output frames per input frame, the inverse of the speed.
        d.src_ratio = 1.0 / speed;
        ASSERT_EQ(src_simple(&d, SRC_SINC_BEST_QUALITY, 1), 0);
        // Besides catching a short conversion, this keeps the unsigned subtraction below from
        // wrapping round.
        ASSERT_GT(d.output_frames_gen, outFrames - 500);
        // The sweep's top is cut by either filter near the output's Nyquist
        // when playing up; compare where both pass it.
        const size_t to = std::min<size_t>(size_t(d.output_frames_gen), size_t(outFrames)) - 200;
        // Both ends of the range are trimmed by 200 frames, where either kernel would reach
        // outside the file.
        const std::vector<double> want(ref.begin(), ref.end());
        EXPECT_LT(maxError(y, want, 200, to), c.tolerance);
    }
}

TEST(SamplerEnvelope, SegmentsLandAfterExactlyTheirLength)
{
    // stageFrom and levelFrom put the envelope straight at the start of one segment, so a case
    // doesn't depend on the segments before it.
    struct Case {
        const char* name;
        LiveEnvelope env;
        int stageFrom;
        float levelFrom;
        int frames;
        int stageAfter;
        float levelAfter;
    };
    // The envelope's values are attack, decay, sustain level and release, with times in
    // milliseconds. At 48 kHz a millisecond is 48 frames, so a 20 ms decay takes 960. An attack of
    // 0 becomes 0.05 ms, which is 2.4 frames and so lands on the third.
    const Case cases[] = {
        {"attack 10 ms: 480 frames", {10, 300, 1, 100}, EnvelopeState::kAttack, 0.0f, 480, EnvelopeState::kDecay, 1},
        {"attack 0 is 0.05 ms: full on the third frame",
         {0, 300, 0.5f, 100},
         EnvelopeState::kAttack,
         0.0f,
         3,
         EnvelopeState::kDecay,
         1},
        {"decay 100 ms to 0.5: 4800 frames",
         {10, 100, 0.5f, 100},
         EnvelopeState::kDecay,
         1.0f,
         4800,
         EnvelopeState::kSustain,
         0.5f},
        {"release 50 ms: 2400 frames",
         {10, 100, 0.5f, 50},
         EnvelopeState::kRelease,
         1.0f,
         2400,
         EnvelopeState::kIdle,
         0},
        {"sustain 0 ends the note after the decay",
         {10, 20, 0, 50},
         EnvelopeState::kDecay,
         1.0f,
         960,
         EnvelopeState::kIdle,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeState e;
        e.prepare(48000);
        e.set(c.env);
        e.stage = c.stageFrom;
        e.level = c.levelFrom;
        // Takes one step fewer than the segment's length, 479 for the 10 ms attack, after which
        // the stage must not have changed yet.
        for (int i = 0; i + 1 < c.frames; ++i)
            e.step();
        EXPECT_EQ(e.stage, c.stageFrom) << "one frame early";
        // n frames reach the target up to float rounding of the coefficient,
        // which may leave the last step a hair short: the next one lands.
        e.step();
        EXPECT_NEAR(e.level, c.levelAfter, 2e-6);
        if (e.stage == c.stageFrom)
            e.step();
        EXPECT_EQ(e.stage, c.stageAfter);
        // The landing sets the level exactly, so the rounding allowed a few lines above must not
        // carry over into the next stage.
        EXPECT_EQ(e.level, c.levelAfter);
    }
}

TEST(SamplerFilter, StagesAreScipysPrewarpedBilinearSvf)
{
    const std::vector<float> x = noise(3000, 9, 0.25f);
    TempFile in("sampler-svf");
    ASSERT_TRUE(in.write(std::vector<double>(x.begin(), x.end())));
    const float resonance = 0.5f;
    // The damping that resonance 0.5 should give, 1 / 6.625 or about 0.151. It is worked out from
    // plain numbers, so a change to resonance above needs a matching change here.
    const double damping = 1.0 / (0.25 * 24.5 + 0.5);
    struct Case {
        const char* name;
        int slope;
        // One damping per stage, in the order the stages run, passed as text on the script's
        // command line.
        std::string ks;
    };
    const Case cases[] = {
        {"12 dB: one stage at the resonance's damping", 12, std::to_string(damping)},
        {"24 dB: a Butterworth-like stage, then the resonant one", 24, "1.4145924 " + std::to_string(damping)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveParams live = plainLive();
        live.filterOn = true;
        live.filterType = 0;
        live.filterSlope = c.slope;
        live.cutoffHz = 1000.0f;
        live.resonance = resonance;
        // At the root the sample is copied unchanged, so any difference from the script comes from
        // the filter.
        const std::vector<float> y = playNote(x, 48000, 48000, 60, 3000, live);
        // The script reads the same noise from the temporary file, which has to exist until this
        // call returns.
        const std::vector<double> want = runRefScript(kScript, "svf " + in.path + " 48000 1000 " + c.ks);
        ASSERT_EQ(want.size(), x.size());
        EXPECT_LT(maxError(y, want, 3, x.size() - 1), 2e-4);
    }
}

TEST(SamplerFilter, CutoffIsLimitedBelowNyquist)
{
    LiveParams live = plainLive();
    live.filterOn = true;
    live.cutoffHz = 20000.0f;
    Rig rig(44100, live);
    rig.load(std::vector<Zone>{wholeZone()}, monoBuffer(noise(2000, 3), 44100));
    rig.engine->noteOn(60, 127, 0.0f);
    // One short run lets the engine work out the filter's coefficients, which are then read from
    // the player.
    rig.run(64);
    const Engine::Player& p = rig.engine->players[0];
    ASSERT_TRUE(p.active);
    // The limit is 0.45 of the sample rate, 19845 Hz here, so the 20000 Hz asked for is too high.
    // g is tan(pi * 0.45), about 6.31; the tangent grows without bound towards half the rate,
    // which is why a limit is needed.
    EXPECT_EQ(p.filterStages[0].g, float(std::tan(std::numbers::pi * 19845.0 / 44100.0)));
}

TEST(SamplerPlayback, PanAndGainFollowTheirIdentities)
{
    const std::vector<float> dc(2000, 0.5f);
    struct Case {
        float pan, gainDb;
    };
    // The last case pans beyond the right end and must act like pan 1.
    const Case cases[] = {{0, 0}, {1, 0}, {-1, 0}, {-0.5f, 0}, {0.3f, -6}, {2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << " " << c.gainDb);
        Zone z = wholeZone();
        z.pan = c.pan;
        z.gainDb = c.gainDb;
        Rig rig(48000);
        rig.load(std::vector<Zone>{z}, monoBuffer(dc, 48000));
        rig.engine->noteOn(60, 127, 0.0f);
        rig.run(100);
        // Frame 50 is well past the attack, and on a constant sample it shows each side's gain
        // directly.
        const double l = rig.left[50], r = rig.right[50];
        const double gain = std::pow(10.0, c.gainDb / 20.0);
        if (c.pan == 0.0f) {
            // The centre must be equal on both sides to the bit and keep the sample's own level,
            // not lose 3 dB.
            EXPECT_EQ(l, r);
            EXPECT_FLOAT_EQ(float(l), float(0.5 * gain));
        } else {
            // Equal power: the two sides together carry twice the centre's power.
            EXPECT_NEAR(l * l + r * r, 2.0 * 0.25 * gain * gain, 1e-6);
            // Pan -1 to 1 maps to an angle from 0 to pi / 2, with the sine for the right side. At
            // -0.5 the angle is pi / 8, so right is 0.5 * 1.414 * 0.383 = 0.271 and left 0.653;
            // their squares add up to 0.5. Pan 2 would give 3 pi / 4 and is held at pi / 2.
            const double theta = std::clamp((1.0 + c.pan) * std::numbers::pi / 4.0, 0.0, std::numbers::pi / 2.0);
            EXPECT_NEAR(r / (0.5 * gain * std::sqrt(2.0)), std::sin(theta), 1e-6);
        }
    }
}

TEST(SamplerPlayback, EqualPowerTableSumsToOne)
{
    EXPECT_EQ(xfade()[0], 0.0f);
    EXPECT_EQ(xfade()[256], 1.0f);
    // Steps of 1/1000 don't line up with the table's 256 intervals, so this also tests values
    // between entries, which is where the small tolerance is needed.
    for (int k = 0; k <= 1000; ++k) {
        const float u = float(k) / 1000.0f;
        const double a = xfadeAt(u), b = xfadeAt(1.0f - u);
        EXPECT_NEAR(a * a + b * b, 1.0, 3e-5) << u;
    }
    // NaN passes through ordinary comparisons as false, so it needs its own guarantee: it must
    // read as 0 and not turn into a table index.
    EXPECT_EQ(xfadeAt(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SamplerPlayback, ForwardLoopWithoutCrossfadeJumpsBack)
{
    std::vector<float> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 1000.0f;
    Zone z = wholeZone();
    z.loopMode = LoopMode::Forward;
    z.loopStart = 100;
    z.loopEnd = 200;
    const std::vector<float> y = playNote(ramp, 48000, 48000, 60, 500, plainLive(), z);
    for (size_t n = 3; n < 500; ++n) {
        // The loop's end is not played: frame 199 reads 199, frame 200 reads 100, frame 299 reads
        // 199 and frame 300 is back at 100.
        const size_t src = n < 200 ? n : 100 + (n - 200) % 100;
        ASSERT_EQ(y[n], ramp[src]) << n;
    }
}

TEST(SamplerPlayback, LoopedPlaybackAtAnySpeedIsTheLoopedRead)
{
    // Away from the loop points the player reads without the loop's checks;
    // every frame must still be the looped read at the player's position.
    const std::vector<float> x = noise(8000, 21);
    const auto buffer = monoBuffer(x, 48000);
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "backward" : "forward");
        Zone z = wholeZone();
        z.loopMode = LoopMode::Forward;
        z.loopStart = 1000;
        z.loopEnd = 3000;
        z.reverse = reverse;
        const int frames = 6000;
        const std::vector<float> y = playNote(x, 48000, 48000, 67, frames, plainLive(), z);
        // Key 67 gives a speed of about 1.498, so positions fall between samples and the choice of
        // kernel matters.
        const double speed = std::exp2(7.0 / 12.0);
        // Picks the kernel table as LevelAndKernelFollowTheSpeed expects it: (0.95 / 1.498 -
        // 0.475) / 0.475 * 15 is about 5.02, so table 5. The tiny addition keeps a quotient that
        // rounds just below a whole number from falling one table lower.
        const int table = int(std::floor((double(0.95f) / speed - double(0.475f)) / double(0.475f) * 15.0 + 1e-9));
        // Backward play starts on the last frame, above the loop, and comes down into it; 6000
        // frames are enough to wrap in both directions.
        double pos = reverse ? 7999.0 : 0.0;
        const int dir = reverse ? -1 : 1;
        for (int n = 0; n < frames; ++n) {
            float l = 0, r = 0;
            buffer->readLooped(0, pos, table, 1000.0, 3000.0, dir, l, r);
            if (n >= 3) {
                ASSERT_EQ(y[size_t(n)], l) << n;
            }
            // The position is built up by repeated addition. Computing it as n * speed would round
            // differently and break the exact comparison.
            pos += dir * speed;
            // The loop holds its start but not its end. Forward, the first wrap is at frame 2003,
            // where a position near 3001.1 becomes 1001.1. Backward, exactly 1000 stays and 999
            // becomes 2999. The fmod keeps the fraction, so the pitch doesn't jump at the seam.
            if (dir > 0 && pos >= 3000.0)
                pos = 1000.0 + std::fmod(pos - 1000.0, 2000.0);
            if (dir < 0 && pos < 1000.0)
                pos = 3000.0 - std::fmod(1000.0 - pos, 2000.0);
        }
    }
}

TEST(SamplerPlayback, LoopsShorterThanOneFramesAdvanceStayInside)
{
    // 16 frames at speed 63: the read position must fold back into the loop
    // however far one frame's step overshoots it.
    for (LoopMode mode : {LoopMode::Forward, LoopMode::PingPong}) {
        SCOPED_TRACE(int(mode));
        Zone z = wholeZone();
        z.loopMode = mode;
        z.loopStart = 20000;
        z.loopEnd = 20016;
        z.tuneSemitones = 12;
        Rig rig(48000);
        rig.load(std::vector<Zone>{z}, monoBuffer(sine(100, 48000, 48000), 48000));
        // 67 keys plus 12 semitones of tuning would be a speed of about 96. At the limit of 63,
        // one frame's step is almost four times the loop's length.
        rig.engine->noteOn(127, 127, 0.0f); // 79 semitones up: speed limited to 63
        for (int block = 0; block < 40; ++block) {
            rig.run(256);
            const Engine::Player& p = rig.engine->players[0];
            ASSERT_TRUE(p.active);
            ASSERT_EQ(p.speed, 63.0);
            // Block 0 ends at 256 frames, still before the loop; checks start with block 2, well
            // after the entry.
            if (block < 2)
                continue; // 318 frames to reach the loop
            ASSERT_GE(p.position, 20000.0);
            // The end itself is allowed because a ping-pong position can turn exactly on it.
            ASSERT_LE(p.position, 20016.0);
        }
        double energy = 0;
        // Staying inside the loop isn't enough, as a stuck or silenced player would too, so the
        // last 1000 frames must carry some sound.
        for (size_t i = rig.left.size() - 1000; i < rig.left.size(); ++i)
            energy += rig.left[i] * rig.left[i];
        EXPECT_GT(energy, 0.0) << "the loop keeps sounding";
    }
}

TEST(SamplerPlayback, LevelAndKernelFollowTheSpeed)
{
    struct Case {
        int key;
        int level;
        int table;
    };
    // Speed 16 reads level 4, speed 47.9 level 5; below 2 level 0; table 15
    // up to speed 1 on the level read, lower tables as the level's speed rises.
    const Case cases[] = {{60, 0, 15}, {108, 4, 15}, {127, 5, 5}, {67, 0, 5}, {48, 0, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Rig rig(48000);
        rig.load(std::vector<Zone>{wholeZone()}, monoBuffer(sine(100, 48000, 96000), 48000));
        rig.engine->noteOn(c.key, 127, 0.0f);
        rig.run(32);
        const Engine::Player& p = rig.engine->players[0];
        EXPECT_EQ(p.level, c.level);
        // The speed as seen on the level being read, which is what decides how much the kernel has
        // to filter.
        const double s = p.speed * p.levelScale;
        const int want =
            s <= 1.0 ? 15
                     : int(std::clamp(std::floor((double(0.95f) / s - double(0.475f)) / double(0.475f) * 15.0 + 1e-9),
                                      0.0, 15.0));
        EXPECT_EQ(p.kernelTable, want);
        // The formula above uses the player's own speed and scale; the fixed number catches the
        // case where those are wrong together.
        EXPECT_EQ(p.kernelTable, c.table);
    }
}

TEST(SamplerPlayback, NothingNonFiniteReachesTheOutput)
{
    // Bad values go into the live settings and the zone at once, to cover gain, pitch, envelope,
    // filter, drive and pan. Just finiteness is required: what the note sounds like under such
    // settings is left open.
    LiveParams live = plainLive();
    live.outputDb = std::numeric_limits<float>::quiet_NaN();
    live.pitchSemitones = std::numeric_limits<float>::infinity();
    live.amp = {std::numeric_limits<float>::quiet_NaN(), -1, std::numeric_limits<float>::quiet_NaN(), 1e30f};
    live.filterOn = true;
    live.cutoffHz = std::numeric_limits<float>::quiet_NaN();
    live.resonance = std::numeric_limits<float>::infinity();
    live.drive = std::numeric_limits<float>::quiet_NaN();
    Zone z = wholeZone();
    z.pan = std::numeric_limits<float>::quiet_NaN();
    z.gainDb = std::numeric_limits<float>::infinity();
    Rig rig(48000, live);
    rig.load(std::vector<Zone>{z}, monoBuffer(noise(4000, 2), 48000));
    rig.engine->noteOn(60, 127, 0.0f);
    rig.run(2000);
    for (size_t i = 0; i < rig.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(rig.left[i])) << i;
        ASSERT_TRUE(std::isfinite(rig.right[i])) << i;
    }
}

TEST(SamplerPlayback, ReleaseTailKeepsTheLevelAtReleaseAndEndsWithItsSection)
{
    LiveParams live = plainLive();
    // Full attack at once, then 300 ms down to 0.5, which makes the sustained output 0.5 * 0.5 =
    // 0.25. The release of 120 ms would last 5760 frames, far longer than the 2000-frame release
    // section, so the section is what ends the tail.
    live.amp = {0, 300, 0.5f, 120};
    live.edgeFadeMs = 0;
    Zone z = wholeZone();
    z.loopMode = LoopMode::Forward;
    z.loopStart = 1000;
    z.loopEnd = 2000;
    z.releaseStart = 30000;
    z.releaseEnd = 32000;
    z.releaseCrossfadeMs = 10;
    Rig rig(48000, live);
    rig.load(std::vector<Zone>{z}, monoBuffer(std::vector<float>(48000, 0.5f), 48000));
    rig.engine->noteOn(60, 127, 0.0f);
    // The decay takes 14400 frames; the extra 100 make sure the level rests at the sustain when
    // the note-off comes.
    rig.run(48000 * 3 / 10 + 100); // through the decay to the sustain
    rig.engine->noteOff(60);
    rig.run(480 + 2000 + 10);
    const size_t at = size_t(48000 * 3 / 10 + 100);
    // The first player fades out over n = 480 frames while the tail fades in,
    // both on the equal-power table: on a constant sample frame k of the
    // release reads 0.25 (T(1 - k/n) + T((k - 1)/n)).
    const int n = 480;
    // At k = 1 the tail is still at T(0) = 0 while the first player has barely dropped. Halfway
    // both are near 0.707, so the sum rises to about 0.35: equal power adds up to more than the
    // level when both sides carry the same constant.
    for (int k = 1; k < n; ++k)
        ASSERT_NEAR(rig.left[at + size_t(k) - 1], 0.25f * (xfadeAt(1.0f - float(k) / n) + xfadeAt(float(k - 1) / n)),
                    1e-5)
            << k;
    // The tail ends with the section, after an end fade of at least 5 ms.
    const size_t end = at + 2000;
    // The tail still has the full sustain level 300 frames before its end, so it doesn't fall with
    // the release time. An end fade of 5 ms is 240 frames and starts after this point.
    EXPECT_NEAR(rig.left[end - 300], 0.25f, 1e-6);
    EXPECT_LT(rig.left[end - 100], 0.25f * 0.5f);
    EXPECT_EQ(rig.left[end + 5], 0.0f);
    EXPECT_EQ(rig.sounding(), 0);
}

// A note's two dynamics layers walk the same positions and render as a pair,
// sharing each frame's kernel. The pair renders what its players render one
// after the other, to the bit: through the loop's edges (read a frame at a
// time), a moving layer weight, a release, both kernel tables and every
// product width.
TEST(SamplerPlayback, ALayerPairRendersWhatItsPlayersRenderOneByOne)
{
    // Interleaves two noises of neighbouring seeds. All four channels of the two layers differ, so
    // mixing up a side or a layer can't go unnoticed.
    auto stereo = [](unsigned seed) {
        const std::vector<float> l = noise(9000, seed), r = noise(9000, seed + 1);
        std::vector<float> interleaved;
        for (size_t i = 0; i < l.size(); ++i) {
            interleaved.push_back(l[i]);
            interleaved.push_back(r[i]);
        }
        return SampleBuffer::build(interleaved.data(), 2, 9000, 44100.0, 6);
    };
    const auto soft = stereo(41), loud = stereo(43);
    const State state = layeredState({2000, 6000}, 10.0f);
    // The detected width is the ceiling for the loop: a machine that detects 8 runs 8 and 4 and
    // passes over 16.
    const int detected = SampleBuffer::lanes;
    for (int width : {16, 8, 4}) {
        if (width > detected)
            continue;
        SampleBuffer::lanes = width;
        for (bool coarse : {false, true})
            for (int note : {52, 64, 79}) {
                SCOPED_TRACE(std::to_string(width) + " lanes, note " + std::to_string(note) +
                             (coarse ? ", coarse kernels" : ""));
                LiveParams live = plainLive();
                live.coarseKernels = coarse;
                live.layerSmoothingMs = 30.0f;
                Rig paired(48000.0, live), single(48000.0, live);
                for (Rig* rig : {&paired, &single}) {
                    // The layer weight is handed over before noteOn so that the note starts with
                    // it and the later move to 0.9 is the first change.
                    rig->params.layerOverride = 0.2f;
                    rig->engine->setProgram(buildProgramZones(
                        state, [&](const std::string& path) { return path == "soft.wav" ? soft : loud; }));
                    rig->engine->setLiveParams(rig->params);
                    rig->engine->noteOn(note, 100, 0.0f);
                }
                ASSERT_EQ(paired.sounding(), 2);
                std::vector<int> sounding;
                // Collects the players in rising order, so the first entry is the one that leads
                // the pair and holds the other's index in partner.
                for (int i = 0; i < Engine::kPlayers; ++i)
                    if (paired.engine->players[size_t(i)].active)
                        sounding.push_back(i);
                ASSERT_EQ(paired.engine->players[size_t(sounding[0])].partner, sounding[1]) << "the layers are paired";
                // Breaking the link makes this engine render the same two players one by one. It
                // must happen before the first run, or the opening frames would be paired in both
                // engines.
                single.engine->players[size_t(sounding[0])].partner = -1;
                for (Rig* rig : {&paired, &single}) {
                    rig->run(6000, 200);
                    rig->run(500, 1); // a host's odd blocks split the sub-blocks
                    rig->run(3700, 37);
                    // With 30 ms of smoothing the weight takes many frames to move, so it changes
                    // inside blocks and across their borders.
                    rig->params.layerOverride = 0.9f;
                    rig->run(6000, 333);
                    rig->engine->noteOff(note);
                    rig->run(4000, 64);
                }
                ASSERT_EQ(paired.left.size(), single.left.size());
                for (size_t i = 0; i < paired.left.size(); ++i) {
                    // Equality, not a tolerance: pairing may save work but must not change the
                    // order in which the products are rounded.
                    ASSERT_EQ(paired.left[i], single.left[i]) << i;
                    ASSERT_EQ(paired.right[i], single.right[i]) << i;
                }
            }
    }
    SampleBuffer::lanes = detected;
}

// A released pair hands over to two release tails. A tail is a copy of its
// player but walks its own region: it must not take the other layer along as
// its partner, or that layer renders twice while it fades (the tail lands
// below it when an earlier note has freed the lower players).
TEST(SamplerPlayback, ReleasedLayersRenderOnceEach)
{
    const State state = layeredState({1000, 5000}, 0.0f, {6000, 9000}, 20.0f);
    const auto soft = monoBuffer(noise(9000, 5), 48000), loud = monoBuffer(noise(9000, 7), 48000);
    for (bool earlierNote : {false, true}) {
        SCOPED_TRACE(earlierNote ? "tails below the pair" : "tails above the pair");
        LiveParams live = plainLive();
        live.layerOverride = 0.4f;
        Rig paired(48000.0, live), single(48000.0, live);
        for (Rig* rig : {&paired, &single}) {
            rig->engine->setProgram(
                buildProgramZones(state, [&](const std::string& path) { return path == "soft.wav" ? soft : loud; }));
            rig->engine->setLiveParams(rig->params);
            if (earlierNote) {
                // The earlier note takes the lowest free players first, which pushes the pair of
                // note 62 above them.
                rig->engine->noteOn(50, 100, 0.0f);
                rig->run(64, 64);
            }
            rig->engine->noteOn(62, 100, 0.0f);
            // The note-off comes after note 62 has started. Sent sooner, it could free the low
            // players for the pair itself, and the tails would then have no room below it.
            if (earlierNote)
                rig->engine->noteOff(50); // its players are free again by the release of 62
        }
        // Finds the lowest player of note 62 that is active and not fading; the earlier note's
        // players are told apart by their note.
        int lead = -1;
        for (int i = 0; i < Engine::kPlayers && lead < 0; ++i) {
            const Engine::Player& p = paired.engine->players[size_t(i)];
            if (p.active && !p.fading && p.note == 62)
                lead = i;
        }
        ASSERT_GE(lead, 0);
        const int other = paired.engine->players[size_t(lead)].partner;
        ASSERT_GT(other, lead) << "the layers are paired";
        // As in the test above, this twin renders its layers separately and serves as the
        // reference.
        single.engine->players[size_t(lead)].partner = -1;
        for (Rig* rig : {&paired, &single}) {
            // These 2000 frames also give the earlier note time to end, so its players are free
            // when the tails need a place.
            rig->run(2000, 128);
            rig->engine->noteOff(62);
            rig->run(4000, 128);
        }
        // Stays at kPlayers if no tail is found. Activity isn't asked for, so a tail that has
        // already ended within the 4000 frames still counts by its fields.
        int lowestTail = Engine::kPlayers;
        for (int i = 0; i < Engine::kPlayers; ++i)
            if (paired.engine->players[size_t(i)].releaseTail && paired.engine->players[size_t(i)].note == 62)
                lowestTail = std::min(lowestTail, i);
        // Checks the setup rather than the sound: the tails must really land below the pair's
        // second player in one case and above it in the other, or the comparison would miss the
        // order it is meant to cover.
        EXPECT_EQ(lowestTail < other, earlierNote);
        ASSERT_EQ(paired.left.size(), single.left.size());
        for (size_t i = 0; i < paired.left.size(); ++i)
            ASSERT_EQ(paired.left[i], single.left[i]) << i;
    }
}

} // namespace sampler_engine_test::playback
