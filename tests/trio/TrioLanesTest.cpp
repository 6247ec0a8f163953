// The trio's engine renders its voices four abreast with single-precision
// phases within each control block. Held here against a voice written out
// sample by sample in double from the sound's definition (waves with their
// corrections, envelope, filters, master stage), against the same notes
// played one per engine, and on its pitch and phase at the keyboard's ends.
#include "HarmonicProbe.h"
#include "TrioEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace triolanestest {
namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

// ---- The reference voice

double stepPiece(double x)
{
    if (x >= 0.0 && x < 1.0)
        return std::pow(x, 4) / 8.0 - std::pow(x, 3) / 3.0 + 2.0 * x / 3.0 - 0.5;
    if (x >= 1.0 && x < 2.0) {
        const double y = x - 1.0;
        return -std::pow(y, 4) / 24.0 + std::pow(y, 3) / 6.0 - y * y / 4.0 + y / 6.0 - 1.0 / 24.0;
    }
    if (x >= -1.0 && x < 0.0) {
        const double y = x + 1.0;
        return -std::pow(y, 4) / 8.0 + std::pow(y, 3) / 6.0 + y * y / 4.0 + y / 6.0 + 1.0 / 24.0;
    }
    if (x >= -2.0 && x < -1.0)
        return std::pow(x + 2.0, 4) / 24.0;
    return 0.0;
}

double stepSum(double t, double w)
{
    return (t < 2.0 * w ? stepPiece(t / w) : 0.0) + (t > 1.0 - 2.0 * w ? stepPiece((t - 1.0) / w) : 0.0);
}

double bspline(double x)
{
    return std::abs(x) < 1.0 ? std::pow(1.0 - std::abs(x), 3) / 6.0 : 0.0;
}

double noise(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return double(int32_t(x)) / 2147483648.0;
}

double wave(int kind, double t, double w, uint32_t& state)
{
    switch (kind) {
    case 0:
        return std::sin(2.0 * kPi * t);
    case 1:
        return 4.0 * std::abs(t - 0.5) - 1.0 +
               8.0 * w * (bspline((t - 0.5) / w) - bspline((t < 0.5 ? t : t - 1.0) / w));
    case 2:
        return 2.0 * t - 1.0 - 2.0 * stepSum(t, w);
    case 3:
    case 4: {
        const double d = kind == 3 ? 0.5 : 0.25;
        const double u = std::fmod(t + 1.0 - d, 1.0);
        return (t < d ? 1.0 : -1.0) + 2.0 * stepSum(t, w) - 2.0 * stepSum(u, w) - (2.0 * d - 1.0);
    }
    default:
        return noise(state);
    }
}

