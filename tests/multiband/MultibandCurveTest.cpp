// Each band's static curve, measured with a steady tone inside that band:
// the band's detector sees the tone through its LR4 band response, so the
// reduction it reports and the tone that comes out follow the soft-knee
// curve at that level. Attack 0.1 ms and release 2 s hold the reduction at
// the tone's peaks (peak detector) or its mean power (RMS).
#include "MultibandRig.h"

#include <gtest/gtest.h>

namespace zdmb::test {

constexpr double kLow = 200.0, kHigh = 3000.0;

struct CurveCase {
    const char* name;
    int band;
    double hz;
    double amplitudeDb;
    float threshold, ratio, knee, makeup;
    bool rms;
};

class StaticCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(StaticCurve, ReductionAndOutputFollowTheCurve)
{
    const CurveCase& c = GetParam();
    const int b = c.band;
    Rig rig(flat({{kCrossLow, float(kLow)},
                  {kCrossHigh, float(kHigh)},
                  {kDetector, c.rms ? 1.0f : 0.0f},
                  {bandParam(b, kThreshold), c.threshold},
                  {bandParam(b, kRatio), c.ratio},
                  {bandParam(b, kKnee), c.knee},
                  {bandParam(b, kMakeup), c.makeup},
                  {bandParam(b, kAttack), 0.1f},
                  {bandParam(b, kRelease), 2000.0f}}));
    // Integer frequencies: the last second holds whole cycles.
    const int frames = 3 * int(kRate);
    const double amplitude = dbToGain(c.amplitudeDb);
    const auto tone = sine(amplitude, c.hz, frames);
    const Stereo out = rig.run({tone, tone});

    // A sine's peak, or its mean power (half the squared peak), in the band.
    const double bandLevel = amplitude * std::abs(bandResponse(b, kLow, kHigh, c.hz));
    const double levelDb = gainToDb(bandLevel) - (c.rms ? 10.0 * std::log10(2.0) : 0.0);
    const double gainDb = staticGainDb(levelDb, c.threshold, c.ratio, c.knee);
    EXPECT_NEAR(rig.dsp.gainReductionDb(b), -gainDb, 0.05);

    // The other bands pass their share of the tone at unity.
    Complex sum = 0.0;
    for (int k = 0; k < kBandCount; ++k)
        sum += bandResponse(k, kLow, kHigh, c.hz) * (k == b ? dbToGain(gainDb + c.makeup) : 1.0);
    const double measured = toneAmplitude(out.l, c.hz, frames - int(kRate), int(kRate));
    EXPECT_NEAR(gainToDb(measured), gainToDb(amplitude * std::abs(sum)), 0.1);
    EXPECT_EQ(out.l, out.r);
}

INSTANTIATE_TEST_SUITE_P(Multiband, StaticCurve,
                         ::testing::Values(CurveCase{"low 4:1 hard knee", 0, 51, -6, -30, 4, 0, 0, false},
                                           CurveCase{"low below the knee", 0, 51, -40, -30, 4, 6, 0, false},
                                           CurveCase{"low 8:1 with make-up", 0, 63, -3, -24, 8, 6, 6, false},
                                           CurveCase{"mid inside the knee", 1, 1001, -20, -21, 3, 6, 0, false},
                                           CurveCase{"mid 2:1 rms", 1, 1001, -10, -30, 2, 0, 0, true},
                                           CurveCase{"mid ratio 1 passes", 1, 1201, -1, -60, 1, 0, 0, false},
                                           CurveCase{"high 20:1 wide knee", 2, 9001, -3, -24, 20, 12, 0, false},
                                           CurveCase{"high rms at the knee's top", 2, 9001, -15, -21, 5, 6, 2, true}));

} // namespace zdmb::test
