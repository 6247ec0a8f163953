// The utility's engine against closed forms and scipy: its coefficients, the
// DC blocker's and mono bass's responses, the balance law, the channel
// modes, the click-free switch fade, the polarity glide, the meters and the
// soft bypass.
#include "EngineChecks.h"
#include "UtilityDsp.h"
#include "UtilityRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zdu::test {
namespace {

constexpr double kRate = 48000.0;

UtilityDsp& prepared(UtilityDsp& dsp, double rate = kRate)
{
    dsp.prepare(rate, 256);
    return dsp;
}

TEST(UtilityEngine, CoefficientsAt48kMatchTheirFormulas)
{
    const auto ref = reference("coefficients 48000");
    ASSERT_EQ(ref.size(), 1u);
    ASSERT_EQ(ref[0].size(), 4u);
    UtilityDsp dsp;
    prepared(dsp);
    float v[1] = {0};
    float o[2][1];
    const float* i[2] = {v, v};
    float* out[2] = {o[0], o[1]};
    dsp.process(i, out, 1);
    EXPECT_NEAR(dsp.smoothingCoefficient(), ref[0][0], 1e-7);
    EXPECT_NEAR(dsp.fadeCoefficient(), ref[0][1], 1e-7);
    EXPECT_NEAR(dsp.dcCoefficient(), ref[0][2], 1e-7);
    EXPECT_NEAR(dsp.monoBassCoefficient(), ref[0][3], 1e-7);
    // The same coefficients rounded to five places.
    EXPECT_NEAR(dsp.smoothingCoefficient(), 0.99740, 5e-6);
    EXPECT_NEAR(dsp.fadeCoefficient(), 0.98621, 5e-6);
    EXPECT_NEAR(dsp.dcCoefficient(), 0.99739, 5e-6);
    EXPECT_NEAR(dsp.monoBassCoefficient(), 0.98441, 5e-6);
}

// Sines through the DC blocker (both channels) and through the mono bass
// (side only: right = -left), measured once settled, against scipy's freqz.
TEST(UtilityEngine, FilterResponsesMatchScipy)
{
    const auto ref = reference("response 48000 20 40 60 120 240");
    ASSERT_EQ(ref.size(), 5u);
    for (const auto& row : ref) {
        const double hz = row[0];
        const int frames = int(kRate * 1.5);
        Stereo sine{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        for (int n = 0; n < frames; ++n) {
            sine.left[size_t(n)] = float(0.5 * std::sin(2 * std::numbers::pi * hz * n / kRate));
            sine.right[size_t(n)] = -sine.left[size_t(n)];
        }
        const size_t from = size_t(frames) - size_t(std::lround(kRate / hz * std::floor(hz / 2)));
        for (uint32_t which : {kDcFilter, kMonoBass}) {
            UtilityDsp dsp;
            dsp.setParameter(which, 1);
            prepared(dsp);
            const Stereo out = run(dsp, sine);
            const double db = 20 * std::log10(amplitudeAt(out.left, from, hz, kRate) / 0.5);
            EXPECT_NEAR(db, which == kDcFilter ? row[1] : row[2], 0.01) << hz << " Hz, id " << which;
        }
    }
    // Two points of those responses, rounded to hundredths.
    EXPECT_NEAR(ref[0][1], -3.02, 0.005);
    EXPECT_NEAR(ref[1][2], -20.14, 0.005);
}

TEST(UtilityEngine, BalanceFollowsTheEqualPowerLaw)
{
    const auto ref = reference("pan -100 -50 0 25 50 100");
    ASSERT_EQ(ref.size(), 6u);
    for (const auto& row : ref) {
        UtilityDsp dsp;
        dsp.setParameter(kPan, float(row[0]));
        prepared(dsp);
        const Stereo out = run(dsp, constant(0.25f, 0.25f, 64));
        EXPECT_NEAR(out.left.back(), 0.25 * row[1], 1e-6) << "pan " << row[0];
        EXPECT_NEAR(out.right.back(), 0.25 * row[2], 1e-6) << "pan " << row[0];
    }
    float l, r;
    balanceGains(50, l, r);
    EXPECT_NEAR(l, 0.5412, 5e-5);
    EXPECT_NEAR(r, 1.3066, 5e-5);
    balanceGains(-100, l, r);
    EXPECT_FLOAT_EQ(l, std::numbers::sqrt2_v<float>);
    EXPECT_EQ(r, 0.0f);
}

struct ModeCase {
    float channel;
    float width;
    float left, right; // from the input pair (0.5, -0.25)
};

// Input L = 0.5, R = -0.25; Side is (L - R)/2 scaled by the width.
const ModeCase kModes[] = {
    {0, 100, 0.5f, -0.25f},   {1, 100, 0.125f, 0.125f},  {2, 100, -0.25f, 0.5f},    {3, 100, 0.5f, 0.5f},
    {4, 100, -0.25f, -0.25f}, {5, 100, 0.375f, -0.375f}, {1, 0, 0.125f, 0.125f},    {5, 0, 0.0f, 0.0f},
    {0, 0, 0.125f, 0.125f},   {0, 200, 0.875f, -0.625f}, {2.4f, 100, -0.25f, 0.5f}, {2.5f, 100, 0.5f, 0.5f},
    {5, 200, 0.75f, -0.75f},
};

TEST(UtilityEngine, ChannelModesAndWidthFollowTheirTable)
{
    for (const ModeCase& c : kModes) {
        UtilityDsp dsp;
        dsp.setParameter(kChannel, c.channel);
        dsp.setParameter(kWidth, c.width);
        prepared(dsp);
        const Stereo out = run(dsp, constant(0.5f, -0.25f, 16));
        EXPECT_FLOAT_EQ(out.left.back(), c.left) << "channel " << c.channel << " width " << c.width;
        EXPECT_FLOAT_EQ(out.right.back(), c.right) << "channel " << c.channel << " width " << c.width;
        EXPECT_EQ(dsp.getParameter(kChannel), c.channel);
    }
}

// Output left from input (0.5, 0.25) in stereo is 0.5; each change fades it
// as c^(n+1), switches at the first sample below 0.002 of the level (with
// cleared filter states), then fades back in.
TEST(UtilityEngine, SwitchesChangeOnlyAtTheBottomOfTheFade)
{
    const auto fade = reference("fade 48000 0.002");
    ASSERT_EQ(fade.size(), 1u);
    const int bottom = int(fade[0][0]);
    EXPECT_EQ(bottom, 448);
    struct Change {
        uint32_t id;
        float value;
        float after; // left output once switched and faded back
    };
    // Swap gives the right input; DC and mono bass leave a constant's
    // first samples after the cleared states nearly whole.
    const Change changes[] = {{kChannel, 2, 0.25f}, {kDcFilter, 1, 0.0f}, {kMonoBass, 1, 0.0f}};
    for (const Change& change : changes) {
        UtilityDsp dsp;
        prepared(dsp);
        run(dsp, constant(0.5f, 0.25f, 512));
        dsp.setParameter(change.id, change.value);
        const Stereo out = run(dsp, constant(0.5f, 0.25f, 4800), 4800);
        const double c = double(dsp.fadeCoefficient());
        for (int n = 0; n + 1 < bottom; ++n)
            ASSERT_NEAR(out.left[size_t(n)], 0.5 * std::pow(c, n + 1), 1e-5) << "id " << change.id << " n " << n;
        // Switched at the bottom, never at full level.
        EXPECT_LT(std::fabs(out.left[size_t(bottom - 1)]), 0.002f * 0.5f) << change.id;
        EXPECT_GT(std::fabs(out.left[size_t(bottom - 2)]), 0.002f * 0.5f * 0.98f) << change.id;
        if (change.id == kChannel) {
            EXPECT_NEAR(out.left[size_t(bottom - 1)], 0.25 * std::pow(c, bottom), 1e-7);
            EXPECT_NEAR(out.left.back(), change.after, 1e-5);
        }
    }
}

TEST(UtilityEngine, PolarityGlidesThroughZeroOverTheSmoother)
{
    UtilityDsp dsp;
    prepared(dsp);
    run(dsp, constant(0.5f, 0.5f, 256));
    dsp.setParameter(kInvertL, 1);
    const Stereo out = run(dsp, constant(0.5f, 0.5f, 4800), 4800);
    const double c = double(dsp.smoothingCoefficient());
    for (size_t n = 0; n < 2000; ++n)
        ASSERT_NEAR(out.left[n], 0.5 * (-1 + 2 * std::pow(c, double(n + 1))), 1e-5) << n;
    // It passes zero about ln 2 time constants in (384 samples of 8 ms).
    const auto crossing = std::find_if(out.left.begin(), out.left.end(), [](float x) { return x <= 0.0f; });
    EXPECT_NEAR(double(crossing - out.left.begin()), 384 * std::log(2.0), 2.0);
    EXPECT_FLOAT_EQ(out.left.back(), -0.5f);
    EXPECT_FLOAT_EQ(out.right.back(), 0.5f);
}

TEST(UtilityEngine, DefaultsPassTheInputExactlyAndMetersReadIt)
{
    UtilityDsp dsp;
    prepared(dsp);
    Stereo in{std::vector<float>(512), std::vector<float>(512)};
    for (size_t n = 0; n < 512; ++n) {
        in.left[n] = float(0.7 * std::sin(0.05 * double(n)));
        in.right[n] = float(0.3 * std::cos(0.031 * double(n)));
    }
    const Stereo out = run(dsp, in, 512);
    // Mid plus side gives each channel back to float rounding.
    for (size_t n = 0; n < 512; ++n) {
        ASSERT_NEAR(out.left[n], in.left[n], 6e-8) << n;
        ASSERT_NEAR(out.right[n], in.right[n], 6e-8) << n;
    }
    const auto peak = [](const std::vector<float>& x) {
        return std::fabs(
            *std::max_element(x.begin(), x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    };
    EXPECT_EQ(dsp.inputPeak(0), peak(in.left));
    EXPECT_EQ(dsp.inputPeak(1), peak(in.right));
    EXPECT_NEAR(dsp.outputPeak(0), peak(in.left), 6e-8);
    EXPECT_NEAR(dsp.outputPeak(1), peak(in.right), 6e-8);
    // A block of seven frames whose loudest frame is its last.
    const Stereo tail{{0.1f, -0.2f, 0.1f, 0.0f, 0.1f, 0.2f, -0.9f}, {0.3f, 0.0f, 0.1f, 0.0f, 0.1f, 0.0f, 0.6f}};
    run(dsp, tail, 7);
    EXPECT_FLOAT_EQ(dsp.inputPeak(0), 0.9f);
    EXPECT_FLOAT_EQ(dsp.inputPeak(1), 0.6f);
    EXPECT_FLOAT_EQ(dsp.outputPeak(0), 0.9f);
    EXPECT_FLOAT_EQ(dsp.outputPeak(1), 0.6f);
}

// A host may hand the same buffers for input and output. The input meter
// still reads the trimmed input, -6 dB of the sine's 0.8, on every settled
// path, with an output gain that would show if it read the output instead.
TEST(UtilityEngine, InPlaceBlocksMeterTheInputBeforeItIsOverwritten)
{
    const double trimmedPeak = 0.8 * std::pow(10.0, -6.0 / 20.0);
    for (const auto& [dc, monoBass] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        UtilityDsp dsp;
        dsp.setParameter(kInput, -6);
        dsp.setParameter(kOutput, 12);
        dsp.setParameter(kDcFilter, float(dc));
        dsp.setParameter(kMonoBass, float(monoBass));
        prepared(dsp);
        std::vector<float> left(512), right(512);
        for (size_t n = 0; n < 512; ++n) {
            left[n] = float(0.8 * std::sin(2 * std::numbers::pi * double(n) / 64.0));
            right[n] = -left[n];
        }
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {left.data(), right.data()};
        dsp.process(in, out, 512);
        EXPECT_NEAR(dsp.inputPeak(0), trimmedPeak, 1e-6) << dc << monoBass;
        EXPECT_NEAR(dsp.inputPeak(1), trimmedPeak, 1e-6) << dc << monoBass;
    }
}

// Correlation moves a quarter of the remaining way per block: after k blocks
// of right = -left it reads -1 + 2 * 0.75^k; silence brings it back to 1.
TEST(UtilityEngine, CorrelationMovesAQuarterOfTheWayPerBlock)
{
    UtilityDsp dsp;
    prepared(dsp);
    Stereo opposite{std::vector<float>(256), std::vector<float>(256)};
    for (size_t n = 0; n < 256; ++n) {
        opposite.left[n] = float(std::sin(0.1 * double(n)));
        opposite.right[n] = -opposite.left[n];
    }
    for (int k = 1; k <= 6; ++k) {
        run(dsp, opposite);
        EXPECT_NEAR(dsp.correlation(), -1 + 2 * std::pow(0.75, k), 1e-6) << k;
    }
    const float before = dsp.correlation();
    run(dsp, constant(0, 0, 256));
    EXPECT_NEAR(dsp.correlation(), before + (1 - before) * 0.25, 1e-6);
    dsp.reset();
    run(dsp, Stereo{opposite.left, opposite.left});
    EXPECT_FLOAT_EQ(dsp.correlation(), 1.0f);
}

// The reading after 80 blocks of a pair (the DC filter's tail from the
// start has died out by then), against the closed form
// sum(L R) / sqrt(sum(L^2) sum(R^2)): 0 when only one channel carries signal
// (nothing to correlate with), 1 for silence on both, +1 and -1 for equal
// and opposite channels. Blocks of 256 and 250 frames (the tail past the
// last group of four), at the defaults and with the DC filter on.
TEST(UtilityEngine, CorrelationFollowsTheClosedForm)
{
    const struct {
        const char* name;
        float left, right; // gains of one sine on each channel
        double want;
    } cases[] = {
        {"left only", 1, 0, 0}, {"right only", 0, 1, 0},   {"both silent", 0, 0, 1},
        {"mono", 1, 1, 1},      {"anti-phase", 1, -1, -1},
    };
    const auto sines = [](float left, float right, int frames) {
        Stereo pair{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
        for (size_t n = 0; n < pair.left.size(); ++n) {
            const float x = float(0.5 * std::sin(0.1 * double(n)));
            pair.left[n] = x * left;
            pair.right[n] = x * right;
        }
        return pair;
    };
    for (const auto& c : cases)
        for (const int block : {256, 250})
            for (const float dc : {0.0f, 1.0f}) {
                UtilityDsp dsp;
                dsp.setParameter(kDcFilter, dc);
                prepared(dsp);
                // Start from the other end of the scale, so the reading must move.
                run(dsp, sines(1, c.want > 0.5 ? -1 : 1, 2048));
                run(dsp, sines(c.left, c.right, block * 80), block);
                EXPECT_NEAR(dsp.correlation(), c.want, 1e-4) << c.name << " " << block << " dc " << dc;
            }
}

// One frame far above full scale (its squares overflow a float) moves the
// reading once; the next blocks bring it back to the signal's -1.
TEST(UtilityEngine, AHugeFrameLeavesTheCorrelationFinite)
{
    UtilityDsp dsp;
    prepared(dsp);
    Stereo huge = constant(0.0f, 0.0f, 256);
    huge.left[0] = 1e20f;
    huge.right[0] = 3e20f;
    run(dsp, huge);
    EXPECT_NEAR(dsp.correlation(), 1.0, 1e-6);
    Stereo opposite{std::vector<float>(256 * 40), std::vector<float>(256 * 40)};
    for (size_t n = 0; n < opposite.left.size(); ++n) {
        opposite.left[n] = float(std::sin(0.1 * double(n)));
        opposite.right[n] = -opposite.left[n];
    }
    run(dsp, opposite);
    EXPECT_TRUE(std::isfinite(dsp.correlation()));
    EXPECT_NEAR(dsp.correlation(), -1.0, 1e-4);
}

TEST(UtilityEngine, MonoBelowTakesEffectAtTheNextBlock)
{
    UtilityDsp dsp;
    prepared(dsp);
    run(dsp, constant(0, 0, 16));
    const float at120 = dsp.monoBassCoefficient();
    dsp.setParameter(kMonoBelow, 300);
    EXPECT_EQ(dsp.monoBassCoefficient(), at120);
    run(dsp, constant(0, 0, 16));
    EXPECT_NEAR(dsp.monoBassCoefficient(), std::exp(-2 * std::numbers::pi * 300 / kRate), 1e-7);
}

TEST(UtilityEngine, NonFiniteValuesAreIgnored)
{
    UtilityDsp dsp;
    ondrel::testfix::expectNonFiniteValuesIgnored(dsp, kParamCount);
    dsp.setParameter(kWidth, 1000);
    EXPECT_EQ(dsp.getParameter(kWidth), 200.0f);
    dsp.setParameter(12, 3);
    EXPECT_EQ(dsp.getParameter(12), 0.0f);
}

// Bypassed, the engine plays the defaults while the stored values stay the
// user's; the switch-over fades like any mode change.
TEST(UtilityEngine, BypassPlaysTheDefaultsAndKeepsTheValues)
{
    UtilityDsp dsp;
    const std::pair<uint32_t, float> user[] = {{kOutput, -12}, {kChannel, 2}, {kInvertL, 1}, {kWidth, 30}};
    for (const auto& [id, v] : user)
        dsp.setParameter(id, v);
    prepared(dsp);
    const Stereo in = constant(0.5f, 0.25f, 9600);
    run(dsp, in);
    dsp.setBypassed(true);
    const Stereo out = run(dsp, in, 9600);
    EXPECT_NEAR(out.left.back(), 0.5f, 1e-6);
    EXPECT_NEAR(out.right.back(), 0.25f, 1e-6);
    // The mode change waited for the fade's bottom.
    const auto quiet = std::find_if(out.left.begin(), out.left.end(), [](float x) { return std::fabs(x) < 1e-3f; });
    EXPECT_NE(quiet, out.left.end());
    for (const auto& [id, v] : user)
        EXPECT_EQ(dsp.getParameter(id), v) << id;
    dsp.setBypassed(false);
    const Stereo back = run(dsp, in, 9600);
    // Left inverted to -0.5, swapped with 0.25: mid -0.125, side 0.375 at 30 %.
    const double gain = std::pow(10.0, -12.0 / 20.0);
    EXPECT_NEAR(back.left.back(), (-0.125 + 0.1125) * gain, 1e-6);
    EXPECT_NEAR(back.right.back(), (-0.125 - 0.1125) * gain, 1e-6);
}

} // namespace
} // namespace zdu::test