// Voice 0 of a fresh engine for a note struck at sample 0 and released at
// `releaseAt`: no glide, bend, wheel or filter envelope, so the cutoff is the
// setting's; the LFO (on pitch or nothing) moves the increments, which ramp
// per sample to each 32-sample control block's targets.
std::vector<double> referenceVoice(const trio::Settings& s, int note, double velocity, int frames, int releaseAt,
                                   std::vector<double>& right)
{
    double phase[3][2] = {}, inc[3][2], step[3][2] = {}, gain[3][2];
    const auto increments = [&](double lfo, double(*out)[2]) {
        for (int k = 0; k < 3; ++k) {
            const trio::OscSettings& o = s.osc[size_t(k)];
            const double n = note + lfo + double(o.pitch) + double(o.fine) / 100.0;
            for (int c = 0; c < 2; ++c) {
                const double detune = (c == 0 ? -1.0 : 1.0) * double(o.spread) / 200.0;
                out[k][c] = std::min(440.0 * std::pow(2.0, (n + detune - 69.0) / 12.0) / kRate, 0.45);
            }
        }
    };
    increments(0.0, inc);
    double lfoPhase = 0.0;
    for (int k = 0; k < 3; ++k) {
        const trio::OscSettings& o = s.osc[size_t(k)];
        const double theta = (std::clamp(double(o.pan), -1.0, 1.0) * 0.5 + 0.5) * kPi / 2.0;
        gain[k][0] = std::cos(theta) * o.level * 0.3 * std::sqrt(2.0);
        gain[k][1] = std::sin(theta) * o.level * 0.3 * std::sqrt(2.0);
    }
    const uint64_t seed = 0x7F4A7C159E3779B9ull;
    uint32_t state[2] = {uint32_t(seed), uint32_t(seed >> 32)};

    const auto samples = [](double ms) { return std::max(ms * 0.001 * kRate, 1.0); };
    const double sustain = std::clamp(double(s.sustain), 0.0, 1.0);
    const double attackCoef = std::pow(0.23076923782303482, 1.0 / samples(std::max(s.attack, 0.05f)));
    const double decayCoef = std::pow(0.0009990010464035978, 1.0 / samples(std::max(s.decay, 0.05f)));
    const double releaseCoef = std::pow(0.0009990010464035978, 1.0 / samples(std::max(s.release, 0.05f)));
    const double decayTarget = sustain - 0.001 * std::max(1.0 - sustain, 1e-6);

    const double fc = std::clamp(double(s.cutoff), 20.0, 0.45 * kRate);
    const double g = std::tan(kPi * fc / kRate);
    const double r = std::clamp(double(s.resonance), 0.0, 1.0);
    const double damping = 1.0 / (0.5 + 24.5 * r * r);
    const double a1 = 1.0 / (1.0 + g * (g + damping)), a2 = g * a1, a3 = g * a2;
    double s1[2] = {}, s2[2] = {};

    const double master = std::pow(10.0, s.volume / 20.0);
    const auto knee = [](double x) {
        const double a = std::abs(x);
        return a <= 0.7 ? x : std::copysign(0.7 + 0.3 * std::tanh((a - 0.7) / 0.3), x);
    };

    std::vector<double> left(size_t(frames), 0.0);
    right.assign(size_t(frames), 0.0);
    double level = 0.0;
    int stage = 1;
    for (int i = 0; i < frames; ++i) {
        if (i == releaseAt && stage != 0)
            stage = 4;
        if (i % 32 == 0) {
            lfoPhase = std::fmod(lfoPhase + s.lfoRate * 32.0 / kRate, 1.0);
            const double lfo =
                s.lfoTarget == 0 ? 2.0 * s.lfoAmount * s.lfoAmount * std::sin(2.0 * kPi * lfoPhase) : 0.0;
            double target[3][2];
            increments(lfo, target);
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 2; ++c)
                    step[k][c] = (target[k][c] - inc[k][c]) / 32.0;
        }
        double sum[2] = {};
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 2; ++c)
                inc[k][c] += step[k][c];
            const int kind = s.osc[size_t(k)].wave;
            const bool spread = s.osc[size_t(k)].spread > 0.0f;
            const double a = wave(kind, phase[k][0], inc[k][0], state[0]);
            const double b = spread ? wave(kind, phase[k][1], inc[k][1], state[1]) : a;
            sum[0] += a * gain[k][0];
            sum[1] += b * gain[k][1];
            for (int c = 0; c < 2; ++c) {
                phase[k][c] += inc[k][c];
                if (phase[k][c] >= 1.0)
                    phase[k][c] -= 1.0;
            }
        }
        switch (stage) {
        case 1:
            level = 1.3 + (level - 1.3) * attackCoef;
            if (level >= 1.0) {
                level = 1.0;
                stage = 2;
            }
            break;
        case 2:
            level = decayTarget + (level - decayTarget) * decayCoef;
            if (sustain >= level) {
                level = sustain <= 1e-5 ? 0.0 : sustain;
                stage = sustain <= 1e-5 ? 0 : 3;
            }
            break;
        case 3:
            level = sustain;
            break;
        case 4:
            level = -0.001 + (level + 0.001) * releaseCoef;
            if (level <= 0.0) {
                level = 0.0;
                stage = 0;
            }
            break;
        default:
            level = 0.0;
        }
        const double amp = level * (0.35 + 0.65 * velocity);
        double out[2];
        for (int c = 0; c < 2; ++c) {
            const double h = sum[c] - s2[c];
            const double band = a1 * s1[c] + a2 * h;
            const double low = s2[c] + a2 * s1[c] + a3 * h;
            s1[c] = 2.0 * band - s1[c];
            s2[c] = 2.0 * low - s2[c];
            const double y = s.filterType == 1 ? band : (s.filterType == 2 ? sum[c] - damping * band - low : low);
            out[c] = knee(master * y * amp);
        }
        left[size_t(i)] = out[0];
        right[size_t(i)] = out[1];
    }
    return left;
}

