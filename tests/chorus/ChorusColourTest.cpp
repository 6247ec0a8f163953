// The colour stage's hiss and drive, and the dry/wet, width, output and mono
// paths, against their closed forms.
#include "ChorusRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

using namespace chorustest;
using namespace zdch;

// Uniform hiss of peak z x 0.002 has an RMS of z x 0.002 / sqrt(3); the low
// cut at 20 Hz takes a negligible share of white noise. Silence in, so the
// hiss is the whole output. The two channels draw separate values. Noise 0
// is silent once its glide from the default has landed (about 1.15 s, when
// the level falls below the flush threshold).
TEST(ChorusHiss, FloorPerNoiseAmount)
{
    for (const float z : {0.0f, 0.15f, 0.5f, 1.0f}) {
        SCOPED_TRACE(z);
        ChorusDsp dsp;
        dsp.setParameter(kMix, 100.0f);
        dsp.setParameter(kNoise, z);
        dsp.setParameter(kLowCut, 20.0f);
        dsp.prepare(kFs, 256);
        const Stereo out = run(dsp, std::vector<float>(size_t((z == 0.0f ? 2.0 : 1.0) * kFs), 0.0f));
        const size_t from = size_t(0.1 * kFs);
        const double expected = z * 0.002 / std::sqrt(3.0);
        if (z == 0.0f) {
            EXPECT_EQ(rms(out.l, size_t(1.5 * kFs)), 0.0);
            EXPECT_EQ(rms(out.r, size_t(1.5 * kFs)), 0.0);
            continue;
        }
        EXPECT_NEAR(rms(out.l, from), expected, 0.03 * expected);
        EXPECT_NEAR(rms(out.r, from), expected, 0.03 * expected);
        double peak = 0.0, cross = 0.0;
        for (size_t i = from; i < out.l.size(); ++i) {
            peak = std::max({peak, double(std::fabs(out.l[i])), double(std::fabs(out.r[i]))});
            cross += double(out.l[i]) * out.r[i];
        }
        // The low cut's slow average, taken off the hiss, lets a rare peak
        // overshoot 0.002 z by some per cent.
        EXPECT_LE(peak, z * 0.002 * 1.15);
        EXPECT_LT(std::fabs(cross / double(out.l.size() - from)), 0.05 * expected * expected);
    }
}

// A 1 kHz tone of 0.5 through one voice at full colour: the tap over sqrt(2)
// passes the one-pole low-pass at bbdCutoffHz(1), then tanh(x g) / g with
// g = 2.6, whose peak is that of the sine's peak. Without colour the peak is
// the low-passed one, once the drive has glided out from its default
// (a drive amount above 0, however small, still bends by tanh).
TEST(ChorusColour, DriveOfTwoPointSixAtFullColour)
{
    for (const float bbd : {0.0f, 1.0f}) {
        SCOPED_TRACE(bbd);
        ChorusDsp dsp;
        dsp.setParameter(kMix, 100.0f);
        dsp.setParameter(kNoise, 0.0f);
        dsp.setParameter(kLowCut, 20.0f);
        dsp.setParameter(kSpread, 0.0f);
        dsp.setParameter(kBbd, bbd);
        dsp.prepare(kFs, 256);
        const Stereo out = run(dsp, sine(1000.0, kFs, size_t(1.4 * kFs), 0.5));

        const double fc = 18000.0 * std::pow(5500.0 / 18000.0, bbd);
        const double a = std::exp(-2.0 * std::numbers::pi * fc / kFs);
        const double w = 2.0 * std::numbers::pi * 1000.0 / kFs;
        const double h = (1.0 - a) / std::abs(std::complex<double>(1.0, 0.0) - a * std::polar(1.0, -w));
        const double peakIn = 0.5 / std::sqrt(2.0) * h;
        const double g = 1.0 + 1.6 * bbd;
        const double expected = bbd > 0.0f ? std::tanh(peakIn * g) / g : peakIn;
        double peak = 0.0;
        for (size_t i = size_t(1.2 * kFs); i < out.l.size(); ++i)
            peak = std::max(peak, double(std::fabs(out.l[i])));
        EXPECT_NEAR(peak, expected, 0.01 * expected);
    }
}

