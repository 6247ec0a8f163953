#include "halfband.h"
#include "oversampler.h"
#include "ref/ref_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace dsp_test::oversampler {
namespace {

using zdpdsp::Halfband2x;
using zdpdsp::Oversampler;
using Factor = Oversampler::Factor;

constexpr double kDesignDb = 106.0;
// "Near the design": within 6 dB of it, i.e. a ripple amplitude of 1e-5 per stage.
constexpr double kMeasuredFloorDb = kDesignDb - 6.0;
const double kStageDelta = std::pow(10.0, -kMeasuredFloorDb / 20.0);

// Kaiser's estimate of the transition width (cycles per sample) that N taps buy
// at A dB; the half-band passband ends half of it below a quarter of the rate.
double kaiserTransition(int taps, double attenuationDb)
{
    return (attenuationDb - 7.95) / (14.36 * (taps - 1));
}
// Passband edge of the 83-tap first stage, as a fraction of the base rate.
const double kPassband = 2.0 * (0.25 - kaiserTransition(83, kDesignDb) / 2.0);

int ratioOf(Factor f)
{
    return static_cast<int>(f);
}

struct DesignCase {
    int requestedTaps;
    double attenuationDb;
    int designedTaps;
};

void PrintTo(const DesignCase& c, std::ostream* os)
{
    *os << c.requestedTaps << " taps at " << c.attenuationDb << " dB";
}

class HalfbandDesign : public testing::TestWithParam<DesignCase> {};

TEST_P(HalfbandDesign, EqualsScipyKaiserFirwin)
{
    const DesignCase c = GetParam();
    Halfband2x stage;
    stage.design(c.requestedTaps, c.attenuationDb);
    ASSERT_EQ(stage.length(), c.designedTaps);
    const std::vector<float>& h = stage.impulseResponse();
    ASSERT_EQ(h.size(), static_cast<std::size_t>(c.designedTaps));

    std::ostringstream args;
    args << "design " << c.designedTaps << ' ' << c.attenuationDb;
    const std::vector<double> ref = ondrel::dsptest::runRefScript("halfband_ref.py", args.str());
    ASSERT_EQ(ref.size(), h.size());
    for (std::size_t k = 0; k < h.size(); ++k)
        EXPECT_NEAR(h[k], ref[k], 1.5e-7) << "tap " << k; // two float roundings of values up to 0.5

    const int centre = (c.designedTaps - 1) / 2;
    double sum = 0.0;
    for (int k = 0; k < c.designedTaps; ++k) {
        sum += h[static_cast<std::size_t>(k)];
        EXPECT_LE(std::fabs(h[static_cast<std::size_t>(k)]), h[static_cast<std::size_t>(centre)]);
        if (k != centre && (k - centre) % 2 == 0) {
            EXPECT_EQ(h[static_cast<std::size_t>(k)], 0.0f) << "tap " << k;
        }
        // Linear phase: each tap equals its mirror image exactly.
        EXPECT_EQ(h[static_cast<std::size_t>(k)], h[static_cast<std::size_t>(c.designedTaps - 1 - k)]) << "tap " << k;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfbandDesign,
                         testing::Values(DesignCase{83, 106.0, 83}, DesignCase{29, 106.0, 29}, DesignCase{2, 106.0, 3},
                                         DesignCase{84, 106.0, 85}, DesignCase{31, 20.0, 31}, // rectangular window
                                         DesignCase{31, 30.0, 31}));                          // the middle beta formula

// Both directions of a stage against the textbook convolution, in double, of
// its impulse response: interpolation filters the zero-stuffed input scaled
// by two, decimation keeps every other sample of the filtered input. Blocks of
// every length from 1 to 9 (grouped and ungrouped paths, unaligned starts)
// give the same samples bit for bit.
TEST(Halfband, BothDirectionsAreTheDirectConvolutionAtAnyBlockSize)
{
    for (const int taps : {83, 29, 85, 3}) {
        SCOPED_TRACE(taps);
        Halfband2x reference;
        reference.design(taps, kDesignDb);
        const std::vector<float>& h = reference.impulseResponse();
        std::vector<float> in(300);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.37 * i) + 0.5 * std::cos(1.91 * i * i / 300.0));

        const auto convolve = [&](const std::vector<double>& x, std::size_t at) {
            double sum = 0.0;
            for (std::size_t k = 0; k < h.size() && k <= at; ++k)
                sum += h[k] * x[at - k];
            return sum;
        };
        std::vector<double> stuffed(2 * in.size(), 0.0);
        std::vector<double> plain(in.begin(), in.end());
        for (std::size_t i = 0; i < in.size(); ++i)
            stuffed[2 * i] = 2.0 * in[i];

        std::vector<float> upWhole(2 * in.size());
        std::vector<float> downWhole(in.size() / 2);
        Halfband2x whole;
        whole.design(taps, kDesignDb);
        whole.interpolate(in.data(), upWhole.data(), static_cast<int>(in.size()));
        whole.decimate(in.data(), downWhole.data(), static_cast<int>(downWhole.size()));
        for (std::size_t i = 0; i < upWhole.size(); ++i)
            ASSERT_NEAR(upWhole[i], convolve(stuffed, i), 1e-5) << "interpolated sample " << i;
        for (std::size_t i = 0; i < downWhole.size(); ++i)
            ASSERT_NEAR(downWhole[i], convolve(plain, 2 * i), 1e-5) << "decimated sample " << i;

        for (int block = 1; block <= 9; ++block) {
            Halfband2x split;
            split.design(taps, kDesignDb);
            std::vector<float> up(upWhole.size());
            std::vector<float> down(downWhole.size());
            for (std::size_t done = 0; done < downWhole.size();) {
                const auto n = std::min<std::size_t>(static_cast<std::size_t>(block), downWhole.size() - done);
                split.interpolate(in.data() + done, up.data() + 2 * done, static_cast<int>(n));
                split.decimate(in.data() + 2 * done, down.data() + done, static_cast<int>(n));
                done += n;
            }
            split.interpolate(in.data() + downWhole.size(), up.data() + 2 * downWhole.size(),
                              static_cast<int>(in.size() - downWhole.size()));
            EXPECT_EQ(up, upWhole) << "blocks of " << block;
            EXPECT_EQ(down, downWhole) << "blocks of " << block;
        }
    }
}

