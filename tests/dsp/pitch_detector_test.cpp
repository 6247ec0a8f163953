#include "pitch_detector.h"
#include "ref/ref_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

using zdpdsp::PitchDetector;

namespace dsp_test::pitch_detector {
namespace {

struct Estimate {
    long sample; // input index whose push completed the window
    float hz;
    float confidence;
    float rms;
};

std::vector<Estimate> run(PitchDetector& det, const std::vector<float>& x)
{
    std::vector<Estimate> out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (det.push(x[i]))
            out.push_back({static_cast<long>(i), det.pitchHz, det.confidence, det.rms});
        EXPECT_GE(det.filled, 0);
        EXPECT_LT(det.filled, det.windowLength);
    }
    return out;
}

std::vector<float> sine(double fs, double hz, double seconds, double amplitude = 0.5)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * fs));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / fs));
    return x;
}

// Whether the kernel reports AVX among the CPU's flags (it hides it where the
// system does not save the wide registers).
bool cpuHasAvx()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("flags", 0) == 0)
            return (line + " ").find(" avx ") != std::string::npos;
    return false;
}

bool haveProgram(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh directory under the system's temp directory, removed on scope exit.
struct TempDir {
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-yin-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::filesystem::path path;
};

} // namespace

TEST(PitchDetector, DecimationAndRangeFollowTheRate)
{
    const struct {
        double rate;
        int decimation;
        double decimatedRate;
        double sampleRate;
    } cases[] = {
        {48000.0, 8, 6000.0, 48000.0}, {44100.0, 7, 6300.0, 44100.0},  {96000.0, 16, 6000.0, 96000.0},
        {8000.0, 1, 8000.0, 8000.0},   {11025.0, 1, 11025.0, 11025.0}, {0.0, 8, 6000.0, 48000.0},
        {-5.0, 8, 6000.0, 48000.0},
    };
    for (const auto& c : cases) {
        PitchDetector det;
        det.prepare(c.rate, 60.0f, 1000.0f);
        EXPECT_EQ(det.decimation, c.decimation) << c.rate;
        EXPECT_DOUBLE_EQ(det.decimatedRate, c.decimatedRate) << c.rate;
        EXPECT_DOUBLE_EQ(det.sampleRate, c.sampleRate) << c.rate;
        EXPECT_EQ(det.hop, static_cast<int>(0.005 * c.decimatedRate)) << c.rate;
        EXPECT_EQ(det.ringSize & det.ringMask, 0) << "ring is a power of two";
    }

    PitchDetector det;
    det.prepare(48000.0, 10.0f, 5000.0f);
    EXPECT_EQ(det.floorHz, 20.0f);
    det.setRange(10.0f, 5000.0f);
    EXPECT_EQ(det.minHz, 20.0f);
    EXPECT_EQ(det.maxHz, 5000.0f);
    det.setRange(100.0f, 150.0f);
    EXPECT_EQ(det.maxHz, 200.0f);
    det.setRange(100.0f, 30000.0f);
    EXPECT_EQ(det.maxHz, 12000.0f);
    EXPECT_EQ(det.lagCount, 61); // ceil(6000 / 100) + 1
}

