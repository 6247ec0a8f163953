// The sweep measured from the output: the delay of a carrier demodulated from
// its phase gives each mode's period and depth; an impulse gives every
// voice's delay and pan gains at one moment.
#include "ChorusRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

using namespace chorustest;
using namespace zdch;

// A plain wet path: no colour drive, no hiss, the lowest low cut, wet only.
void quietWet(ChorusDsp& dsp)
{
    dsp.setParameter(kMix, 100.0f);
    dsp.setParameter(kBbd, 0.0f);
    dsp.setParameter(kNoise, 0.0f);
    dsp.setParameter(kLowCut, 20.0f);
}

struct Sweep {
    double period; // seconds
    double depth;  // seconds, half the peak-to-peak swing
};

// Period from the upward crossings of the track's middle, depth from its
// extremes.
Sweep measure(const std::vector<double>& track)
{
    const auto [lo, hi] = std::minmax_element(track.begin(), track.end());
    const double mid = (*lo + *hi) / 2.0;
    std::vector<double> ups;
    for (size_t n = 1; n < track.size(); ++n)
        if (track[n - 1] < mid && track[n] >= mid)
            ups.push_back(double(n - 1) + (mid - track[n - 1]) / (track[n] - track[n - 1]));
    if (ups.size() < 2)
        return {0.0, (*hi - *lo) / 2.0};
    return {(ups.back() - ups.front()) / double(ups.size() - 1) / kFs, (*hi - *lo) / 2.0};
}

TEST(ChorusSweep, PeriodAndDepthPerMode)
{
    struct Case {
        int mode;
        float rate, depth;
    };
    const Case cases[] = {
        {0, 1.0f, 1.0f}, {1, 1.0f, 1.0f}, {2, 1.0f, 1.0f}, {0, 4.0f, 2.0f}, {2, 0.25f, 4.0f}, {1, 2.5f, 0.6f},
    };
    const double rates[] = {0.513, 0.863, 9.75};
    const double depths[] = {1.4e-3, 2.6e-3, 0.85e-3};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate x" << c.rate << " depth x" << c.depth);
        const double hz = rates[c.mode] * c.rate;
        const double depth = depths[c.mode] * c.depth;
        ChorusDsp dsp;
        quietWet(dsp);
        dsp.setParameter(kMode, float(c.mode));
        dsp.setParameter(kRate, c.rate);
        dsp.setParameter(kDepth, c.depth);
        dsp.prepare(kFs, 256);

        // Three and a half cycles after the glides have settled.
        const size_t settle = size_t(0.1 * kFs);
        const size_t n = settle + size_t(3.5 / hz * kFs);
        const Stereo out = run(dsp, sine(1000.0, kFs, n));
        const std::vector<float> left(out.l.begin() + long(settle), out.l.end());
        const std::vector<float> right(out.r.begin() + long(settle), out.r.end());
        const std::vector<double> l = delayTrack(left, 1000.0, kFs);
        const std::vector<double> r = delayTrack(right, 1000.0, kFs);

        const Sweep sl = measure(l);
        EXPECT_NEAR(sl.period, 1.0 / hz, 2e-3 / hz);
        // The one-period average flattens the sweep by sinc(pi hz / 1 kHz).
        const double x = std::numbers::pi * hz / 1000.0;
        EXPECT_NEAR(sl.depth, depth * std::sin(x) / x, 0.01 * depth);

        // Two voices at full spread sweep in opposition, one per side.
        const double meanL = std::accumulate(l.begin(), l.end(), 0.0) / double(l.size());
        const double meanR = std::accumulate(r.begin(), r.end(), 0.0) / double(r.size());
        double worst = 0.0;
        for (size_t k = 0; k < l.size(); ++k)
            worst = std::max(worst, std::fabs((l[k] - meanL) + (r[k] - meanR)));
        EXPECT_LT(worst, 0.05 * depth);
    }
}

// The area of y over [from, to) above a straight baseline through the
// means of the three samples before and the three after.
double area(const std::vector<float>& y, size_t from, size_t to)
{
    const double before = (y[from - 3] + y[from - 2] + y[from - 1]) / 3.0;
    const double after = (y[to] + y[to + 1] + y[to + 2]) / 3.0;
    const double x0 = double(from) - 2.0, x1 = double(to) + 1.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += y[i] - (before + (after - before) * (double(i) - x0) / (x1 - x0));
    return sum;
}

