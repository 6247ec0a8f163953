// The transient shaper's engine measured on signals: latency and capture
// framing per rate, the bit-exact neutral path, the attack and sustain gain
// laws on hits against their closed forms, level independence, Listen and
// Mix, mono, and what arms a capture.
#include "TransientRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zdtr::test {
namespace {

struct RateCase {
    double rate;
    int latency;
    int decimation;
};

// lround(0.0015 sr) and lround(0.16 sr / 256).
constexpr RateCase kRates[] = {{48000.0, 72, 30}, {44100.0, 66, 28}, {96000.0, 144, 60}, {0.0, 72, 30}};

TEST(TransientEngine, LatencyAndCaptureFramingFollowTheRate)
{
    for (const RateCase& c : kRates) {
        TransientDsp dsp;
        EXPECT_EQ(dsp.lookahead(), 0);
        dsp.prepare(c.rate, kBlock);
        EXPECT_EQ(dsp.lookahead(), c.latency) << c.rate;
        EXPECT_EQ(dsp.captureDecimation(), c.decimation) << c.rate;
        const double sr = c.rate > 0 ? c.rate : 48000.0;
        EXPECT_FLOAT_EQ(dsp.captureStepMs(), float(c.decimation * 1000.0 / sr)) << c.rate;
    }
}

uint32_t bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Attack 0, Sustain 0, Mix 100 %, Output 0 dB: the input delayed, bit for bit.
TEST(TransientEngine, NeutralSettingsDelayTheInputBitForBit)
{
    for (const RateCase& c : {kRates[0], kRates[1]}) {
        for (bool stereo : {true, false}) {
            TransientDsp dsp;
            dsp.prepare(c.rate, kBlock);
            const Signal l = noise(20000, 1), r = noise(20000, 2);
            Signal outR;
            const Signal outL = run(dsp, l, stereo ? r : Signal{}, &outR);
            for (size_t i = 0; i < l.size(); ++i) {
                const size_t from = i - size_t(c.latency);
                const float wantL = i < size_t(c.latency) ? 0.0f : l[from];
                ASSERT_EQ(bits(outL[i]), bits(wantL)) << c.rate << " at " << i;
                if (stereo) {
                    const float wantR = i < size_t(c.latency) ? 0.0f : r[from];
                    ASSERT_EQ(bits(outR[i]), bits(wantR)) << c.rate << " at " << i;
                }
            }
        }
    }
}

// After shaping, Attack and Sustain back at 0: the gain glide lands on 1
// exactly rather than stalling an ulp short, so once the glides are over the
// output is the input delayed, bit for bit again.
TEST(TransientEngine, BackAtNeutralTheGainLandsOnOneAndTheInputPassesBitForBit)
{
    const struct {
        float attack, sustain;
        bool stereo;
    } cases[] = {{60.0f, -40.0f, true}, {-80.0f, 70.0f, false}, {100.0f, 100.0f, true}};
    for (const auto& c : cases) {
        TransientDsp dsp;
        setUp(dsp, 48000.0, c.attack, c.sustain);
        const Signal l = noise(48000, 3), r = noise(48000, 4);
        const auto half = [](const Signal& s, bool second) {
            return second ? Signal(s.begin() + 24000, s.end()) : Signal(s.begin(), s.begin() + 24000);
        };
        Signal outR;
        run(dsp, half(l, false), c.stereo ? half(r, false) : Signal{}, &outR);
        dsp.setParameter(kAttack, 0.0f);
        dsp.setParameter(kSustain, 0.0f);
        const Signal outL = run(dsp, half(l, true), c.stereo ? half(r, true) : Signal{}, &outR);
        const int latency = dsp.lookahead();
        // The 20 ms parameter glides and the 1 ms gain glide are long over
        // after a quarter of a second.
        for (size_t i = 12000; i < outL.size(); ++i) {
            const size_t from = 24000 + i - size_t(latency);
            ASSERT_EQ(bits(outL[i]), bits(l[from])) << c.attack << " " << c.sustain << " at " << i;
            if (c.stereo) {
                ASSERT_EQ(bits(outR[i]), bits(r[from])) << c.attack << " " << c.sustain << " at " << i;
            }
        }
    }
}

// The host's block size is not heard: with the same parameter moves at the
// start, blocks of any length give the same output bit for bit, while the
// parameter glides and the gain glide move and after they settle.
TEST(TransientEngine, OutputDoesNotDependOnTheBlockSize)
{
    const Signal l = hit(48000.0, 1.0, 0.1, 900.0, 0.7, 0.05), r = noise(48000, 5);
    Signal wantL, wantR;
    for (int block : {512, 1, 37, 64, 65, 300}) {
        TransientDsp dsp;
        dsp.prepare(48000.0, block);
        dsp.setParameter(kAttack, 80.0f);
        dsp.setParameter(kSustain, -60.0f);
        dsp.setParameter(kMix, 70.0f);
        Signal outL(l.size()), outR(l.size());
        for (size_t at = 0; at < l.size(); at += size_t(block)) {
            const int n = int(std::min(size_t(block), l.size() - at));
            dsp.process(l.data() + at, r.data() + at, outL.data() + at, outR.data() + at, n);
        }
        if (wantL.empty()) {
            wantL = outL, wantR = outR;
            continue;
        }
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(bits(outL[i]), bits(wantL[i])) << "block " << block << " at " << i;
            ASSERT_EQ(bits(outR[i]), bits(wantR[i])) << "block " << block << " at " << i;
        }
    }
}

