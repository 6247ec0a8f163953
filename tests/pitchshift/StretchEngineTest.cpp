// The stretch engine on its own: exactly the outputs asked for, the fixed
// input-to-output alignment under any ratio history, a clean pass-through
// at ratio 1, transposition, and the same output after a reset.
#include "StretchEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace zdps::stretchtest {
namespace {

constexpr int kChunk = 64;

// The shifter's configuration at 48 kHz: a 0.1 s block, a 25 ms interval.
void configure48k(StretchEngine& e, int channels = 1)
{
    e.configure(channels, 4800, 1200, true);
}

// Runs mono input through chunks of 64 inputs into the given output counts;
// answers the concatenated output.
std::vector<float> run(StretchEngine& e, const std::vector<float>& x, const std::vector<int>& ks)
{
    std::vector<float> y;
    std::vector<float> out(512);
    for (size_t c = 0; c < ks.size(); ++c) {
        const float* in[1] = {x.data() + c * kChunk};
        float* o[1] = {out.data()};
        e.process(in, kChunk, o, ks[c]);
        y.insert(y.end(), out.begin(), out.begin() + ks[c]);
    }
    return y;
}

// The test's own account of the alignment: the output index at which input
// sample `a` appears, given every call's output count for 64 inputs.
double predictedOutput(const std::vector<int>& ks, double a, int inLatency, int outLatency)
{
    // The input position a + I is reached inside the call that consumed it;
    // within the call the k outputs spread over its 64 inputs.
    const double target = a + inLatency;
    double outStart = 0.0;
    for (size_t c = 0; c < ks.size(); ++c) {
        const double inStart = double(c * kChunk);
        if (target < inStart + kChunk && ks[c] > 0)
            return outStart + (target - inStart) * ks[c] / kChunk + outLatency;
        outStart += ks[c];
    }
    return -1.0;
}

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 0.25f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

TEST(StretchEngine, LatenciesFollowTheBlockAndInterval)
{
    StretchEngine e;
    configure48k(e);
    EXPECT_EQ(e.inputLatency(), 2400);
    EXPECT_EQ(e.outputLatency(), 3600);
    e.configure(2, 4410, 1102, true);
    EXPECT_EQ(e.inputLatency(), 2205);
    EXPECT_EQ(e.outputLatency(), 3307);
    e.configure(2, 4410, 1102, false);
    EXPECT_EQ(e.outputLatency(), 2205);
}

TEST(StretchEngine, WritesExactlyTheOutputsAskedForEveryCountFrom31To272)
{
    StretchEngine e;
    configure48k(e, 2);
    std::vector<int> ks;
    for (int k = 31; k <= 272; ++k)
        ks.push_back(k);
    std::mt19937 gen(7);
    std::shuffle(ks.begin(), ks.end(), gen);
    const std::vector<float> x = noise(ks.size() * kChunk, 3);
    const float sentinel = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left(300), right(300);
    std::uniform_real_distribution<double> q(StretchEngine::kLowestTranspose, 1.0);
    for (size_t c = 0; c < ks.size(); ++c) {
        std::fill(left.begin(), left.end(), sentinel);
        std::fill(right.begin(), right.end(), sentinel);
        e.setTranspose(q(gen));
        e.setFormant(c % 3 == 0 ? 1.0 : 1.5, 0.004);
        const float* in[2] = {x.data() + c * kChunk, x.data() + c * kChunk};
        float* out[2] = {left.data(), right.data()};
        e.process(in, kChunk, out, ks[c]);
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(std::isfinite(left[size_t(i)]), i < ks[c]) << "k " << ks[c] << " at " << i;
            EXPECT_EQ(std::isfinite(right[size_t(i)]), i < ks[c]) << "k " << ks[c] << " at " << i;
        }
    }
}

struct AlignmentCase {
    const char* name;
    int low, high; // outputs per 64 inputs, drawn uniformly
};

class ImpulseAlignment : public testing::TestWithParam<AlignmentCase> {};

