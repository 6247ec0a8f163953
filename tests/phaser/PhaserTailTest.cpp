// The phaser's feedback tail through the real bundle on a host that sets
// neither flush-to-zero nor denormals-are-zero: the deepest, most resonant
// setting must still fall to true zeros once the input stops, and the host's
// floating-point mode must be its own again after every block.
#include "BuiltPaths.h"
#include "BundleFixture.h"
#include "PhaserParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace zdph::test {
namespace {

class PhaserTail : public ondrel::testfix::BundleTest {
protected:
    PhaserTail() : BundleTest(ondrel::testfix::bundlePath("OndrelPhaser")) {}
};

bool isSubnormal(float x)
{
    return std::fpclassify(x) == FP_SUBNORMAL;
}

TEST_F(PhaserTail, TwelveStagesAtNinetyPercentFeedbackEndInTrueZeros)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kNoiseBlocks = int(kRate) / kBlock;         // about 1 s of input
    constexpr int kSilentBlocks = int(10.0 * kRate) / kBlock; // then 10 s of silence
    plugin->setParameter(kStages, 4.0f);                      // 12 stages
    plugin->setParameter(kFeedback, 90.0f);
    plugin->setParameter(kMix, 50.0f);
    plugin->prepare(kRate, kBlock);

    // Every exception masked, round to nearest, neither flag: a plain host.
    constexpr unsigned kPlainHost = 0x1F80u;
    const unsigned ownMode = _mm_getcsr();
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    int subnormals = 0, nonZeroInLastSecond = 0, modeChanges = 0;
    for (int b = 0; b < kNoiseBlocks + kSilentBlocks; ++b) {
        const bool silent = b >= kNoiseBlocks;
        for (int i = 0; i < kBlock; ++i) {
            inL[size_t(i)] = silent ? 0.0f : noise(rng);
            inR[size_t(i)] = silent ? 0.0f : noise(rng);
        }
        _mm_setcsr(kPlainHost);
        plugin->process(in, out, kBlock);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(ownMode);
        modeChanges += (after & ~0x3Fu) != kPlainHost;
        for (const auto& channel : {outL, outR})
            for (const float x : channel) {
                subnormals += isSubnormal(x);
                nonZeroInLastSecond += b >= kNoiseBlocks + kSilentBlocks - kNoiseBlocks && x != 0.0f;
            }
    }
    EXPECT_EQ(modeChanges, 0);
    EXPECT_EQ(subnormals, 0);
    EXPECT_EQ(nonZeroInLastSecond, 0);
}

} // namespace
} // namespace zdph::test