// Pushes `in` through upsample, `highRate` and downsample in blocks of at most
// `block` frames.
template <typename HighRate>
std::vector<float> runBlocks(Oversampler& os, const std::vector<float>& in, int block, HighRate&& highRate)
{
    std::vector<float> out(in.size());
    for (std::size_t done = 0; done < in.size();) {
        const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - done));
        float* high = os.upsample(in.data() + done, n);
        highRate(high, n * ratioOf(os.currentFactor()));
        os.downsample(out.data() + done, n);
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::vector<float> roundTrip(Oversampler& os, const std::vector<float>& in, int block)
{
    return runBlocks(os, in, block, [](float*, int) {});
}

struct FactorCase {
    Factor factor;
    int latency;
};

void PrintTo(const FactorCase& c, std::ostream* os)
{
    *os << static_cast<int>(c.factor) << "x";
}

std::string factorName(const testing::TestParamInfo<FactorCase>& info)
{
    return "x" + std::to_string(static_cast<int>(info.param.factor));
}

class OversamplerFactor : public testing::TestWithParam<FactorCase> {};
// The factors that filter: 2x and 4x.
class FilteringFactor : public OversamplerFactor {};

TEST_P(OversamplerFactor, ReportsTheLatencyTheImpulseShows)
{
    const FactorCase c = GetParam();
    Oversampler os;
    os.prepare(64, c.factor);
    EXPECT_EQ(os.latencySamples(), c.latency);
    std::vector<float> in(256, 0.0f);
    in[10] = 1.0f;
    const std::vector<float> out = roundTrip(os, in, 64);
    const auto peak =
        std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - out.begin(), 10 + c.latency);
}

// A mix of sines inside the passband comes back as the input delayed by the
// latency; each pass through a stage may scale it by at most 1 +- delta.
TEST_P(OversamplerFactor, RoundTripIsTheDelayedInputWithinTheRipple)
{
    const FactorCase c = GetParam();
    Oversampler os;
    os.prepare(128, c.factor);
    const double freqs[] = {0.004, 0.13, 0.29, kPassband - 0.001};
    constexpr double amplitude = 0.24;
    std::vector<float> in(4096);
    for (std::size_t i = 0; i < in.size(); ++i) {
        double x = 0.0;
        for (const double f : freqs)
            x += amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) + f * 7.0);
        in[i] = static_cast<float>(x);
    }
    const std::vector<float> out = roundTrip(os, in, 128);
    const int stagePasses = c.factor == Factor::x4 ? 4 : c.factor == Factor::x2 ? 2 : 0;
    const double tolerance = stagePasses * kStageDelta * amplitude * std::size(freqs) + 1e-6; // plus float rounding
    double worst = 0.0;
    for (std::size_t i = 512; i < in.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - in[i - static_cast<std::size_t>(c.latency)]));
    EXPECT_LT(worst, tolerance);
}

