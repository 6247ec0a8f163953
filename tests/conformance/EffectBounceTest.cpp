// An effect bounced at another host buffer or sample rate gives the same
// take. A drum programme renders the same samples in blocks of 1, 37 and 4096
// frames as in blocks of 512, with the transport playing at 120 BPM, at the
// defaults, with every modulation rate at its maximum and with its LFOs synced
// to the first and the last of their divisions. At 44.1, 96 and
// 192 kHz against 48 kHz: the level of tones a third of an octave apart from
// 100 Hz to 8 kHz, and of a 110 Hz pulse train, within 0.5 dB, and in each octave band within 1 dB (where
// a corner sits); an impulse's decay in the 1 and 2 kHz octaves (where it
// falls 60 dB rather than ending in hiss), and the period of a steady tone's level
// (where the effect has an LFO), within 5 % in seconds. Instruments skip
// the checks.
#include "EffectRig.h"
#include "EffectRules.h"
#include "InstrumentRig.h"
#include "Measures.h"
#include "SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string_view>

namespace conformance::effectbounce {
namespace {

void checkBlocks(const Values& values, const std::string& setting)
{
    const Stereo input = drums(48000.0, 2.0);
    const auto reference = openEffect(values, 48000.0, 512);
    ASSERT_TRUE(reference);
    const Stereo expected = playThrough(*reference, input, 512);
    const double peak = samplePeak(expected);
    for (int block : {1, 37, 4096}) {
        const auto effect = openEffect(values, 48000.0, block);
        ASSERT_TRUE(effect);
        const Stereo take = playThrough(*effect, input, block);
        double worst = 0.0;
        int64_t worstAt = 0;
        for (int64_t i = 0; i < take.frames(); ++i) {
            const double d = std::max(std::fabs(take.left[size_t(i)] - expected.left[size_t(i)]),
                                      std::fabs(take.right[size_t(i)] - expected.right[size_t(i)]));
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        const double allowed = effectRules().blocksDifferSlightly ? peak * 1e-5 : 0.0;
        EXPECT_LE(worst, allowed) << effectName() << setting << ": in blocks of " << block
                                  << " the take differs from blocks of 512 by " << figure(dbfs(worst) - dbfs(peak))
                                  << " dB of its peak (" << figure(dbfs(peak)) << " dBFS), worst at "
                                  << figure(double(worstAt) / 48000.0, 3) << " s";
    }
}

TEST(Effect, SameTakeAtEveryHostBlock)
{
    if (subject().instrument())
        GTEST_SKIP() << "Instruments have their own check.";
    checkBlocks({}, "at its defaults");
    Values fastest;
    for (const zdp::ZdpParamInfo& row : subject().rows)
        if (isModulationRate(row))
            fastest.push_back({row.id, row.maxValue});
    if (!fastest.empty())
        checkBlocks(fastest, "with every rate at its maximum");
    // An LFO locked to the transport reads the host's position: at both ends
    // of its divisions.
    for (const bool longest : {false, true}) {
        Values synced;
        bool divided = false;
        for (const zdp::ZdpParamInfo& row : subject().rows) {
            const std::string_view name = row.name;
            if (name.ends_with("Sync"))
                synced.push_back({row.id, row.maxValue});
            if (name.ends_with("Division")) {
                synced.push_back({row.id, longest ? row.maxValue : row.minValue});
                divided = true;
            }
        }
        if (divided)
            checkBlocks(synced, longest ? "synced to its last division" : "synced to its first division");
    }
}

// A host may set its values between prepare and the first block (as one
// restoring a session does): the effect starts there as if it had been
// created with them, with nothing gliding in from its defaults.
TEST(Effect, ValuesSetAfterPrepareHoldFromTheFirstFrame)
{
    if (subject().instrument())
        GTEST_SKIP() << "Instruments have their own check.";
    Values values;
    for (const zdp::ZdpParamInfo& row : subject().rows)
        if (!(row.flags & zdp::kParamStepped) && row.maxValue > row.minValue)
            values.push_back({row.id, row.minValue + 0.75f * (row.maxValue - row.minValue)});
    const Stereo input = drums(48000.0, 1.0);
    const auto before = openEffect(values, 48000.0, 512);
    const auto after = openEffect({}, 48000.0, 512);
    ASSERT_TRUE(before && after);
    for (const auto& [id, value] : values)
        (*after)->setParameter(id, value);
    settleBuilders(*after, 512);
    const Stereo expected = playThrough(*before, input, 512);
    const Stereo take = playThrough(*after, input, 512);
    int64_t first = -1;
    for (int64_t i = 0; i < take.frames() && first < 0; ++i)
        if (take.left[size_t(i)] != expected.left[size_t(i)] || take.right[size_t(i)] != expected.right[size_t(i)])
            first = i;
    EXPECT_LT(first, 0) << effectName() << "with its continuous values set three quarters up after prepare, the take "
                        << "first differs from one set before prepare at " << figure(double(first) / 48000.0, 4)
                        << " s";
}

// What the rates are compared on at one rate.
struct Reading {
    double level = 0.0;         // RMS of the tones' take after half a second
    double buzz = 0.0;          // the same of a pulse train's
    std::vector<double> bands;  // the same in octave bands from 125 Hz to 8 kHz
    std::vector<double> decays; // an impulse's decay in the 1 and 2 kHz octaves
    double period = 0.0;        // of a steady 1 kHz tone's level
};

constexpr double kBands[] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};

Reading readAt(double rate)
{
    Reading r;
    const auto effect = openEffect({}, rate, 512);
    if (!effect)
        return r;
    const int64_t settled = frames(0.5, rate);
    const int64_t end = frames(1.5, rate);
    const Stereo tones = playThrough(*effect, bandNoise(rate, 1.5), 512);
    r.level = rms(tones, settled, end);
    for (const double centre : kBands)
        r.bands.push_back(rmsOf(octaveBand(tones.left, rate, centre), settled, end));
    (*effect)->reset();
    r.buzz = rms(playThrough(*effect, pulseTrain(rate, 1.5), 512), settled, end);
    (*effect)->reset();
    const Stereo ir = playThrough(*effect, impulse(rate, 3.0, 0.05), 512);
    for (const double centre : {1000.0, 2000.0}) {
        // A tail that ends in the effect's own noise (hiss) is no decay.
        const std::vector<double> band = octaveBand(ir.left, rate, centre);
        const int64_t end = int64_t(band.size());
        const bool fades = rmsOf(band, end - frames(0.3, rate), end) < 0.001 * peakOf(band, 0, end);
        r.decays.push_back(fades ? decayTime(band, rate, frames(0.05, rate)) : 0.0);
    }
    // Only an LFO's period is a time of the effect's own.
    if (std::any_of(subject().rows.begin(), subject().rows.end(), isModulationRate)) {
        (*effect)->reset();
        const Stereo tone = playThrough(*effect, sineWave(1000.0, 0.25, rate, 3.0), 512);
        r.period = modulationPeriod(tone.left, rate, frames(0.5, rate));
    }
    return r;
}

TEST(Effect, SameLevelTimesAndCornersAtEveryRate)
{
    if (subject().instrument())
        GTEST_SKIP() << "Instruments have their own check.";
    const Reading at48 = readAt(48000.0);
    ASSERT_GT(at48.level, 0.0) << effectName() << "the tones play nothing through at 48 kHz";
    for (const double rate : {44100.0, 96000.0, 192000.0}) {
        const Reading r = readAt(rate);
        const std::string at = " at " + figure(rate / 1000.0) + " kHz";
        EXPECT_NEAR(dbfs(r.level), dbfs(at48.level), 0.5)
            << effectName() << "the tones play at " << figure(dbfs(r.level), 2) << " dBFS RMS" << at << ", at "
            << figure(dbfs(at48.level), 2) << " dBFS at 48 kHz";
        EXPECT_NEAR(dbfs(r.buzz), dbfs(at48.buzz), 0.5)
            << effectName() << "a 110 Hz pulse train plays at " << figure(dbfs(r.buzz), 2) << " dBFS RMS" << at
            << ", at " << figure(dbfs(at48.buzz), 2) << " dBFS at 48 kHz";
        for (size_t b = 0; b < at48.bands.size() && b < r.bands.size(); ++b) {
            if (at48.bands[b] < 1e-5 && r.bands[b] < 1e-5)
                continue; // the band is stopped at both rates
            EXPECT_NEAR(dbfs(r.bands[b]), dbfs(at48.bands[b]), 1.0)
                << effectName() << "the " << kBands[b] << " Hz octave plays at " << figure(dbfs(r.bands[b]), 2)
                << " dBFS" << at << ", at " << figure(dbfs(at48.bands[b]), 2) << " dBFS at 48 kHz";
        }
        for (size_t b = 0; b < at48.decays.size() && b < r.decays.size(); ++b) {
            // Only a tail that lasts is a time to compare.
            if (at48.decays[b] < 0.1)
                continue;
            EXPECT_NEAR(r.decays[b] / at48.decays[b], 1.0, 0.05)
                << effectName() << "an impulse decays in the " << (b == 0 ? "1" : "2") << " kHz octave in "
                << figure(r.decays[b], 3) << " s (T60)" << at << ", in " << figure(at48.decays[b], 3) << " s at 48 kHz";
        }
        if (at48.period > 0.0) {
            EXPECT_NEAR(r.period / at48.period, 1.0, 0.05)
                << effectName() << "a steady tone's level moves with a period of " << figure(r.period, 4) << " s" << at
                << ", of " << figure(at48.period, 4) << " s at 48 kHz";
        }
    }
}

} // namespace
} // namespace conformance::effectbounce
