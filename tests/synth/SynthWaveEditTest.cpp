// The wavetable editor's model against closed forms: the morph of silence and
// a sine, the keys a morphed table gives back, the key operations, resizing,
// the 16-bit conversion, the pen, the smoothing's triangular kernel and the
// built tables thinned to 64 frames.
#include "Wavetable.h"
#include "wavetable/WaveEdit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace synthtest::waveedit {
namespace {

namespace wtedit = ysynth::wtedit;
constexpr double kPi = std::numbers::pi;
constexpr int kN = 2048;

double sine(int harmonic, int n, double phase = 0.0)
{
    return std::sin(2.0 * kPi * harmonic * n / kN + phase);
}

wtedit::Table blank(int frames)
{
    wtedit::Table t;
    t.name = "t";
    t.frames = frames;
    t.samples.assign(size_t(frames) * kN, 0.0f);
    return t;
}

void fillSine(wtedit::Table& t, int frame, int harmonic, double amplitude, double phase = 0.0)
{
    for (int n = 0; n < kN; ++n)
        t.frame(frame)[n] = float(amplitude * sine(harmonic, n, phase));
}

double maxDiff(const float* a, const float* b)
{
    double d = 0.0;
    for (int n = 0; n < kN; ++n)
        d = std::max(d, std::abs(double(a[n]) - b[n]));
    return d;
}

std::vector<int> flagged(const std::vector<char>& keys)
{
    std::vector<int> at;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i])
            at.push_back(int(i));
    return at;
}

// A key table: each key frame a different mix of harmonics 1, 2 and 5.
wtedit::Table keyed(int frames, const std::vector<int>& keys)
{
    wtedit::Table t = blank(frames);
    std::vector<char> flags(size_t(frames), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        const int f = keys[i];
        for (int n = 0; n < kN; ++n)
            t.frame(f)[n] = float(0.5 * sine(1, n) + 0.1 * (1 + int(i)) * sine(2, n, 0.3 * double(i)) +
                                  (i % 2 ? 0.3 : 0.0) * sine(5, n));
        flags[size_t(f)] = 1;
    }
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        wtedit::morph(t, keys[i], keys[i + 1]);
    return t;
}

TEST(SynthWaveEdit, MorphEdgeCases)
{
    // Adjacent frames: nothing between them changes.
    wtedit::Table t = blank(3);
    fillSine(t, 1, 2, 0.7);
    const std::vector<float> before = t.samples;
    wtedit::morph(t, 1, 2);
    wtedit::morph(t, 2, 1);
    EXPECT_EQ(t.samples, before);

    // Two equal frames with a mean and a Nyquist term: the filled frame is the
    // frame without both.
    t = blank(4);
    for (int f : {0, 3})
        for (int n = 0; n < kN; ++n)
            t.frame(f)[n] = float(0.6 * sine(4, n, 0.4) + 0.25 + (n % 2 ? -0.2 : 0.2));
    wtedit::morph(t, 3, 0);
    for (int f : {1, 2})
        for (int n = 0; n < kN; ++n)
            ASSERT_NEAR(t.frame(f)[n], 0.6 * sine(4, n, 0.4), 1e-6) << f << ' ' << n;

    // Silence against a sine of amplitude 1 at harmonic 3: halfway is half
    // the sine, with the sine's phase, whichever end is silent.
    for (bool sineFirst : {false, true}) {
        t = blank(3);
        fillSine(t, sineFirst ? 0 : 2, 3, 1.0, 1.1);
        wtedit::morph(t, 0, 2);
        for (int n = 0; n < kN; ++n)
            ASSERT_NEAR(t.frame(1)[n], 0.5 * sine(3, n, 1.1), 1e-6) << n;
    }

    // Out-of-range ends are clamped; an invalid table is left alone.
    t = blank(5);
    fillSine(t, 4, 1, 1.0);
    wtedit::morph(t, -7, 99);
    for (int n = 0; n < kN; ++n)
        ASSERT_NEAR(t.frame(2)[n], 0.5 * sine(1, n), 1e-6);
    wtedit::Table bad = blank(2);
    bad.samples.pop_back();
    const std::vector<float> badBefore = bad.samples;
    wtedit::morph(bad, 0, 1);
    EXPECT_EQ(bad.samples, badBefore);
}

