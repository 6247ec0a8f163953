// The engine as a linear system where it should be one: with every ratio at
// 1 it is the crossovers' cascaded all-pass (flat magnitude, their phase);
// the lookahead delays it by exactly its latency; solo and bypass pick and
// pass bands; Mix 0 is the all-pass while the detectors still work. The
// references are the bilinear sections' closed forms and the DSP kit's own
// crossover.
#include "MultibandRig.h"
#include "crossover.h"

#include <gtest/gtest.h>

namespace zdmb::test {

namespace {

constexpr double kProbeHz[] = {20, 45, 100, 180, 400, 1000, 2500, 2800, 5000, 7000, 10000, 15000, 20000};

// Response of the impulse response h at `hz` (h long enough to have died away).
Complex responseAt(const std::vector<float>& h, double hz, double rate)
{
    Complex sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += double(h[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(n) / rate);
    return sum;
}

// The left and right impulse responses of `rig` match `gain` times the
// cascaded all-pass at corners low and high.
void expectAllpass(Rig& rig, double rate, double low, double high, double gain)
{
    const int frames = 16384;
    const Stereo out = rig.run({impulse(frames), impulse(frames)});
    ASSERT_EQ(out.l, out.r);
    for (double hz : kProbeHz) {
        if (hz >= rate / 2.0)
            continue;
        const Complex measured = responseAt(out.l, hz, rate);
        const Complex expected = gain * cascadedAllpass(low, high, hz, rate);
        EXPECT_NEAR(gainToDb(std::abs(measured) / gain), 0.0, 0.01) << hz << " Hz";
        EXPECT_LT(std::abs(measured - expected), 1e-4 * gain) << hz << " Hz";
    }
}

} // namespace

struct AllpassCase {
    const char* name;
    double rate;
    float crossLow, crossHigh;
    double low, high; // the corners the crossovers use
    float outputDb;
    float detector;
};

class AllpassWithRatioOne : public ::testing::TestWithParam<AllpassCase> {};

// Thresholds at -60 dB and a full-scale impulse: with ratio 1 the level does
// not matter, so the bands sum back to the all-pass.
TEST_P(AllpassWithRatioOne, FlatMagnitudeAndTheCrossoversPhase)
{
    const AllpassCase& c = GetParam();
    Settings s =
        flat({{kCrossLow, c.crossLow}, {kCrossHigh, c.crossHigh}, {kOutput, c.outputDb}, {kDetector, c.detector}});
    for (int b = 0; b < kBandCount; ++b)
        s.push_back({bandParam(b, kThreshold), -60.0f});
    Rig rig(s, c.rate);
    expectAllpass(rig, c.rate, c.low, c.high, dbToGain(c.outputDb));
}

INSTANTIATE_TEST_SUITE_P(
    Multiband, AllpassWithRatioOne,
    ::testing::Values(AllpassCase{"defaults", 48000, 180, 2800, 180, 2800, 0, 0},
                      AllpassCase{"rms detector", 48000, 180, 2800, 180, 2800, 0, 1},
                      AllpassCase{"widest corners", 48000, 30, 12000, 30, 12000, 0, 0},
                      AllpassCase{"high corner raised to 1.5 x low", 48000, 1000, 400, 1000, 1500, 0, 0},
                      AllpassCase{"44.1 kHz with output -6 dB", 44100, 250, 4000, 250, 4000, -6, 0},
                      AllpassCase{"16 kHz holds the high corner at 7200 Hz", 16000, 180, 12000, 180, 7200, 0, 0},
                      AllpassCase{"96 kHz with output +12 dB", 96000, 90, 2500, 90, 2500, 12, 1}));

// Mix 0 hears only the dry share of each band, so heavy compression leaves
// the output at the all-pass, while the meters still show the reduction.
TEST(MultibandMix, ZeroIsTheAllpassWhileTheMetersMove)
{
    Settings s = {{kMix, 0.0f}, {kOutput, -6.0f}};
    for (int b = 0; b < kBandCount; ++b) {
        s.push_back({bandParam(b, kThreshold), -60.0f});
        s.push_back({bandParam(b, kRatio), 20.0f});
        s.push_back({bandParam(b, kMakeup), 24.0f});
    }
    Rig rig(s);
    expectAllpass(rig, kRate, 180, 2800, dbToGain(-6.0));

    rig.run({noise(0.9, 4800, 3), noise(0.9, 4800, 4)});
    for (int b = 0; b < kBandCount; ++b)
        EXPECT_GT(rig.dsp.gainReductionDb(b), 10.0f) << "band " << b;
}

struct LatencyCase {
    const char* name;
    double rate;
    float lookaheadMs;
    int latency; // (int)(ms x rate / 1000 + 0.5)
};

class Lookahead : public ::testing::TestWithParam<LatencyCase> {};

// The whole output, dry share included, is the output without lookahead
// delayed by exactly the reported latency, and nothing comes before it.
TEST_P(Lookahead, DelaysEverythingByExactlyTheLatency)
{
    const LatencyCase& c = GetParam();
    Rig delayed(flat({{kLookahead, c.lookaheadMs}, {kMix, 60.0f}}), c.rate);
    Rig direct(flat({{kMix, 60.0f}}), c.rate);
    EXPECT_EQ(delayed.dsp.latencySamples(), c.latency);

    const int frames = 8192;
    const Stereo in{noise(0.8, frames, 21), noise(0.8, frames, 22)};
    const Stereo a = delayed.run(in, 100);
    const Stereo b = direct.run(in, 100);
    for (int n = 0; n < frames; ++n) {
        const float wantL = n < c.latency ? 0.0f : b.l[size_t(n - c.latency)];
        const float wantR = n < c.latency ? 0.0f : b.r[size_t(n - c.latency)];
        ASSERT_EQ(a.l[size_t(n)], wantL) << "frame " << n;
        ASSERT_EQ(a.r[size_t(n)], wantR) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Multiband, Lookahead,
                         ::testing::Values(LatencyCase{"none", 48000, 0, 0},
                                           LatencyCase{"10 ms at 48 kHz", 48000, 10, 480},
                                           LatencyCase{"10 ms at 44.1 kHz", 44100, 10, 441},
                                           LatencyCase{"2.5 ms at 44.1 kHz rounds down", 44100, 2.5f, 110},
                                           LatencyCase{"0.011 ms at 48 kHz rounds up", 48000, 0.011f, 1},
                                           LatencyCase{"5 ms at 96 kHz", 96000, 5, 480},
                                           LatencyCase{"10 ms at 192 kHz", 192000, 10, 1920}));

struct RoutingCase {
    const char* name;
    bool solo[3];
    bool bypass[3];
};

class Routing : public ::testing::TestWithParam<RoutingCase> {};

// With ratio 1 each band comes out as its crossover band times its make-up
// gain (1 when bypassed); only the soloed bands are heard once any band is
// soloed. The DSP kit's crossover at the same corners is the reference. With
// compression on, a bypassed or silent band reports no reduction.
TEST_P(Routing, SoloAndBypassPickTheBands)
{
    const RoutingCase& c = GetParam();
    const float makeupDb[3] = {6.0f, -6.0f, 12.0f};
    Settings s = flat();
    for (int b = 0; b < kBandCount; ++b) {
        s.push_back({bandParam(b, kMakeup), makeupDb[b]});
        s.push_back({bandParam(b, kSolo), c.solo[b] ? 1.0f : 0.0f});
        s.push_back({bandParam(b, kBypass), c.bypass[b] ? 1.0f : 0.0f});
    }
    Rig rig(s);
    const int frames = 4096;
    const Stereo in{noise(0.5, frames, 7), noise(0.5, frames, 8)};
    const Stereo out = rig.run(in);

    const bool anySolo = c.solo[0] || c.solo[1] || c.solo[2];
    zdpdsp::Crossover split[2];
    for (zdpdsp::Crossover& x : split) {
        x.sampleRate = kRate;
        x.lowFrequency = 180.0;
        x.highFrequency = 2800.0;
        x.applyFrequencies();
        x.reset();
    }
    for (int n = 0; n < frames; ++n) {
        float bandsL[3], bandsR[3];
        split[0].split(in.l[size_t(n)], bandsL);
        split[1].split(in.r[size_t(n)], bandsR);
        double wantL = 0.0, wantR = 0.0;
        for (int b = 0; b < kBandCount; ++b) {
            if (anySolo && !c.solo[b])
                continue;
            const double g = c.bypass[b] ? 1.0 : dbToGain(makeupDb[b]);
            wantL += g * bandsL[b];
            wantR += g * bandsR[b];
        }
        ASSERT_NEAR(out.l[size_t(n)], wantL, 2e-6) << "frame " << n;
        ASSERT_NEAR(out.r[size_t(n)], wantR, 2e-6) << "frame " << n;
    }

    for (int b = 0; b < kBandCount; ++b) {
        rig.dsp.setParameter(bandParam(b, kThreshold), -50.0f);
        rig.dsp.setParameter(bandParam(b, kRatio), 8.0f);
    }
    rig.run({noise(0.9, frames, 9), noise(0.9, frames, 10)});
    for (int b = 0; b < kBandCount; ++b) {
        const bool active = (!anySolo || c.solo[b]) && !c.bypass[b];
        if (active)
            EXPECT_GT(rig.dsp.gainReductionDb(b), 5.0f) << "band " << b;
        else
            EXPECT_EQ(rig.dsp.gainReductionDb(b), 0.0f) << "band " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Multiband, Routing,
    ::testing::Values(RoutingCase{"all heard", {false, false, false}, {false, false, false}},
                      RoutingCase{"mid soloed", {false, true, false}, {false, false, false}},
                      RoutingCase{"low and high soloed", {true, false, true}, {false, false, false}},
                      RoutingCase{"soloed and bypassed mid", {false, true, false}, {false, true, false}},
                      RoutingCase{"high bypassed", {false, false, false}, {false, false, true}},
                      RoutingCase{"bypassed low not soloed", {false, false, true}, {true, false, false}},
                      RoutingCase{"all soloed and bypassed", {true, true, true}, {true, true, true}}));

} // namespace zdmb::test
