/*
 * Checks an oscillator's waveforms, its phase stepping and its random values. Most checks write
 * the phase, the increment or the two random values straight into the object, so valueAt and
 * advance can be tested apart from prepare and setRate. The random shapes are compared with a
 * second generator run from the same seed. Those comparisons are for exact equality, so both sides
 * must draw in the same order and convert to float identically.
 */
#include "lfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using zdpdsp::Lfo;
using Shape = zdpdsp::Lfo::Shape;

namespace dsp_test::lfo {
namespace {

// Marsaglia's xorshift32 (shifts 13, 17, 5), mapped to [-1, 1) from its top
// 24 bits.
struct Xorshift32 {
    // Must not start at 0: shifts and xors keep zero at zero, and next() would return -1 forever.
    std::uint32_t s;
    float next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The shifted value is below 2^24, which a float holds exactly, and 8388608 is 2^23, so
        // nothing is rounded and the largest result is 1 - 2^-23.
        return static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
    }
};

Lfo atPhase(float phase)
{
    Lfo lfo;
    lfo.phase = phase;
    return lfo;
}

} // namespace

TEST(Lfo, PeriodicShapesHitTheirKnownValues)
{
    const struct {
        Shape shape;
        float phase;
        float offset;
        // Triangle falls from 1 to -1 at half a cycle and climbs back, so 0.875 gives 4 * 0.875 -
        // 3 = 0.5.
        float expected;
    } cases[] = {
        {Shape::Sine, 0.0f, 0.0f, 0.0f},         {Shape::Sine, 0.25f, 0.0f, 1.0f},
        {Shape::Sine, 0.0f, 0.75f, -1.0f},       {Shape::Sine, 0.5f, 0.0f, 0.0f},
        {Shape::Sine, 1.0f / 12.0f, 0.0f, 0.5f}, // sin 30 degrees
        {Shape::Triangle, 0.0f, 0.0f, 1.0f},     {Shape::Triangle, 0.25f, 0.0f, 0.0f},
        {Shape::Triangle, 0.5f, 0.0f, -1.0f},    {Shape::Triangle, 0.875f, 0.0f, 0.5f},
        {Shape::Triangle, 0.9f, 0.35f, 0.0f},   // wraps to 0.25
        {Shape::Triangle, 0.2f, -0.45f, -0.0f}, // -0.25 wraps to 0.75
        {Shape::Saw, 0.0f, 0.0f, 1.0f},          {Shape::Saw, 0.25f, 0.0f, 0.5f},
        {Shape::Saw, 0.5f, 0.0f, 0.0f},          {Shape::Saw, 0.75f, 0.0f, -0.5f},
        {Shape::Saw, 0.5f, 0.5f, 1.0f},          {Shape::Square, 0.0f, 0.0f, 1.0f},
        {Shape::Square, 0.49f, 0.0f, 1.0f},      {Shape::Square, 0.5f, 0.0f, -1.0f},
        {Shape::Square, 0.99f, 0.0f, -1.0f},     {Shape::Square, 0.3f, 0.3f, -1.0f},
        {Shape::Square, 0.3f, -1e-9f, 1.0f},     {static_cast<Shape>(9), 0.25f, 0.0f, 1.0f}, // unknown shapes are sines
    };
    for (const auto& c : cases) {
        const Lfo lfo = atPhase(c.phase);
        EXPECT_NEAR(lfo.valueAt(c.shape, c.offset), c.expected, 2e-6f)
            << "shape " << static_cast<int>(c.shape) << " phase " << c.phase << " offset " << c.offset;
    }
}

TEST(Lfo, ValuesStayInRangeForAnyOffset)
{
    Lfo lfo;
    lfo.prepare(48000.0);
    lfo.setRate(7.3f);
    for (int step = 0; step < 2000; ++step) {
        // Each step moves 37 * 7.3 / 48000, about 0.0056 of a cycle, so 2000 steps cross the wrap
        // eleven times.
        lfo.advance(37);
        // Offsets of several cycles need more than one whole cycle removed: phase 0.2 plus 5.5 has
        // to read as 0.7.
        for (float offset : {-3.7f, -1e-8f, 0.0f, 0.123f, 5.5f})
            for (int s = 0; s <= 5; ++s) {
                const float v = lfo.valueAt(static_cast<Shape>(s), offset);
                ASSERT_GE(v, -1.0f);
                ASSERT_LE(v, 1.0f);
            }
        ASSERT_GE(lfo.phase, 0.0f);
        ASSERT_LT(lfo.phase, 1.0f);
    }
}

