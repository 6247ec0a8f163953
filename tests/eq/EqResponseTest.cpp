// Each band's response against designs computed independently by scipy: the
// cookbook bell and shelves, and Butterworth filters of order 2, 4, 6 and 8
// for the cut bands, measured on the engine's impulse response and read from
// its response functions. The impulse runs in the first block after
// prepare(), so a band that glided from its construction values instead of
// starting at its targets would miss the reference too.
#include "EqRig.h"
#include "ref_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

namespace zdq::test {

namespace {

struct BandCase {
    const char* name;
    int band;
    int shape;
    float freq, gain, q;
    int slope;
    double rate;
};

// Cut bands are checked at the corner and one and two octaves into the
// stopband; the others at the centre or corner and an octave either side.
const BandCase kCases[] = {
    {"MF bell boost", 3, kBell, 2000, 6, 1, 0, 48000},
    {"LMF bell narrow cut", 2, kBell, 500, -12, 4, 0, 44100},
    {"HMF bell wide at 96 kHz", 4, kBell, 5000, 3, 0.5f, 0, 96000},
    {"LF low shelf boost", 1, kLowShelf, 110, 6, 1, 0, 48000},
    {"HF high shelf cut", 5, kHighShelf, 11000, -6, 0.7f, 0, 48000},
    {"LF as a bell", 1, kBell, 300, 9, 2, 0, 48000},
    {"LC 12 dB/oct", 0, kHighPass, 100, 0, 0.707f, 0, 48000},
    {"LC 24 dB/oct", 0, kHighPass, 100, 0, 0.707f, 1, 48000},
    {"LC 36 dB/oct", 0, kHighPass, 240, 0, 0.707f, 2, 44100},
    {"LC 48 dB/oct", 0, kHighPass, 400, 0, 0.707f, 3, 48000},
    {"HC 12 dB/oct", 6, kLowPass, 3000, 0, 0.707f, 0, 48000},
    {"HC 24 dB/oct", 6, kLowPass, 3000, 0, 0.707f, 1, 48000},
    {"HC 36 dB/oct", 6, kLowPass, 2000, 0, 0.707f, 2, 44100},
    {"HC 48 dB/oct", 6, kLowPass, 1500, 0, 0.707f, 3, 48000},
};

bool isCut(const BandCase& c)
{
    return c.shape == kHighPass || c.shape == kLowPass;
}

// Probe frequencies: the corner first.
std::vector<double> probesOf(const BandCase& c)
{
    if (c.shape == kHighPass)
        return {c.freq, c.freq / 2.0, c.freq / 4.0};
    if (c.shape == kLowPass)
        return {c.freq, c.freq * 2.0, c.freq * 4.0};
    return {c.freq, c.freq / 2.0, c.freq * 2.0};
}

// One line of reference magnitudes in dB per case, in table order.
std::vector<std::vector<double>> scipyReference()
{
    const std::string path = ::testing::TempDir() + "eq_bands_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream cases(path);
        cases.precision(17);
        for (const BandCase& c : kCases) {
            cases << c.shape << ' ' << c.freq << ' ' << c.gain << ' ' << c.q << ' ' << c.slope << ' ' << c.rate;
            for (double f : probesOf(c))
                cases << ' ' << f;
            cases << '\n';
        }
    }
    const std::vector<double> flat = ondrel::dsptest::runRefScript("../../eq/ref/eq_bands.py", "'" + path + "'");
    std::remove(path.c_str());
    std::vector<std::vector<double>> lines;
    size_t at = 0;
    for (const BandCase& c : kCases) {
        const size_t n = probesOf(c).size();
        if (at + n > flat.size())
            return {};
        lines.emplace_back(flat.begin() + long(at), flat.begin() + long(at + n));
        at += n;
    }
    return lines;
}

void configure(EqDsp& dsp, const BandCase& c)
{
    allBandsOff(dsp);
    setBand(dsp, c.band, kOn, 1);
    setBand(dsp, c.band, kFreq, c.freq);
    setBand(dsp, c.band, kGain, c.gain);
    setBand(dsp, c.band, kQ, c.q);
    setBand(dsp, c.band, kShape, float(c.shape));
    setBand(dsp, c.band, kSlope, float(c.slope));
}

} // namespace