// Pure tones settle within 0.01% (a small fraction of a hertz: the period is
// refined at the full rate to a fraction of a sample) with confidence near 1.
TEST(PitchDetector, PureTonesReadTheirFrequency)
{
    const struct {
        double rate;
        float minHz;
        float maxHz;
        double hz;
    } cases[] = {
        {48000.0, 30.0f, 2000.0f, 220.0}, {48000.0, 30.0f, 2000.0f, 55.0}, {48000.0, 30.0f, 2000.0f, 1046.5},
        {44100.0, 60.0f, 1000.0f, 440.0}, {44100.0, 60.0f, 1000.0f, 97.3}, {96000.0, 50.0f, 800.0f, 330.0},
        {8000.0, 60.0f, 1000.0f, 150.0},  {22050.0, 60.0f, 400.0f, 123.4},
    };
    for (const auto& c : cases) {
        PitchDetector det;
        det.prepare(c.rate, c.minHz, c.maxHz);
        const auto est = run(det, sine(c.rate, c.hz, 0.6));
        ASSERT_GT(est.size(), 20u);
        double worst = 0.0;
        for (std::size_t i = est.size() / 2; i < est.size(); ++i) {
            worst = std::max(worst, std::abs(est[i].hz - c.hz));
            EXPECT_GT(est[i].confidence, 0.9f) << c.hz;
            // The level is taken after the anti-alias low-pass, which is
            // still flat a couple of octaves below the top of the range.
            if (c.hz < c.maxHz / 4) {
                EXPECT_NEAR(est[i].rms, 0.5 / std::sqrt(2.0), 0.02) << c.hz;
            }
        }
        std::printf("%.0f Hz rate, %.1f Hz tone: worst error %.4f Hz\n", c.rate, c.hz, worst);
        EXPECT_LT(worst, 1e-4 * c.hz) << c.rate << " " << c.hz;
    }
}

// The AVX sums must give the plain ones' estimates to the last bit: a gliding
// pulse train with noise, a stop and a restart, at rates whose decimation
// gives candidate counts below, at and past one block of twelve.
TEST(PitchDetector, WideSumsGiveThePlainEstimatesBitForBit)
{
    const struct {
        double rate;
        float minHz;
        float maxHz;
    } cases[] = {
        {48000.0, 70.0f, 900.0f}, {44100.0, 60.0f, 1000.0f}, {96000.0, 50.0f, 800.0f},
        {22050.0, 60.0f, 400.0f}, {192000.0, 70.0f, 900.0f}, {8000.0, 60.0f, 1000.0f},
    };
    for (const auto& c : cases) {
        std::vector<float> x(static_cast<std::size_t>(0.8 * c.rate));
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        double phase = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = static_cast<double>(i) / c.rate;
            phase += (110.0 + 150.0 * t + 6.0 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) / c.rate;
            phase -= std::floor(phase);
            const bool sounding = t < 0.45 || t > 0.55;
            x[i] = (sounding ? static_cast<float>(0.4 * std::exp(-12.0 * phase)) : 0.0f) + noise(rng);
        }
        PitchDetector plain;
        PitchDetector wide;
        plain.setWideSums(false);
        plain.prepare(c.rate, c.minHz, c.maxHz);
        wide.prepare(c.rate, c.minHz, c.maxHz);
        ASSERT_EQ(wide.wideSums(), cpuHasAvx()) << c.rate;
        const auto a = run(plain, x);
        const auto b = run(wide, x);
        ASSERT_EQ(a.size(), b.size()) << c.rate;
        ASSERT_GT(a.size(), 50u) << c.rate;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].sample, b[i].sample) << c.rate << " estimate " << i;
            EXPECT_EQ(a[i].hz, b[i].hz) << c.rate << " estimate " << i;
            EXPECT_EQ(a[i].confidence, b[i].confidence) << c.rate << " estimate " << i;
            EXPECT_EQ(a[i].rms, b[i].rms) << c.rate << " estimate " << i;
        }
    }
}

// The sums are wide wherever the CPU has AVX unless asked otherwise, never
// where it lacks it, and a choice made before prepare outlasts it.
TEST(PitchDetector, WideSumsFollowTheRequestAndTheCpu)
{
    EXPECT_EQ(PitchDetector().wideSums(), cpuHasAvx());
    for (const bool on : {false, true}) {
        PitchDetector det;
        det.setWideSums(on);
        for (const double rate : {48000.0, 96000.0}) {
            det.prepare(rate, 60.0f, 1000.0f);
            EXPECT_EQ(det.wideSums(), on && cpuHasAvx()) << on << " " << rate;
        }
    }
}