TEST(Lfo, RateSetsCyclesPerSample)
{
    const struct {
        double sampleRate;
        float hz;
        int samples;
        // Each expected phase is hz * samples / sampleRate, kept below one cycle so that no wrap
        // is involved: 2 * 11025 / 44100 = 0.5.
        float phase;
    } cases[] = {
        {48000.0, 1.0f, 12000, 0.25f}, {44100.0, 2.0f, 11025, 0.5f},
        {0.0, 4.0f, 3000, 0.25f},                                    // a rate not above 0 runs at 48 kHz
        {-1.0, 4.0f, 9000, 0.75f},     {48000.0, -5.0f, 1000, 0.0f}, // negative rates stop the phase
    };
    for (const auto& c : cases) {
        Lfo lfo;
        lfo.prepare(c.sampleRate);
        lfo.setRate(c.hz);
        lfo.advance(c.samples);
        EXPECT_NEAR(lfo.phase, c.phase, 1e-4f) << c.sampleRate << " " << c.hz;
    }
}

TEST(Lfo, RandomShapesFollowXorshiftOncePerCycle)
{
    const struct {
        float increment;
        int samples;
        int expectedSteps; // generator steps after the two of seeding
    } cases[] = {
        {0.3f, 3, 0},     // phase 0.9: no wrap
        {0.3f, 4, 1},     // one wrap
        {0.3f, 10, 3},    // phase 3.0: three wraps
        {0.5f, 1000, 64}, // 500 wraps catch up with at most 64 steps
        {0.25f, 256, 64},
    };
    for (const auto& c : cases) {
        Lfo lfo;
        lfo.increment = c.increment;
        lfo.advance(c.samples);

        Xorshift32 ref{0x9E3779B9u};
        std::vector<float> seq;
        // Seeding draws previous and current; each wrap then moves current into previous and draws
        // a new current. Three wraps make five draws, leaving the fourth in previous and the fifth
        // in current.
        for (int i = 0; i < 2 + c.expectedSteps; ++i)
            seq.push_back(ref.next());
        EXPECT_EQ(lfo.previous, seq[seq.size() - 2]) << c.increment << " x " << c.samples;
        EXPECT_EQ(lfo.current, seq.back()) << c.increment << " x " << c.samples;
        EXPECT_EQ(lfo.valueAt(Shape::HeldRandom, 0.4f), seq.back());
    }
}

TEST(Lfo, SeedsAndSmoothing)
{
    Lfo fresh;
    Lfo zero;
    // Moves the state away from its default first, so the match below shows that reseed(0)
    // restores it.
    zero.reseed(12345);
    zero.reseed(0);
    EXPECT_EQ(fresh.rngState, zero.rngState);
    EXPECT_EQ(fresh.previous, zero.previous);
    EXPECT_EQ(fresh.current, zero.current);

    Lfo seeded;
    seeded.reseed(7);
    Xorshift32 ref{7};
    EXPECT_EQ(seeded.previous, ref.next());
    EXPECT_EQ(seeded.current, ref.next());

    // Smoothstep between the last two values: previous at the cycle start,
    // the midpoint halfway, ignoring the offset.
    Lfo smooth;
    smooth.previous = -0.5f;
    smooth.current = 0.5f;
    const struct {
        float phase;
        // With t as the phase, the weight is 3t^2 - 2t^3: at 0.25 it is 0.1875 - 0.03125 =
        // 0.15625. The two values lie 1 apart, so the weight adds directly to -0.5.
        float expected;
    } points[] = {{0.0f, -0.5f}, {0.5f, 0.0f}, {0.25f, -0.5f + 0.15625f}, {0.75f, -0.5f + 0.84375f}};
    for (const auto& p : points) {
        smooth.phase = p.phase;
        EXPECT_NEAR(smooth.valueAt(Shape::SmoothedRandom, 0.3f), p.expected, 1e-6f) << p.phase;
    }
}

} // namespace dsp_test::lfo