// The gain the engine applied at each sample, out / delayed in, where the
// input is loud enough to tell.
std::vector<double> appliedGain(const Signal& in, const Signal& out, int latency)
{
    std::vector<double> g;
    float loudest = 0.0f;
    for (float v : in)
        loudest = std::max(loudest, std::fabs(v));
    for (size_t i = 0; i + size_t(latency) < out.size(); ++i)
        if (std::fabs(in[i]) > 1e-3f * loudest)
            g.push_back(double(out[i + size_t(latency)]) / double(in[i]));
    return g;
}

// Attack gain 1 + 0.9p/(1 + 0.25p) A saturates towards 1 + 3.6 A; a negative
// Attack divides by the same. With Sustain 0 the gain never crosses 1.
TEST(TransientEngine, AttackGainOnClicksStaysWithinItsBounds)
{
    struct Case {
        float attack;
        double lo, hi;      // bounds of every applied gain
        double reachesPast; // the largest (smallest) gain must pass this
    };
    const Case cases[] = {
        {100.0f, 1.0, 4.6, 2.5},
        {-100.0f, 1.0 / 4.6, 1.0, 1.0 / 2.5},
        {50.0f, 1.0, 2.8, 1.6},
    };
    for (const Case& c : cases) {
        TransientDsp dsp;
        setUp(dsp, 48000.0, c.attack, 0.0f);
        // Three isolated clicks, 300 ms apart.
        Signal in(48000, 0.0f);
        for (double onset : {0.05, 0.35, 0.65}) {
            const Signal h = hit(48000.0, 0.2, 0.0, 2000.0, 0.8, 0.004);
            std::copy(h.begin(), h.end(), in.begin() + size_t(onset * 48000.0));
        }
        const std::vector<double> g = appliedGain(in, run(dsp, in), dsp.lookahead());
        ASSERT_FALSE(g.empty());
        const auto [mn, mx] = std::minmax_element(g.begin(), g.end());
        EXPECT_GE(*mn, c.lo - 1e-5) << c.attack;
        EXPECT_LE(*mx, c.hi + 1e-5) << c.attack;
        if (c.attack > 0)
            EXPECT_GT(*mx, c.reachesPast) << c.attack;
        else
            EXPECT_LT(*mn, c.reachesPast) << c.attack;
    }
}

// The detector compares envelopes, so the same hit 20 dB quieter is shaped
// by the same gain to 0.001 dB.
TEST(TransientEngine, ShapingIsLevelIndependentOverTwentyDecibels)
{
    std::vector<double> gains[2];
    const double amps[2] = {0.9, 0.09};
    for (int k = 0; k < 2; ++k) {
        TransientDsp dsp;
        setUp(dsp, 48000.0, 70.0f, -40.0f);
        const Signal in = hit(48000.0, 0.4, 0.05, 1500.0, amps[k], 0.03);
        gains[k] = appliedGain(in, run(dsp, in), dsp.lookahead());
    }
    ASSERT_EQ(gains[0].size(), gains[1].size());
    ASSERT_GT(gains[0].size(), 1000u);
    double worstDb = 0.0;
    for (size_t i = 0; i < gains[0].size(); ++i)
        worstDb = std::max(worstDb, std::fabs(20.0 * std::log10(gains[0][i] / gains[1][i])));
    EXPECT_LT(worstDb, 0.001);
}

// On an exponential decay every one-pole follower settles to a fixed
// multiple of its input, k(c) = (1 - c) / (1 - c / rho) with rho the decay
// per sample, so the rise ratio settles to k(mid) / k(slow) - 1 and the
// sustain gain to 1 + 6 |ratio| S (divided for negative S).
TEST(TransientEngine, SustainGainOnADecayingTailFollowsTheRatio)
{
    const double sr = 48000.0, speed = 0.040, lambda = 2.7;
    const double rho = std::exp(-lambda / sr);
    const auto k = [rho](double c) { return (1.0 - c) / (1.0 - c / rho); };
    const double cMid = std::exp(-1.0 / (speed / 12.0 * sr));
    const double cSlow = std::exp(-1.0 / (speed * sr));
    const double ratio = k(cMid) / k(cSlow) - 1.0;
    ASSERT_NEAR(ratio, -0.1, 0.005); // the tail the shaper is tuned around
    for (float sustain : {100.0f, -100.0f, 50.0f}) {
        TransientDsp dsp;
        setUp(dsp, sr, 0.0f, sustain);
        const Signal in = hit(sr, 1.1, 0.0, 6000.0, 0.9, 1.0 / lambda);
        const Signal out = run(dsp, in);
        const double s = sustain / 100.0;
        const double q = -6.0 * ratio;
        const double want = s > 0 ? 1.0 + q * s : 1.0 / (1.0 + q * -s);
        // Past the start-up (several slow time constants), before the end.
        for (size_t i = size_t(0.6 * sr); i < size_t(1.0 * sr); ++i) {
            if (std::fabs(in[i]) < 0.02f)
                continue;
            ASSERT_NEAR(double(out[i + size_t(dsp.lookahead())]) / double(in[i]), want, 2e-3 * want)
                << sustain << " at " << i;
        }
    }
}

