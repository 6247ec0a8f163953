// The block forms of the decibel conversions against their closed forms,
// evaluated in long double and rounded once.
#include "decibel_block.h"
#include "dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace dsp_test::decibel_block {
namespace {

// The scalar forms round the product with their float constant first; the
// reference does the same, then takes the closed form exactly.
const float kNeperPerDb = float(std::numbers::ln10 / 20.0);
const float kDbPerNeper = float(20.0 / std::numbers::ln10);

float closedGain(float db)
{
    return float(std::exp(static_cast<long double>(db * kNeperPerDb)));
}

float closedLevelDb(float level)
{
    if (!(level > zdpdsp::kSilentLevel))
        return zdpdsp::kFloorDb;
    return kDbPerNeper * float(std::log(static_cast<long double>(level)));
}

// Uniform spreads (dB, or log2 of a level), an odd count so that the
// one-value tail runs too.
std::vector<float> spread(float lo, float hi, bool exponent)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(200001);
    for (float& x : v)
        x = exponent ? std::exp2(u(rng)) : u(rng);
    return v;
}

} // namespace

// Every value is the correctly rounded closed form: 10^(dB/20) across the
// dynamics engines' whole range and beyond.
TEST(DecibelBlock, GainIsTheCorrectlyRoundedPowerOfTen)
{
    const struct {
        float lo, hi;
    } ranges[] = {{-120.0f, 0.0f}, {0.0f, 40.0f}, {-1e-3f, 1e-3f}};
    for (const auto& r : ranges) {
        const std::vector<float> db = spread(r.lo, r.hi, false);
        std::vector<float> gain(db.size());
        zdpdsp::dbToGainBlock(db.data(), gain.data(), int(db.size()));
        int wrong = 0;
        for (size_t i = 0; i < db.size(); ++i)
            wrong += gain[i] != closedGain(db[i]);
        EXPECT_EQ(wrong, 0) << r.lo << " .. " << r.hi << " dB";
    }
    const float exact[] = {0.0f, 20.0f, -20.0f, -60.0f};
    const double expected[] = {1.0, 10.0, 0.1, 1e-3};
    float out[4];
    zdpdsp::dbToGainBlock(exact, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-7 * expected[i]) << exact[i];
    EXPECT_EQ(out[0], 1.0f) << "0 dB is exactly unity";
}

// 20 log10 of levels from 2^-30 to 2^10, the floor at and below -120 dB,
// and a buffer converted in place.
TEST(DecibelBlock, LevelIsTheCorrectlyRoundedLogarithmWithTheFloor)
{
    std::vector<float> level = spread(-30.0f, 10.0f, true);
    std::vector<float> db(level.size());
    zdpdsp::levelDbBlock(level.data(), db.data(), int(level.size()));
    int wrong = 0;
    for (size_t i = 0; i < level.size(); ++i)
        wrong += db[i] != closedLevelDb(level[i]);
    EXPECT_EQ(wrong, 0);

    float edges[] = {1.0f, 10.0f, 0.5f, 1e-3f, 2e-6f, 1e-6f, 1e-9f, 0.0f, -1.0f};
    const double expected[] = {0.0,    20.0,  -6.020599913279624, -60.0, -113.97940008672037, -120.0, -120.0,
                               -120.0, -120.0};
    zdpdsp::levelDbBlock(edges, edges, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(edges[i], expected[i], 1e-5) << i;
}

} // namespace dsp_test::decibel_block
