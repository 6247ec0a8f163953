// The detector: peak and RMS levels, the high-pass/low-pass cascade heard
// through the preview, and where the detector takes its signal from (main
// input, sidechain, louder side).
#include "CompRig.h"

#include <gtest/gtest.h>

namespace zdc::test {

// A sine of amplitude A reads A (peak) or A / sqrt(2) (RMS window), each
// after the detector filters' gain at that frequency.
TEST(CompDetector, RmsWindowReadsSineAtAOverRoot2AndPeakReadsA)
{
    const double amplitude = 0.5, hz = 997.0;
    const int frames = 48000, settled = 4800;
    const double filtered = amplitude * cascadeMagnitude(hz, 20.0, 24000.0);
    const Stereo in{sine(amplitude, hz, frames), sine(amplitude, hz, frames)};

    Rig peak({{kRmsSize, 0.0f}});
    double peakDb = -200.0;
    int frame = 0;
    peak.run(in, {}, 1, [&] {
        if (++frame > settled)
            peakDb = std::max(peakDb, double(peak.dsp.meters().detectorDb));
    });
    EXPECT_NEAR(peakDb, gainToDb(filtered), 0.01);

    Rig rms({{kRmsSize, 50.0f}});
    rms.run(in);
    EXPECT_NEAR(rms.dsp.meters().detectorDb, gainToDb(filtered / std::sqrt(2.0)), 0.02);
}

TEST(CompDetector, SilenceReadsFloorAndReducesNothing)
{
    Rig rig({{kThreshold, -60.0f}});
    rig.run(constant(0.0f, 1024));
    EXPECT_EQ(rig.dsp.meters().detectorDb, -120.0f);
    EXPECT_EQ(rig.dsp.meters().gainReductionDb, 0.0f);
}

struct CornerCase {
    const char* name;
    float highpassHz, lowpassHz;
    double hz;
    float louderSide = 0.0f;
};

class DetectorFilters : public ::testing::TestWithParam<CornerCase> {};

// With Preview filter on, both outputs carry the filtered mono detector
// signal (here half the left input; with Louder side the mean of the two
// chains, the same), whatever the gains say. Its amplitude
// is the cascade's magnitude from the one-pole formula: two sections are
// not -3 dB at the corner.
TEST_P(DetectorFilters, PreviewCarriesCascadeResponse)
{
    const CornerCase c = GetParam();
    Rig rig({{kPreviewFilter, 1.0f},
             {kHighpass, c.highpassHz},
             {kLowpass, c.lowpassHz},
             {kWet, -60.0f},
             {kMakeup, 24.0f},
             {kRatio, 20.0f},
             {kThreshold, -60.0f},
             {kLouderSide, c.louderSide}});
    const int frames = 24000, window = 4800; // 0.1 s holds whole cycles of each tone
    const Stereo in{sine(0.5, c.hz, frames), constant(0.0f, frames).r};
    const Stereo out = rig.run(in);
    EXPECT_EQ(out.l, out.r);
    const double measured = toneAmplitude(out.l, c.hz, frames - window, window);
    EXPECT_NEAR(gainToDb(measured), gainToDb(0.25 * cascadeMagnitude(c.hz, c.highpassHz, c.lowpassHz)), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Comp, DetectorFilters,
    ::testing::Values(CornerCase{"high-pass corner", 1000, 24000, 1000},
                      CornerCase{"high-pass stop band", 5000, 24000, 500},
                      CornerCase{"low-pass corner", 20, 2000, 2000}, CornerCase{"low-pass stop band", 20, 200, 5000},
                      CornerCase{"band low corner", 300, 3000, 300}, CornerCase{"band high corner", 300, 3000, 3000},
                      CornerCase{"open", 20, 24000, 1000}, CornerCase{"louder side", 300, 3000, 3000, 1.0f}));

struct RoutingCase {
    const char* name;
    bool sidechainLeft, sidechainRight;
    double leftDb, rightDb; // sidechain tone levels after the filters
    float louderSide;
    double detectedDb; // what the detector should follow
};

class Routing : public ::testing::TestWithParam<RoutingCase> {};

// The main input sits 20 dB under the threshold; any reduction comes from
// the sidechain. Threshold -20 dB, 4:1, hard knee.
TEST_P(Routing, ReductionFollowsTheDetectorSource)
{
    const RoutingCase c = GetParam();
    Rig rig(peakDb({{kThreshold, -20.0f},
                    {kRatio, 4.0f},
                    {kSoft, 0.0f},
                    {kAttack, 0.1f},
                    {kRelease, 1.0f},
                    {kLouderSide, c.louderSide}}));
    const int frames = 12000;
    const double unity = 1.0 / cascadeMagnitude(kRate / 2, 20.0, 24000.0);
    const auto tone = [&](double db) { return nyquistTone(unity * dbToGain(db), frames); };
    const Stereo main{tone(-40.0), tone(-40.0)};
    Stereo sidechain;
    if (c.sidechainLeft)
        sidechain.l = tone(c.leftDb);
    if (c.sidechainRight)
        sidechain.r = tone(c.rightDb);
    rig.run(main, sidechain);
    EXPECT_NEAR(rig.dsp.meters().gainReductionDb, -gainComputerDb(c.detectedDb, -20.0, 4.0, 0.0), 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Comp, Routing,
                         ::testing::Values(RoutingCase{"sidechain drives", true, true, -5, -5, 0, -5},
                                           RoutingCase{"left only falls back to main", true, false, -5, -5, 0, -40},
                                           RoutingCase{"right only falls back to main", false, true, -5, -5, 0, -40},
                                           RoutingCase{"mono mix halves one side", true, true, -5, -120, 0,
                                                       -5 - 6.020599913279624},
                                           RoutingCase{"louder side follows left", true, true, -5, -120, 1, -5},
                                           RoutingCase{"louder side follows right", true, true, -120, -5, 1, -5},
                                           RoutingCase{"louder side picks the louder", true, true, -15, -5, 1, -5}));

} // namespace zdc::test
