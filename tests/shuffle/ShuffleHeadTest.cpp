// The read head on a recorded sine, read at fractional positions and speeds
// 0.25 to 4, against the exact sine, in each of its three regions (the
// stretched sinc far from the newest sample, Catmull-Rom and linear close to
// it), with libsamplerate's fastest sinc converter resampling the same sine as
// the yardstick for the first; and the normal-speed sinc, summed in float,
// against numpy's sum in double of the same table.
#include "ShuffleHistory.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace shuffle_head_test {
namespace {

using ondrel::testhost::testing::quoted;
using ondrel::testhost::testing::run;
using ondrel::testhost::testing::ScratchDir;
using zdshuffle::History;

constexpr double kRate = 48000.0;
constexpr double kFrequency = 441.0;
constexpr int kRecorded = 48000;

double sine(double n)
{
    return 0.5 * std::sin(2.0 * std::numbers::pi * kFrequency * n / kRate);
}

std::unique_ptr<History> recordedSine()
{
    auto h = std::make_unique<History>();
    h->prepare(kRate);
    for (int n = 0; n < kRecorded; ++n)
        h->write(float(sine(n)), float(-sine(n)));
    return h;
}

// The largest error of libsamplerate's SRC_SINC_FASTEST turning the sine into
// `speed` times fewer samples, away from both ends.
double libsamplerateError(double speed)
{
    std::vector<float> in(kRecorded);
    for (int n = 0; n < kRecorded; ++n)
        in[size_t(n)] = float(sine(n));
    std::vector<float> out(size_t(kRecorded / speed) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = kRecorded;
    data.output_frames = long(out.size());
    data.src_ratio = 1.0 / speed;
    EXPECT_EQ(src_simple(&data, SRC_SINC_FASTEST, 1), 0);
    double worst = 0.0;
    for (long k = 2000; k < data.output_frames_gen - 2000; ++k)
        worst = std::max(worst, std::abs(double(out[size_t(k)]) - sine(double(k) * speed)));
    return worst;
}

TEST(ReadHead, SincRegionMatchesTheSineAndLibsamplerate)
{
    const auto h = recordedSine();
    for (const double speed : {0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0}) {
        double worst = 0.0;
        for (int k = 0; k < 4000; ++k) {
            const double pos = 10000.0 + k * 7.37 + 0.123;
            float l, r;
            h->read(pos, speed, l, r);
            worst = std::max({worst, std::abs(l - sine(pos)), std::abs(r + sine(pos))});
        }
        const double reference = libsamplerateError(std::max(speed, 1.0));
        std::printf("speed %.2f: head %.2e, SRC_SINC_FASTEST %.2e\n", speed, worst, reference);
        // Within -80 dB of the sine's level: a Kaiser window of beta 8.6
        // ripples by about -87 dB (beta = 0.1102 (A - 8.7)). libsamplerate's
        // fastest converter, built for 97 dB, is measured beside it.
        EXPECT_LT(worst, 0.5 * std::pow(10.0, -80.0 / 20.0)) << speed;
        EXPECT_LT(reference, 0.5 * std::pow(10.0, -80.0 / 20.0)) << speed;
    }
}

// A full-scale programme with energy up to the band edge (three sines and a
// pseudo-random walk) read at normal speed at fractions across the step and
// next to it, at the ring's start and where the ring wraps, beside numpy
// summing the same weights in double.
TEST(ReadHead, FloatSincAtNormalSpeedMatchesNumpyInDouble)
{
    auto h = std::make_unique<History>();
    h->prepare(kRate);
    const int64_t total = h->size + 2000;
    std::vector<float> samples(static_cast<size_t>(total));
    uint32_t seed = 12345;
    for (int64_t n = 0; n < total; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
        const double x = 0.3 * std::sin(0.0123 * double(n)) + 0.25 * std::sin(2.1 * double(n) + 0.4) +
                         0.15 * std::sin(2.95 * double(n)) + 0.3 * noise;
        samples[size_t(n)] = float(x);
        h->write(float(x), float(-x));
    }
    std::vector<double> positions;
    for (const double whole : {double(total - 40000), double(h->size - 8), double(h->size + 5)})
        for (const double f : {1e-9, 0.001, 0.1, 0.25, 0.3333, 0.5, 0.5 + 1e-9, 0.7, 0.996, 1.0 - 1e-9})
            positions.push_back(whole + f);

    ScratchDir dir;
    {
        std::ofstream out(dir.file("samples.f32"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
        std::ofstream pos(dir.file("positions.f64"), std::ios::binary);
        pos.write(reinterpret_cast<const char*>(positions.data()), std::streamsize(positions.size() * sizeof(double)));
    }
    const char* source = std::getenv("ONDREL_SOURCE_DIR");
    const auto script = std::filesystem::path(source ? source : ".") / "tests" / "shuffle" / "zdsf.py";
    ASSERT_TRUE(run("/usr/bin/python3 " + quoted(script) + " sinc " + quoted(dir.file(""))));
    std::vector<double> want(positions.size());
    std::ifstream in(dir.file("read.f64"), std::ios::binary);
    in.read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * sizeof(double)));
    ASSERT_TRUE(in);

    for (size_t k = 0; k < positions.size(); ++k) {
        float l, r;
        h->read(positions[k], 1.0, l, r);
        // 32 products of weights below 1 and samples below 1, each rounded
        // once and summed in float: a few units of 2^-24 each.
        EXPECT_NEAR(l, want[k], 1e-6) << "at " << positions[k];
        EXPECT_EQ(r, -l) << "at " << positions[k];
    }
}

TEST(ReadHead, NearTheNewestSampleSplineThenLinear)
{
    const auto h = recordedSine();
    const double last = kRecorded - 1;
    struct Region {
        const char* name;
        double from, to; // samples before the newest
        double tolerance;
    };
    // Catmull-Rom's error on this sine is of order (w T)^3 / 16, linear's
    // (w T)^2 / 8 of the amplitude.
    const double wT = 2.0 * std::numbers::pi * kFrequency / kRate;
    for (const Region& region :
         {Region{"spline", 2.1, 16.9, 0.5 * wT * wT * wT / 16.0}, Region{"linear", 0.1, 0.9, 0.5 * wT * wT / 8.0}}) {
        double worst = 0.0;
        for (double back = region.from; back <= region.to; back += 0.173) {
            float l, r;
            h->read(last - back, 1.0, l, r);
            worst = std::max(worst, std::abs(l - sine(last - back)));
        }
        EXPECT_LT(worst, region.tolerance) << region.name;
        EXPECT_GT(worst, 0.0) << region.name;
    }
    // At or past the newest sample: the newest sample itself.
    float l, r;
    h->read(last + 3.5, 2.0, l, r);
    EXPECT_EQ(l, float(sine(last)));
    // Whole positions at normal speed: the stored sample.
    h->read(1234.0, 1.0, l, r);
    EXPECT_EQ(l, float(sine(1234)));
}

TEST(ReadHead, BeforeValidFromIsSilence)
{
    auto h = recordedSine();
    h->validFrom = 20000;
    float l, r;
    h->read(19999.0, 1.0, l, r);
    EXPECT_EQ(l, 0.0f);
    h->read(20000.0, 1.0, l, r);
    EXPECT_EQ(l, float(sine(20000)));
    // Far enough before validFrom the whole kernel reads silence.
    h->read(19000.5, 1.0, l, r);
    EXPECT_EQ(l, 0.0f);
}

} // namespace
} // namespace shuffle_head_test
