#include "room_reverb.h"

#include "ref/ref_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using zdpdsp::RoomReverb;

namespace dsp_test::room_reverb {
namespace {

// Wet output of `reverb` for an impulse of `amplitude` into both inputs.
std::vector<float> impulseResponse(RoomReverb& reverb, int frames, int side = 0, float amplitude = 1.0f)
{
    std::vector<float> l(size_t(frames), 0.0f), r(size_t(frames), 0.0f);
    l[0] = r[0] = amplitude;
    reverb.process(l.data(), r.data(), l.data(), r.data(), unsigned(frames));
    return side == 0 ? l : r;
}

RoomReverb prepared(double rate, double scale, double predelay, float size, float damp)
{
    RoomReverb reverb;
    reverb.prepare(rate, scale, predelay);
    reverb.setSize(size);
    reverb.setDamp(damp);
    reverb.setPredelay(predelay);
    reverb.setTone(std::numeric_limits<double>::infinity());
    return reverb;
}

} // namespace

TEST(RoomReverb, DampedCombMatchesScipy)
{
    struct Case {
        int length;
        float feedback, damp;
    };
    const Case cases[] = {{1116, 0.84f, 0.0f}, {1617, 0.854f, 0.14f}, {37, 0.98f, 0.4f}};
    for (const Case& c : cases) {
        const int n = c.length * 12;
        const std::vector<double> ref = ondrel::dsptest::runRefScript(
            "room_reverb_ref.py", "comb 48000 " + std::to_string(c.length) + " " + std::to_string(c.feedback) + " " +
                                      std::to_string(c.damp) + " " + std::to_string(n));
        ASSERT_EQ(ref.size(), size_t(n));
        RoomReverb::Comb comb;
        comb.buffer.assign(size_t(c.length), 0.0f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(comb.run(i == 0 ? 1.0f : 0.0f, c.feedback, c.damp), ref[size_t(i)], 1e-5) << i;
    }
}

// Freeverb's allpass: -1 at once, then 0.5^(k-1) every k-th line length.
TEST(RoomReverb, AllpassImpulseIsTheClosedForm)
{
    RoomReverb::Allpass allpass;
    allpass.buffer.assign(7, 0.0f);
    for (int i = 0; i < 50; ++i) {
        const float out = allpass.run(i == 0 ? 1.0f : 0.0f);
        const double expected = i == 0 ? -1.0 : (i % 7 == 0 ? std::pow(0.5, i / 7 - 1) : 0.0);
        ASSERT_NEAR(out, expected, 1e-7) << i;
    }
}

// The first echo leaves after the predelay plus the shortest comb, at
// 2 x input gain x wet scale (the allpasses pass the input through negated
// four times); delays scale with the rate and the room, the right side 23
// frames (at 44.1 kHz) longer.
TEST(RoomReverb, FirstEchoAfterPredelayAndShortestComb)
{
    struct Case {
        double rate, scale, predelay;
    };
    const Case cases[] = {{44100, 1.0, 0.0}, {48000, 1.0, 0.012}, {48000, 0.7, 0.05}, {96000, 0.7, 0.0123}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.scale));
        const double factor = c.rate / 44100.0 * c.scale;
        const int combL = int(std::lround(1116 * factor));
        const int combR = int(std::lround((1116 + 23) * factor));
        const int predelay = int(std::lround(c.predelay * c.rate));
        RoomReverb reverb = prepared(c.rate, c.scale, c.predelay, 0.5f, 0.5f);
        EXPECT_EQ(reverb.combLength(0, 0), combL);
        EXPECT_EQ(reverb.combLength(1, 7), int(std::lround((1617 + 23) * factor)));
        EXPECT_EQ(reverb.allpassLength(0, 3), int(std::lround(225 * factor)));
        EXPECT_EQ(reverb.predelayFrames(), predelay);
        const float first = 2.0f * RoomReverb::kInputGain * RoomReverb::kWetScale;
        for (int side = 0; side < 2; ++side) {
            reverb.clear();
            const std::vector<float> h = impulseResponse(reverb, predelay + 2000, side);
            const int at = predelay + (side == 0 ? combL : combR);
            for (int i = 0; i < at; ++i)
                ASSERT_EQ(h[size_t(i)], 0.0f) << i;
            EXPECT_NEAR(h[size_t(at)], first, 1e-7);
        }
    }
}