// Mix 0 passes the input times the output gain: within float rounding once
// the mix has glided down, exactly once the glide has landed on 0.
TEST(ChorusMix, ZeroIsTheInputTimesTheOutputGain)
{
    for (const float db : {0.0f, -6.0f, 12.0f}) {
        SCOPED_TRACE(db);
        ChorusDsp dsp;
        dsp.setParameter(kMix, 0.0f);
        dsp.setParameter(kOutput, db);
        dsp.setParameter(kBbd, 1.0f);
        dsp.setParameter(kNoise, 1.0f);
        dsp.prepare(kFs, 256);
        const std::vector<float> in = sine(440.0, kFs, size_t(1.5 * kFs), 0.8);
        const Stereo out = run(dsp, in);
        const float gain = float(std::pow(10.0, db / 20.0));
        for (size_t i = size_t(0.4 * kFs); i < in.size(); ++i) {
            if (i < size_t(1.2 * kFs)) {
                ASSERT_NEAR(out.l[i], in[i] * gain, 2e-6f * gain) << i;
                ASSERT_NEAR(out.r[i], in[i] * gain, 2e-6f * gain) << i;
            } else if (db == 0.0f) {
                ASSERT_EQ(out.l[i], in[i]) << i;
                ASSERT_EQ(out.r[i], in[i]) << i;
            } else {
                ASSERT_NEAR(out.l[i], in[i] * gain, 1e-6f * gain) << i;
                ASSERT_NEAR(out.r[i], in[i] * gain, 1e-6f * gain) << i;
            }
        }
    }
}

// Right after prepare the mix glides from its default (50 %) towards the
// stored 100 % with a = exp(-1 / (0.02 fs)); while the taps still read the
// silent line (the first 5 ms) a constant input of 1 comes out as the dry
// share 1 - m = 0.5 a^(i+1). The hiss gliding out from its default is the
// same in a twin fed silence, so the difference of the two is the dry share.
TEST(ChorusMix, GlidesFromTheDefaultAfterPrepare)
{
    ChorusDsp dsp, twin;
    for (ChorusDsp* d : {&dsp, &twin}) {
        d->setParameter(kMix, 100.0f);
        d->setParameter(kNoise, 0.0f);
        d->prepare(kFs, 256);
    }
    const size_t n = size_t(0.004 * kFs);
    const Stereo out = run(dsp, std::vector<float>(n, 1.0f));
    const Stereo hiss = run(twin, std::vector<float>(n, 0.0f));
    const double a = std::exp(-1.0 / (0.02 * kFs));
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(out.l[i] - hiss.l[i], 0.5 * std::pow(a, double(i + 1)), 2e-6) << i;
}

// Width 0 makes the wet part mono; Width 200 doubles its side and keeps its
// mid, measured against Width 100 on the same input, once the glides from
// the defaults have landed.
TEST(ChorusWidth, ZeroIsMonoTwoHundredDoublesTheSide)
{
    const std::vector<float> in = sine(700.0, kFs, size_t(1.4 * kFs), 0.5);
    Stereo byWidth[3];
    const float widths[] = {0.0f, 100.0f, 200.0f};
    for (int k = 0; k < 3; ++k) {
        ChorusDsp dsp;
        dsp.setParameter(kMix, 100.0f);
        dsp.setParameter(kWidth, widths[k]);
        dsp.setParameter(kNoise, 0.0f);
        dsp.prepare(kFs, 256);
        byWidth[k] = run(dsp, in);
    }
    for (size_t i = size_t(1.25 * kFs); i < in.size(); ++i) {
        ASSERT_EQ(byWidth[0].l[i], byWidth[0].r[i]) << i;
        const float mid = byWidth[1].l[i] + byWidth[1].r[i];
        const float side = byWidth[1].l[i] - byWidth[1].r[i];
        ASSERT_NEAR(byWidth[2].l[i] + byWidth[2].r[i], mid, 1e-5f) << i;
        ASSERT_NEAR(byWidth[2].l[i] - byWidth[2].r[i], 2.0f * side, 1e-5f) << i;
        ASSERT_NEAR(byWidth[0].l[i] * 2.0f, mid, 1e-5f) << i;
    }
}

