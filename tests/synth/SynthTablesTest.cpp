// The band-limited tables against their Fourier series, and rendered notes
// against the ideal harmonic series: levels, harmonic counts, aliasing.
#include "HarmonicProbe.h"
#include "Wavetable.h"
#include "fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace synthtest::tables {
namespace {

using ondrel::testfix::amplitudeAt;
using ysynth::Wavetable;

constexpr double kPi = std::numbers::pi;

// Amplitude of harmonic k of a built-in shape, as the Fourier series gives it.
double seriesAmplitude(int shape, int k, double width)
{
    switch (shape) {
    case 0:
        return k == 1 ? 1.0 : 0.0;
    case 1:
        return k % 2 ? (k % 4 == 1 ? 1.0 : -1.0) / (double(k) * k) : 0.0;
    case 2:
        return k % 2 ? 1.0 / k : 0.0;
    case 3:
        return 1.0 / k;
    default:
        return 2.0 * std::sin(k * kPi * width) / (k * kPi);
    }
}

// The series summed up to `top` harmonics at phase x (cycles).
double series(int shape, double width, int top, double x)
{
    double s = 0.0;
    for (int k = 1; k <= top; ++k)
        s += seriesAmplitude(shape, k, width) * std::sin(2.0 * kPi * k * x);
    return s;
}

// Peak of the 1023-harmonic frame over its 2048 samples: the normalisation.
double framePeak(int shape, double width)
{
    double peak = 0.0;
    for (int n = 0; n < 2048; ++n)
        peak = std::max(peak, std::abs(series(shape, width, 1023, n / 2048.0)));
    return peak;
}

const ysynth::WavetableBank& bank48()
{
    static const auto bank = ysynth::sharedWavetableBank(48000.0);
    return *bank;
}

TEST(Tables, LevelLayoutFollowsTheHarmonicCounts)
{
    const Wavetable& t = bank48().tables[3];
    ASSERT_EQ(t.levelCount, 38);
    int64_t floats = 0;
    for (int f = 0; f < t.levelCount; ++f) {
        const int g = int(std::floor(1024.0 * std::pow(2.0, -f / 4.0)));
        EXPECT_EQ(t.levelHarmonics[f], std::max(1, g)) << "level " << f;
        const int want = f < 4 ? 8192 : f < 8 ? 4096 : f < 12 ? 2048 : 1024;
        EXPECT_EQ(t.levelLength[f], want) << "level " << f;
        EXPECT_EQ(t.levelOffset[f], floats) << "level " << f;
        floats += t.levelLength[f];
    }
    EXPECT_EQ(floats, 83968);
    EXPECT_EQ(t.data.size(), size_t(83968));
    EXPECT_EQ(bank48().tables[4].frameCount, 32);
    EXPECT_EQ(bank48().tables[4].data.size(), size_t(83968) * 32);
    const char* names[] = {"Sine", "Triangle", "Square", "Saw", "PWM"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(bank48().names[size_t(i)], names[i]);
}

struct TableCase {
    int table;
    int frame;
};

// The PWM table is normalised as a whole: by the loudest of its 32 frames.
double pwmPeak()
{
    static const double peak = [] {
        double p = 0.0;
        for (int j = 0; j < 32; ++j)
            p = std::max(p, framePeak(4, 0.5 - 0.45 * j / 31.0));
        return p;
    }();
    return peak;
}

// Every level holds the frame's series cut at the level's harmonic count,
// normalised to the table's peak, sampled at 61 points per level.
void expectLevelsMatchSeries(const TableCase& c, const std::vector<int>& levels)
{
    const Wavetable& t = bank48().tables[size_t(c.table)];
    const int shape = c.table;
    const double width = 0.5 - 0.45 * c.frame / 31.0;
    const double peak = c.table == 4 ? pwmPeak() : framePeak(shape, width);
    for (const int f : levels) {
        const int length = t.levelLength[f];
        const float* data = t.level(f, c.frame);
        const int top = std::min(t.levelHarmonics[f], 1023);
        double worst = 0.0;
        for (int i = 0; i < 61; ++i) {
            const int n = int(int64_t(i) * 7919 % length);
            const double want = series(shape, width, top, double(n) / length) / peak;
            worst = std::max(worst, std::abs(data[n] - want));
        }
        EXPECT_LT(worst, 2e-5) << "table " << c.table << " frame " << c.frame << " level " << f;
    }
}

TEST(Tables, EveryLevelOfTheFourShapesIsItsFourierSeries)
{
    std::vector<int> all(38);
    for (int f = 0; f < 38; ++f)
        all[size_t(f)] = f;
    for (int shape = 0; shape < 4; ++shape)
        expectLevelsMatchSeries({shape, 0}, all);
}

TEST(Tables, EveryPwmFrameIsItsPulseSeries)
{
    for (int frame = 0; frame < 32; ++frame)
        expectLevelsMatchSeries({4, frame}, {0, 9, 20, 37});
}

TEST(Tables, SilentFrameBuildsASilentTable)
{
    std::vector<float> zeros(2048, 0.0f);
    Wavetable t;
    ASSERT_TRUE(t.build(zeros.data(), 1, 48000.0, 8, 1024));
    EXPECT_TRUE(std::all_of(t.data.begin(), t.data.end(), [](float v) { return v == 0.0f; }));
}

TEST(Tables, RefusedBuildsLeaveAnUnusableTable)
{
    std::vector<float> frame(2048 * 2, 0.5f);
    struct Case {
        const float* frames;
        int count;
        double rate;
    } cases[] = {{frame.data(), 0, 48000.0},
                 {frame.data(), 257, 48000.0},
                 {nullptr, 1, 48000.0},
                 {frame.data(), 1, 0.0},
                 {frame.data(), 1, -1.0}};
    for (const Case& c : cases) {
        Wavetable t;
        EXPECT_FALSE(t.build(c.frames, c.count, c.rate, 8, 1024));
        EXPECT_EQ(t.levelCount, 0);
    }
}

TEST(Tables, BanksAreSharedPerWholeRate)
{
    auto a = ysynth::sharedWavetableBank(44100.0);
    auto b = ysynth::sharedWavetableBank(44100.4);
    auto c = ysynth::sharedWavetableBank(48000.0);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(ysynth::sharedWavetableBank(0.0), nullptr);
    const int live = ysynth::liveWavetableBankCount();
    a.reset();
    b.reset();
    EXPECT_EQ(ysynth::liveWavetableBankCount(), live - 1);
}

TEST(Tables, LevelPositionMovesFourPerOctave)
{
    const Wavetable& t = bank48().tables[3];
    // 4 log2(2048 f / rate) + 1, the documented placement.
    for (const float hz : {100.0f, 440.0f, 1000.0f, 5000.0f}) {
        const double want = 4.0 * std::log2(2048.0 * hz / 48000.0) + 1.0;
        EXPECT_NEAR(t.levelPosition(hz), want, 1e-4) << hz;
    }
    EXPECT_EQ(t.levelPosition(std::pow(2.0f, -0.25f) * 48000.0f / 2048.0f * 0.999f), 0.0f);
    EXPECT_EQ(t.levelPosition(0.0f), 0.0f);
    EXPECT_EQ(t.levelPosition(1e9f), 37.0f);
}

// Power in each FFT bin of a Blackman-Harris-windowed capture.
std::vector<double> powerSpectrum(const std::vector<float>& x)
{
    const int n = int(x.size());
    std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        re[size_t(i)] = x[size_t(i)] * ondrel::testfix::blackmanHarris(i, n);
    }
    zdpdsp::Fft fft;
    fft.prepare(n);
    fft.transform(re.data(), im.data(), false);
    std::vector<double> p(size_t(n / 2));
    for (int k = 0; k < n / 2; ++k)
        p[size_t(k)] = re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)];
    return p;
}

