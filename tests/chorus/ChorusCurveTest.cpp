// The engine's cheap sweep and saturation against the exact maths: the soft
// clip against std::tanh over every input, and the whole engine on a
// programme against a reference built here in double precision with libm's
// sin and tanh, following the voice law and colour stage step by step.
#include "ChorusRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace chorustest;
using namespace zdch;

// tanh's slope is at most 1 and the engine divides by the drive of 1 .. 2.6,
// so a curve within 1e-4 of tanh moves the wet signal by under 1e-4 (-80 dB
// of full scale, below the hiss the colour adds on purpose).
TEST(ChorusSoftClip, WithinATenThousandthOfTanhOverEveryInput)
{
    double worst = 0.0;
    float previous = -2.0f;
    for (int i = -400000; i <= 400000; ++i) {
        const float x = float(i) * 5e-5f;
        const float y = softClip(x);
        worst = std::max(worst, std::fabs(double(y) - std::tanh(double(x))));
        // Where tanh flattens towards 1 the rational's float rounding wobbles
        // by a few ulps (3e-7), far below hearing; a real fold would not.
        ASSERT_GE(y, previous - 5e-7f) << "not monotonic at " << x;
        ASSERT_LE(std::fabs(y), 1.0f) << x;
        ASSERT_EQ(y, -softClip(-x)) << "not odd at " << x;
        previous = y;
    }
    for (const float x : {40.0f, 1e6f, 3e38f})
        worst = std::max(worst, std::fabs(double(softClip(x)) - std::tanh(double(x))));
    EXPECT_LT(worst, 1e-4);
    // The small-signal region, where programme spends its time, is exact to
    // float rounding.
    for (const float x : {0.01f, 0.1f, 0.5f, 1.0f})
        EXPECT_NEAR(softClip(x), std::tanh(double(x)), 1e-6) << x;
}

struct CurveRefGlide {
    float current, target, coef;
    void step()
    {
        if (current == target)
            return;
        const float y = target + (current - target) * coef;
        current = (y == current && coef < 1.0f) ? target : (std::fabs(y) < 1e-25f ? 0.0f : y);
    }
};

struct CurveRefSettings {
    int mode, voices;
    float depth, spread, bbd, noise, width, mix;
};

// The chorus with libm sin and tanh per sample, in double past the phase
// (a 32-bit float as the engine keeps it, so both sweep at the same rate).
std::vector<double> curveReference(const CurveRefSettings& s, const std::vector<float>& in, bool left)
{
    const double rates[] = {0.513, 0.863, 9.75};
    const double depthsMs[] = {1.4, 2.6, 0.85};
    const int length = int(float(kFs) * 0.04000000283f) + 4;
    std::vector<double> line(size_t(length), 0.0);
    int w = 0;
    const float a = float(std::exp(-1.0 / (0.02 * kFs)));
    // Depth passes two 20 ms glides in a row; the colour's coefficient glides
    // from the default BBD's.
    const auto colourOf = [](double bbd) {
        return float(std::exp(-2.0 * std::numbers::pi * 18000.0 * std::pow(5500.0 / 18000.0, bbd) / kFs));
    };
    CurveRefGlide depthIn{1.0f, s.depth, a}, depth{1.0f, 1.0f, a}, spread{1.0f, s.spread * 0.01f, a},
        bbd{0.7f, s.bbd, a}, noise{0.15f, s.noise, a}, width{1.0f, s.width * 0.01f, a}, mix{0.5f, s.mix * 0.01f, a},
        colourA{colourOf(0.7), colourOf(double(s.bbd)), a};
    const float increment = float(rates[s.mode] / kFs);
    const double lowCutA = std::exp(-2.0 * std::numbers::pi * 120.0 / kFs);
    const int n = s.voices;
    float phase = 0.0f;
    uint32_t hiss = 0xC0FFEEu;
    auto draw = [&hiss] {
        hiss ^= hiss << 13;
        hiss ^= hiss >> 17;
        hiss ^= hiss << 5;
        return 2.0 * double(hiss >> 8) / 16777216.0 - 1.0;
    };
    double colour[2] = {}, lp1[2] = {}, lp2[2] = {};
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        for (CurveRefGlide* g : {&spread, &bbd, &noise, &width, &mix, &colourA, &depthIn})
            g->step();
        depth.target = depthIn.current;
        depth.step();
        const double x = in[i];
        line[size_t(w)] = x;
        w = (w + 1) % length;
        phase += increment;
        if (phase >= 1.0f)
            phase -= std::floor(phase);
        const double d = double(depth.current) * depthsMs[s.mode];
        const double c = std::max(d + 0.6, 5.0);
        double wet[2] = {};
        for (int k = 0; k < n; ++k) {
            const double p = double(phase) + double(k) * double(spread.current) / double(n);
            const double D = (c + d * std::sin(2.0 * std::numbers::pi * (p - std::floor(p)))) * kFs * 0.001;
            const int j = int(D);
            const double f = D - double(j);
            const double tap = (1.0 - f) * line[size_t((w - 1 - j + 2 * length) % length)] +
                               f * line[size_t((w - 2 - j + 2 * length) % length)];
            const double theta = (2.0 * k / double(n - 1) - 1.0) * 0.5 + 0.5;
            wet[0] += tap * std::cos(theta * std::numbers::pi / 2.0) / std::sqrt(double(n));
            wet[1] += tap * std::sin(theta * std::numbers::pi / 2.0) / std::sqrt(double(n));
        }
        for (int ch = 0; ch < 2; ++ch) {
            colour[ch] = wet[ch] + double(colourA.current) * (colour[ch] - wet[ch]);
            wet[ch] = colour[ch];
            if (bbd.current > 0.0f) {
                const double g = 1.0 + 1.6 * double(bbd.current);
                wet[ch] = std::tanh(wet[ch] * g) / g;
            }
        }
        if (noise.current > 0.0f)
            for (double& v : wet)
                v += double(noise.current) * 0.002 * draw();
        for (int ch = 0; ch < 2; ++ch) {
            lp1[ch] = wet[ch] + lowCutA * (lp1[ch] - wet[ch]);
            const double h = wet[ch] - lp1[ch];
            lp2[ch] = h + lowCutA * (lp2[ch] - h);
            wet[ch] = h - lp2[ch];
        }
        const double mid = (wet[0] + wet[1]) / 2.0;
        const double side = (wet[0] - wet[1]) / 2.0 * double(width.current);
        const double m = mix.current;
        out[i] = x * (1.0 - m) + m * (left ? mid + side : mid - side);
    }
    return out;
}