TEST(SynthWaveEdit, InferKeysGivesBackTheDrawnFrames)
{
    struct Case {
        int frames;
        std::vector<int> keys;
    };
    for (const Case& c : {Case{1, {0}}, Case{2, {0, 1}}, Case{64, {0, 63}}, Case{64, {0, 20, 63}},
                          Case{16, {0, 5, 6, 15}}, Case{8, {0, 1, 2, 3, 4, 5, 6, 7}}}) {
        const wtedit::Table t = keyed(c.frames, c.keys);
        EXPECT_EQ(flagged(wtedit::inferKeys(t)), c.keys) << c.frames << " frames";
    }
    EXPECT_TRUE(wtedit::inferKeys(blank(0)).empty());
}

TEST(SynthWaveEdit, KeyOperationsStayBetweenNeighbours)
{
    wtedit::Table t = keyed(16, {0, 5, 10, 15});
    std::vector<char> keys = wtedit::inferKeys(t);
    ASSERT_EQ(flagged(keys), (std::vector<int>{0, 5, 10, 15}));

    struct Move {
        int from, to;
        bool ok;
    };
    for (const Move m : {Move{0, 3, false}, Move{15, 12, false}, Move{5, 5, false}, Move{5, 0, false},
                         Move{5, 10, false}, Move{5, 11, false}, Move{4, 6, false}}) {
        wtedit::Table copy = t;
        std::vector<char> k = keys;
        EXPECT_EQ(wtedit::moveKey(copy, k, m.from, m.to), m.ok) << m.from << " -> " << m.to;
        EXPECT_EQ(copy.samples, t.samples);
    }
    EXPECT_FALSE(wtedit::removeKey(t, keys, 0));
    EXPECT_FALSE(wtedit::removeKey(t, keys, 15));
    EXPECT_FALSE(wtedit::removeKey(t, keys, 7));
    std::vector<char> shortKeys(3, 1);
    EXPECT_FALSE(wtedit::removeKey(t, shortKeys, 5));

    // Moving key 5 to 8: frame 8 is the old key, 5 is filled again.
    wtedit::Table moved = t;
    std::vector<char> k = keys;
    ASSERT_TRUE(wtedit::moveKey(moved, k, 5, 8));
    EXPECT_EQ(flagged(k), (std::vector<int>{0, 8, 10, 15}));
    EXPECT_EQ(maxDiff(moved.frame(8), t.frame(5)), 0.0);
    EXPECT_EQ(flagged(wtedit::inferKeys(moved)), flagged(k));

    // Removing key 10 leaves one morph from 5 to 15.
    ASSERT_TRUE(wtedit::removeKey(t, keys, 10));
    EXPECT_EQ(flagged(keys), (std::vector<int>{0, 5, 15}));
    wtedit::Table reference = t;
    wtedit::morph(reference, 5, 15);
    EXPECT_EQ(reference.samples, t.samples);
}

TEST(SynthWaveEdit, ResizeMovesKeysInProportion)
{
    struct Case {
        int frames;
        std::vector<int> keys;
        int to;
        std::vector<int> expected;
    };
    // 3 x 15 / 7 = 6.43 lands on 6; a key landing on a taken frame is dropped.
    for (const Case& c : {Case{8, {0, 3, 7}, 16, {0, 6, 15}}, Case{16, {0, 6, 7, 15}, 4, {0, 1, 3}},
                          Case{8, {0, 3, 7}, 1, {0}}, Case{8, {0, 3, 7}, 200, {0, 27, 63}}, Case{1, {0}, 4, {0, 3}}}) {
        wtedit::Table t = keyed(c.frames, c.keys);
        const wtedit::Table old = t;
        std::vector<char> keys = wtedit::inferKeys(t);
        ASSERT_EQ(flagged(keys), c.keys);
        wtedit::resizeKeyed(t, keys, c.to);
        ASSERT_TRUE(t.valid());
        EXPECT_EQ(t.frames, std::clamp(c.to, 1, 64));
        EXPECT_EQ(flagged(keys), c.expected) << c.frames << " -> " << c.to;
        EXPECT_EQ(maxDiff(t.frame(0), old.frame(0)), 0.0);
        if (t.frames > 1) {
            EXPECT_EQ(maxDiff(t.frame(t.frames - 1), old.frame(old.frames - 1)), 0.0);
            EXPECT_EQ(flagged(wtedit::inferKeys(t)), c.expected);
        }
    }
}

