// The dynamics engines' shared blocks against their closed forms.
#include "dynamics.h"
#include "glide.h"
#include "lookahead_delay.h"
#include "one_pole.h"
#include "smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace dsp_test::dynamics {
namespace {

constexpr double kInvE = 0.36787944117144233; // 1/e

} // namespace

// Each table row: an input and the textbook value (10^(dB/20), 20 log10 x),
// held to a few float ulps; levels at or below -120 dB read as the floor.
TEST(Dynamics, DecibelConversionsMatchTheClosedForms)
{
    const struct {
        float db;
        double gain;
    } gains[] = {{0.0f, 1.0},
                 {20.0f, 10.0},
                 {-20.0f, 0.1},
                 {40.0f, 100.0},
                 {-60.0f, 1e-3},
                 {-120.0f, 1e-6},
                 {6.0f, 1.9952623149688795},
                 {-6.0f, 0.5011872336272722},
                 {0.5f, 1.0592537251772889}};
    for (const auto& c : gains)
        EXPECT_NEAR(zdpdsp::dbToGain(c.db), c.gain, 2e-6 * c.gain) << c.db << " dB";

    const struct {
        float level;
        double db;
    } levels[] = {{1.0f, 0.0},
                  {10.0f, 20.0},
                  {0.1f, -20.0},
                  {2.0f, 6.020599913279624},
                  {0.5f, -6.020599913279624},
                  {1e-3f, -60.0},
                  {2e-6f, -113.97940008672037},
                  {1e-6f, -120.0},
                  {1e-9f, -120.0},
                  {0.0f, -120.0},
                  {-1.0f, -120.0}};
    for (const auto& c : levels)
        EXPECT_NEAR(zdpdsp::levelDb(c.level), c.db, 3e-5) << c.level;
}