// Chords and a hot passage that drives the colour well into its curve: the
// engine stays within 1e-4 of the libm reference on both channels: the soft
// clip's bound, the table sweep's thousandth of a sample adding little on
// these slopes.
TEST(ChorusCurve, ProgrammeMatchesTheLibmReference)
{
    const CurveRefSettings cases[] = {
        {0, 2, 1.0f, 100.0f, 0.7f, 0.15f, 100.0f, 50.0f},
        {1, 6, 4.0f, 80.0f, 1.0f, 0.0f, 150.0f, 100.0f},
        {2, 4, 2.0f, 100.0f, 1.0f, 1.0f, 200.0f, 100.0f},
        {1, 3, 0.25f, 30.0f, 0.3f, 0.5f, 0.0f, 80.0f},
    };
    const size_t frames = size_t(1.5 * kFs);
    std::vector<float> programme(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kFs;
        const double level = i < frames / 2 ? 0.3 : 1.2;
        programme[i] = float(level * (0.5 * std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                                      0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                                      0.2 * std::sin(2.0 * std::numbers::pi * 1375.0 * t) +
                                      0.1 * std::sin(2.0 * std::numbers::pi * 3300.0 * t)));
    }
    for (const CurveRefSettings& s : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << s.mode << " voices " << s.voices << " depth x" << s.depth
                                        << " bbd " << s.bbd);
        ChorusDsp dsp;
        dsp.setParameter(kMode, float(s.mode));
        dsp.setParameter(kVoices, float(s.voices));
        dsp.setParameter(kDepth, s.depth);
        dsp.setParameter(kSpread, s.spread);
        dsp.setParameter(kBbd, s.bbd);
        dsp.setParameter(kNoise, s.noise);
        dsp.setParameter(kWidth, s.width);
        dsp.setParameter(kMix, s.mix);
        dsp.prepare(kFs, 256);
        const Stereo out = run(dsp, programme);
        const std::vector<double> refL = curveReference(s, programme, true);
        const std::vector<double> refR = curveReference(s, programme, false);
        double worst = 0.0;
        for (size_t i = 0; i < frames; ++i)
            worst = std::max({worst, std::fabs(out.l[i] - refL[i]), std::fabs(out.r[i] - refR[i])});
        EXPECT_LT(worst, 1e-4);
    }
}

} // namespace