TEST(SynthWaveEdit, UserDataScaling)
{
    struct Case {
        float peak;
        float sample;
        int16_t expected;
    };
    for (const Case c :
         {Case{2.0f, 2.0f, 32767}, Case{2.0f, 1.0f, 16384}, Case{2.0f, -2.0f, -32767}, Case{1.0f, 1.0f, 32767},
          Case{1.0f, -1.0f, -32767}, Case{0.5f, 0.5f, 16384}, Case{0.5f, 0.25f, 8192}}) {
        wtedit::Table t = blank(1);
        t.samples[0] = c.peak;
        t.samples[1] = c.sample;
        const ysynth::UserTableData d = wtedit::toUserData(t);
        ASSERT_TRUE(d.valid());
        EXPECT_EQ(d.samples[1], c.expected) << c.peak << ' ' << c.sample;
    }
    wtedit::Table named = blank(2);
    named.name = std::string(80, 'w');
    EXPECT_EQ(wtedit::toUserData(named).name, std::string(63, 'w'));
    EXPECT_FALSE(wtedit::toUserData(blank(65)).valid());

    ysynth::UserTableData d;
    d.name = "back";
    d.frames = 1;
    d.samples.assign(kN, 0);
    d.samples[0] = 32767;
    d.samples[1] = -16384;
    const wtedit::Table t = wtedit::fromUserData(d);
    EXPECT_EQ(t.name, "back");
    EXPECT_EQ(t.samples[0], 1.0f);
    EXPECT_FLOAT_EQ(t.samples[1], -16384.0f / 32767.0f);
    d.samples.pop_back();
    EXPECT_EQ(wtedit::fromUserData(d).frames, 0);
    EXPECT_TRUE(wtedit::fromUserData(d).name.empty());
}

TEST(SynthWaveEdit, DrawSpanCells)
{
    struct Case {
        double x0, y0, x1, y1;
        int cells;
        int first, last; // samples written
        double atFirst, atLast;
    };
    for (const Case c : {
             Case{0.5, 0.2, 0.5, 0.7, 0, 1024, 1024, 0.7, 0.7},
             Case{0.5, 0.2, 0.5, 0.7, 8, 1024, 1279, 0.7, 0.7},
             // A slope over the whole frame: sample centres.
             Case{0.0, -1.0, 1.0, 1.0, 0, 0, 2047, -1.0 + 1.0 / kN, 1.0 - 1.0 / kN},
             // Reversed ends and values beyond the range are clamped.
             Case{1.5, 3.0, 0.25, -0.5, 0, 512, 2047, -0.5 + 1.0 / kN, 1.0 - 1.0 / kN},
             // Four cells: each takes the value at its centre.
             Case{0.1, 0.0, 0.9, 0.8, 4, 0, 2047, 0.025, 0.775},
             // Centres outside the span are clamped to its ends.
             Case{0.2, 0.1, 0.3, 0.5, 4, 0, 1023, 0.1, 0.5},
         }) {
        std::vector<float> frame(kN, 9.0f);
        wtedit::drawSpan(frame.data(), c.x0, c.y0, c.x1, c.y1, c.cells);
        for (int n = 0; n < kN; ++n) {
            if (n < c.first || n > c.last) {
                ASSERT_EQ(frame[size_t(n)], 9.0f) << n;
            }
        }
        EXPECT_NEAR(frame[size_t(c.first)], c.atFirst, 1e-6) << c.x0 << ' ' << c.cells;
        EXPECT_NEAR(frame[size_t(c.last)], c.atLast, 1e-6) << c.x0 << ' ' << c.cells;
    }
    // Four cells from 0.1 to 0.9: cell 1 holds the value at 0.375.
    std::vector<float> frame(kN, 0.0f);
    wtedit::drawSpan(frame.data(), 0.1, 0.0, 0.9, 0.8, 4);
    EXPECT_NEAR(frame[512], (0.375 - 0.1) / 0.8 * 0.8, 1e-6);
    EXPECT_EQ(frame[512], frame[1023]);
}