TEST(Dynamics, CoefficientsAndFramesMatchTheirFormulas)
{
    // exp(-1 / (t sr)), the time floored at one sample.
    const struct {
        double seconds, rate, coef;
    } times[] = {{0.001, 48000.0, std::exp(-1.0 / 48.0)},
                 {0.1, 44100.0, std::exp(-1.0 / 4410.0)},
                 {0.0, 48000.0, kInvE},
                 {1e-6, 48000.0, kInvE}};
    for (const auto& c : times)
        EXPECT_FLOAT_EQ(zdpdsp::timeCoef(c.seconds, c.rate), float(c.coef)) << c.seconds << " s";

    // exp(-2 pi f / sr), the corner floored at 1 Hz and the result at 0.9999.
    const struct {
        float hz;
        double rate, coef;
    } corners[] = {{1000.0f, 48000.0, std::exp(-2.0 * std::numbers::pi * 1000.0 / 48000.0)},
                   {20000.0f, 44100.0, std::exp(-2.0 * std::numbers::pi * 20000.0 / 44100.0)},
                   {0.0f, 1000.0, std::exp(-2.0 * std::numbers::pi / 1000.0)},
                   {1.0f, 192000.0, 0.9999}};
    for (const auto& c : corners)
        EXPECT_FLOAT_EQ(zdpdsp::cornerCoef(c.hz, c.rate), float(c.coef)) << c.hz << " Hz";

    // Nearest frame, a half rounding up.
    const struct {
        float ms;
        double rate;
        int32_t frames;
    } frames[] = {{10.0f, 48000.0, 480}, {1.0f, 44100.0, 44}, {1.5f, 1000.0, 2},
                  {0.4f, 1000.0, 0},     {0.0f, 96000.0, 0},  {20.0f, 96000.0, 1920}};
    for (const auto& c : frames)
        EXPECT_EQ(zdpdsp::msToFrames(c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;
}

TEST(Dynamics, FlushZeroesOnlyTheDenormalRange)
{
    const struct {
        float in, out;
    } cases[] = {{0.0f, 0.0f},     {1e-26f, 0.0f},     {-1e-26f, 0.0f}, {1e-40f, 0.0f},
                 {1e-25f, 1e-25f}, {-1e-24f, -1e-24f}, {0.5f, 0.5f},    {-3.0f, -3.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(zdpdsp::flush(c.in), c.out) << c.in;
}

// From rest, a unit step through a section with timeCoef(t, sr) reaches
// 1 - 1/e after t sr samples; the bound is float rounding per step.
TEST(Dynamics, OnePoleReachesOneMinusOneOverEAfterItsTimeConstant)
{
    const struct {
        double seconds, rate;
        int samples;
    } cases[] = {{0.001, 48000.0, 48}, {0.01, 44100.0, 441}, {0.05, 96000.0, 4800}, {0.0, 48000.0, 1}};
    for (const auto& c : cases) {
        zdpdsp::OnePole pole;
        pole.coef = zdpdsp::timeCoef(c.seconds, c.rate);
        float y = 0.0f;
        for (int n = 0; n < c.samples; ++n)
            y = pole.lowpass(1.0f);
        EXPECT_NEAR(y, 1.0 - kInvE, 1e-6 + 1.2e-7 * c.samples) << c.seconds << " s at " << c.rate;
    }
}

// Two one-pole high-passes in series leave nothing of a constant.
TEST(Dynamics, DetectorFilterRejectsDirectCurrentAndClears)
{
    zdpdsp::DetectorFilter filter;
    filter.setHighpass(zdpdsp::cornerCoef(100.0f, 48000.0));
    filter.setLowpass(zdpdsp::cornerCoef(20000.0f, 48000.0));
    float y = 1.0f;
    for (int n = 0; n < 48000; ++n)
        y = filter.run(0.5f);
    EXPECT_NEAR(y, 0.0f, 1e-6f);

    filter.run(1.0f);
    filter.clear();
    filter.setHighpass(0.0f); // an all-stop high-pass: nothing passes
    EXPECT_EQ(filter.run(1.0f), 0.0f);
}

// The remaining distance shrinks by coef per sample, 1/e of it after the
// glide time, and the glide lands exactly on its target, then stays.
TEST(Dynamics, GlideSettlesOnItsTarget)
{
    const struct {
        float from, to;
        double seconds;
    } cases[] = {
        {0.0f, 1.0f, 0.012}, {1.0f, 0.0f, 0.012}, {2.0f, -0.5f, 0.001}, {0.3f, 0.3f, 0.012}, {1.0f, 0.25f, 0.0}};
    constexpr double kRate = 48000.0;
    for (const auto& c : cases) {
        zdpdsp::Glide g;
        g.coef = zdpdsp::timeCoef(c.seconds, kRate);
        g.settle(c.from);
        g.target = c.to;
        const int tau = std::max(1, int(std::lround(c.seconds * kRate)));
        for (int n = 0; n < tau; ++n)
            g.step();
        EXPECT_NEAR(g.current - c.to, (c.from - c.to) * kInvE, 1e-6 + 1.2e-7 * tau) << c.from << " to " << c.to;
        int steps = tau;
        while (g.current != g.target && steps < 200 * tau)
            g.step(), ++steps;
        EXPECT_EQ(g.current, c.to) << c.from << " to " << c.to;
        g.step();
        EXPECT_EQ(g.current, c.to);
    }
}

// Pushed 1, 2, 3, ... into a line of 5, delay d answers the value pushed d
// calls earlier, 0 before anything was there, across several wraps.
TEST(Dynamics, LookaheadDelayIsExactAcrossTheWrap)
{
    constexpr int kLength = 5;
    for (int32_t d = 0; d < kLength; ++d) {
        zdpdsp::LookaheadDelay line;
        line.prepare(kLength);
        ASSERT_EQ(line.size(), kLength);
        for (int x = 1; x <= 4 * kLength; ++x)
            ASSERT_EQ(line.push(float(x), d), x > d ? float(x - d) : 0.0f) << "delay " << d << " push " << x;
        line.clear();
        EXPECT_EQ(line.push(7.0f, d), d == 0 ? 7.0f : 0.0f) << "delay " << d << " after clear";
    }
}

// A run of n pushes answers the input delayed by d (0 before anything was
// there) and leaves the line as n single pushes would, for runs shorter and
// longer than the line and than the delay, across several wraps.
TEST(Dynamics, LookaheadDelayRunIsTheDelayedInput)
{
    constexpr int kLength = 7;
    for (int32_t d = 0; d < kLength; ++d) {
        for (int32_t n : {1, 3, 7, 8, 20}) {
            zdpdsp::LookaheadDelay line;
            line.prepare(kLength);
            std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
            int next = 1;
            for (int run = 0; run < 5; ++run) {
                const int first = next;
                for (float& x : in)
                    x = float(next++);
                line.run(in.data(), out.data(), n, d);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(out[size_t(i)], first + i > d ? float(first + i - d) : 0.0f)
                        << "delay " << d << " run length " << n << " run " << run << " frame " << i;
            }
            // Single pushes carry on from where the runs left the line.
            EXPECT_EQ(line.push(float(next), d), next > d ? float(next - d) : 0.0f)
                << "delay " << d << " run length " << n;
        }
    }
    zdpdsp::LookaheadDelay empty;
    float in[3] = {1.0f, 2.0f, 3.0f}, out[3] = {9.0f, 9.0f, 9.0f};
    empty.run(in, out, 3, 1);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
}

// Out-of-range delays are held to the line; an unsized line reads silence.
TEST(Dynamics, LookaheadDelayEdges)
{
    zdpdsp::LookaheadDelay empty;
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.push(1.0f, 0), 0.0f);
    EXPECT_EQ(empty.push(1.0f, 3), 0.0f);
    empty.prepare(0);
    EXPECT_EQ(empty.push(1.0f, 0), 0.0f);

    zdpdsp::LookaheadDelay line;
    line.prepare(3);
    for (int x = 1; x <= 3; ++x)
        line.push(float(x), 0);
    EXPECT_EQ(line.push(4.0f, 100), 2.0f); // held to 2, the longest delay
    EXPECT_EQ(line.push(5.0f, -4), 5.0f);  // held to 0
    EXPECT_EQ(line.push(6.0f, std::numeric_limits<int32_t>::min()), 6.0f);
}

// Rates that are not usable (down to denormal ones) fall back to 48 kHz;
// wild ones are held at 768 kHz so that buffers sized from the rate stay
// bounded.
TEST(Dynamics, PreparedRateFallsBackAndIsHeld)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double given, expected;
    } cases[] = {{44100.0, 44100.0},      {0.0, 48000.0},    {-96000.0, 48000.0},
                 {std::nan(""), 48000.0}, {inf, 48000.0},    {1e12, 768000.0},
                 {768000.0, 768000.0},    {1e-300, 48000.0}, {std::numeric_limits<double>::denorm_min(), 48000.0},
                 {1000.0, 48000.0},       {1000.5, 1000.5}};
    for (const auto& c : cases)
        EXPECT_EQ(zdpdsp::preparedRate(c.given), c.expected) << "given " << c.given;
}

// The parameter smoother: exp(-1 / (t * rate)) per step, so n steps from 1
// towards 0 leave exp(-n / (t * rate)); it lands exactly on its target, even
// where a coefficient near 1 stops the step from moving, and flushes a decay
// below 1e-25 to 0.
TEST(Dynamics, SmootherFollowsItsClosedForm)
{
    const struct {
        double seconds, rate, coeff;
    } coeffs[] = {{0.01, 48000.0, std::exp(-1.0 / 480.0)},
                  {0.05, 44100.0, std::exp(-1.0 / 2205.0)},
                  {1.0 / 48000.0, 48000.0, kInvE},
                  {0.0, 48000.0, kInvE},
                  {-1.0, 48000.0, kInvE}};
    for (const auto& c : coeffs)
        EXPECT_NEAR(zdpdsp::Smoother::coefficientFor(c.seconds, c.rate), c.coeff, 1e-7)
            << c.seconds << " s at " << c.rate;

    zdpdsp::Smoother decay{1.0f, 0.0f, zdpdsp::Smoother::coefficientFor(0.01, 48000.0)};
    for (int n = 1; n <= 960; ++n) {
        const float v = decay.step();
        if (n % 240 == 0) {
            EXPECT_NEAR(v, std::exp(-n / 480.0), 1e-4 * std::exp(-n / 480.0)) << n << " steps";
        }
    }

    zdpdsp::Smoother jump{1.0f, 0.25f, 0.0f};
    EXPECT_EQ(jump.step(), 0.25f);
    EXPECT_TRUE(jump.settled());

    zdpdsp::Smoother stuck{std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 0.0f)};
    EXPECT_EQ(stuck.step(), 1.0f);

    zdpdsp::Smoother tail{1e-20f, 0.0f, 0.5f};
    for (int n = 0; n < 16; ++n)
        tail.step();
    EXPECT_GT(tail.current, 0.0f); // 1e-20 / 2^16 is above the flush level
    EXPECT_EQ(tail.step(), 0.0f);  // 1e-20 / 2^17 is below it
}

} // namespace dsp_test::dynamics
