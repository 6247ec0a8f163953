// Parameter storage: defaults after creation, clamping into each row's range,
// unknown ids, and values that are no numbers at all.
#include "Subject.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace conformance::parameter {
namespace {

TEST(Parameters, EveryRowStartsAtItsDefault)
{
    // Nothing is set before the reading, and the comparison is exact: a plug-in that converts a
    // default to another unit and back must still return the same float.
    Instance inst(*subject().bundle, Instance::Fresh);
    for (const auto& row : subject().rows)
        EXPECT_EQ(inst->getParameter(row.id), row.defaultValue) << "id " << row.id;
}

struct ClampCase {
    const char* name;
    bool towardMax;
    bool extreme; // FLT_MAX rather than one range beyond the end
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
const ClampCase kClampCases[] = {
    {"below_min", false, false},
    {"above_max", true, false},
    {"lowest_float", false, true},
    {"highest_float", true, true},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClampCase; without it a failure would print the struct as raw bytes.
void PrintTo(const ClampCase& c, std::ostream* os)
{
    *os << c.name;
}

class Clamping : public testing::TestWithParam<ClampCase> {};

TEST_P(Clamping, StoresTheNearestEndOfTheRange)
{
    const ClampCase& c = GetParam();
    if (const char* reason = storesValuesUnclamped())
        GTEST_SKIP() << reason;
    Instance inst;
    for (const auto& row : subject().rows) {
        // The added 1 keeps the value outside even when a row's minimum equals its maximum. A row
        // from 0 to 1 has a span of 2 and is tried at -2 and 3.
        const float span = row.maxValue - row.minValue + 1.0f;
        float value = c.towardMax ? row.maxValue + span : row.minValue - span;
        // On a very wide row the sum can overflow to infinity, which falls under the rule for
        // non-numbers tested below, so the largest finite float takes its place.
        if (c.extreme || !std::isfinite(value))
            value = c.towardMax ? FLT_MAX : -FLT_MAX;
        inst->setParameter(row.id, value);
        EXPECT_EQ(inst->getParameter(row.id), c.towardMax ? row.maxValue : row.minValue) << "id " << row.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Clamping, testing::ValuesIn(kClampCases),
                         [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST(Parameters, UnknownIdIsIgnoredAndReadsZero)
{
    // Ids beyond the highest one in the table cannot belong to a row, whatever gaps the table has.
    uint32_t highest = 0;
    for (const auto& row : subject().rows)
        highest = std::max(highest, row.id);
    Instance inst;
    setEveryParameter(*inst.plugin, 0);
    const std::vector<float> before = parameterValues(*inst.plugin);
    for (const uint32_t unknown : {highest + 1, highest + 1000, 0xFFFFFFFFu}) {
        // 0.5 is not 0, so a plug-in that stored the value under the unknown id would show it in
        // the next reading. The final comparison catches a write that landed in a known row.
        inst->setParameter(unknown, 0.5f);
        EXPECT_EQ(inst->getParameter(unknown), 0.0f) << "id " << unknown;
    }
    EXPECT_EQ(parameterValues(*inst.plugin), before);
}

class NonNumber : public testing::TestWithParam<float> {};

// A NaN or infinite value keeps the stored one: clamping NaN would store NaN
// and an infinity is never a meaningful setting. A bundle that documents
// otherwise stores each row's default instead.
TEST_P(NonNumber, LeavesEveryValueAsItWas)
{
    Instance inst;
    setEveryParameter(*inst.plugin, 0);
    std::vector<float> expected = parameterValues(*inst.plugin);
    // The defaults are listed in table order, which must be the order in which parameterValues
    // returns its values.
    if (takesDefaultsForNonNumbers()) {
        expected.clear();
        for (const auto& row : subject().rows)
            expected.push_back(row.defaultValue);
    }
    // All rows are written before any is read, so a write that disturbs another row is noticed
    // too.
    for (const auto& row : subject().rows)
        inst->setParameter(row.id, GetParam());
    EXPECT_EQ(parameterValues(*inst.plugin), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, NonNumber,
                         testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                         -std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity()),
                         [](const testing::TestParamInfo<float>& info) {
                             const float v = info.param;
                             // NaN has to be tested first: it compares false with 0 and would
                             // otherwise share a name with minus infinity. Its sign shows only
                             // through signbit.
                             return std::string(std::isnan(v) ? (std::signbit(v) ? "negative_nan" : "nan")
                                                              : (v > 0 ? "plus_infinity" : "minus_infinity"));
                         });

} // namespace
} // namespace conformance::parameter
