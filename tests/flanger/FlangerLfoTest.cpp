// The flanger's LFO waveform against the exact sine: the phase accumulates
// in double as the engine's does, at slow and fast rates and several sample
// rates, and with the right channel's offsets, over runs of millions of
// samples; every reading stays within 1e-6 of std::sin.
#include "FlangerDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zdfl::test::lfo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct LfoCase {
    double rateHz;
    double sampleRate;
    double offsetCycles; // Stereo / 360
};

// The largest |sweepSine - sin| over `samples` steps of the sweep.
double worstError(const LfoCase& c, int samples)
{
    const double increment = c.rateHz / c.sampleRate;
    double phase = 0.0, worst = 0.0;
    for (int i = 0; i < samples; ++i) {
        phase += increment;
        if (phase >= 1.0)
            phase -= std::floor(phase);
        double shifted = phase + c.offsetCycles;
        if (shifted >= 1.0)
            shifted -= 1.0;
        for (double p : {phase, shifted})
            worst = std::max(worst, std::fabs(double(sweepSine(p)) - std::sin(kTwoPi * p)));
    }
    return worst;
}

TEST(FlangerLfo, StaysWithinAMillionthOfTheExactSine)
{
    const LfoCase cases[] = {
        {0.02, 48000.0, 0.0},   {0.3, 48000.0, 0.25},       {1.7, 44100.0, 0.5},
        {10.0, 96000.0, 0.125}, {50.0, 48000.0, 1.0 / 7.0}, {7.3, 22050.0, 0.4},
    };
    for (const LfoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rateHz << " Hz at " << c.sampleRate << " Hz, offset " << c.offsetCycles);
        EXPECT_LT(worstError(c, 3'000'000), 1e-6);
    }
}

TEST(FlangerLfo, EveryPhaseOfACycleWithinAMillionth)
{
    // A step that is no fraction of the table's lands between its points.
    double worst = 0.0;
    for (double p = 0.0; p < 1.0; p += 1.0 / 3'000'017.0)
        worst = std::max(worst, std::fabs(double(sweepSine(p)) - std::sin(kTwoPi * p)));
    EXPECT_LT(worst, 1e-6);
}

} // namespace
} // namespace zdfl::test::lfo