TEST(PitchDetector, EstimatesArriveEveryFiveMilliseconds)
{
    PitchDetector det;
    det.prepare(48000.0, 60.0f, 1000.0f);
    const auto est = run(det, sine(48000.0, 200.0, 0.3));
    ASSERT_GT(est.size(), 3u);
    // First window: 3 * ceil(6000 / 60) + 5 decimated samples of 8 inputs.
    EXPECT_EQ(est[0].sample + 1, 305 * 8);
    for (std::size_t i = 1; i < est.size(); ++i)
        EXPECT_EQ(est[i].sample - est[i - 1].sample, 240); // 5 ms at 48 kHz
}

TEST(PitchDetector, SilenceAndNoiseHaveNoConfidence)
{
    PitchDetector det;
    det.prepare(48000.0, 30.0f, 2000.0f);
    for (const Estimate& e : run(det, std::vector<float>(48000, 0.0f))) {
        EXPECT_EQ(e.confidence, 0.0f);
        EXPECT_EQ(e.rms, 0.0f);
    }

    std::mt19937 rng(99);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    std::vector<float> noise(48000);
    for (float& v : noise)
        v = gauss(rng);
    det.setRange(30.0f, 2000.0f);
    float highest = 0.0f;
    for (const Estimate& e : run(det, noise)) {
        highest = std::max(highest, e.confidence);
        EXPECT_GT(e.rms, 0.05f);
    }
    std::printf("white noise: highest confidence %.3f\n", highest);
    EXPECT_LT(highest, 0.85f);
}

// A tone that jumps from -46 dB to full level: the windows that straddle the
// jump lose their confidence, the steady stretches on either side keep it.
TEST(PitchDetector, OnsetsLoseConfidence)
{
    const double fs = 48000.0;
    std::vector<float> x = sine(fs, 200.0, 0.6, 0.005);
    const std::vector<float> loud = sine(fs, 200.0, 0.6, 1.0);
    const std::size_t jump = x.size();
    x.insert(x.end(), loud.begin() + static_cast<long>(jump % 240), loud.end());

    PitchDetector det;
    det.prepare(fs, 60.0f, 1000.0f);
    float lowest = 1.0f;
    for (const Estimate& e : run(det, x)) {
        const long sinceJump = e.sample - static_cast<long>(jump);
        if (sinceJump < -static_cast<long>(fs * 0.1) || sinceJump > static_cast<long>(fs * 0.2))
            EXPECT_GT(e.confidence, 0.9f) << e.sample;
        else
            lowest = std::min(lowest, e.confidence);
    }
    EXPECT_LT(lowest, 0.05f);
}

// A high lowest pitch asks for a window shorter than two hops; the detector
// must still stay inside its buffers and read such tones. Periods of a few
// samples at the full rate limit the parabolic refinement to about 0.5%.
TEST(PitchDetector, HighLowestPitchKeepsTheWindowInsideItsBuffer)
{
    const struct {
        double rate;
        float minHz;
        float maxHz;
        double hz;
    } cases[] = {
        {48000.0, 1000.0f, 2000.0f, 1500.0},
        {48000.0, 2000.0f, 4000.0f, 2500.0},
        {8000.0, 1000.0f, 2000.0f, 1250.0},
        {44100.0, 2000.0f, 2400.0f, 2200.0},
    };
    for (const auto& c : cases) {
        PitchDetector det;
        det.prepare(c.rate, c.minHz, c.maxHz);
        EXPECT_GE(det.windowLength, 2 * det.hop + 1);
        EXPECT_LE(det.windowLength, det.capacity);
        const auto est = run(det, sine(c.rate, c.hz, 0.3));
        ASSERT_GT(est.size(), 10u);
        EXPECT_NEAR(est.back().hz, c.hz, c.hz * 0.01) << c.rate << " " << c.minHz;

        // Narrowing the range of a detector prepared wide keeps it sound too.
        PitchDetector wide;
        wide.prepare(c.rate, 40.0f, 2000.0f);
        wide.setRange(c.minHz, c.maxHz);
        const auto est2 = run(wide, sine(c.rate, c.hz, 0.3));
        ASSERT_GT(est2.size(), 10u);
        EXPECT_NEAR(est2.back().hz, c.hz, c.hz * 0.01);
    }
}

