#include "A2ieRig.h"
#include "A2ieWavetable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace a2iebank {
namespace {

using a2ie::synth::kTableSize;

TEST(A2ieBank, HarmonicCountsFollowTheTopFrequency)
{
    for (double rate : {48000.0, 44100.0, 22050.0}) {
        const auto bank = a2ie::synth::bankFor(rate);
        const auto ref = a2ietest::refLines("bank_ref.py", std::to_string(rate));
        ASSERT_EQ(ref.size(), 1u);
        ASSERT_EQ(ref[0].size(), 21u);
        for (int t = 0; t < 21; ++t)
            EXPECT_EQ(bank->harmonics[size_t(t)], int(ref[0][size_t(t)])) << rate << " table " << t;
        EXPECT_EQ(bank->sampleRate, rate);
    }
    EXPECT_EQ(a2ie::synth::bankFor(48000.0)->harmonics[0], 1125);
    EXPECT_EQ(a2ie::synth::bankFor(44100.0)->harmonics[0], 1125);
    EXPECT_EQ(a2ie::synth::bankFor(48000.0)->harmonics[20], 1);
    EXPECT_EQ(a2ie::synth::bankFor(44100.0)->harmonics[20], 1);
    // One bank per rate, shared.
    EXPECT_EQ(a2ie::synth::bankFor(48000.0).get(), a2ie::synth::bankFor(48000.0).get());
}

TEST(A2ieBank, TablesAreTheFourierSumsOfTheirWaveforms)
{
    for (double rate : {48000.0, 22050.0}) {
        const ondrel::dsptest::TempFile file("a2ie-bank");
        ASSERT_EQ(a2ietest::refLines("bank_ref.py", a2ietest::exact(rate) + " " + file.path).size(), 1u);
        std::vector<double> cycles(size_t(6 * 21 * 8192));
        std::ifstream in(file.path, std::ios::binary);
        in.read(reinterpret_cast<char*>(cycles.data()), std::streamsize(cycles.size() * sizeof(double)));
        ASSERT_TRUE(in.good());
        const auto bank = a2ie::synth::bankFor(rate);
        for (int w = 0; w < 6; ++w) {
            for (int t = 0; t < 21; ++t) {
                const double* cycle = cycles.data() + size_t(w * 21 + t) * 8192;
                const float* table = bank->table(w, t);
                double worst = 0.0;
                for (int j = 0; j < 8192; ++j)
                    worst = std::max(worst, std::abs(double(table[j + 1]) - cycle[j]));
                EXPECT_LT(worst, 2e-6) << rate << " waveform " << w << " table " << t;
                // Guard points: the last point before the cycle, the first two after it.
                EXPECT_EQ(table[0], table[8192]);
                EXPECT_EQ(table[8193], table[1]);
                EXPECT_EQ(table[8194], table[2]);
            }
        }
    }
}

TEST(A2ieBank, SineTablesHoldOneHarmonic)
{
    const auto bank = a2ie::synth::bankFor(48000.0);
    for (int t = 1; t < 21; ++t)
        for (int j = 0; j < kTableSize; j += 97)
            EXPECT_NEAR(bank->table(0, t)[j], bank->table(0, 0)[j], 1e-6) << t;
}

TEST(A2ieBank, ReadBlockInterpolatesACubic)
{
    // Catmull-Rom reproduces any quadratic exactly: a table of i^2 read at
    // half steps gives (i + 1/2)^2.
    std::vector<float> a(kTableSize), b(kTableSize, 0.0f);
    for (int i = 0; i < kTableSize; ++i)
        a[size_t(i)] = float((i - 1) * (i - 1)) * 1e-6f;
    float acc[32] = {};
    a2ie::synth::readBlock(a.data(), nullptr, 0.0f, 1u << 18, 1u << 19, 2.0f, acc);
    for (int j = 0; j < 32; ++j)
        EXPECT_NEAR(acc[j], 2.0 * (j + 0.5) * (j + 0.5) * 1e-6, 1e-8) << j;
    // Crossfading fully towards a silent table gives silence.
    float quiet[32] = {};
    a2ie::synth::readBlock(a.data(), b.data(), 1.0f, 0, 1u << 19, 1.0f, quiet);
    for (float v : quiet)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
} // namespace a2iebank