struct NoteCase {
    int note;
    double rate;
};

constexpr int kCaptureLength = 1 << 15;

float noteHz(int note)
{
    return float(440.0 * std::pow(2.0, (note - 69) / 12.0));
}

// A lone oscillator's output in sub-blocks of 128, summed to mono at the
// centre (each side carries cos(pi/4) of the sample).
std::vector<float> monoCapture(ysynth::WavetableOsc& osc)
{
    std::vector<float> left(kCaptureLength), right(kCaptureLength), mono(kCaptureLength);
    for (int at = 0; at < kCaptureLength; at += 128)
        osc.render(left.data() + at, right.data() + at, 128, nullptr, 0.0f);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (left[i] + right[i]) / std::numbers::sqrt2_v<float>;
    return mono;
}

// A saw note from a lone oscillator, summed to mono.
std::vector<float> sawNote(const ysynth::WavetableBank& bank, int note, double rate, bool mipmapping)
{
    ysynth::WavetableOsc osc;
    osc.table = &bank.tables[3];
    osc.mipmapping = mipmapping;
    osc.frequency = noteHz(note);
    osc.prepare(rate);
    osc.setUnison(1, 0.0f, 0.0f);
    return monoCapture(osc);
}

struct GridEnergy {
    double offGridDb;  // aliasing and interpolation images
    double aboveCutDb; // harmonics above the lower level's count
};

// Energy off the harmonic grid and on it above harmonic `top`, against the fundamental.
GridEnergy gridEnergy(const std::vector<float>& mono, double hz, double rate, int top)
{
    const std::vector<double> power = powerSpectrum(mono);
    const double binHz = rate / double(mono.size());
    double fundamental = 0.0, off = 0.0, above = 0.0;
    for (size_t b = 1; b < power.size(); ++b) {
        const double f = double(b) * binHz;
        const double harmonic = std::round(f / hz);
        const bool onGrid = harmonic >= 1 && std::abs(f - harmonic * hz) <= 5.0 * binHz;
        if (onGrid && harmonic == 1)
            fundamental += power[b];
        else if (onGrid && harmonic > top)
            above += power[b];
        else if (!onGrid)
            off += power[b];
    }
    return {10.0 * std::log10(off / fundamental), 10.0 * std::log10((above + 1e-30) / fundamental)};
}