trio::Settings settingsOf(int w0, int w1, int w2, float spread, int filterType, float cutoff, float resonance)
{
    trio::Settings s;
    s.osc[0] = {w0, 0.0f, 0.0f, 0.8f, -0.3f, 0.0f};
    s.osc[1] = {w1, 7.0f, 9.0f, 0.6f, 0.5f, spread};
    s.osc[2] = {w2, -12.0f, -20.0f, 0.5f, 0.0f, spread * 0.5f};
    s.filterType = filterType;
    s.cutoff = cutoff;
    s.resonance = resonance;
    s.attack = 4.0f;
    s.decay = 30.0f;
    s.sustain = 0.6f;
    s.release = 25.0f;
    s.volume = -6.0f;
    return s;
}

trio::Settings vibrato(trio::Settings s)
{
    s.lfoTarget = 0;
    s.lfoAmount = 0.9f;
    s.lfoRate = 7.0f;
    return s;
}

// Whole notes, from the attack through the decay, sustain and release to
// silence, for every wave, with and without spread, in each filter mode.
TEST(TrioLanes, OneVoiceFollowsTheDoublePrecisionDefinitionWithinFloatRounding)
{
    struct Case {
        const char* what;
        trio::Settings settings;
        int note;
    };
    const Case cases[] = {
        {"saw, square, sine; low-pass", settingsOf(2, 3, 0, 0.0f, 0, 20000.0f, 0.15f), 60},
        {"triangle, pulse, saw spread; band-pass", settingsOf(1, 4, 2, 30.0f, 1, 2500.0f, 0.3f), 72},
        {"pulse, saw spread, triangle; high-pass", settingsOf(4, 2, 1, 12.0f, 2, 200.0f, 0.5f), 45},
        {"square spread, sine, saw high note", settingsOf(3, 0, 2, 40.0f, 0, 9000.0f, 0.0f), 96},
        {"noise spread, saw, sine", settingsOf(0, 5, 2, 20.0f, 0, 12000.0f, 0.2f), 55},
        {"saw low note", settingsOf(2, 2, 2, 5.0f, 0, 20000.0f, 0.1f), 24},
        {"pulse, saw spread, square spread; LFO on pitch", vibrato(settingsOf(4, 2, 3, 30.0f, 0, 16000.0f, 0.2f)), 67},
        {"sine, triangle spread, noise; LFO on pitch", vibrato(settingsOf(0, 1, 5, 50.0f, 0, 16000.0f, 0.2f)), 40},
    };
    constexpr int kFrames = 9600, kReleaseAt = 4800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> wantRight;
        const std::vector<double> wantLeft = referenceVoice(c.settings, c.note, 0.7, kFrames, kReleaseAt, wantRight);
        trio::Engine e;
        e.settings = c.settings;
        e.prepare(kRate);
        e.noteOn(c.note, 0.7f);
        std::vector<float> left(kFrames), right(kFrames);
        // Blocks that split the control blocks, the release on a block edge.
        for (int at = 0, block = 0; at < kFrames; at += block) {
            block = std::min({(at % 3 + 1) * 23, kFrames - at, at < kReleaseAt ? kReleaseAt - at : kFrames});
            if (at == kReleaseAt)
                e.noteOff(c.note);
            e.render(left.data() + at, right.data() + at, block);
        }
        double worst = 0.0, peak = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            worst = std::max({worst, std::abs(left[size_t(i)] - wantLeft[size_t(i)]),
                              std::abs(right[size_t(i)] - wantRight[size_t(i)])});
            peak = std::max(peak, std::abs(wantLeft[size_t(i)]));
        }
        EXPECT_GT(peak, 0.05);
        // Float phases, gains and filter coefficients: 1e-4 is -80 dB
        // under full scale; a lane off by a sample or a voice is far above.
        EXPECT_LT(worst, 1e-4);
        EXPECT_FALSE(e.voices[0].active); // the release ended the voice
    }
}

// ---- Four abreast against one voice per engine

struct Event {
    int at;    // sample
    char op;   // 'n' note on, 'f' note off, 't' filter type
    int value; // note or type
    float velocity;
};

// Renders the events in blocks of `block` samples, each event at its offset.
void play(trio::Engine& e, const std::vector<Event>& events, int frames, int block, std::vector<float>& left,
          std::vector<float>& right)
{
    left.assign(size_t(frames), 0.0f);
    right.assign(size_t(frames), 0.0f);
    size_t next = 0;
    for (int at = 0; at < frames;) {
        while (next < events.size() && events[next].at <= at) {
            const Event& ev = events[next++];
            if (ev.op == 'n')
                e.noteOn(ev.value, ev.velocity);
            else if (ev.op == 'f')
                e.noteOff(ev.value);
            else
                e.settings.filterType = ev.value;
        }
        int end = std::min(frames, (at / block + 1) * block);
        if (next < events.size())
            end = std::min(end, events[next].at);
        e.render(left.data() + at, right.data() + at, end - at);
        at = end;
    }
}

