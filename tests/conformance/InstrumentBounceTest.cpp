// An instrument bounced at another host buffer or sample rate gives the same
// take: a phrase with pitch bend, mod wheel and sustain pedal renders the
// same samples in blocks of 1, 37 and 4096 frames as in blocks of 512, and
// A4 keeps its pitch (within a cent) and its level (within 1 dB) at 44.1, 96
// and 192 kHz against 48 kHz. The pitch is that of A4's strongest steady
// partial at 48 kHz, so that detuned oscillators, chorus and a rotary
// speaker, which leave no single partial at 440 Hz, are compared with
// themselves. The plug-in as
// created runs in every test run; every program runs in the slow sweep.
#include "InstrumentRig.h"
#include "InstrumentRules.h"
#include "Measures.h"

#include <cmath>
#include <gtest/gtest.h>

namespace conformance::bounce {
namespace {

// Chords and a line across five octaves, so drum kits hear their pads too;
// the wheel and the bend move in steps at frames no block size lines up
// with, and the pedal holds notes after their note-offs. The controllers
// start where a host's chase puts them, whatever the last take left.
Performance phrase()
{
    Performance p;
    p.control(0, 1, 0).control(0, 64, 0).bend(0, 0.0f);
    for (int note : {48, 52, 55, 60})
        p.note(frames(0.05), note, 0.9f, frames(1.1));
    int64_t at = frames(0.3);
    for (int note : {72, 74, 76, 36, 38, 42, 84})
        p.note(at += 4801, note, 0.7f, frames(0.09));
    p.control(frames(0.8), 64, 127);
    p.note(frames(0.85), 45, 0.8f, frames(0.05));
    p.note(frames(0.9), 64, 0.8f, frames(0.05));
    p.control(frames(1.5), 64, 0);
    for (int k = 0; k <= 40; ++k) {
        p.control(frames(0.2) + 487 * k, 1, std::min(127, k * 4));
        p.bend(frames(0.5) + 389 * k, 1.5f * k / 40.0f);
        p.bend(frames(1.3) + 389 * k, 1.5f - 3.5f * k / 40.0f);
    }
    p.control(frames(1.45), 1, 0);
    p.bend(frames(1.9), 0.0f);
    return p;
}

void checkBlocks(const Program& program)
{
    const InstrumentRules& rules = instrumentRules();
    const int64_t length = frames(3.0);
    std::string error;
    // The largest block the takes play is what the loaded plug-in is prepared for.
    const auto reference = openProgram(program, 48000.0, rules.loadsInTheBackground ? 4096 : 512, error);
    ASSERT_TRUE(reference) << where(program) << error;
    const Stereo expected = perform(*reference, phrase(), length, 512);
    const double peak = samplePeak(expected);
    for (int block : {1, 37, 4096}) {
        std::unique_ptr<Instance> owned;
        Instance* inst = freshTake(program, *reference, block, owned);
        if (!inst)
            return;
        const Stereo take = perform(*inst, phrase(), length, block);
        double worst = 0.0;
        int64_t worstAt = 0;
        for (int64_t i = 0; i < length; ++i) {
            const double d = std::max(std::fabs(take.left[size_t(i)] - expected.left[size_t(i)]),
                                      std::fabs(take.right[size_t(i)] - expected.right[size_t(i)]));
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
        const double allowed = rules.blocksDifferSlightly ? peak * 1e-5 : 0.0;
        EXPECT_LE(worst, allowed) << where(program) << "in blocks of " << block
                                  << " the take differs from blocks of 512 by " << figure(dbfs(worst) - dbfs(peak))
                                  << " dB of its peak (" << figure(dbfs(peak)) << " dBFS), worst at "
                                  << figure(double(worstAt) / 48000.0, 3) << " s";
    }
}

// A4 held for a second at `rate` on a fresh plug-in.
Stereo playA4(const Program& program, double rate, int key)
{
    std::string error;
    const auto inst = openProgram(program, rate, 512, error);
    if (!inst) {
        ADD_FAILURE() << where(program) << error;
        return Stereo(frames(1.0, rate));
    }
    return perform(*inst, Performance().note(0, key, 0.8f, frames(1.0, rate)), frames(1.0, rate), 512);
}

// The strongest partial within half a semitone of `near`, over the first
// 0.6 s, where a plucked note still sounds.
double partialNear(const Stereo& take, double rate, double near)
{
    const double half = std::pow(2.0, 0.5 / 12.0);
    return partialFrequency(take, rate, frames(0.02, rate), frames(0.62, rate), near / half, near * half);
}

void checkRates(const Program& program)
{
    const InstrumentRules& rules = instrumentRules();
    // Drum kits play a pad that sounds instead of A4.
    const int key = rules.unpitched ? 38 : 69;
    const Stereo at48 = playA4(program, 48000.0, key);
    const double level48 = rms(at48, 0, at48.frames());
    if (!(level48 > 1e-4)) {
        EXPECT_TRUE(rules.silentRegisters) << where(program) << "key " << key << " plays nothing at 48 kHz";
        return;
    }
    // The partial the rates are compared on: the strongest between A2 and A6
    // at 48 kHz, where it holds still (or has died away). Noise and a wide
    // vibrato leave no such partial; their level is still compared.
    double f48 = rules.unpitched ? 0.0 : partialFrequency(at48, 48000.0, frames(0.02), frames(0.62), 110.0, 1760.0);
    if (f48 > 0.0) {
        const double first = partialFrequency(at48, 48000.0, frames(0.02), frames(0.32), f48 / 1.03, f48 * 1.03);
        const double second = partialFrequency(at48, 48000.0, frames(0.32), frames(0.62), f48 / 1.03, f48 * 1.03);
        const bool died = rms(at48, frames(0.32), frames(0.62)) < 1e-4;
        if (!died && !(std::fabs(cents(first, second)) < 10.0))
            f48 = 0.0;
    }
    for (double rate : {44100.0, 96000.0, 192000.0}) {
        const Stereo take = playA4(program, rate, key);
        if (f48 > 0.0) {
            const double f = partialNear(take, rate, f48);
            EXPECT_NEAR(cents(f, f48), 0.0, 1.0)
                << where(program) << "A4's partial at " << figure(f48, 2) << " Hz at 48 kHz sounds at " << figure(f, 2)
                << " Hz at " << rate / 1000.0 << " kHz";
        }
        const double level = rms(take, 0, take.frames());
        EXPECT_NEAR(dbfs(level), dbfs(level48), 1.0)
            << where(program) << "key " << key << " plays at " << figure(dbfs(level)) << " dBFS RMS at "
            << rate / 1000.0 << " kHz, at " << figure(dbfs(level48)) << " dBFS at 48 kHz";
    }
}

TEST(Instrument, SameTakeAtEveryHostBlock)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    checkBlocks(programsOf(subject()).front());
}

TEST(Instrument, SamePitchAndLevelAtEveryRate)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    checkRates(programsOf(subject()).front());
}

TEST(InstrumentSweep, SameTakeAtEveryHostBlockInEveryProgram)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    const auto all = programsOf(subject());
    for (size_t i = 1; i < all.size(); ++i)
        if (!instrumentRules().skips(all[i].name))
            checkBlocks(all[i]);
}

TEST(InstrumentSweep, SamePitchAndLevelAtEveryRateInEveryProgram)
{
    if (!subject().instrument())
        GTEST_SKIP() << "Effects play no notes.";
    const auto all = programsOf(subject());
    for (size_t i = 1; i < all.size(); ++i)
        if (!instrumentRules().skips(all[i].name))
            checkRates(all[i]);
}

} // namespace
} // namespace conformance::bounce