TEST_P(OversamplerFactor, DcSettlesToOneAtEveryRate)
{
    const FactorCase c = GetParam();
    Oversampler os;
    os.prepare(64, c.factor);
    std::vector<float> in(512, 1.0f);
    double worstHigh = 0.0;
    std::size_t frames = 0;
    const std::vector<float> out = runBlocks(os, in, 64, [&](float* high, int count) {
        if (frames >= 256) {
            for (int i = 0; i < count; ++i)
                worstHigh = std::max(worstHigh, std::fabs(high[i] - 1.0));
        }
        frames += static_cast<std::size_t>(count / ratioOf(c.factor));
    });
    // The two polyphase branches each keep DC within one ripple of 1.
    EXPECT_LT(worstHigh, 2.0 * kStageDelta);
    for (std::size_t i = 256; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 1.0, 4.0 * kStageDelta) << i;
}

// Anything the owner's processing leaves in the band that folds back into
// the base passband must come out at least kMeasuredFloorDb down.
TEST_P(FilteringFactor, DecimationSuppressesAliases)
{
    const FactorCase c = GetParam();
    const int ratio = ratioOf(c.factor);
    const double edge = kPassband / ratio; // in cycles per high-rate sample
    std::vector<double> freqs;
    for (int k = 1; k < ratio; ++k) // aliasing bands around k times the base rate, and below the high-rate Nyquist
        for (const double offset : {-0.9, -0.4, 0.3, 0.85})
            freqs.push_back(static_cast<double>(k) / ratio + offset * edge);
    freqs.push_back(0.5 - 0.05 * edge);
    for (const double f : freqs) {
        Oversampler os;
        os.prepare(256, c.factor);
        std::vector<float> in(8192, 0.0f);
        long t = 0;
        const std::vector<float> out = runBlocks(os, in, 256, [&](float* high, int count) {
            for (int i = 0; i < count; ++i, ++t)
                high[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * f * static_cast<double>(t)));
        });
        double power = 0.0;
        for (std::size_t i = 1024; i < out.size(); ++i)
            power += static_cast<double>(out[i]) * out[i];
        const double amplitude = std::sqrt(2.0 * power / static_cast<double>(out.size() - 1024));
        EXPECT_LT(20.0 * std::log10(amplitude + 1e-30), -kMeasuredFloorDb) << "high-rate frequency " << f;
    }
}

// The interpolator's impulse response, measured by numpy: flat passband,
// images of the passband at least kMeasuredFloorDb down.
TEST_P(FilteringFactor, InterpolationRippleAndImagesMatchTheDesign)
{
    const FactorCase c = GetParam();
    const int ratio = ratioOf(c.factor);
    Oversampler os;
    os.prepare(128, c.factor);
    std::vector<float> impulse(128, 0.0f);
    impulse[0] = 1.0f;
    const float* high = os.upsample(impulse.data(), 128);
    std::vector<double> response(high, high + 128 * ratio);
    for (double& v : response)
        v /= ratio; // zero stuffing divides the gain by the factor; the filters give it back
    const ondrel::dsptest::TempFile file("halfband-ir");
    ASSERT_TRUE(file.write(response));
    std::ostringstream args;
    args << "response " << file.path << ' ' << ratio << ' ' << kPassband;
    const std::vector<double> measured = ondrel::dsptest::runRefScript("halfband_ref.py", args.str());
    ASSERT_EQ(measured.size(), 2u);
    const int stages = c.factor == Factor::x4 ? 2 : 1;
    EXPECT_LT(measured[0], 20.0 * std::log10(1.0 + stages * kStageDelta)) << "passband ripple dB";
    EXPECT_GT(measured[1], kMeasuredFloorDb) << "image attenuation dB";
}

INSTANTIATE_TEST_SUITE_P(Factors, OversamplerFactor,
                         testing::Values(FactorCase{Factor::x1, 0}, FactorCase{Factor::x2, 41},
                                         FactorCase{Factor::x4, 48}),
                         factorName);
