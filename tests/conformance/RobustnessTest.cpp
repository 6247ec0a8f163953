// What a host may throw at a plug-in besides good audio: samples that are not
// finite numbers in the input or the sidechain, and sample rates no audio
// runs at. No non-finite value may leave process, no running state may stay
// poisoned, and no rate may overflow what is derived from it (the
// UndefinedBehaviorSanitizer halts the run on any such report).
#include "../common/NonFiniteChecks.h"
#include "Subject.h"

#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace conformance::robustness {
namespace {

namespace testfix = ondrel::testfix;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// A case of the shared table with the settings: -1 the defaults, 0 and 1
// every parameter at otherValue(row, variant).
using BadCase = std::tuple<size_t, int>;

const std::vector<testfix::NonFiniteCase>& badCases()
{
    static const std::vector<testfix::NonFiniteCase> cases = testfix::nonFiniteCases();
    return cases;
}

std::string badCaseName(const testing::TestParamInfo<BadCase>& info)
{
    const auto [index, variant] = info.param;
    return testfix::nonFiniteCaseName(badCases()[index]) +
           (variant < 0 ? "_defaults" : "_settings" + std::to_string(variant));
}

// A prepared plug-in at the case's settings.
struct Prepared {
    explicit Prepared(int variant)
    {
        if (variant >= 0)
            setEveryParameter(*inst.plugin, variant);
        inst->prepare(kRate, kBlock);
    }
    Instance inst;
};

class NonFinite : public testing::TestWithParam<BadCase> {};

TEST_P(NonFinite, ReadsAsSilenceAndLeavesNoTrace)
{
    const auto [index, variant] = GetParam();
    Prepared spoiled(variant);
    Prepared silenced(variant);
    testfix::expectForgetsNonFinite(*spoiled.inst.plugin, *silenced.inst.plugin, badCases()[index]);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonFinite,
                         testing::Combine(testing::Range(size_t(0), badCases().size()), testing::Values(-1, 0, 1)),
                         badCaseName);

// Input at the edge of the float range may overflow a state; what leaves is
// still finite, and so is what follows.
TEST(NonFinite, HugeFiniteInputLeavesOnlyFiniteValues)
{
    for (const int variant : {-1, 0, 1}) {
        Prepared prepared(variant);
        Stereo huge(8 * kBlock, std::numeric_limits<float>::max());
        for (size_t i = 1; i < huge.left.size(); i += 2)
            huge.left[i] = huge.right[i] = -std::numeric_limits<float>::max();
        EXPECT_TRUE(render(*prepared.inst.plugin, huge, kBlock).allFinite()) << "settings " << variant;
        EXPECT_TRUE(render(*prepared.inst.plugin, noise(16 * kBlock, 47), kBlock).allFinite())
            << "settings " << variant;
    }
}

class AbsurdRate : public testing::TestWithParam<double> {};

// Prepared at a rate no audio runs at, the plug-in still renders finite
// audio at every block size, reports a latency in range and draws its editor.
TEST_P(AbsurdRate, ProcessesFinitelyAndReportsASaneLatency)
{
    const double rate = GetParam();
    for (const int variant : {-1, 0, 1}) {
        Instance inst;
        if (variant >= 0)
            setEveryParameter(*inst.plugin, variant);
        inst->prepare(rate, 512);
        const Stereo input = noise(4096, 48);
        for (const int block : {512, 7, 1})
            EXPECT_TRUE(render(*inst.plugin, input, block).allFinite())
                << "block " << block << ", settings " << variant;
        Stereo output(512);
        inst->processSidechain(input.in(), output.out(), input.in(), 512);
        EXPECT_TRUE(output.allFinite()) << "settings " << variant;
        const int latency = inst->latencySamples();
        EXPECT_GE(latency, 0);
        EXPECT_LE(latency, 768000) << "at most a second at the highest rate";

        QWidget parent;
        QPointer<QWidget> editor = inst->createEditor(&parent);
        if (editor) {
            parent.resize(editor->sizeHint());
            editor->resize(editor->sizeHint());
            editor->grab();
            inst->editorClosed();
        }
    }
}

const double kAbsurdRates[] = {1e-300,
                               std::numeric_limits<double>::denorm_min(),
                               1e-30,
                               0.5,
                               1.0,
                               1000.0,
                               -0.0,
                               -48000.0,
                               1e300,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
const char* const kAbsurdRateNames[] = {"1e_300",  "smallest_denormal", "1e_30", "half_hz",  "one_hz", "one_khz",
                                        "minus_0", "minus_48k",         "1e300", "infinity", "nan"};
static_assert(std::size(kAbsurdRates) == std::size(kAbsurdRateNames));

std::string rateName(const testing::TestParamInfo<double>& info)
{
    return kAbsurdRateNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Rates, AbsurdRate, testing::ValuesIn(kAbsurdRates), rateName);

} // namespace
} // namespace conformance::robustness