class RenderedNote : public testing::TestWithParam<NoteCase> {};

// A saw note: the harmonics every read level keeps sit within 0.1 dB of the
// series, and everything off the harmonic grid (aliasing, interpolation
// images) lies at least 65 dB under the fundamental.
TEST_P(RenderedNote, MatchesTheHarmonicSeriesWithoutAliasing)
{
    const NoteCase c = GetParam();
    const auto bank = ysynth::sharedWavetableBank(c.rate);
    const float hz = noteHz(c.note);
    const std::vector<float> mono = sawNote(*bank, c.note, c.rate, true);

    const double peak = framePeak(3, 0.5);
    const double position = std::clamp(4.0 * std::log2(2048.0 * hz / c.rate) + 1.0, 0.0, 37.0);
    const Wavetable& t = bank->tables[3];
    const int kept = t.levelHarmonics[std::min(37, int(std::ceil(position)))];
    const int top = t.levelHarmonics[int(std::floor(position))];
    for (const int k : {1, 2, 3, 5, 8, 13, kept / 2, kept}) {
        if (k < 1 || k > kept || k * hz >= c.rate / 2)
            continue;
        const double want = 1.0 / k / peak;
        const double got = amplitudeAt(mono, double(k) * hz, c.rate);
        EXPECT_NEAR(20.0 * std::log10(got / want), 0.0, 0.1) << "note " << c.note << " harmonic " << k;
    }
    const GridEnergy e = gridEnergy(mono, hz, c.rate, top);
    EXPECT_LT(e.offGridDb, -65.0) << "note " << c.note;
    EXPECT_LT(e.aboveCutDb, -65.0) << "note " << c.note;
}

// The measurement has teeth: reading level 0 alone, high notes alias far
// above the bound.
TEST(RenderedNoteWithoutMipLevels, AliasesAboveTheBound)
{
    const auto bank = ysynth::sharedWavetableBank(48000.0);
    for (const int note : {96, 108}) {
        const std::vector<float> mono = sawNote(*bank, note, 48000.0, false);
        EXPECT_GT(gridEnergy(mono, noteHz(note), 48000.0, 1024).offGridDb, -40.0) << "note " << note;
    }
}

const NoteCase kNotes[] = {{21, 44100.0}, {45, 44100.0}, {69, 44100.0}, {93, 44100.0},  {120, 44100.0},
                           {21, 48000.0}, {57, 48000.0}, {69, 48000.0}, {100, 48000.0}, {120, 48000.0}};

INSTANTIATE_TEST_SUITE_P(Notes, RenderedNote, testing::ValuesIn(kNotes),
                         [](const testing::TestParamInfo<NoteCase>& info) {
                             return "note" + std::to_string(info.param.note) + "_" +
                                    std::to_string(int(info.param.rate));
                         });

TEST(Oscillator, UnisonLayoutDetunesAndPans)
{
    const auto bank = ysynth::sharedWavetableBank(48000.0);
    ysynth::WavetableOsc osc;
    osc.table = &bank->tables[0];
    osc.prepare(48000.0);
    osc.setUnison(2, 20.0f, 0.0f);
    float l[8], r[8];
    osc.render(l, r, 8, nullptr, 0.0f);
    EXPECT_NEAR(osc.ratio[0], std::pow(2.0, -20.0 / 1200.0), 1e-6);
    EXPECT_NEAR(osc.ratio[1], std::pow(2.0, 20.0 / 1200.0), 1e-6);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(osc.gainLeft[k], std::cos(kPi / 4) / std::sqrt(2.0), 1e-6);
        EXPECT_NEAR(osc.gainRight[k], std::sin(kPi / 4) / std::sqrt(2.0), 1e-6);
    }
    // Golden-ratio start phases.
    ysynth::WavetableOsc fresh;
    fresh.resetPhases();
    EXPECT_NEAR(fresh.phase[1], 0.6180339887498949, 1e-12);
    EXPECT_NEAR(fresh.phase[2], 0.2360679774997898, 1e-12);
}

// Position 1 reads the last PWM frame (width 0.05): a note carries that
// frame's fundamental, 2 sin(0.05 pi) / pi over the table's peak, where frame
// 30 would give 2 dB more.
TEST(Oscillator, PositionOneReadsTheLastFrame)
{
    ysynth::WavetableOsc osc;
    osc.table = &bank48().tables[4];
    osc.position = 1.0f;
    osc.frequency = 1000.0f;
    osc.prepare(48000.0);
    osc.setUnison(1, 0.0f, 0.0f);
    const std::vector<float> mono = monoCapture(osc);
    const double want = 2.0 * std::sin(0.05 * kPi) / kPi / pwmPeak();
    EXPECT_NEAR(20.0 * std::log10(amplitudeAt(mono, 1000.0, 48000.0) / want), 0.0, 0.05);
}

} // namespace
} // namespace synthtest::tables
