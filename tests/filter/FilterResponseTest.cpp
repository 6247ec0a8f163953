// The filter's steady-state responses against the analog-matched digital
// designs that ref/filter_ref.py builds with scipy (sections prewarped to the
// cut-off and taken through the bilinear transform; the 24 dB low- and
// high-pass against scipy's own fourth-order Butterworth): the -3 dB points,
// the band-pass peak, the 24 dB high-pass slope, and the drawn response
// (responseDb) on the same designs. Then the cut-off ceiling and the drive
// stage against their closed forms.
#include "FilterRig.h"
#include "ref/ref_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zdfl::test {
namespace {

struct Design {
    const char* name;
    int type;
    bool slope24;
    float res; // 0..1
    float cutoff;
    double rate;
};

std::string spec(const Design& d)
{
    std::ostringstream s;
    s << d.type << ':' << (d.slope24 ? 1 : 0) << ':' << d.res << ':' << d.cutoff << ':' << d.rate;
    return s.str();
}

// The reference values for `cases` ("gain:..." or "edges:..."), in order.
std::vector<double> reference(const std::vector<std::string>& cases)
{
    std::string args;
    for (const std::string& c : cases)
        args += c + ' ';
    // The runner looks next to the DSP kit's scripts; ours live with these tests.
    return ondrel::dsptest::runRefScript("../../filter/ref/filter_ref.py", args);
}

FilterDsp& designed(FilterDsp& dsp, const Design& d)
{
    configure(
        dsp,
        {{kType, float(d.type)}, {kSlope, d.slope24 ? 1.0f : 0.0f}, {kResonance, d.res * 100.0f}, {kCutoff, d.cutoff}},
        d.rate);
    return dsp;
}

TEST(FilterResponse, HalfPowerPointsMatchTheReferenceDesigns)
{
    const Design designs[] = {
        {"low-pass 12 dB", kLowPass, false, 0.0f, 1000.0f, 48000.0},
        {"high-pass 12 dB", kHighPass, false, 0.0f, 1000.0f, 48000.0},
        {"low-pass 24 dB", kLowPass, true, 0.0f, 2500.0f, 44100.0},
        {"high-pass 24 dB", kHighPass, true, 0.0f, 300.0f, 48000.0},
        {"band-pass 12 dB", kBandPass, false, 0.0f, 1000.0f, 48000.0},
        {"band-pass 24 dB", kBandPass, true, 0.0f, 1000.0f, 48000.0},
    };
    std::vector<std::string> cases;
    for (const Design& d : designs)
        cases.push_back("edges:" + spec(d));
    const std::vector<double> edges = reference(cases);
    ASSERT_EQ(edges.size(), 8u) << "scipy reference unavailable";

    size_t at = 0;
    for (const Design& d : designs) {
        const int count = d.type == kBandPass ? 2 : 1;
        for (int e = 0; e < count; ++e, ++at) {
            FilterDsp dsp;
            EXPECT_NEAR(steadyGainDb(designed(dsp, d), edges[at], d.rate), -3.0103, 0.02)
                << d.name << " edge at " << edges[at] << " Hz";
        }
    }
    // The Butterworth sections put the 12 dB half-power point on the cut-off.
    EXPECT_NEAR(edges[0], 1000.0, 1e-6);
}

TEST(FilterResponse, BandPassPeaksAtUnityForEveryResonanceAndSlope)
{
    std::vector<Design> designs;
    for (bool slope24 : {false, true})
        for (float res : {0.0f, 0.5f, 1.0f})
            designs.push_back({"band-pass", kBandPass, slope24, res, 1500.0f, 48000.0});
    std::vector<std::string> cases;
    for (const Design& d : designs)
        cases.push_back("gain:" + spec(d) + ":1500");
    const std::vector<double> peaks = reference(cases);
    ASSERT_EQ(peaks.size(), designs.size()) << "scipy reference unavailable";
    for (size_t i = 0; i < designs.size(); ++i) {
        const Design& d = designs[i];
        EXPECT_NEAR(peaks[i], 0.0, 1e-6) << "reference";
        FilterDsp dsp;
        EXPECT_NEAR(steadyGainDb(designed(dsp, d), 1500.0), peaks[i], 0.02)
            << "slope24 " << d.slope24 << " res " << d.res;
        EXPECT_NEAR(responseDb(d.type, d.slope24, d.res, d.cutoff, 1500.0, d.rate), 0.0, 1e-9);
    }
}

TEST(FilterResponse, HighPass24FallsAtTheReferenceSlope)
{
    const Design d{"high-pass 24 dB", kHighPass, true, 0.0f, 2000.0f, 48000.0};
    const double freqs[] = {500.0, 250.0, 125.0};
    std::vector<std::string> cases;
    for (double f : freqs)
        cases.push_back("gain:" + spec(d) + ":" + std::to_string(f));
    const std::vector<double> ref = reference(cases);
    ASSERT_EQ(ref.size(), 3u) << "scipy reference unavailable";
    double measured[3];
    for (int i = 0; i < 3; ++i) {
        FilterDsp dsp;
        measured[i] = steadyGainDb(designed(dsp, d), freqs[i]);
        EXPECT_NEAR(measured[i], ref[i], 0.05) << freqs[i] << " Hz";
    }
    // About 24 dB per octave, as the reference says.
    EXPECT_NEAR(measured[0] - measured[1], ref[0] - ref[1], 0.05);
    EXPECT_NEAR(measured[1] - measured[2], 24.0, 0.3);
}

TEST(FilterResponse, DrawnResponseFollowsTheReferenceDesigns)
{
    const Design designs[] = {
        {"low-pass 12 dB res 60 %", kLowPass, false, 0.6f, 800.0f, 48000.0},
        {"high-pass 24 dB res 40 %", kHighPass, true, 0.4f, 3000.0f, 44100.0},
        {"band-pass 24 dB res 80 %", kBandPass, true, 0.8f, 500.0f, 48000.0},
        {"notch 12 dB res 20 %", kNotch, false, 0.2f, 2000.0f, 96000.0},
        {"low-pass 24 dB res 0", kLowPass, true, 0.0f, 12000.0f, 48000.0},
    };
    const double freqs[] = {60.0, 400.0, 790.0, 1900.0, 5000.0, 15000.0};
    std::vector<std::string> cases;
    for (const Design& d : designs)
        for (double f : freqs)
            cases.push_back("gain:" + spec(d) + ":" + std::to_string(f));
    const std::vector<double> ref = reference(cases);
    ASSERT_EQ(ref.size(), cases.size()) << "scipy reference unavailable";
    size_t at = 0;
    for (const Design& d : designs)
        for (double f : freqs) {
            const double expected = std::max(ref[at++], -120.0);
            EXPECT_NEAR(responseDb(d.type, d.slope24, d.res, d.cutoff, f, d.rate), expected, 1e-6)
                << d.name << " at " << f << " Hz";
        }
    // And the engine's own sweep of the stored settings agrees with them.
    FilterDsp dsp;
    designed(dsp, designs[0]);
    float sweep[3];
    dsp.magnitudeResponseDb(sweep, 3, 20.0, 20000.0, 800.0);
    EXPECT_NEAR(sweep[1], responseDb(kLowPass, false, 0.6f, 800.0, std::sqrt(20.0 * 20000.0), 48000.0), 1e-4);
}

TEST(FilterResponse, CutoffIsHeldBelowTheCeiling)
{
    struct Case {
        double rate;
        float expected;
    };
    for (const Case& c : {Case{44100.0, 19845.0f}, Case{48000.0, 20000.0f}}) {
        FilterDsp dsp;
        configure(dsp, {{kCutoff, 20000.0f}}, c.rate);
        run(dsp, 64, [](int) { return 0.0f; });
        EXPECT_FLOAT_EQ(dsp.liveCutoff(0), c.expected) << c.rate;
        EXPECT_FLOAT_EQ(modulatedCutoffHz(20000.0f, 1.0f, 0.0f, c.rate), c.expected);
    }
    EXPECT_FLOAT_EQ(modulatedCutoffHz(30.0f, -2.0f, 0.0f, 48000.0), 20.0f);
    EXPECT_FLOAT_EQ(modulatedCutoffHz(1000.0f, 0.0f, 0.0f, 0.0), 1000.0f);
}

TEST(FilterResponse, DriveShapesOnlyOnceItIsTurnedUp)
{
    // A wide-open low-pass passes DC at unity, so the settled output of a
    // constant input is what the drive stage made of it.
    struct Case {
        float driveDb;
        float input;
        float expected;
    };
    const float gain12 = std::pow(10.0f, 12.0f / 20.0f);
    const Case cases[] = {
        {0.0f, 0.7f, 0.7f},                      // untouched
        {12.0f, 0.9f, 1.0f / std::sqrt(gain12)}, // beyond 3 / gain: hard-limited
        {12.0f, -2.0f, -1.0f / std::sqrt(gain12)},
        {6.0f, 0.1f,
         [] { // inside the knee: the polynomial
             const float g = std::pow(10.0f, 6.0f / 20.0f), s = g * 0.1f;
             return s * (s * s + 27.0f) / (9.0f * s * s + 27.0f) / std::sqrt(g);
         }()},
    };
    for (const Case& c : cases) {
        FilterDsp dsp;
        configure(dsp, {{kCutoff, 20000.0f}, {kResonance, 0.0f}, {kDrive, c.driveDb}});
        const std::vector<float> y = run(dsp, 4800, [&](int) { return c.input; });
        EXPECT_NEAR(y.back(), c.expected, 1e-4) << c.driveDb << " dB, input " << c.input;
    }
}

} // namespace
} // namespace zdfl::test
