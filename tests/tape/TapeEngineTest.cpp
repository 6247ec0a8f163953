// The tape machine's engine: its latency and delay sizes, the dry path bit
// for bit, the replay after a reset, the sinc table against numpy.i0, the
// fractional read against the ideal delay, wow and flutter (settled and
// after steps) measured through scipy.signal.hilbert, the age chain against
// the cookbook evaluated by scipy, and the hiss level (ref/tape_ref.py).
#include "../dsp/ref/ref_script.h"
#include "TapeDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zdtp::test {
namespace {

constexpr double kFs = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Every parameter that adds something of its own (wow, flutter, drift,
// hiss, dust, pops, age) off; the settings given on top.
class TapeRig {
public:
    explicit TapeRig(std::initializer_list<std::pair<uint32_t, float>> settings, double rate = kFs)
    {
        for (uint32_t id : {kWow, kFlutter, kDrift, kHiss, kDust, kPops, kAge})
            dsp.setParameter(id, 0.0f);
        for (const auto& [id, value] : settings)
            dsp.setParameter(id, value);
        dsp.prepare(rate, 512);
    }

    // Left and right outputs, one after the other.
    std::pair<std::vector<float>, std::vector<float>> run(const std::vector<float>& left,
                                                          const std::vector<float>& right, int block = 512)
    {
        std::vector<float> outL(left.size()), outR(left.size());
        for (size_t at = 0; at < left.size(); at += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), left.size() - at));
            dsp.process(left.data() + at, right.data() + at, outL.data() + at, outR.data() + at, n);
        }
        return {outL, outR};
    }

    std::vector<float> runLeft(const std::vector<float>& x, int block = 512) { return run(x, x, block).first; }

    TapeDsp dsp;
};

std::vector<float> noise(size_t n, float span, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-span, span);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(rng);
    return x;
}

std::vector<float> sine(size_t n, double hz, double amplitude)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(kTwoPi * hz * double(i) / kFs));
    return x;
}

std::vector<double> reference(const std::string& args)
{
    return ondrel::dsptest::runRefScript("../../tape/ref/tape_ref.py", args);
}

// The amplitude of the component at `hz` in x[from, to), by projection on
// sine and cosine over whole periods.
double amplitudeAt(const std::vector<float>& x, double hz, size_t from, size_t to)
{
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < to; ++i) {
        s += x[i] * std::sin(kTwoPi * hz * double(i) / kFs);
        c += x[i] * std::cos(kTwoPi * hz * double(i) / kFs);
    }
    return 2.0 * std::hypot(s, c) / double(to - from);
}

TEST(TapeEngine, LatencyIsTwentyMillisecondsPlusTheOversamplersRoundTrip)
{
    struct Case {
        double rate;
        int baseDelay, latency, lineSize, drySize;
    };
    // Lines: the smallest powers of two >= 2L + 40 and >= latency + 2.
    for (const Case& c : {Case{48000.0, 960, 1001, 2048, 1024}, Case{44100.0, 882, 923, 2048, 1024},
                          Case{96000.0, 1920, 1961, 4096, 2048}, Case{0.0, 960, 1001, 2048, 1024}}) {
        TapeDsp dsp;
        dsp.prepare(c.rate, 256);
        EXPECT_EQ(dsp.baseDelay(), c.baseDelay) << c.rate;
        EXPECT_EQ(dsp.latency(), c.latency) << c.rate;
        EXPECT_EQ(dsp.delayLineSize(), c.lineSize) << c.rate;
        EXPECT_EQ(dsp.dryLineSize(), c.drySize) << c.rate;
    }
}

TEST(TapeEngine, AtMixZeroTheOutputIsTheInputDelayedByTheLatencyBitForBit)
{
    const std::vector<float> left = noise(6000, 0.9f, 3);
    const std::vector<float> right = noise(6000, 0.9f, 4);
    for (int block : {512, 37, 1}) {
        TapeRig rig({{kAmount, 0.0f}, {kMix, 0.0f}, {kHiss, 100.0f}, {kDust, 100.0f}});
        const auto [outL, outR] = rig.run(left, right, block);
        for (size_t i = 0; i < left.size(); ++i) {
            const float wantL = i < 1001 ? 0.0f : left[i - 1001];
            const float wantR = i < 1001 ? 0.0f : right[i - 1001];
            ASSERT_EQ(outL[i], wantL) << "block " << block << " at " << i;
            ASSERT_EQ(outR[i], wantR) << "block " << block << " at " << i;
        }
    }
}