// Every voice of an impulse at one moment of a slow sweep: its delay from
// the voice law and its pan gains cos and sin of (pan + 1) pi / 4 over
// sqrt(n), found as the area of the output around the expected position.
// The impulse is small: the colour's drive, gliding out from its default,
// is a tanh whose curve must not bend it.
TEST(ChorusVoices, CountSpreadAndPansFromAnImpulse)
{
    struct Case {
        float voices;
        int n;
        float spread; // %
    };
    const Case cases[] = {
        {2, 2, 100}, {3, 3, 100}, {4, 4, 100}, {6, 6, 100}, {2.5f, 3, 100}, {4, 4, 50}, {4, 4, 0},
    };
    // Mode 0 at its slowest and deepest: 0.12825 Hz, 5.6 ms around 6.2 ms.
    const double hz = 0.513 * 0.25;
    const double depthMs = 1.4 * 4.0;
    const double centreMs = depthMs + 0.6;
    // Sweep phase 0.04 at the impulse keeps six evenly spread voices apart.
    const size_t at = size_t(0.04 / hz * kFs);
    constexpr float kImpulse = 0.02f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "voices " << c.voices << " spread " << c.spread);
        ChorusDsp dsp;
        quietWet(dsp);
        dsp.setParameter(kRate, 0.25f);
        dsp.setParameter(kDepth, 4.0f);
        dsp.setParameter(kVoices, c.voices);
        dsp.setParameter(kSpread, c.spread);
        dsp.prepare(kFs, 256);
        std::vector<float> in(at + size_t(0.03 * kFs), 0.0f);
        in[at] = kImpulse;
        const Stereo out = run(dsp, in);

        std::vector<double> gainL(size_t(c.n)), gainR(size_t(c.n)), where(size_t(c.n));
        for (int k = 0; k < c.n; ++k) {
            // The tap meets the impulse when the elapsed time equals its delay
            // at that later moment.
            double t = double(at);
            for (int it = 0; it < 8; ++it) {
                const double phase = (t + 1.0) * hz / kFs + k * (c.spread / 100.0) / c.n;
                t = double(at) + (centreMs + depthMs * std::sin(2.0 * std::numbers::pi * phase)) * kFs / 1000.0;
            }
            where[size_t(k)] = t;
            const double theta = (2.0 * k / (c.n - 1)) * std::numbers::pi / 4.0;
            gainL[size_t(k)] = std::cos(theta) / std::sqrt(double(c.n));
            gainR[size_t(k)] = std::sin(theta) / std::sqrt(double(c.n));
        }
        // Voices at one delay add up. The low cut's slow tail is taken off
        // as a straight line through the samples either side of the window.
        for (int k = 0; k < c.n; ++k) {
            double expectL = 0.0, expectR = 0.0;
            for (int j = 0; j < c.n; ++j)
                if (std::fabs(where[size_t(j)] - where[size_t(k)]) < 3.0) {
                    expectL += gainL[size_t(j)];
                    expectR += gainR[size_t(j)];
                }
            const size_t from = size_t(std::floor(where[size_t(k)])) - 3;
            const size_t to = from + 10;
            EXPECT_NEAR(area(out.l, from, to) / kImpulse, expectL, 0.01) << "voice " << k << " at " << where[size_t(k)];
            EXPECT_NEAR(area(out.r, from, to) / kImpulse, expectR, 0.01) << "voice " << k << " at " << where[size_t(k)];
        }
        // Between the voices only the low cut's faint tail remains.
        for (size_t i = at; i < out.l.size(); ++i) {
            bool nearVoice = false;
            for (double w : where)
                nearVoice = nearVoice || std::fabs(double(i) - w) < 6.0;
            if (!nearVoice) {
                ASSERT_LT(std::fabs(out.l[i]), 0.01f * kImpulse) << i;
                ASSERT_LT(std::fabs(out.r[i]), 0.01f * kImpulse) << i;
            }
        }
    }
}

} // namespace