TEST(TrioLanes, AChordSoundsAsItsNotesPlayedOneByOne)
{
    struct Case {
        const char* what;
        trio::Settings settings;
        std::vector<Event> events;
    };
    const std::vector<Event> staggered = {{0, 'n', 48, 0.9f},    {7, 'n', 55, 0.3f},    {40, 'n', 60, 1.0f},
                                          {41, 'n', 64, 0.5f},   {100, 'n', 67, 0.7f},  {333, 'n', 71, 0.2f},
                                          {1000, 'f', 55, 0.0f}, {2500, 'f', 48, 0.0f}, {2600, 'n', 84, 0.6f},
                                          {3100, 'f', 60, 0.0f}, {3117, 'f', 64, 0.0f}};
    const Case cases[] = {
        {"six notes over two groups, saw spread", settingsOf(2, 2, 0, 8.0f, 0, 20000.0f, 0.15f), staggered},
        {"triangle, pulse and square, band-pass", settingsOf(1, 4, 3, 25.0f, 1, 3000.0f, 0.4f), staggered},
        // A voice started after the type changed mid control block runs its
        // own mode beside the older voices until the next control update.
        {"filter type changed between two strikes",
         settingsOf(2, 3, 0, 0.0f, 0, 1500.0f, 0.3f),
         {{0, 'n', 50, 0.8f},
          {20, 'n', 57, 0.8f},
          {70, 't', 2, 0.0f},
          {75, 'n', 62, 0.5f},
          {90, 't', 1, 0.0f},
          {91, 'n', 69, 0.9f},
          {1500, 'f', 50, 0.0f}}},
    };
    constexpr int kFrames = 4800;
    for (const Case& c : cases) {
        for (int block : {64, 512}) {
            SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
            trio::Settings quiet = c.settings;
            quiet.volume = -24.0f; // below the knee: the chord is the sum of its notes
            trio::Engine chord;
            chord.settings = quiet;
            chord.prepare(kRate);
            std::vector<float> left, right;
            play(chord, c.events, kFrames, block, left, right);

            std::vector<double> sumLeft(kFrames, 0.0), sumRight(kFrames, 0.0);
            for (const Event& struck : c.events) {
                if (struck.op != 'n')
                    continue;
                std::vector<Event> mine;
                for (const Event& ev : c.events)
                    if (ev.op == 't' || ev.value == struck.value)
                        mine.push_back(ev);
                trio::Engine alone;
                alone.settings = quiet;
                alone.prepare(kRate);
                std::vector<float> l, r;
                play(alone, mine, kFrames, block, l, r);
                for (int i = 0; i < kFrames; ++i) {
                    sumLeft[size_t(i)] += l[size_t(i)];
                    sumRight[size_t(i)] += r[size_t(i)];
                }
            }
            double worst = 0.0, peak = 0.0;
            for (int i = 0; i < kFrames; ++i) {
                worst = std::max({worst, std::abs(left[size_t(i)] - sumLeft[size_t(i)]),
                                  std::abs(right[size_t(i)] - sumRight[size_t(i)])});
                peak = std::max(peak, std::abs(sumLeft[size_t(i)]));
            }
            EXPECT_GT(peak, 0.02);
            EXPECT_LT(worst, 1e-6);
        }
    }
}

