// The pitch shifter beside Rubber Band R3 (the finer engine, real-time mode)
// on the same inputs: the harmonic-to-residual ratio of a harmonic tone and
// of the vowel, shifted +7 and -12 semitones, may fall at most 6 dB below
// the library's.
#include "PitchShifterDsp.h"
#include "ShiftSignals.h"

#include <rubberband/RubberBandStretcher.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace zdps::qualitytest {
namespace {

using namespace zdps::shifttest;

constexpr size_t kLength = 3 * 48000;
constexpr size_t kMeasured = 48000;
constexpr double kHighestHarmonic = 8000.0;

// The harmonics of f0 below 8 kHz, each fitted (amplitude and phase under
// a Blackman-Harris window) and subtracted; their energy against what is
// left, in the same window, in dB, over the last second.
double harmonicToResidual(const std::vector<float>& y, double f0)
{
    const std::vector<float> tail(y.end() - kMeasured, y.end());
    const size_t n = tail.size();
    std::vector<double> residual(tail.begin(), tail.end());
    std::vector<double> window(n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        window[i] = ondrel::testfix::blackmanHarris(int(i), int(n));
        windowSum += window[i];
    }
    double harmonic = 0.0;
    for (int h = 1; h * f0 < kHighestHarmonic; ++h) {
        const double w = 2.0 * std::numbers::pi * h * f0 / kRate;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            re += window[i] * tail[i] * std::cos(w * double(i));
            im += window[i] * tail[i] * std::sin(w * double(i));
        }
        re *= 2.0 / windowSum;
        im *= 2.0 / windowSum;
        harmonic += (re * re + im * im) / 2.0;
        for (size_t i = 0; i < n; ++i)
            residual[i] -= re * std::cos(w * double(i)) + im * std::sin(w * double(i));
    }
    double rest = 0.0;
    for (size_t i = 0; i < n; ++i)
        rest += window[i] * residual[i] * residual[i];
    rest /= windowSum;
    return 10.0 * std::log10(harmonic / std::max(rest, 1e-30));
}

std::vector<float> harmonicTone(double f0, size_t n)
{
    std::vector<float> x(n, 0.0f);
    for (int h = 1; h <= 8; ++h) {
        const std::vector<float> partial = sine(f0 * h, n, 0.25 / h);
        for (size_t i = 0; i < n; ++i)
            x[i] += partial[i];
    }
    return x;
}

std::vector<float> rubberBand(const std::vector<float>& x, double semitones, bool formants)
{
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner;
    if (formants)
        options |= RubberBandStretcher::OptionFormantPreserved;
    RubberBandStretcher rb(size_t(kRate), 1, options, 1.0, std::exp2(semitones / 12.0));
    std::vector<float> y;
    std::vector<float> out(8192);
    for (size_t at = 0; at < x.size(); at += 512) {
        const float* in[1] = {x.data() + at};
        rb.process(in, std::min<size_t>(512, x.size() - at), false);
        for (int got; (got = rb.available()) > 0;) {
            float* o[1] = {out.data()};
            const size_t n = rb.retrieve(o, std::min<size_t>(size_t(got), out.size()));
            y.insert(y.end(), out.begin(), out.begin() + long(n));
        }
    }
    return y;
}

struct QualityCase {
    const char* name;
    bool vowelInput;
    double semitones;
};

class BesideRubberBand : public testing::TestWithParam<QualityCase> {};

TEST_P(BesideRubberBand, HarmonicToResidualWithinSixDecibels)
{
    const QualityCase& c = GetParam();
    const double f0 = c.vowelInput ? 100.0 : 220.0;
    const std::vector<float> x = c.vowelInput ? vowel(f0, kLength) : harmonicTone(f0, kLength);
    PitchShifterDsp dsp;
    dsp.prepare(kRate, 512);
    dsp.setParameter(kPitch, float(c.semitones));
    dsp.setParameter(kKeepFormants, c.vowelInput ? 1.0f : 0.0f);
    const std::vector<float> ours = render(dsp, x);
    const std::vector<float> theirs = rubberBand(x, c.semitones, c.vowelInput);
    ASSERT_GT(theirs.size(), kMeasured);
    const double shifted = f0 * std::exp2(c.semitones / 12.0);
    const double ourRatio = harmonicToResidual(ours, shifted);
    const double theirRatio = harmonicToResidual(theirs, shifted);
    std::printf("[ quality  ] %s: ours %.1f dB, Rubber Band R3 %.1f dB\n", c.name, ourRatio, theirRatio);
    EXPECT_GE(ourRatio, theirRatio - 6.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BesideRubberBand,
                         testing::Values(QualityCase{"tone_up_a_fifth", false, 7},
                                         QualityCase{"tone_down_an_octave", false, -12},
                                         QualityCase{"vowel_up_a_fifth", true, 7},
                                         QualityCase{"vowel_down_an_octave", true, -12}),
                         [](const testing::TestParamInfo<QualityCase>& info) { return info.param.name; });

} // namespace
} // namespace zdps::qualitytest
