// The latency an effect reports is the one it has: noise through it, at its
// defaults and with each stepped parameter at each of its values and each
// continuous one at its ends, follows its input (where it follows it at all)
// by the frames latencySamples() answers (within 2 frames, plus the few a
// filter's group delay adds).
#include "EffectRig.h"
#include "InstrumentRig.h"
#include "Measures.h"
#include "SignalMeasures.h"

#include <gtest/gtest.h>
#include <random>

namespace conformance::effectlatency {
namespace {

constexpr double kRate = 48000.0;

Stereo noiseTake(double seconds)
{
    Stereo s(int(frames(seconds)));
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    for (int64_t i = 0; i < s.frames(); ++i) {
        s.left[size_t(i)] = dist(rng);
        s.right[size_t(i)] = dist(rng);
    }
    return s;
}

// Every setting the check measures at: the defaults, then one value changed.
std::vector<std::pair<std::string, Values>> settings()
{
    std::vector<std::pair<std::string, Values>> all = {{"at its defaults", {}}};
    for (const zdp::ZdpParamInfo& row : subject().rows) {
        if (!(row.maxValue > row.minValue))
            continue;
        std::vector<float> values = {row.minValue, row.maxValue};
        if (row.flags & zdp::kParamStepped)
            for (float v = row.minValue + 1.0f; v < row.maxValue && values.size() < 12; v += 1.0f)
                values.push_back(v);
        for (const float v : values)
            all.push_back({std::string("with ") + row.name + " at " + figure(v, 2), {{row.id, v}}});
    }
    return all;
}

TEST(Effect, ReportedLatencyIsTheMeasuredOne)
{
    if (subject().instrument())
        GTEST_SKIP() << "Instruments have their own check.";
    const Stereo input = noiseTake(0.5);
    for (const auto& [setting, values] : settings()) {
        const auto effect = openEffect(values, kRate, 512);
        ASSERT_TRUE(effect);
        const Stereo take = playThrough(*effect, input, 512);
        const int64_t reported = (*effect)->latencySamples();
        // The first 0.1 s lets dynamics and builders settle.
        const int64_t from = frames(0.1);
        const std::vector<float> in(input.left.begin() + from, input.left.end());
        const std::vector<float> out(take.left.begin() + from, take.left.end());
        const Lag lag = bestLag(in, out, reported + frames(0.1));
        if (lag.strength < 0.5)
            continue; // the output does not follow the input closely enough to time it
        // A filter's own group delay, a few frames where it has its corner,
        // is not latency: the take may follow up to 8 frames after the report.
        EXPECT_TRUE(lag.frames >= reported - 2 && lag.frames <= reported + 8)
            << effectName() << setting << ": it reports " << reported << " frames of latency and its output follows "
            << lag.frames << " frames behind (correlation " << figure(lag.strength, 2) << ")";
    }
}

} // namespace
} // namespace conformance::effectlatency
