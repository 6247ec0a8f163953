/*
 * Checks the offline renders of a patch and the pictures computed from them. The render tests
 * compare whole sample vectors for exact equality, across block sizes and between the full mix and
 * the synth layer alone. The picture tests feed rendered or synthetic signals to the analysis
 * functions and compare the results with a numpy script or with values known in advance. The last
 * test runs both stages together through renderPicture.
 */
#include "A2iePicture.h"
#include "A2ieRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <xmmintrin.h>

namespace a2ierender {
namespace {

constexpr double kOff = -std::numeric_limits<double>::infinity();

a2ie::RenderConfig config(double holdMs, double tailMs, int note = 60)
{
    a2ie::RenderConfig c;
    c.holdMs = holdMs;
    c.tailMs = tailMs;
    c.note = note;
    return c;
}

TEST(A2ieRender, LengthsAreWholeUnitsOf128)
{
    const a2ie::Patch p;
    EXPECT_EQ(a2ie::renderMono(p, config(1000, 1000)).size(), 96000u);
    // Hold and tail are each rounded to the nearest unit: 50 ms is 2400 samples or 18.75 units,
    // which becomes 19 * 128 = 2432. By the same rule 1 ms (48 samples) gives 0 units and 2 ms (96
    // samples) gives 1.
    EXPECT_EQ(a2ie::renderMono(p, config(50, 50)).size(), 2u * 2432u);
    EXPECT_EQ(a2ie::renderMono(p, config(0, 50)).size(), 2432u);
    // 1 ms holds nothing: the whole render is release tail, 128 samples
    // shorter than with 2 ms.
    const std::vector<float> one = a2ie::renderMono(p, config(1, 50));
    const std::vector<float> two = a2ie::renderMono(p, config(2, 50));
    EXPECT_EQ(one.size() + 128u, two.size());
    const std::vector<float> tail = a2ie::renderMono(p, config(0, 50));
    EXPECT_EQ(one, tail);
}

TEST(A2ieRender, BlockSizeDoesNotChangeTheResult)
{
    const a2ie::Patch p = a2ietest::patchWith({{a2ietest::kNoiseLevel, -6.0}, {a2ietest::kSynthLevel, -6.0}});
    a2ie::RenderConfig c = config(100, 100);
    const std::vector<float> ref = a2ie::renderMono(p, c);
    // Sizes 1 and 7 split the 128-sample units, 1000 spans several of them, and 0 must be accepted
    // with the same result.
    for (int block : {1, 7, 32, 1000, 0}) {
        c.blockSize = block;
        EXPECT_EQ(a2ie::renderMono(p, c), ref) << block;
    }
}

TEST(A2ieRender, FlushToZeroIsRestored)
{
    const unsigned before = _mm_getcsr();
    // Clears flush-to-zero and denormals-are-zero (0x40), so a render that leaves either mode on
    // shows up. The comparisons cover the whole register, sticky exception flags included. The
    // caller's value goes back at the end because later tests run on the same thread.
    _mm_setcsr(before & ~(_MM_FLUSH_ZERO_ON | 0x40u));
    const unsigned plain = _mm_getcsr();
    a2ie::renderMono(a2ie::Patch(), config(50, 50));
    EXPECT_EQ(_mm_getcsr(), plain);
    a2ie::renderSynthMono(a2ie::Patch(), config(50, 50), true);
    EXPECT_EQ(_mm_getcsr(), plain);
    _mm_setcsr(before);
}

TEST(A2ieRender, SynthRenderIsTheLayerAlone)
{
    const a2ie::Patch layerOnly = a2ietest::patchWith(
        {{a2ietest::kToneLevel, kOff}, {a2ietest::kNoiseLevel, kOff}, {a2ietest::kSynthLevel, -3.0}});
    EXPECT_EQ(a2ie::renderMono(layerOnly, config(200, 100)), a2ie::renderSynthMono(layerOnly, config(200, 100), true));
    const a2ie::Patch all = a2ietest::patchWith({{a2ietest::kNoiseLevel, 0.0}, {a2ietest::kSynthLevel, -3.0}});
    EXPECT_EQ(a2ie::renderSynthMono(all, config(200, 100), true),
              a2ie::renderSynthMono(layerOnly, config(200, 100), true));
    const std::vector<float> silent = a2ie::renderSynthMono(a2ie::Patch(), config(200, 100), false);
    // Silence still has the full length: 200 ms is 9600 samples or 75 units, and 100 ms is 37.5
    // units, rounded up to 38, so 9600 + 4864 = 14464.
    EXPECT_EQ(silent.size(), 14464u);
    for (float v : silent)
        ASSERT_EQ(v, 0.0f);
}

// The samples as the reference script reads them.
std::string store(const ondrel::dsptest::TempFile& file, const std::vector<float>& x)
{
    file.write(std::vector<double>(x.begin(), x.end()));
    return file.path;
}

// The caller must supply at least n values in got. Below -80 dB the tolerance widens from 0.01 to
// 0.5, since near silence a tiny difference in the samples becomes a large one in dB. A wrong
// count ends this helper, not the calling test.
void expectLevels(const float* got, const std::vector<double>& want, size_t n, const char* what)
{
    ASSERT_EQ(want.size(), n) << what;
    for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(got[i], want[i], want[i] > -80.0 ? 0.01 : 0.5) << what << " " << i;
}

TEST(A2iePicture, AnalysesAgreeWithNumpy)
{
    const a2ie::Patch p =
        a2ietest::patchWith({{a2ietest::kNoiseLevel, -20.0}, {a2ietest::kSynthLevel, -10.0}, {0, 3.0}});
    const ondrel::dsptest::TempFile file("a2ie-picture");
    const double rate = 48000.0;
    for (size_t n : {size_t(96000), size_t(300), size_t(1500)}) {
        std::vector<float> x = a2ie::renderMono(p, config(1000, 1000, 57));
        // The render is 96000 samples long, so the first size keeps it whole and the others cut it
        // to its opening 300 or 1500 samples.
        x.resize(n);
        const std::string path = store(file, x) + " 48000";
        const a2iei::picture::Analysis a = a2iei::picture::analyse(x.data(), int(n), rate);
        ASSERT_TRUE(a.valid);
        const auto ref = a2ietest::refLines("picture_ref.py", "analyse " + path);
        ASSERT_EQ(ref.size(), 2u);
        expectLevels(a.levels.data(), ref[0], 160, "levels");
        expectLevels(a.grid.data(), ref[1], 1536, "grid");

        const double f0 = 440.0 * std::exp2((57 - 69) / 12.0);
        const std::vector<float> h = a2iei::picture::harmonicLevels(x.data(), int(n), rate, f0, 32, 0.05);
        expectLevels(
            h.data(),
            a2ietest::refLines("picture_ref.py", "harmonics " + path + " " + a2ietest::exact(f0) + " 32 0.05")[0], 32,
            "harmonics");
        const std::vector<float> bands = a2iei::picture::averageSpectrum(x.data(), int(n), rate, 64);
        // Under 2048 samples averageSpectrum returns its -96 floor, which the next test checks, so
        // there is nothing to compare with numpy.
        if (n >= 2048)
            expectLevels(bands.data(), a2ietest::refLines("picture_ref.py", "average " + path + " 64")[0], 64, "bands");
        const std::vector<float> c = a2iei::picture::twoCycles(x.data(), int(n), rate, f0, 200, 0.06);
        const auto cref =
            a2ietest::refLines("picture_ref.py", "cycles " + path + " " + a2ietest::exact(f0) + " 200 0.06");
        ASSERT_EQ(cref[0].size(), 200u);
        for (size_t i = 0; i < 200; ++i)
            EXPECT_NEAR(c[i], cref[0][i], 1e-5) << "cycle " << i;
    }
}

TEST(A2iePicture, ShortAndSilentSignals)
{
    std::vector<float> x(300, 0.0f);
    EXPECT_FALSE(a2iei::picture::analyse(x.data(), 200, 48000.0).valid);
    const a2iei::picture::Analysis silent = a2iei::picture::analyse(x.data(), 300, 48000.0);
    EXPECT_TRUE(silent.valid);
    // Silence must read exactly 0, with no NaN or infinity from the logarithm of zero.
    for (float v : silent.levels)
        EXPECT_EQ(v, 0.0f);
    for (float v : silent.grid)
        EXPECT_EQ(v, 0.0f);
    std::vector<float> short2047(2047, 0.5f);
    for (float v : a2iei::picture::averageSpectrum(short2047.data(), 2047, 48000.0, 64))
        EXPECT_EQ(v, -96.0f);
    // Harmonics above 0.45 of the rate are not measured.
    std::vector<float> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    const std::vector<float> h =
        a2iei::picture::harmonicLevels(sine.data(), int(sine.size()), 48000.0, 1000.0, 32, 0.05);
    EXPECT_EQ(h[0], 0.0f);
    // The limit is 0.45 * 48000 = 21600 Hz. Index m holds harmonic m + 1, so index 20 (21000 Hz)
    // is still measured and index 21 (22000 Hz) is the first to get the floor.
    for (size_t m = 21; m < 32; ++m)
        EXPECT_EQ(h[m], -96.0f) << m + 1;
    EXPECT_LT(h[1], -60.0f);
}

TEST(A2iePicture, CyclesStartAtARisingZeroCrossing)
{
    std::vector<float> x(20000);
    // The signal starts below zero and between crossings, so the function has to search for its
    // starting point. The amplitude of 0.5 lets the peak check show the scaling to 1.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(-0.5 * std::cos(2.0 * std::numbers::pi * 220.0 * double(i) / 48000.0 + 0.3));
    const std::vector<float> c = a2iei::picture::twoCycles(x.data(), int(x.size()), 48000.0, 220.0, 200, 0.06);
    // Near a crossing, neighbouring points differ by about 4 * pi / 199 = 0.063, so agreement
    // within 0.02 means the last point closes the second cycle instead of stopping one step short.
    EXPECT_NEAR(c.front(), c.back(), 0.02);
    EXPECT_LE(c.front(), 0.02f);
    EXPECT_GT(c[1], c[0]);
    float peak = 0.0f;
    for (float v : c)
        peak = std::max(peak, std::abs(v));
    EXPECT_FLOAT_EQ(peak, 1.0f);
}

TEST(A2iePicture, PictureOfThePatch)
{
    // Tone layer off in the patch: the probes still show what it would add.
    const a2ie::Patch p = a2ietest::patchWith({{a2ietest::kToneLevel, kOff}, {a2ietest::kSynthLevel, -6.0}});
    const a2iei::picture::Picture pic = a2iei::picture::renderPicture(p, config(1000, 1000, 60));
    EXPECT_TRUE(pic.valid);
    EXPECT_NEAR(pic.fundamentalHz, 261.6255653, 1e-6);
    EXPECT_DOUBLE_EQ(pic.keyUpSec, 1.0);
    EXPECT_DOUBLE_EQ(pic.lengthSec, 2.0);
    EXPECT_EQ(pic.levelDb.size(), 160u);
    EXPECT_EQ(pic.spectrum.size(), 1536u);
    ASSERT_EQ(pic.harmonicsDb.size(), 32u);
    EXPECT_EQ(pic.noiseBandsDb.size(), 64u);
    EXPECT_EQ(pic.cycle.size(), 200u);
    // Default tone: 6 dB per octave of tilt, partial 1 the loudest.
    EXPECT_EQ(pic.harmonicsDb[0], 0.0f);
    // Index 1 is partial 2, one octave up, and index 3 is partial 4, two octaves up: -6 and -12
    // dB.
    EXPECT_NEAR(pic.harmonicsDb[1], -6.0f, 1.0f);
    EXPECT_NEAR(pic.harmonicsDb[3], -12.0f, 1.5f);
    const a2iei::picture::Picture shortHold = a2iei::picture::renderPicture(p, config(50, 50, 60));
    // Key-up is where the rendered hold ends, after rounding to whole units, so it is 50.67 ms and
    // not the 50 ms asked for.
    EXPECT_DOUBLE_EQ(shortHold.keyUpSec, 2432.0 / 48000.0);
}

} // namespace
} // namespace a2ierender
