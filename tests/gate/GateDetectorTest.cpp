// Where the gate listens and what it hears: sidechain keying, stereo link,
// the filtered preview and the RMS level.
#include "GateRig.h"

#include <gtest/gtest.h>

namespace zdg::test {

struct KeyCase {
    const char* name;
    double mainDb;                // level of the main input's key tone
    double leftKeyDb, rightKeyDb; // sidechain channels; NaN: channel absent
    bool withSidechain;
    bool open;
};

class Keying : public ::testing::TestWithParam<KeyCase> {};

// The sidechain drives the detector only with both its channels present;
// otherwise the main input does. Threshold -40 dB, Range -60 dB, Soft off.
TEST_P(Keying, DetectorListensToTheRightSource)
{
    const KeyCase& c = GetParam();
    Rig rig(hard({}));
    const int frames = 9600;
    const Stereo main = both(key(c.mainDb, frames));
    Stereo sidechain;
    if (c.withSidechain) {
        if (!std::isnan(c.leftKeyDb))
            sidechain.l = key(c.leftKeyDb, frames);
        if (!std::isnan(c.rightKeyDb))
            sidechain.r = key(c.rightKeyDb, frames);
    }
    const Stereo out = rig.run(main, sidechain);
    const double gain = out.l.back() / main.l.back();
    EXPECT_NEAR(gainToDb(gain), c.open ? 0.0 : -60.0, 1e-3);
}

const double kAbsent = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Gate, Keying,
    ::testing::Values(KeyCase{"loud key opens a quiet signal", -50, -10, -10, true, true},
                      KeyCase{"silent key closes a loud signal", -10, -120, -120, true, false},
                      KeyCase{"without sidechain the main input keys", -10, -120, -120, false, true},
                      KeyCase{"left key channel only: main input keys", -50, -10, kAbsent, true, false},
                      KeyCase{"right key channel only: main input keys", -10, kAbsent, -120, true, true}));

struct LinkCase {
    const char* name;
    float link;
    double leftDb, rightDb; // settled gains of the two outputs
    double reductionDb;     // the meter: the deeper channel
};

class StereoLink : public ::testing::TestWithParam<LinkCase> {};

// A key on the left only (-10 dB), silence on the right. Unlinked, each
// channel gates on its own: the left opens, the right stays at Range and the
// meter shows the right's reduction. Linked, one detector hears the mono mix
// (-16 dB) and both channels open together.
TEST_P(StereoLink, LinkSharesOneDetectorAndOneGain)
{
    const LinkCase& c = GetParam();
    Rig rig(hard({{kStereoLink, c.link}}));
    const int frames = 9600;
    const Stereo out = rig.run(constant(1.0f, frames), {key(-10.0, frames), std::vector<float>(size_t(frames), 0.0f)});
    EXPECT_NEAR(gainToDb(out.l.back()), c.leftDb, 1e-3);
    EXPECT_NEAR(gainToDb(out.r.back()), c.rightDb, 1e-3);
    EXPECT_NEAR(rig.dsp.meters().gainReductionDb, c.reductionDb, 1e-3);
    EXPECT_NEAR(rig.dsp.meters().detectorDb, c.link >= 0.5f ? -10.0 - gainToDb(2.0) : -10.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Gate, StereoLink,
                         ::testing::Values(LinkCase{"unlinked", 0, 0, -60, 60}, LinkCase{"linked", 1, 0, 0, 0}));

struct PreviewCase {
    const char* name;
    float link;
    bool sidechain;
    double amplitude; // of the 1 kHz tone entering channel 0's detector
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

// Preview filter puts channel 0's filtered detector signal on both outputs,
// undelayed and without gain: the mono mix when linked, the left alone when
// not, the sidechain when there is one. Its amplitude is the cascade's
// magnitude from the one-pole formula (200 Hz to 4 kHz).
TEST_P(Preview, OutputsTheFilteredDetectorSignal)
{
    const PreviewCase& c = GetParam();
    Rig rig({{kPreviewFilter, 1.0f},
             {kStereoLink, c.link},
             {kHighpass, 200.0f},
             {kLowpass, 4000.0f},
             {kPreOpen, 20.0f},
             {kOutput, -24.0f}});
    const int frames = 9600;
    const Stereo a{sine(0.5, 1000.0, frames), sine(0.3, 1000.0, frames)};
    const Stereo b{sine(0.2, 1000.0, frames), sine(0.1, 1000.0, frames)};
    const Stereo out = c.sidechain ? rig.run(b, a) : rig.run(a);
    EXPECT_EQ(out.l, out.r);
    EXPECT_NE(out.l[1], 0.0f) << "the preview is not delayed by Pre-open";
    const double expected = c.amplitude * cascadeMagnitude(1000.0, 200.0, 4000.0);
    EXPECT_NEAR(toneAmplitude(out.l, 1000.0, 4800, 4800), expected, expected * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Gate, Preview,
                         ::testing::Values(PreviewCase{"linked mono mix", 1, false, 0.4},
                                           PreviewCase{"unlinked left", 0, false, 0.5},
                                           PreviewCase{"sidechain", 1, true, 0.4}));

// A sine of amplitude A reads A through the peak detector and A / sqrt(2)
// through the 10 ms RMS window, each after the filters' gain at its
// frequency.
TEST(GateDetector, RmsReadsSineAtAOverRoot2AndPeakReadsA)
{
    const double amplitude = 0.5, hz = 997.0;
    const double filtered = amplitude * cascadeMagnitude(hz);
    const int frames = 24000, settled = 4800;
    const Stereo in = both(sine(amplitude, hz, frames));

    Rig peak({{kRmsDetect, 0.0f}});
    double peakDb = -200.0;
    int frame = 0;
    peak.run(in, {}, 1, [&] {
        if (++frame > settled)
            peakDb = std::max(peakDb, double(peak.dsp.meters().detectorDb));
    });
    EXPECT_NEAR(peakDb, gainToDb(filtered), 0.01);

    Rig rms({{kRmsDetect, 1.0f}});
    double lo = 0.0, hi = -200.0;
    frame = 0;
    rms.run(in, {}, 1, [&] {
        if (++frame > settled) {
            lo = std::min(lo, double(rms.dsp.meters().detectorDb));
            hi = std::max(hi, double(rms.dsp.meters().detectorDb));
        }
    });
    // The 10 ms window ripples a little at twice the tone's frequency.
    EXPECT_NEAR((lo + hi) / 2.0, gainToDb(filtered / std::sqrt(2.0)), 0.05);
    EXPECT_LT(hi - lo, 0.5);
}

} // namespace zdg::test
