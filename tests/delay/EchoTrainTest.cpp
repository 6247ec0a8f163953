// The echo train from the settings: repeat times and levels by the loop's
// recursion, the tone factor from the one-pole and cookbook responses at
// 6 kHz, the horizon steps, the nearest division, and the picture
// comparison.
#include "EchoTrain.h"
#include "DelayDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace zddl::test {
namespace {

TEST(EchoTrain, RepeatsFallByTheLoopGainUntilAThousandth)
{
    EchoTap taps[kMaxRepeats];
    // Feedback 38 gives a loop gain of 0.38 * 0.98 = 0.3724. Seven repeats end at 2800 ms, well
    // inside the 16000 ms limit, so the level alone ends this list.
    const int n = echoTrain(400, 38, 0, 8000, 48000, 16000, kMaxRepeats, taps, false, false, false, false);
    // 0.3724^6 = 0.00267 is listed, 0.3724^7 = 0.00099 is not.
    ASSERT_EQ(n, 7);
    // The first echo has not been through the loop yet: taps[0] is at 400 ms with level 1, taps[1]
    // at 800 ms with 0.3724.
    for (int k = 0; k < n; ++k) {
        EXPECT_FLOAT_EQ(taps[k].ms, 400.0f * float(k + 1));
        EXPECT_NEAR(taps[k].left, std::pow(0.3724, k), 1e-6) << k;
        EXPECT_NEAR(taps[k].right, std::pow(0.3724, k), 1e-6) << k;
        EXPECT_EQ(taps[k].tone, 1.0f);
    }
    EXPECT_EQ(trainHorizonMs(400, n, taps), 4000.0f);
}

TEST(EchoTrain, ListsStopAtTheLimitTheCountAndBadInput)
{
    EchoTap taps[kMaxRepeats];
    // At a gain of 0.98 the sixteenth repeat is still near 0.74, so the time limit ends the list,
    // and an echo at exactly 16000 ms still counts.
    EXPECT_EQ(echoTrain(1000, 100, 0, 8000, 48000, 16000, kMaxRepeats, taps, false, false, false, false), 16);
    // A count above kMaxRepeats must be cut down to it, or the call would write past the end of
    // taps.
    EXPECT_EQ(echoTrain(10, 100, 0, 8000, 48000, 16000, 200, taps, false, false, false, false), kMaxRepeats);
    EXPECT_EQ(echoTrain(10, 100, 0, 8000, 48000, 16000, 5, taps, false, false, false, false), 5);
    EXPECT_EQ(echoTrain(0, 50, 0, 8000, 48000, 16000, 5, taps, false, false, false, false), 0);
    EXPECT_EQ(echoTrain(100, 50, 0, 8000, 48000, 16000, 0, taps, false, false, false, false), 0);
    EXPECT_EQ(echoTrain(100, 50, 0, 8000, 48000, 16000, 5, nullptr, false, false, false, false), 0);
}

TEST(EchoTrain, ToneFollowsTheDampingResponseAt6kHz)
{
    const double w = 2.0 * std::numbers::pi * 6000.0 / 48000.0;
    const double c = std::exp(-2.0 * std::numbers::pi * 3000.0 / 48000.0);
    const double onePole = (1.0 - c) / std::sqrt(1.0 - 2.0 * c * std::cos(w) + c * c);
    // The cookbook low-pass at 3 kHz, Q 1/sqrt(2), evaluated on the circle.
    const double w0 = 2.0 * std::numbers::pi * 3000.0 / 48000.0, alpha = std::sin(w0) / std::sqrt(2.0);
    // This is z^-1 at 6 kHz, hence the negative angle; num and den are polynomials in it.
    const std::complex<double> z = std::polar(1.0, -w);
    const std::complex<double> num = (1.0 - std::cos(w0)) / 2.0 * (1.0 + 2.0 * z + z * z);
    const std::complex<double> den = (1.0 + alpha) - 2.0 * std::cos(w0) * z + (1.0 - alpha) * z * z;
    const double cookbook = std::abs(num / den);

    struct Case {
        bool steep, everyEcho;
        double r;
    };
    // The responses are about 0.459 for the one-pole and 0.225 for the cookbook filter. Without
    // everyEcho the first repeat keeps tone 1 and the second gets r; with it the first already has
    // r, so the exponent is one higher.
    for (const Case& k : {Case{false, false, onePole}, Case{false, true, onePole}, Case{true, true, cookbook}}) {
        EchoTap taps[kMaxRepeats];
        const int n = echoTrain(300, 60, 0, 3000, 48000, 16000, 4, taps, false, k.everyEcho, k.steep, true);
        ASSERT_EQ(n, 4);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(taps[i].tone, std::pow(k.r, i + (k.everyEcho ? 1 : 0)), 1e-5)
                << "steep " << k.steep << " every " << k.everyEcho << " repeat " << i;
    }
}

TEST(EchoTrain, HorizonsStepThroughTheTable)
{
    EchoTap taps[1] = {{100, 1, 1, 1}};
    EXPECT_EQ(trainHorizonMs(20, 0, taps), 125.0f);
    // 125 is a step of the table, yet an echo at 100 ms moves on to 250: the horizon leaves room
    // after the last echo.
    EXPECT_EQ(trainHorizonMs(100, 1, taps), 250.0f);
    EXPECT_EQ(trainHorizonMs(0.2f, 0, taps), 125.0f);
    EXPECT_EQ(trainHorizonMs(9000, 0, taps), 16000.0f);
    EXPECT_EQ(trainHorizonMs(4000, 0, taps), 8000.0f);
}

TEST(EchoTrain, NearestDivisionPicksTheFirstOfEquals)
{
    EXPECT_EQ(nearestDivision(250, 120), 8); // exactly "1/8"
    EXPECT_EQ(nearestDivision(260, 120), 8);
    EXPECT_EQ(nearestDivision(5000, 120), 0); // beyond "1/1"
    EXPECT_EQ(nearestDivision(1, 120), 13);
    // Halfway between "1/4" (500 ms) and "1/8 D" (375 ms): the first row wins.
    EXPECT_EQ(nearestDivision(437.5f, 120), 5);
}

TEST(EchoTrain, PicturesCompareWithinTheirTolerances)
{
    TrainView a;
    a.repeats = 1;
    a.taps[0] = {250, 1, 1, 1};
    // The small level and tap differences are accepted together and stay in b, so the echo count
    // alone turns the result. Later cases start again from a to test one field each.
    TrainView b = a;
    b.level = 0.015f;
    b.taps[0].left = 1.0004f;
    EXPECT_TRUE(a.sameAs(b));
    b.echoCount = 1;
    EXPECT_FALSE(a.sameAs(b));
    b = a;
    b.echoPhase = 0.004f;
    EXPECT_FALSE(a.sameAs(b));
    b = a;
    b.taps[0].tone = 0.997f;
    EXPECT_FALSE(a.sameAs(b));
}

} // namespace
} // namespace zddl::test