// The kernel is a 9-sample box convolved with itself: harmonic k passes with
// (sin(9 pi k / N) / (9 sin(pi k / N)))^2.
TEST(SynthWaveEdit, SmoothIsATriangularKernel)
{
    for (int k : {1, 10, 100, 227, 500}) {
        std::vector<float> frame(kN);
        for (int n = 0; n < kN; ++n)
            frame[size_t(n)] = float(sine(k, n, 0.2));
        wtedit::smooth(frame.data());
        const double g = std::pow(std::sin(9 * kPi * k / kN) / (9 * std::sin(kPi * k / kN)), 2);
        for (int n = 0; n < kN; ++n)
            ASSERT_NEAR(frame[size_t(n)], g * sine(k, n, 0.2), 2e-6) << k << ' ' << n;
    }
}

// A table built from sines of rising amplitude: its first level decimated to
// 2048 samples gives the sines back, 100 frames thinned evenly to 64.
TEST(SynthWaveEdit, BuiltTablesThinToSixtyFourFrames)
{
    const int frames = 100;
    std::vector<float> source(size_t(frames) * kN);
    for (int f = 0; f < frames; ++f)
        for (int n = 0; n < kN; ++n)
            source[size_t(f) * kN + size_t(n)] = float((f + 1) / 100.0 * sine(1, n));
    ysynth::Wavetable w;
    ASSERT_TRUE(w.build(source.data(), frames, 48000.0, 2, 8));
    const wtedit::Table t = wtedit::fromWavetable(w, "built");
    ASSERT_EQ(t.frames, 64);
    EXPECT_EQ(t.name, "built");
    for (int i = 0; i < 64; ++i) {
        const int from = int(std::round(i * 99.0 / 63.0));
        for (int n = 0; n < kN; n += 97)
            ASSERT_NEAR(t.frame(i)[n], (from + 1) / 100.0 * sine(1, n), 1e-4) << i << ' ' << n;
    }
    EXPECT_EQ(wtedit::fromWavetable(ysynth::Wavetable{}, "none").frames, 0);
    EXPECT_TRUE(wtedit::fromWavetable(ysynth::Wavetable{}, "none").name.empty());
}

TEST(SynthWaveEdit, WavFileLayout)
{
    for (int frames : {1, 3, 64}) {
        wtedit::Table t = blank(frames);
        t.samples[0] = 0.5f;
        t.samples.back() = -0.25f;
        const std::vector<uint8_t> bytes = wtedit::toWavFile(t);
        ASSERT_EQ(bytes.size(), size_t(96 + 8192 * frames));
        const auto u32 = [&](size_t at) {
            return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24;
        };
        EXPECT_EQ(u32(4), uint32_t(88 + 8192 * frames));
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "clm ");
        EXPECT_EQ(u32(40), 44u);
        EXPECT_EQ(std::string(bytes.begin() + 44, bytes.begin() + 88), "<!>2048 10000000 wavetable (Ondrel OndSynth)");
        EXPECT_EQ(u32(92), uint32_t(8192 * frames));
        EXPECT_EQ(u32(96), 0x3F000000u);
        EXPECT_EQ(u32(bytes.size() - 4), 0xBE800000u);
    }
    EXPECT_TRUE(wtedit::toWavFile(blank(0)).empty());
}

} // namespace
} // namespace synthtest::waveedit