TEST(EqResponse, EveryBandKindMatchesItsIndependentDesign)
{
    const auto reference = scipyReference();
    ASSERT_EQ(reference.size(), std::size(kCases)) << "the scipy reference did not run";
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const BandCase& c = kCases[i];
        SCOPED_TRACE(c.name);
        EqDsp dsp;
        configure(dsp, c);
        dsp.prepare(c.rate, 512);
        const auto h = impulse(1 << 15);
        const auto [left, right] = runStereo(dsp, h, h);
        EXPECT_EQ(left, right);

        const auto probes = probesOf(c);
        for (size_t p = 0; p < probes.size(); ++p) {
            // 0.02 dB at the corner or centre, 0.1 dB in a cut band's stopband.
            const double tolerance = p == 0 || !isCut(c) ? 0.02 : 0.1;
            const double expected = reference[i][p];
            EXPECT_NEAR(dbOf(std::abs(dtft(left, probes[p], c.rate))), expected, tolerance) << probes[p] << " Hz";
            EXPECT_NEAR(dsp.magnitudeDbAt(probes[p]), expected, tolerance) << probes[p] << " Hz, response function";
            float band = 0.0f;
            dsp.bandMagnitudeResponseDb(c.band, &band, 1, probes[p], probes[p]);
            EXPECT_NEAR(band, expected, tolerance) << probes[p] << " Hz, band response";
        }
    }
}

// Closed forms of the shapes a band is not made for: a middle band set to
// high-pass is one cookbook section whose gain at the corner is its Q; a cut
// band set to bell designs 0 dB bells, which are flat.
TEST(EqResponse, ShapesOutsideABandsKindFollowTheSectionType)
{
    EqDsp dsp;
    allBandsOff(dsp);
    setBand(dsp, 3, kOn, 1);
    setBand(dsp, 3, kFreq, 1000);
    setBand(dsp, 3, kGain, 12);
    setBand(dsp, 3, kQ, 4);
    setBand(dsp, 3, kShape, kHighPass);
    dsp.prepare(48000, 256);
    EXPECT_NEAR(dsp.magnitudeDbAt(1000), dbOf(4.0), 1e-6);
    EXPECT_LT(dsp.magnitudeDbAt(250), -20.0) << "12 dB per octave below the corner, gain ignored";

    allBandsOff(dsp);
    setBand(dsp, 0, kOn, 1);
    setBand(dsp, 0, kShape, kBell);
    setBand(dsp, 0, kSlope, 3);
    for (double hz : {20.0, 75.0, 1000.0, 20000.0})
        EXPECT_NEAR(dsp.magnitudeDbAt(hz), 0.0, 1e-9) << hz << " Hz";
}

TEST(EqResponse, CutBandsUseOneSectionPerTwelveDecibelsPerOctave)
{
    const BandSpec& lc = bandSpecs()[0];
    for (int slope = -1; slope <= 5; ++slope) {
        zdpdsp::BiquadCoeffs sections[EqDsp::kMaxSections];
        int count = 0;
        EqDsp::buildBand(lc, kHighPass, slope, 100, 0, 0.707, 48000, sections, count);
        EXPECT_EQ(count, slope < 0 ? 1 : std::min(slope, 3) + 1) << "slope " << slope;
        for (int k = count; k < EqDsp::kMaxSections; ++k)
            EXPECT_TRUE(sections[k].b0 == 1 && sections[k].b1 == 0 && sections[k].b2 == 0 && sections[k].a1 == 0 &&
                        sections[k].a2 == 0)
                << "unused section " << k << " is the identity";
    }
}

TEST(EqResponse, ResponseFunctionsEdgeCases)
{
    EqDsp dsp;
    dsp.prepare(48000, 512);
    allBandsOff(dsp);
    dsp.setParameter(kOutput, -6);
    float points[4] = {1, 1, 1, 1};
    dsp.magnitudeResponseDb(points, 0, 20, 20000);
    EXPECT_EQ(points[0], 1.0f) << "no points, nothing written";
    dsp.magnitudeResponseDb(points, 4, 20, 20000);
    for (float v : points)
        EXPECT_FLOAT_EQ(v, -6.0f) << "the output gain is part of the whole response";

    // A band that is off reads 0 dB even with a far from neutral setting.
    setBand(dsp, 3, kGain, 18);
    dsp.bandMagnitudeResponseDb(3, points, 4, 20, 20000);
    for (float v : points)
        EXPECT_EQ(v, 0.0f);
    dsp.bandMagnitudeResponseDb(7, points, 4, 20, 20000);
    EXPECT_EQ(points[0], 0.0f) << "band outside 0..6";

    // A single point evaluates fromHz: MF at 2 kHz peaks there with its gain.
    setBand(dsp, 3, kOn, 1);
    dsp.bandMagnitudeResponseDb(3, points, 1, 2000, 20000);
    EXPECT_NEAR(points[0], 18.0f, 1e-4);
    // Points are log-spaced from fromHz to toHz: 200, 2000, 20000 Hz.
    float three[3];
    dsp.bandMagnitudeResponseDb(3, three, 3, 200, 20000);
    EXPECT_NEAR(three[1], 18.0f, 1e-4);
    EXPECT_LT(three[0], 1.0f);
    EXPECT_LT(three[2], 1.0f);
}

} // namespace zdq::test