// Least-squares slope of y over x.
double slopeOf(const std::vector<double>& x, const std::vector<double>& y)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Undamped, comb k repeats its echo every L_k frames, g = 0.7 + 0.28 size
// times weaker each time: its energy per second is g^(2 t rate / L_k) x
// rate / L_k. The combs' echoes do not line up, so their energies add: the
// tail's energy in dB follows 10 log10 sum_k g^(2 t rate / L_k) / L_k. Both
// slopes are fitted over the same 50 ms windows; 1 % covers the windows'
// partial coincidences of echoes (0.3 % seen), well inside the spread between
// the longest comb's rate alone and this sum's (6 to 14 %).
TEST(RoomReverb, TailDecaysAsTheCombsSum)
{
    const double rate = 48000;
    for (const float size : {0.32f, 0.55f, 0.9f}) {
        SCOPED_TRACE(size);
        RoomReverb reverb = prepared(rate, 1.0, 0.0, size, 0.0f);
        const double g = 0.7 + 0.28 * double(size);
        const int window = int(rate * 0.05);
        const int frames = int(rate * 2.5);
        const std::vector<float> h = impulseResponse(reverb, frames);
        std::vector<double> t, measured, model;
        for (int start = int(rate * 0.3); start + window <= frames; start += window) {
            double energy = 0;
            for (int i = start; i < start + window; ++i)
                energy += double(h[size_t(i)]) * h[size_t(i)];
            const double db = 10.0 * std::log10(energy / window);
            if (db < -110.0)
                break;
            const double mid = (start + window * 0.5) / rate;
            double sum = 0;
            for (int k = 0; k < RoomReverb::kCombs; ++k) {
                const double length = reverb.combLength(0, k);
                sum += std::pow(g, 2.0 * mid * rate / length) / length;
            }
            t.push_back(mid);
            measured.push_back(db);
            model.push_back(10.0 * std::log10(sum));
        }
        ASSERT_GE(t.size(), 10u);
        const double expected = slopeOf(t, model);
        EXPECT_NEAR(slopeOf(t, measured), expected, std::abs(expected) * 0.01);
    }
}

// The tone is a first-order low-pass after everything else: the wet output
// with it is the open output through scipy's first-order Butterworth.
TEST(RoomReverb, ToneIsAFirstOrderLowPass)
{
    const double rate = 48000;
    for (const double corner : {300.0, 2890.0, 12000.0}) {
        SCOPED_TRACE(corner);
        RoomReverb open = prepared(rate, 1.0, 0.003, 0.55f, 0.35f);
        RoomReverb toned = prepared(rate, 1.0, 0.003, 0.55f, 0.35f);
        toned.setTone(corner);
        const int n = 6000;
        const std::vector<float> a = impulseResponse(open, n, 1);
        const std::vector<float> b = impulseResponse(toned, n, 1);
        ondrel::dsptest::TempFile file("room-reverb-tone");
        ASSERT_TRUE(file.write(std::vector<double>(a.begin(), a.end())));
        const std::vector<double> ref = ondrel::dsptest::runRefScript(
            "room_reverb_ref.py", "lowpass1 48000 " + std::to_string(corner) + " " + file.path);
        ASSERT_EQ(ref.size(), size_t(n));
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(b[size_t(i)], ref[size_t(i)], 1e-6) << i;
    }
}

// Silence in gives exact silence out; the largest room undamped under loud
// noise stays finite and bounded (comb gain 1 / (1 - 0.98) = 50 at most per
// comb, 8 combs, allpass chain gain at most 1.5^4).
TEST(RoomReverb, SilenceStaysSilentAndLoudNoiseStaysFinite)
{
    RoomReverb reverb = prepared(44100, 1.0, 0.1, 1.0f, 0.0f);
    std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
    reverb.process(l.data(), r.data(), l.data(), r.data(), 4096);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
    std::mt19937 rng(25);
    std::uniform_real_distribution<float> noise(-8.0f, 8.0f);
    const float bound = 2 * 8.0f * RoomReverb::kInputGain * 8 * 50.0f * 5.0625f * RoomReverb::kWetScale;
    for (int block = 0; block < 200; ++block) {
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = noise(rng);
            r[i] = noise(rng);
        }
        reverb.process(l.data(), r.data(), l.data(), r.data(), 4096);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= bound && std::abs(r[i]) <= bound) << i;
    }
}

} // namespace dsp_test::room_reverb
