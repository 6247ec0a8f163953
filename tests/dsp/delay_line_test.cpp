#include "delay_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

using zdpdsp::DelayLine;

namespace dsp_test::delay_line {
namespace {

enum class Read { Linear, Hermite };

float readAt(const DelayLine& line, Read read, float delay)
{
    return read == Read::Linear ? line.readLinear(delay) : line.readHermite(delay);
}

// Line of `size` filled with n = 0..pushed-1 so that the sample at delay k is
// pushed - 1 - k.
DelayLine ramp(int size, int pushed)
{
    DelayLine line;
    line.resize(size);
    for (int n = 0; n < pushed; ++n)
        line.push(static_cast<float>(n));
    return line;
}

} // namespace

// A sine pushed sample by sample and read `d` samples back must equal the
// sine evaluated d samples before the newest sample. The bounds are the
// interpolators' truncation errors: w^2/8 for linear interpolation, w^3/16
// for Catmull-Rom (w in radians per sample), plus float rounding.
TEST(DelayLine, FractionalReadsOfASineMatchTheExactDelay)
{
    const struct {
        Read read;
        double cyclesPerSample;
    } cases[] = {
        {Read::Linear, 0.01},  {Read::Linear, 0.05},  {Read::Linear, 0.1},
        {Read::Hermite, 0.01}, {Read::Hermite, 0.05}, {Read::Hermite, 0.1},
    };
    for (const auto& c : cases) {
        const double w = 2.0 * std::numbers::pi * c.cyclesPerSample;
        const double bound = (c.read == Read::Linear ? w * w / 8.0 : w * w * w / 16.0) + 2e-6;
        DelayLine line;
        line.resize(256);
        double worst = 0.0;
        for (int n = 0; n < 1000; ++n) {
            line.push(static_cast<float>(std::sin(w * n)));
            if (n < 300)
                continue;
            for (float d = 1.0f; d < 200.0f; d += 0.37f) {
                const double exact = std::sin(w * (n - static_cast<double>(d)));
                worst = std::max(worst, std::abs(readAt(line, c.read, d) - exact));
            }
        }
        std::printf("%s read, %.2f cycles/sample: worst error %.3g (bound %.3g)\n",
                    c.read == Read::Linear ? "linear" : "hermite", c.cyclesPerSample, worst, bound);
        EXPECT_LT(worst, bound) << c.cyclesPerSample;
    }
}

TEST(DelayLine, IntegerDelaysReturnTheStoredSampleAcrossTheWrap)
{
    for (Read read : {Read::Linear, Read::Hermite}) {
        const DelayLine line = ramp(37, 37 * 5 + 11);
        const int newest = 37 * 5 + 10;
        const int first = read == Read::Linear ? 0 : 1;
        const int last = read == Read::Linear ? 35 : 34;
        for (int d = first; d <= last; ++d)
            EXPECT_EQ(readAt(line, read, static_cast<float>(d)), static_cast<float>(newest - d)) << d;
    }
}

TEST(DelayLine, DelaysAreClampedToTheUsableSpan)
{
    const DelayLine line = ramp(100, 250); // newest sample is 249
    const struct {
        Read read;
        float delay;
        float expected;
    } cases[] = {
        {Read::Hermite, 0.2f, 248.0f}, // below 1 reads at delay 1
        {Read::Hermite, -4.0f, 248.0f},
        {Read::Hermite, 500.0f, 152.0f}, // beyond size - 3 reads at 97
        {Read::Hermite, 97.0f, 152.0f},
        {Read::Linear, -1.0f, 249.0f},   // below 0 reads at delay 0
        {Read::Linear, 1000.0f, 151.0f}, // beyond size - 2 reads at 98
        {Read::Linear, std::numeric_limits<float>::quiet_NaN(), 249.0f},
        {Read::Hermite, std::numeric_limits<float>::quiet_NaN(), 248.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAt(line, c.read, c.delay), c.expected) << c.delay;
}

TEST(DelayLine, ShortAndEmptyLines)
{
    DelayLine five;
    five.resize(8);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        five.push(x);
    EXPECT_EQ(five.readLinear(0.0f), 5.0f);
    EXPECT_EQ(five.readLinear(1.5f), 3.5f);

    // Lines of 1 to 4 samples read linearly through readHermite too.
    DelayLine three = ramp(3, 7); // holds 4, 5, 6
    EXPECT_FLOAT_EQ(three.readHermite(1.5f), three.readLinear(1.5f));
    EXPECT_FLOAT_EQ(three.readHermite(0.5f), 5.5f);
    EXPECT_FLOAT_EQ(three.readHermite(9.0f), 5.0f);

    DelayLine one = ramp(1, 3);
    EXPECT_EQ(one.readLinear(0.7f), 2.0f);
    EXPECT_EQ(one.readHermite(3.0f), 2.0f);

    // An empty line, before resize or resized to 0, reads silence.
    DelayLine empty;
    EXPECT_EQ(empty.readLinear(1.0f), 0.0f);
    EXPECT_EQ(empty.readHermite(1.0f), 0.0f);
    empty.push(1.0f);
    EXPECT_EQ(empty.readLinear(0.0f), 0.0f);
    DelayLine zero = ramp(0, 4);
    EXPECT_EQ(zero.readLinear(0.0f), 0.0f);
    EXPECT_EQ(zero.readHermite(2.0f), 0.0f);
}

TEST(DelayLine, ResizeClearsAndMoveKeepsTheContent)
{
    DelayLine line = ramp(16, 20);
    DelayLine moved = std::move(line);
    EXPECT_EQ(moved.readLinear(0.0f), 19.0f);
    EXPECT_EQ(moved.size, 16);
    moved.resize(8);
    EXPECT_EQ(moved.writeIndex, 0);
    for (float d = 0.0f; d <= 6.0f; d += 0.5f)
        EXPECT_EQ(moved.readLinear(d), 0.0f);
}

} // namespace dsp_test::delay_line
