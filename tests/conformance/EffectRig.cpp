/*
 * Opens the plug-in under test with chosen values, plays stereo takes through it and synthesises
 * the signals for them. openEffect() sets the values, prepares, then hands over to
 * settleBuilders(), which plays one block through playThrough() itself; perform() does the actual
 * playing. The signal functions share no state, and the predicates at the end sort parameter rows
 * by name and unit.
 */
#include "EffectRig.h"

#include "EffectRules.h"
#include "InstrumentRig.h"
#include "Loaders.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string_view>

namespace conformance {

std::unique_ptr<Instance> openEffect(const Values& values, double rate, int maxBlock)
{
    auto effect = std::make_unique<Instance>();
    if (!effect->plugin)
        return nullptr;
    // The values go in before prepare(), so the effect is prepared with them and no change follows
    // in the take.
    for (const auto& [id, value] : values)
        (*effect)->setParameter(id, value);
    effect->host.sampleRate = rate;
    (*effect)->prepare(rate, maxBlock);
    settleBuilders(*effect, maxBlock);
    return effect;
}

void settleBuilders(Instance& effect, int maxBlock)
{
    if (!effectRules().buildsInTheBackground)
        return;
    // One block starts what the settings ask for; the builder then works alone.
    playThrough(effect, Stereo(maxBlock), maxBlock);
    // A timeout is recorded as a test failure but does not stop here: the reset still runs and the
    // caller still gets its effect.
    EXPECT_TRUE(awaitLoadersQuiet()) << "the effect's builder never settled";
    effect->reset();
}

Stereo playThrough(Instance& effect, const Stereo& input, int block, const Performance& changes)
{
    return perform(effect, changes, input.frames(), block, &input);
}

Stereo drums(double rate, double seconds)
{
    // Signals::drums() takes seconds first and rate second, the reverse of this function.
    ondrel::testhost::Audio a = ondrel::testhost::Signals::drums(seconds, rate);
    return Stereo(std::move(a.channels[0]), std::move(a.channels[1]));
}

Stereo bandNoise(double rate, double seconds)
{
    Stereo s(int(frames(seconds, rate)));
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> tones;
    // Steps of 2^(1/3) from 100 Hz give 19 tones, the last at 6400 Hz, since the next would pass 8
    // kHz.
    for (double f = 100.0; f <= 8000.0; f *= std::pow(2.0, 1.0 / 3.0))
        tones.push_back(f);
    // Equal tones summing to -18 dBFS RMS.
    const double amplitude = std::pow(10.0, -18.0 / 20.0) * std::sqrt(2.0 / double(tones.size()));
    for (const double f : tones) {
        // Both phases are drawn once per tone, outside the frame loop, so the draws do not depend
        // on the rate.
        const double pl = phase(rng), pr = phase(rng);
        const double w = 2.0 * std::numbers::pi * f / rate;
        for (int64_t i = 0; i < s.frames(); ++i) {
            s.left[size_t(i)] += float(amplitude * std::sin(w * double(i) + pl));
            s.right[size_t(i)] += float(amplitude * std::sin(w * double(i) + pr));
        }
    }
    return s;
}

Stereo pulseTrain(double rate, double seconds)
{
    Stereo s(int(frames(seconds, rate)));
    // 7000 / 110 truncates to 63 partials, the highest at 6930 Hz. Their cosines all peak together
    // at frame 0, where the sum reaches about 1.12.
    const int partials = int(7000.0 / 110.0);
    const double amplitude = std::pow(10.0, -20.0 / 20.0) * std::sqrt(2.0 / double(partials));
    for (int k = 1; k <= partials; ++k) {
        const double w = 2.0 * std::numbers::pi * 110.0 * double(k) / rate;
        for (int64_t i = 0; i < s.frames(); ++i)
            s.left[size_t(i)] += float(amplitude * std::cos(w * double(i)));
    }
    s.right = s.left;
    return s;
}

Stereo sineWave(double frequency, double amplitude, double rate, double seconds, double phase)
{
    Stereo s(int(frames(seconds, rate)));
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    for (int64_t i = 0; i < s.frames(); ++i)
        s.left[size_t(i)] = s.right[size_t(i)] = float(amplitude * std::sin(w * double(i) + phase));
    return s;
}

Stereo impulse(double rate, double seconds, double at)
{
    Stereo s(int(frames(seconds, rate)));
    // `at` must fall before the end of the take, as the index is not checked.
    s.left[size_t(frames(at, rate))] = s.right[size_t(frames(at, rate))] = 1.0f;
    return s;
}

bool isModulationRate(const zdp::ZdpParamInfo& row)
{
    const std::string_view name = row.name;
    return name.find("Rate") != std::string_view::npos || name.find("Speed") != std::string_view::npos;
}

bool isFrequency(const zdp::ZdpParamInfo& row)
{
    const std::string_view unit = row.unit;
    return (unit == "Hz" || unit == "kHz") && !isModulationRate(row);
}

std::string effectName()
{
    return subject().id() + ": ";
}

} // namespace conformance