TEST(TapeEngine, TwoRendersFromResetAreIdenticalWithDustAndPops)
{
    TapeRig rig({{kWow, 60.0f},
                 {kFlutter, 40.0f},
                 {kDrift, 80.0f},
                 {kHiss, 50.0f},
                 {kDust, 100.0f},
                 {kPops, 100.0f},
                 {kAge, 80.0f}});
    const std::vector<float> x = sine(48000, 440.0, 0.3);
    const auto first = rig.run(x, x, 300);
    rig.dsp.reset();
    const auto second = rig.run(x, x, 300);
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);

    // The clicks and pops are there: on silence the output reaches far above
    // the hiss.
    TapeRig quiet({{kDust, 100.0f}, {kPops, 100.0f}});
    float peak = 0.0f;
    for (float v : quiet.runLeft(std::vector<float>(96000, 0.0f)))
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST(TapeEngine, SincTableMatchesTheKaiserWindowedSincOfNumpy)
{
    const std::vector<double> ref = reference("sinc");
    ASSERT_EQ(ref.size(), size_t((SincDelay::kRows + 1) * SincDelay::kTaps));
    const float* table = SincDelay::table();
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_NEAR(table[i], ref[i], 2e-7) << "row " << i / 16 << " tap " << i % 16;
    EXPECT_EQ(SincDelay::table(), table);
}

TEST(TapeEngine, FractionalReadOfAOneKilohertzSineMatchesTheIdealDelay)
{
    for (double delay : {8.0, 20.25, 100.37, 511.5, 960.999}) {
        SincDelay line;
        line.prepare(2000);
        double error = 0.0, power = 0.0;
        for (int n = 0; n < 4000; ++n) {
            line.write(float(std::sin(kTwoPi * 1000.0 * n / kFs)));
            if (n < 1200)
                continue;
            const double ideal = std::sin(kTwoPi * 1000.0 * (n - delay) / kFs);
            const double e = line.read(delay) - ideal;
            error += e * e;
            power += ideal * ideal;
        }
        EXPECT_LT(10.0 * std::log10(error / power), -60.0) << delay;
    }
}

TEST(TapeEngine, WowAndFlutterReachTheirPeakSpeedDeviations)
{
    struct Case {
        ParamId depthId;
        float depth;
        ParamId rateId;
        float rate;
        double expected;
    };
    const double budget = 0.42 * 960 * kTwoPi * 0.1 / kFs; // wow held by the 20 ms line
    for (const Case& c : {Case{kWow, 50.0f, kWowRate, 0.5f, 0.024 * 0.25}, Case{kWow, 100.0f, kWowRate, 3.0f, 0.024},
                          Case{kWow, 100.0f, kWowRate, 0.1f, budget},
                          Case{kFlutter, 50.0f, kFlutterRate, 9.0f, 0.01 * std::pow(0.5, 1.5)},
                          Case{kFlutter, 100.0f, kFlutterRate, 20.0f, 0.01}}) {
        TapeRig rig({{c.depthId, c.depth}, {c.rateId, c.rate}, {kDrive, 0.0f}});
        const size_t seconds = c.rate < 0.2f ? 11 : 3;
        const std::vector<float> out = rig.runLeft(sine(seconds * 48000, 1000.0, 0.5));
        const ondrel::dsptest::TempFile file("tape-wow");
        ASSERT_TRUE(file.write(std::vector<double>(out.begin() + 2400, out.end())));
        const std::vector<double> peak = reference("deviation '" + file.path + "' 48000 1000 2400");
        ASSERT_EQ(peak.size(), 1u);
        EXPECT_NEAR(peak[0], c.expected, 0.02 * c.expected) << c.depthId << " " << c.depth << " at " << c.rate;
    }
}

TEST(TapeEngine, StepsOfWowAndItsRateNeverBendThePitchBeyondTheSettledSwing)
{
    // Settled wow's peak speed deviation: 2.4 % w^2, or what the 20 ms
    // line's budget holds at a slow rate.
    const auto settled = [](float wow, float rate) {
        const double w = wow / 100.0;
        return std::min(0.024 * w * w, 0.42 * 960 * kTwoPi * rate / kFs);
    };
    struct Case {
        ParamId id;
        float from, to;
        float wow, rate; // the other of the two, held
    };
    constexpr size_t kStep = 47 * 512; // a block boundary, 0.5 s in
    for (const Case& c : {Case{kWow, 0.0f, 100.0f, 0.0f, 0.55f}, Case{kWow, 100.0f, 0.0f, 0.0f, 0.55f},
                          Case{kWowRate, 0.1f, 3.0f, 100.0f, 0.0f}, Case{kWowRate, 3.0f, 0.1f, 100.0f, 0.0f}}) {
        const float wowFrom = c.id == kWow ? c.from : c.wow, wowTo = c.id == kWow ? c.to : c.wow;
        const float rateFrom = c.id == kWowRate ? c.from : c.rate, rateTo = c.id == kWowRate ? c.to : c.rate;
        const double bound = std::max(settled(wowFrom, rateFrom), settled(wowTo, rateTo));
        // At the default age; a change of rate takes longer to settle.
        TapeRig rig({{kWow, wowFrom}, {kWowRate, rateFrom}, {kAge, 25.0f}, {kDrive, 0.0f}});
        const size_t seconds = c.id == kWowRate ? 6 : 2;
        const std::vector<float> x = sine(kStep + seconds * 48000, 1000.0, 0.5);
        std::vector<float> out = rig.runLeft(std::vector<float>(x.begin(), x.begin() + kStep));
        rig.dsp.setParameter(c.id, c.to);
        const std::vector<float> after = rig.runLeft(std::vector<float>(x.begin() + kStep, x.end()));
        out.insert(out.end(), after.begin(), after.end());
        const ondrel::dsptest::TempFile file("tape-wow-step");
        ASSERT_TRUE(file.write(std::vector<double>(out.begin() + kStep - 4800, out.end())));
        const std::vector<double> peak = reference("deviation '" + file.path + "' 48000 1000 2400");
        ASSERT_EQ(peak.size(), 1u);
        // A glide that takes a wow period adds a few percent at most.
        EXPECT_LT(peak[0], 1.1 * bound) << c.id << " from " << c.from << " to " << c.to;
    }
}

