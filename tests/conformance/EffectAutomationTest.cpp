// Host automation steps every continuous parameter of an effect from its
// minimum to its maximum and back, at block boundaries, on a 1 kHz sine at
// -12 dBFS. In the 50 ms after each step (and the effect's latency), what
// the take holds above 5 kHz may reach twice (6 dB over) the most of: a
// 10 ms ramp, linear in dB, between the take's levels before and after the
// step (or the tone held at the loudest it passes on the way), and the
// take's own steady content up there (an effect that adds harmonics adds
// them anyway). A step of a filter's or crossover's frequency stays below
// -30 dBFS there. Where a glide passes through settings that hold more
// above 5 kHz than either end, the exceptions table gives that figure and
// its reason.
#include "EffectRig.h"
#include "EffectRules.h"
#include "InstrumentRig.h"
#include "Measures.h"
#include "SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace conformance::effectautomation {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// The transport plays at 120 BPM: each step falls just after a beat, where
// whatever the effect does on the beat is moving.
constexpr int64_t kUp = kBlock * 48;   // the step to the maximum, 12 ms after the beat at 0.5 s
constexpr int64_t kDown = kBlock * 96; // and back, 24 ms after the beat at 1 s
constexpr int64_t kEnd = kBlock * 136;
constexpr double kAmplitude = 0.25118864315095801; // -12 dBFS
constexpr double kCorner = 5000.0;

// The louder channel's content above the corner.
struct Above {
    std::vector<double> left, right;

    double peak(int64_t from, int64_t to) const { return std::max(peakOf(left, from, to), peakOf(right, from, to)); }
};

Above above(const Stereo& take)
{
    return {highPassed(take.left, kRate, kCorner), highPassed(take.right, kRate, kCorner)};
}

// The peak above the corner in the 50 ms after a 1 kHz tone's amplitude
// ramps over 10 ms, linear in dB, from `from` to `to` at frame `at` (a whole
// number of cycles in, so on its crest, as the take's steps are).
double rampFigure(double from, double to, int64_t at)
{
    from = std::max(from, 1e-6);
    to = std::max(to, 1e-6);
    const int64_t ramp = frames(0.01);
    std::vector<float> x(size_t(at + frames(0.05)));
    for (int64_t i = 0; i < int64_t(x.size()); ++i) {
        const double t = std::clamp(double(i - at) / double(ramp), 0.0, 1.0);
        const double gain = from * std::pow(to / from, t);
        x[size_t(i)] = float(gain * std::cos(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate));
    }
    return peakOf(highPassed(x, kRate, kCorner), at, int64_t(x.size()));
}

// The RMS of the louder channel's loudest 5 ms between two frames.
double loudestLevel(const Stereo& take, int64_t from, int64_t to)
{
    double most = 0.0;
    for (int64_t at = from; at + frames(0.005) <= to; at += frames(0.005))
        most = std::max(most, rms(take, at, at + frames(0.005)));
    return most;
}

struct Step {
    const char* what;
    int64_t at;
    int64_t settledFrom; // the level after the step, up to the next one
};

TEST(Effect, AutomatedStepsStayClean)
{
    if (subject().instrument())
        GTEST_SKIP() << "Instruments have their own check.";
    const Step steps[] = {{"up", kUp, kUp + frames(0.2)}, {"down", kDown, kDown + frames(0.2)}};
    for (const zdp::ZdpParamInfo& row : subject().rows) {
        if ((row.flags & zdp::kParamStepped) || !(row.maxValue > row.minValue))
            continue;
        const std::string name = row.name;
        const auto effect = openEffect({{row.id, row.minValue}}, kRate, kBlock);
        ASSERT_TRUE(effect);
        const Performance moves =
            Performance().parameter(kUp, row.id, row.maxValue).parameter(kDown, row.id, row.minValue);
        // At its crest at each step, where a jump in gain is the largest, and
        // with room for the longest look-ahead.
        const Stereo tone = sineWave(1000.0, kAmplitude, kRate, double(kEnd) / kRate + 0.5, std::numbers::pi / 2.0);
        const Stereo take = playThrough(*effect, tone, kBlock, moves);
        // The latency is read at both ends.
        int64_t latency = (*effect)->latencySamples();
        (*effect)->setParameter(row.id, row.maxValue);
        playThrough(*effect, Stereo(kBlock), kBlock);
        latency = std::min<int64_t>(std::max<int64_t>(latency, (*effect)->latencySamples()), frames(0.5));
        const Above high = above(take);
        for (const Step& s : steps) {
            // A gain at the output moves at the step, what passes through a
            // look-ahead moves `latency` frames later: the window holds both.
            const int64_t settled = s.settledFrom + latency;
            const int64_t before = s.at - frames(0.1);
            const double was = std::sqrt(2.0) * rms(take, before, s.at);
            const double is = std::sqrt(2.0) * rms(take, settled, settled + frames(0.15));
            const double steady = std::max({high.peak(before, s.at), high.peak(settled, settled + frames(0.15)),
                                            effectRules().passingHighs(name)});
            const int64_t end = s.at + latency + frames(0.05);
            const double peak = high.peak(s.at, end);
            // A tone that passes through a louder level on its way (a notch
            // sweeping past it) leaks that much more through the high-pass.
            const double loudest = std::sqrt(2.0) * loudestLevel(take, s.at, end);
            const double ramp = std::max(rampFigure(was, is, frames(0.1)), rampFigure(loudest, loudest, frames(0.1)));
            const double allowed =
                isFrequency(row) ? std::max(0.0316227766, 2.0 * steady) : 2.0 * std::max(ramp, steady);
            EXPECT_LE(peak, allowed) << effectName() << name << " stepped " << s.what << " (from "
                                     << (s.at == kUp ? row.minValue : row.maxValue) << " to "
                                     << (s.at == kUp ? row.maxValue : row.minValue) << " " << row.unit
                                     << "): " << figure(dbfs(peak)) << " dBFS above 5 kHz in the 50 ms after it, "
                                     << figure(dbfs(allowed)) << " allowed (a 10 ms ramp gives " << figure(dbfs(ramp))
                                     << ", the steady take " << figure(dbfs(steady)) << ")";
        }
    }
}

} // namespace
} // namespace conformance::effectautomation