// A missing right input or output runs in mono from the left input: the left
// output is that of a stereo run with the left input on both sides, and
// nothing is written to a given right output.
TEST(ChorusMono, MissingRightChannelUsesTheLeft)
{
    const std::vector<float> in = sine(300.0, kFs, 4096, 0.5);
    ChorusDsp reference;
    reference.prepare(kFs, 512);
    const Stereo expected = run(reference, in);

    for (const bool nullInput : {true, false}) {
        ChorusDsp dsp;
        dsp.prepare(kFs, 512);
        std::vector<float> left(in.size()), right(in.size(), 7.0f), other(in.size(), -3.0f);
        for (size_t at = 0; at < in.size(); at += 256)
            dsp.process(in.data() + at, nullInput ? nullptr : other.data() + at, left.data() + at,
                        nullInput ? right.data() + at : nullptr, 256);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(left[i], expected.l[i]) << i;
            ASSERT_EQ(right[i], 7.0f) << i;
        }
    }
}

// Without prepare the line is empty: the dry half passes at the default mix
// and the wet half is only the hiss, here gliding out from its default.
TEST(ChorusLifecycle, UnpreparedPassesTheDryPart)
{
    ChorusDsp dsp;
    dsp.setParameter(kNoise, 0.0f);
    const std::vector<float> in = sine(500.0, kFs, size_t(1.5 * kFs), 0.7);
    const Stereo out = run(dsp, in);
    for (size_t i = 0; i < in.size(); ++i) {
        if (i < size_t(1.3 * kFs)) {
            ASSERT_NEAR(out.l[i], 0.5f * in[i], 0.5f * 0.15f * 0.002f * 1.15f) << i;
        } else {
            ASSERT_EQ(out.l[i], 0.5f * in[i]) << i;
            ASSERT_EQ(out.r[i], 0.5f * in[i]) << i;
        }
    }
}

// Reset silences the line and restarts the sweep: what follows equals a run
// from a fresh line with the glides already settled. Null buffers and empty
// blocks touch nothing.
TEST(ChorusLifecycle, ResetSilencesAndRestarts)
{
    ChorusDsp dsp;
    dsp.setParameter(kNoise, 0.0f);
    dsp.setParameter(kMode, 2.0f);
    dsp.prepare(kFs, 256);
    // Long enough for the hiss to glide out.
    run(dsp, sine(900.0, kFs, size_t(1.3 * kFs), 0.9));
    dsp.reset();
    EXPECT_EQ(dsp.publishedPhase(), 0.0f);
    const Stereo after = run(dsp, std::vector<float>(4096, 0.0f));
    for (size_t i = 0; i < after.l.size(); ++i) {
        ASSERT_EQ(after.l[i], 0.0f) << i;
        ASSERT_EQ(after.r[i], 0.0f) << i;
    }
    // One block of 4096 at 9.75 Hz: the published phase is where the sweep stands.
    EXPECT_NEAR(dsp.publishedPhase(), std::fmod(4096.0 * 9.75 / kFs, 1.0), 1e-4);

    float out[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    const float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    dsp.process(nullptr, in, out, out, 8);
    dsp.process(in, in, nullptr, out, 8);
    dsp.process(in, in, out, out, 0);
    for (float v : out)
        EXPECT_EQ(v, 5.0f);
}

} // namespace