TEST(TransientEngine, ListenWithoutShapingIsSilentAndMixZeroIsTheDelayedDryTimesOutput)
{
    TransientDsp listen;
    listen.setParameter(kListen, 1.0f);
    listen.prepare(48000.0, kBlock);
    for (float v : run(listen, noise(8000, 3)))
        ASSERT_EQ(v, 0.0f);

    TransientDsp dry;
    dry.setParameter(kAttack, 100.0f);
    dry.setParameter(kSustain, -100.0f);
    dry.setParameter(kMix, 0.0f);
    dry.setParameter(kOutput, -6.0f);
    dry.prepare(48000.0, kBlock);
    const Signal in = hit(48000.0, 0.3, 0.02, 900.0, 0.7, 0.02);
    const Signal out = run(dry, in);
    const double gain = std::pow(10.0, -6.0 / 20.0);
    for (size_t i = 72; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i - 72] * gain, 1e-6) << i;
}

// Listen on with shaping: what the shaper adds, so dry plus it is the wet.
TEST(TransientEngine, ListenCarriesTheDifferenceTheShaperMakes)
{
    const Signal in = hit(48000.0, 0.3, 0.02, 900.0, 0.7, 0.02);
    Signal outs[2];
    for (int listen = 0; listen < 2; ++listen) {
        TransientDsp dsp;
        dsp.setParameter(kListen, float(listen));
        setUp(dsp, 48000.0, 60.0f, -30.0f);
        outs[listen] = run(dsp, in);
    }
    for (size_t i = 72; i < in.size(); ++i)
        ASSERT_NEAR(outs[1][i], outs[0][i] - in[i - 72], 1e-6) << i;
}

// A missing right input is a mono source that still fills the right output;
// without a left input or output, or without frames, nothing is written.
TEST(TransientEngine, MissingChannelsMeanMonoOrNothing)
{
    TransientDsp dsp;
    dsp.prepare(48000.0, kBlock);
    const Signal in = noise(512, 4);
    Signal outL(512, 7.0f), outR(512, 7.0f);
    dsp.process(in.data(), nullptr, outL.data(), outR.data(), 512);
    EXPECT_EQ(outL[100], in[28]);
    EXPECT_EQ(outR, outL);

    Signal untouched(512, 7.0f);
    dsp.process(nullptr, in.data(), untouched.data(), untouched.data(), 512);
    dsp.process(in.data(), in.data(), nullptr, untouched.data(), 512);
    dsp.process(in.data(), in.data(), untouched.data(), untouched.data(), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](float v) { return v == 7.0f; }));
}

TEST(TransientEngine, BeforePrepareTheOutputIsSilent)
{
    TransientDsp dsp;
    for (float v : run(dsp, noise(1024, 5)))
        ASSERT_EQ(v, 0.0f);
}

// One non-finite sample must not leave the detector broken for good.
TEST(TransientEngine, ANonFiniteSampleDoesNotStickInTheDetector)
{
    TransientDsp dsp;
    setUp(dsp, 48000.0, 80.0f, 40.0f);
    Signal in = hit(48000.0, 1.0, 0.1, 700.0, 0.5, 0.05);
    in[1000] = std::numeric_limits<float>::quiet_NaN();
    in[1001] = std::numeric_limits<float>::infinity();
    const Signal out = run(dsp, in);
    for (size_t i = 1002 + 72; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i])) << i;
}

// Parameters are clamped on store; ids outside the table read 0.
TEST(TransientEngine, ParametersClampAndUnknownIdsAreIgnored)
{
    TransientDsp dsp;
    dsp.setParameter(kSpeed, 1.0f);
    dsp.setParameter(kAttack, 250.0f);
    dsp.setParameter(kOutput, std::numeric_limits<float>::quiet_NaN());
    dsp.setParameter(6, 3.0f);
    EXPECT_EQ(dsp.getParameter(kSpeed), 5.0f);
    EXPECT_EQ(dsp.getParameter(kAttack), 100.0f);
    EXPECT_EQ(dsp.getParameter(kOutput), 0.0f);
    EXPECT_EQ(dsp.getParameter(6), 0.0f);
}

} // namespace
} // namespace zdtr::test
