// The voice's tables against their closed forms, and the LFO's measured
// rates against the documented rate table.
#include "FmTables.h"
#include "FmRig.h"
#include "FmVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fmtest::tables {
namespace {

using ondrelfm::FmTables;

FmTables built(double rate)
{
    FmTables t;
    t.build(rate);
    return t;
}

TEST(FmTables, SineFollowsSinAcrossTheCycle)
{
    const FmTables t = built(44100.0);
    const double unity = 1 << 24;
    // Entries within the rotation's rounding; between entries, within the
    // linear interpolation's bound (2 pi/1024)^2 / 8 of unity.
    for (uint32_t k = 0; k < 1024; ++k)
        EXPECT_NEAR(t.sine(k << 14), unity * std::sin(2.0 * std::numbers::pi * k / 1024.0), 2.0) << "entry " << k;
    const double interpolationBound = unity * std::pow(2.0 * std::numbers::pi / 1024.0, 2) / 8.0 + 2.0;
    for (uint32_t p = 1234567; p < (1u << 24); p += 97531)
        EXPECT_NEAR(t.sine(p), unity * std::sin(2.0 * std::numbers::pi * p / unity), interpolationBound) << p;
}

// The interpolation multiplies the 14 fraction bits by the step to the next
// entry in 32 bits: every step (the wrap from the last entry to the first
// included) stays below 2^17, about 2^24 * 2 pi / 1024.
TEST(FmTables, SineStepsFitTheThirtyTwoBitProduct)
{
    const FmTables t = built(44100.0);
    const double largest = (1 << 24) * 2.0 * std::sin(std::numbers::pi / 1024.0);
    for (int k = 0; k < FmTables::kSize; ++k) {
        const int32_t next = t.sin[size_t(2 * ((k + 1) % FmTables::kSize) + 1)];
        EXPECT_EQ(t.sin[size_t(2 * k)], next - t.sin[size_t(2 * k + 1)]) << "entry " << k;
        EXPECT_LE(std::abs(t.sin[size_t(2 * k)]), largest + 2.0) << "entry " << k;
    }
    EXPECT_LT(largest + 2.0, 131072.0);
}

TEST(FmTables, Exp2FollowsPowersOfTwo)
{
    const FmTables t = built(48000.0);
    EXPECT_EQ(t.exp2(0), 1 << 24);
    // Levels from far below unity to one octave above it, as the operators use them.
    for (double x = -12.0; x <= 1.0; x += 0.0371) {
        const int32_t arg = int32_t(std::lround(x * (1 << 24)));
        const double expected = std::exp2(double(arg) / (1 << 24)) * (1 << 24);
        EXPECT_NEAR(t.exp2(arg), expected, expected * 2e-6 + 1.0) << "x " << x;
    }
}

TEST(FmTables, FrequencyTableGivesPhaseIncrementsPerRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const FmTables t = built(rate);
        for (double hz : {8.1758, 27.5, 220.0, 440.0, 1000.0, 4186.0, 12000.0}) {
            const int32_t logfreq = int32_t(std::lround(std::log2(hz) * (1 << 24)));
            const double expected = std::exp2(double(logfreq) / (1 << 24)) * (1 << 24) / rate;
            EXPECT_NEAR(t.frequency(logfreq), expected, expected * 2e-6 + 1.0) << rate << " Hz rate, " << hz;
        }
    }
}

// Speeds and their rates in Hz, from the LFO rate table.
struct LfoRate {
    uint8_t speed;
    double hz;
};
constexpr LfoRate kLfoRates[] = {{10, 1.560915}, {34, 5.434783}, {50, 7.993605}, {70, 16.366612}, {99, 49.261084}};

TEST(FmLfo, SawRisesAtTheTabledRate)
{
    for (double rate : {44100.0, 96000.0}) {
        const FmTables t = built(rate);
        for (const LfoRate& r : kLfoRates) {
            ondrelfm::Lfo lfo;
            const uint8_t bytes[6] = {r.speed, 0, 0, 0, 0, 2};
            lfo.reset(t, bytes);
            // Count the saw's wraps over 20 s of engine blocks.
            const int blocks = int(20.0 * rate / ondrelfm::kBlock);
            int wraps = 0;
            int32_t previous = lfo.getsample(t);
            double firstWrap = -1.0, lastWrap = -1.0;
            for (int b = 1; b < blocks; ++b) {
                const int32_t v = lfo.getsample(t);
                if (v < previous) {
                    if (firstWrap < 0.0)
                        firstWrap = b;
                    lastWrap = b;
                    ++wraps;
                }
                previous = v;
            }
            ASSERT_GT(wraps, 2);
            const double measured = (wraps - 1) / ((lastWrap - firstWrap) * ondrelfm::kBlock / rate);
            // The phase step is 2.84e11 / rate per Hz, 3.3 % above one cycle
            // per 2^32 * 64 samples: every speed runs that much fast.
            EXPECT_NEAR(measured / r.hz, 2.84e11 / std::ldexp(1.0, 38), 0.004) << "speed " << int(r.speed);
            EXPECT_NEAR(measured, r.hz, r.hz * 0.04) << "speed " << int(r.speed);
        }
    }
}

TEST(FmLfo, DelayZeroGivesFullDepthFromTheSecondBlock)
{
    const FmTables t = built(44100.0);
    ondrelfm::Lfo lfo;
    const uint8_t bytes[6] = {35, 0, 0, 0, 1, 0};
    lfo.reset(t, bytes);
    lfo.keydown();
    EXPECT_EQ(lfo.getdelay(), 0xffffff);
    EXPECT_EQ(lfo.getdelay(), 1 << 24);
    EXPECT_EQ(lfo.getdelay(), 1 << 24);
}

} // namespace
} // namespace fmtest::tables