INSTANTIATE_TEST_SUITE_P(Factors, FilteringFactor,
                         testing::Values(FactorCase{Factor::x2, 41}, FactorCase{Factor::x4, 48}), factorName);

TEST(Oversampler, BareCallsTakeAtMostMaxBlockFrames)
{
    Oversampler os;
    os.prepare(32, Factor::x2);
    std::vector<float> in(100, 1.0f), out(100, -5.0f);
    os.upsample(in.data(), 100);
    os.downsample(out.data(), 100);
    for (std::size_t i = 32; i < out.size(); ++i)
        ASSERT_EQ(out[i], -5.0f) << "frame " << i << " lies beyond the high-rate buffer";
}

// Longer blocks than prepared go through process() in chunks: same result as
// feeding maxBlock-sized blocks, nothing cut short, in place allowed.
TEST(Oversampler, ProcessTakesLongBlocksInChunks)
{
    for (const Factor factor : {Factor::x1, Factor::x2, Factor::x4}) {
        std::vector<float> in(1000);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        const auto shape = [](float* high, int count) {
            for (int i = 0; i < count; ++i)
                high[i] = std::tanh(2.0f * high[i]);
        };
        Oversampler chunked;
        chunked.prepare(64, factor);
        std::vector<float> inPlace = in;
        chunked.process(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()), shape);

        Oversampler blockwise;
        blockwise.prepare(64, factor);
        const std::vector<float> expected = runBlocks(blockwise, in, 64, shape);
        EXPECT_EQ(inPlace, expected) << "factor " << static_cast<int>(factor);
    }
}

TEST(Oversampler, ResetForgetsThePast)
{
    Oversampler os;
    os.prepare(64, Factor::x4);
    std::vector<float> noise(300);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<float>(std::sin(1.7 * static_cast<double>(i * i)));
    const std::vector<float> first = roundTrip(os, noise, 64);
    os.reset();
    EXPECT_EQ(roundTrip(os, noise, 64), first);
}

TEST(Oversampler, CopyContinuesLikeTheOriginal)
{
    Oversampler os;
    os.prepare(64, Factor::x2);
    std::vector<float> ramp(200);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 17) / 17.0f;
    roundTrip(os, ramp, 64);
    Oversampler copy = os;
    EXPECT_EQ(roundTrip(copy, ramp, 64), roundTrip(os, ramp, 64));
}

TEST(Oversampler, ASwitchedFactorRunsLikeAFreshPrepare)
{
    std::vector<float> ramp(300);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i % 13) / 13.0f - 0.4f;
    const Factor order[] = {Factor::x2, Factor::x1, Factor::x4, Factor::x2};
    Oversampler os;
    os.prepare(64, Factor::x4);
    roundTrip(os, ramp, 64);
    for (Factor f : order) {
        os.setFactor(f);
        EXPECT_EQ(os.currentFactor(), f);
        EXPECT_EQ(os.latencySamples(), f == Factor::x1 ? 0 : (f == Factor::x2 ? 41 : 48));
        Oversampler fresh;
        fresh.prepare(64, f);
        EXPECT_EQ(roundTrip(os, ramp, 64), roundTrip(fresh, ramp, 64)) << ratioOf(f);
    }
    // The same factor again keeps the histories running.
    Oversampler twin = os;
    os.setFactor(Factor::x2);
    EXPECT_EQ(roundTrip(os, ramp, 64), roundTrip(twin, ramp, 64));
    EXPECT_EQ(Oversampler::latencyFor(Factor::x4), 48);
}

TEST(Oversampler, NewAndDegeneratePreparesAreSafe)
{
    Oversampler fresh;
    EXPECT_EQ(fresh.currentFactor(), Factor::x1);
    EXPECT_EQ(fresh.latencySamples(), 0);
    float x = 0.5f;
    fresh.process(&x, &x, 1, [](float*, int) {}); // unprepared: nothing happens
    EXPECT_EQ(x, 0.5f);

    Oversampler os;
    os.prepare(0, static_cast<Factor>(3));
    EXPECT_EQ(os.maxBlockSize(), 1);
    EXPECT_EQ(os.currentFactor(), Factor::x1);
    std::vector<float> in{0.1f, 0.2f, 0.3f}, out(3);
    os.process(in.data(), out.data(), 3, [](float*, int) {});
    EXPECT_EQ(out, in);
}

} // namespace

} // namespace dsp_test::oversampler