TEST_P(ImpulseAlignment, TheImpulseLandsWhereTheMapPutsIt)
{
    const AlignmentCase& c = GetParam();
    StretchEngine e;
    configure48k(e);
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> k(c.low, c.high);
    const int chunks = 600;
    std::vector<int> ks(chunks);
    for (int& v : ks)
        v = k(gen);
    const int at = 300 * kChunk + 17;
    std::vector<float> x(size_t(chunks * kChunk), 0.0f);
    x[size_t(at)] = 1.0f;
    const std::vector<float> y = run(e, x, ks);
    const double expected = predictedOutput(ks, at, e.inputLatency(), e.outputLatency());
    ASSERT_GT(expected, 0.0);
    ASSERT_LT(expected, double(y.size()));
    size_t loudest = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[loudest]))
            loudest = i;
    // Within a quarter of a chunk's output: onsets restart where the map puts
    // their centre.
    EXPECT_NEAR(double(loudest), expected, 0.25 * (c.high + c.low) / 2.0 + 2.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ratios, ImpulseAlignment,
                         testing::Values(AlignmentCase{"unity", 64, 64}, AlignmentCase{"half", 32, 32},
                                         AlignmentCase{"fourfold", 256, 256}, AlignmentCase{"wandering", 31, 272},
                                         AlignmentCase{"around_one", 56, 72}),
                         [](const testing::TestParamInfo<AlignmentCase>& info) { return info.param.name; });

TEST(StretchEngine, PassesTheInputThroughAtRatioOne)
{
    struct Setting {
        int block, interval;
    };
    for (const Setting s : {Setting{4800, 1200}, Setting{4410, 1102}}) {
        StretchEngine e;
        e.configure(1, s.block, s.interval, true);
        const int chunks = 500;
        const std::vector<float> x = noise(size_t(chunks * kChunk), 5);
        const std::vector<float> y = run(e, x, std::vector<int>(chunks, kChunk));
        const int delay = e.inputLatency() + e.outputLatency();
        double signal = 0.0, error = 0.0;
        for (size_t i = size_t(delay + s.block); i < y.size(); ++i) {
            const double want = x[i - size_t(delay)];
            signal += want * want;
            error += (y[i] - want) * (y[i] - want);
        }
        EXPECT_GT(10.0 * std::log10(signal / error), 60.0) << "block " << s.block;
    }
}

TEST(StretchEngine, TransposesASineByTheFactor)
{
    for (const double q : {0.5, 0.75, StretchEngine::kLowestTranspose}) {
        StretchEngine e;
        configure48k(e);
        e.setTranspose(q);
        const int chunks = 900;
        std::vector<float> x(size_t(chunks * kChunk));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
        const std::vector<float> y = run(e, x, std::vector<int>(chunks, kChunk));
        // Rising zero crossings over the last half second.
        double first = -1.0, last = 0.0;
        int crossings = 0;
        for (size_t i = y.size() - 24000; i < y.size(); ++i)
            if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
                const double t = double(i - 1) - y[i - 1] / (y[i] - y[i - 1]);
                if (first < 0.0)
                    first = t;
                last = t;
                ++crossings;
            }
        ASSERT_GT(crossings, 2);
        EXPECT_NEAR((crossings - 1) * 48000.0 / (last - first), 1000.0 * q, 0.5) << "q " << q;
    }
}

TEST(StretchEngine, GivesTheSameOutputAfterAReset)
{
    StretchEngine e;
    configure48k(e, 2);
    std::mt19937 gen(19);
    std::uniform_int_distribution<int> k(31, 272);
    std::vector<int> ks(300);
    for (int& v : ks)
        v = k(gen);
    const std::vector<float> x = noise(ks.size() * kChunk, 23);
    const auto pass = [&] {
        std::vector<float> y;
        std::vector<float> l(300), r(300);
        for (size_t c = 0; c < ks.size(); ++c) {
            e.setTranspose(0.5 + 0.5 * double(c % 7) / 6.0);
            e.setFormant(c % 5 == 0 ? 1.0 : 0.8, c % 2 ? 0.003 : 0.0);
            const float* in[2] = {x.data() + c * kChunk, x.data() + c * kChunk};
            float* out[2] = {l.data(), r.data()};
            e.process(in, kChunk, out, ks[c]);
            y.insert(y.end(), l.begin(), l.begin() + ks[c]);
            y.insert(y.end(), r.begin(), r.begin() + ks[c]);
        }
        return y;
    };
    const std::vector<float> first = pass();
    e.reset();
    EXPECT_EQ(pass(), first);
}

} // namespace
} // namespace zdps::stretchtest