TEST(PitchDetector, UnpreparedIgnoresInputAndMovesKeepState)
{
    PitchDetector idle;
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(idle.push(0.5f));

    PitchDetector det;
    det.prepare(48000.0, 60.0f, 1000.0f);
    run(det, sine(48000.0, 300.0, 0.2));
    PitchDetector moved = std::move(det);
    const auto est = run(moved, sine(48000.0, 300.0, 0.1));
    ASSERT_FALSE(est.empty());
    EXPECT_NEAR(est.back().hz, 300.0, 0.05);
}

// Speech synthesised by espeak-ng, tracked by an independent autocorrelation
// estimate (tests/dsp/ref/voice_pitch_ref.py). Estimates that pass the
// sampler's acceptance rule (confidence >= 0.85, rms >= 1e-4) must agree with
// the reference frame at the centre of their analysis window.
TEST(PitchDetector, SpokenVoiceAgreesWithAnAutocorrelationReference)
{
    if (!haveProgram("espeak-ng"))
        GTEST_SKIP() << "espeak-ng is not installed (tools/setup.sh installs it); spoken-voice check skipped";

    const char* sourceDir = std::getenv("ONDREL_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr) << "ONDREL_SOURCE_DIR must point at the source tree";
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const auto& tmp = dir.path;
    const struct {
        const char* voice;
        const char* text;
    } cases[] = {
        {"en", "The quick brown fox jumps over the lazy dog. How are you today?"},
        {"en+f3", "She sells sea shells by the sea shore, every single morning."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        const auto wav = tmp / "voice.wav";
        const auto raw = tmp / "voice.f32";
        const std::string speak =
            std::string("espeak-ng -v ") + c.voice + " -w '" + wav.string() + "' '" + c.text + "'";
        ASSERT_EQ(std::system(speak.c_str()), 0) << speak;
        // Through the script server, which has numpy and scipy imported.
        std::string printed;
        ASSERT_TRUE(ondrel::dsptest::refScriptOutput("voice_pitch_ref.py",
                                                     "'" + wav.string() + "' '" + raw.string() + "' 60 400", printed));

        std::istringstream refIn(printed);
        std::string word;
        double rate = 0.0;
        refIn >> word >> rate;
        ASSERT_EQ(word, "rate");
        std::vector<std::pair<double, double>> track;
        for (double t, f; refIn >> t >> f;)
            track.emplace_back(t, f);
        ASSERT_GT(track.size(), 50u);

        std::ifstream rawIn(raw, std::ios::binary);
        std::vector<float> x;
        for (float v; rawIn.read(reinterpret_cast<char*>(&v), sizeof v);)
            x.push_back(v);
        ASSERT_GT(x.size(), 1000u);

        PitchDetector det;
        det.prepare(rate, 60.0f, 400.0f);
        int compared = 0;
        int agreed = 0;
        double sumError = 0.0;
        for (const Estimate& e : run(det, x)) {
            if (e.confidence < 0.85f || e.hz <= 0.0f || e.rms < 1e-4f)
                continue;
            // The period is refined on the newest three periods of input.
            const double centre = e.sample / rate - 1.5 / e.hz;
            const auto near = std::min_element(track.begin(), track.end(), [&](const auto& a, const auto& b) {
                return std::abs(a.first - centre) < std::abs(b.first - centre);
            });
            if (std::abs(near->first - centre) > 0.003)
                continue;
            const double err = std::abs(e.hz / near->second - 1.0);
            ++compared;
            sumError += err;
            if (err < 0.02)
                ++agreed;
            else
                std::printf("t %.3f yin %.2f ref %.2f conf %.2f\n", centre, e.hz, near->second, e.confidence);
        }
        std::printf("%s: %d of %d confident estimates within 2%%, mean error %.4f\n", c.voice, agreed, compared,
                    compared ? sumError / compared : 0.0);
        ASSERT_GT(compared, 40);
        EXPECT_GE(agreed, compared * 9 / 10);
    }
}

} // namespace dsp_test::pitch_detector