TEST(TapeEngine, AgeChainMatchesTheCookbookDesigns)
{
    const std::vector<double> freqs = {30.0, 70.0, 200.0, 1000.0, 1800.0, 6000.0, 14000.0};
    std::string list;
    for (double f : freqs)
        list += " " + std::to_string(f);
    for (float age : {8.0f, 20.0f, 35.0f}) {
        const std::vector<double> ref = reference("age 48000 " + std::to_string(age) + list);
        ASSERT_EQ(ref.size(), freqs.size());
        for (size_t i = 0; i < freqs.size(); ++i) {
            // Long enough for the 15 Hz high-pass to settle.
            const std::vector<float> x = sine(24000, freqs[i], 0.01);
            TapeRig aged({{kAge, age}, {kWowRate, 0.1f}});
            TapeRig fresh({{kWowRate, 0.1f}});
            const double got = 20.0 * std::log10(amplitudeAt(aged.runLeft(x), freqs[i], 14400, 24000) /
                                                 amplitudeAt(fresh.runLeft(x), freqs[i], 14400, 24000));
            // The slow level wobble of 0.25 dB x age starts at its trough.
            const double wobble = -0.25 * age / 100.0;
            EXPECT_NEAR(got, ref[i] + wobble, 0.1) << "age " << age << " at " << freqs[i] << " Hz";
        }
    }
}

TEST(TapeEngine, HissRmsRunsFromMinusEightyToMinusThirtyDecibels)
{
    // White noise of that RMS through the one-pole high-pass at 150 Hz, whose
    // power gain on white noise is 2c^2 / (1 + c).
    const double c = std::exp(-kTwoPi * 150.0 / kFs);
    const double filterDb = 10.0 * std::log10(2.0 * c * c / (1.0 + c));
    for (const auto& [hiss, level] : {std::pair{1.0f, -75.0}, std::pair{25.0f, -55.0}, std::pair{100.0f, -30.0}}) {
        TapeRig rig({{kHiss, hiss}});
        const std::vector<float> out = rig.runLeft(std::vector<float>(96000, 0.0f));
        double power = 0.0;
        for (size_t i = 4800; i < out.size(); ++i)
            power += double(out[i]) * out[i];
        const double rmsDb = 10.0 * std::log10(power / double(out.size() - 4800));
        EXPECT_NEAR(rmsDb, level + filterDb, 0.15) << hiss;
    }
    TapeRig silent({{kHiss, 0.0f}});
    for (float v : silent.runLeft(std::vector<float>(4800, 0.0f)))
        ASSERT_EQ(v, 0.0f);
}

TEST(TapeEngine, SettersIgnoreNonFiniteValuesAndClampToTheTable)
{
    TapeDsp dsp;
    dsp.setParameter(kWow, 60.0f);
    dsp.setParameter(kWow, std::nanf(""));
    dsp.setParameter(kWow, INFINITY);
    EXPECT_EQ(dsp.getParameter(kWow), 60.0f);
    dsp.setParameter(kWowRate, 9.0f);
    EXPECT_EQ(dsp.getParameter(kWowRate), 3.0f);
    dsp.setParameter(kOutput, -100.0f);
    EXPECT_EQ(dsp.getParameter(kOutput), -24.0f);
    dsp.setParameter(13, 1.0f);
    EXPECT_EQ(dsp.getParameter(13), 0.0f);
}

TEST(TapeEngine, PublishesLevelsPositionAndABlockCountEvenForEmptyBlocks)
{
    TapeRig rig({{kMix, 0.0f}});
    const std::vector<float> x = sine(48000, 1000.0, 0.5);
    rig.runLeft(x, 480);
    EXPECT_EQ(rig.dsp.blockCount(), 100u);
    EXPECT_NEAR(rig.dsp.levelDb(0), 20.0 * std::log10(0.5), 0.01);
    EXPECT_NEAR(rig.dsp.tapeSeconds(), 1.0, 1e-4);
    float none = 0.0f;
    rig.dsp.process(&none, nullptr, &none, &none, 0);
    EXPECT_EQ(rig.dsp.blockCount(), 101u);
}

} // namespace
} // namespace zdtp::test