// A voice struck after Spread went to 0 within a control block plays without
// spread beside older voices that keep theirs until the next control
// update: its noise stays one generator on both sides and leaves the other
// untouched. With pan centred its two channels are equal, so the chord's
// left minus right is the older voice's alone.
TEST(TrioLanes, AVoiceWithoutSpreadBesideOnesWithKeepsItsNoiseMono)
{
    trio::Settings s = settingsOf(5, 0, 0, 0.0f, 0, 20000.0f, 0.0f);
    s.osc[0] = {5, 0.0f, 0.0f, 1.0f, 0.0f, 20.0f};
    s.osc[1].level = 0.0f;
    s.osc[2].level = 0.0f;
    s.attack = 0.5f;
    s.volume = -12.0f; // below the knee
    trio::Engine chord, alone;
    std::vector<float> chordLeft(248), chordRight(248), aloneLeft(248), aloneRight(248);
    for (trio::Engine* e : {&chord, &alone}) {
        e->settings = s;
        e->prepare(kRate);
        e->noteOn(60, 1.0f);
    }
    chord.render(chordLeft.data(), chordRight.data(), 48);
    alone.render(aloneLeft.data(), aloneRight.data(), 48);
    chord.settings.osc[0].spread = 0.0f;
    alone.settings.osc[0].spread = 0.0f;
    chord.noteOn(64, 1.0f);
    chord.render(chordLeft.data() + 48, chordRight.data() + 48, 200);
    alone.render(aloneLeft.data() + 48, aloneRight.data() + 48, 200);
    double worst = 0.0, chordSide = 0.0;
    for (size_t i = 0; i < chordLeft.size(); ++i) {
        worst = std::max(worst, std::abs(double(chordLeft[i] - chordRight[i]) - double(aloneLeft[i] - aloneRight[i])));
        chordSide = std::max(chordSide, double(std::abs(chordLeft[i] - chordRight[i])));
    }
    EXPECT_GT(chordSide, 0.01); // the older voice's spread noise differs between the sides
    EXPECT_LT(worst, 1e-6);
    // Voice 1's second generator still holds its seed's high word.
    const uint64_t seed = 0x7F4A7C159E3779B9ull + 449807629950703ull;
    EXPECT_EQ(chord.voices[1].noise[1], uint32_t(seed >> 32));
    EXPECT_FALSE(chord.voices[1].spreadOn[0]);
}

// ---- Pitch and phase at the keyboard's ends

double playedHz(const std::vector<float>& x, double guess)
{
    double best = guess, bestAmp = 0.0;
    for (double f = guess * 0.999; f <= guess * 1.001; f += guess * 0.00002) {
        const double a = ondrel::testfix::amplitudeAt(x, f, kRate);
        if (a > bestAmp) {
            bestAmp = a;
            best = f;
        }
    }
    return best;
}

TEST(TrioLanes, TheTopNotesPlayInTuneAndTheLowestKeepTheirPhase)
{
    // A sine's frequency at the top of the keyboard, one voice and a full
    // group, within 1/20 cent.
    for (int note : {108, 120, 127}) {
        for (int voices : {1, 4}) {
            SCOPED_TRACE(std::to_string(note) + ", " + std::to_string(voices) + " voices");
            trio::Settings s = settingsOf(0, 0, 0, 0.0f, 2, 20.0f, 0.0f);
            s.osc[1].level = 0.0f;
            s.osc[2].level = 0.0f;
            s.sustain = 1.0f;
            trio::Engine e;
            e.settings = s;
            e.prepare(kRate);
            for (int v = 0; v < voices; ++v)
                e.noteOn(note - 13 * v, 1.0f);
            std::vector<float> left(size_t(kRate) + 960), right(left.size());
            e.render(left.data(), right.data(), int(left.size()));
            const std::vector<float> x(left.begin() + 960, left.end());
            const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
            EXPECT_NEAR(playedHz(x, hz), hz, hz * 3e-5);
        }
    }

    // The lowest pitches (note 0 two octaves down, 2 Hz) over ten seconds
    // end on the phase n x increment, exactly as a double accumulator would.
    trio::Settings s = settingsOf(2, 2, 2, 50.0f, 0, 20000.0f, 0.0f);
    s.osc[0].pitch = -24.0f;
    s.osc[1].fine = 50.0f; // cents that sum to exact semitones in float
    s.osc[2].fine = -25.0f;
    trio::Engine e;
    e.settings = s;
    e.prepare(kRate);
    e.noteOn(0, 1.0f);
    e.noteOn(127, 1.0f);
    constexpr int kFrames = 480000;
    std::vector<float> left(kFrames), right(kFrames);
    e.render(left.data(), right.data(), kFrames);
    struct Expect {
        int voice, osc, side;
        double note;
    };
    const Expect expects[] = {{0, 0, 0, -24.0},   {0, 1, 0, 7.25},    {0, 1, 1, 7.75},
                              {0, 2, 0, -12.375}, {0, 2, 1, -12.125}, {1, 0, 0, 103.0}};
    for (const Expect& x : expects) {
        SCOPED_TRACE(x.note);
        const long double inc = std::min(440.0L * std::pow(2.0L, (x.note - 69.0L) / 12.0L) / kRate, 0.45L);
        const long double cycles = kFrames * inc;
        const double want = double(cycles - std::floor(cycles));
        EXPECT_NEAR(e.voices[size_t(x.voice)].phase[x.osc][x.side], want, 1e-9);
    }
}

} // namespace
} // namespace triolanestest
