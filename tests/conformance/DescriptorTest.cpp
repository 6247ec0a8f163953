// The descriptor record and the parameter table rows, byte by byte.
#include "Subject.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace conformance::descriptor {
namespace {

// The string's length inside its field, or -1 when no NUL ends it there.
template <size_t N> int terminatedLength(const char (&field)[N])
{
    // The search stops after N bytes, so a field without a NUL gives -1 instead of a read past its
    // end.
    const void* nul = std::memchr(field, 0, N);
    return nul ? int(static_cast<const char*>(nul) - field) : -1;
}

template <size_t N> bool zeroPaddedBehindString(const char (&field)[N])
{
    const int length = terminatedLength(field);
    if (length < 0)
        return false;
    // Starts at the NUL itself: in an 8-byte field holding "dB" the length is 2, and bytes 2 to 7
    // must all be zero. Leftover bytes behind a shorter string fail here.
    for (size_t i = size_t(length); i < N; ++i)
        if (field[i] != 0)
            return false;
    return true;
}

// "ondrel." followed by one token of lower-case letters and digits.
bool isPluginId(const std::string& id)
{
    const std::string prefix = "ondrel.";
    // The <= also refuses the bare prefix: "ondrel." is 7 characters long, so an id needs at least
    // 8.
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < id.size(); ++i)
        if (!((id[i] >= 'a' && id[i] <= 'z') || (id[i] >= '0' && id[i] <= '9')))
            return false;
    return true;
}

TEST(Descriptor, StringsAreTerminatedAndZeroPadded)
{
    const auto& d = subject().descriptor;
    EXPECT_TRUE(zeroPaddedBehindString(d.id));
    EXPECT_TRUE(zeroPaddedBehindString(d.name));
    EXPECT_TRUE(zeroPaddedBehindString(d.vendor));
    EXPECT_GT(terminatedLength(d.name), 0);
}

TEST(Descriptor, FieldsHoldTheirFixedValues)
{
    const auto& d = subject().descriptor;
    EXPECT_TRUE(isPluginId(d.id)) << d.id;
    EXPECT_STREQ(d.vendor, "Ondrel");
    EXPECT_TRUE(d.kind == zdp::kKindEffect || d.kind == zdp::kKindInstrument) << d.kind;
    // The wavetable synthesizer is the one bundle at version 3.
    EXPECT_EQ(d.version, subject().id() == "ondrel.ondsynth" ? 300 : 100);
    EXPECT_EQ(d.reserved, 0);
}

TEST(Descriptor, DescribeWritesTheExportedBytes)
{
    Instance inst;
    ASSERT_TRUE(inst.plugin);
    zdp::ZdpDescriptor described;
    // Filled with a non-zero pattern first, so a field or padding byte that describe leaves
    // unwritten shows up as a difference in the comparison of the whole record.
    std::memset(&described, 0xC5, sizeof described);
    inst->describe(described);
    EXPECT_EQ(std::memcmp(&described, &subject().descriptor, sizeof described), 0);
}

TEST(Descriptor, ParamCountIsTheNumberOfRows)
{
    EXPECT_EQ(subject().descriptor.paramCount, int(subject().rows.size()));
}

class ParamInfoOutOfRange : public testing::TestWithParam<int> {};

TEST_P(ParamInfoOutOfRange, AnswersFalseAndLeavesTheRecord)
{
    // The count is read from the subject when the test runs: with 20 rows, -2 becomes index 20,
    // one past the last valid index 19.
    const int index = GetParam() == -2 ? subject().descriptor.paramCount : GetParam();
    Instance inst;
    zdp::ZdpParamInfo row;
    // The pattern gives the record known bytes, and the copy taken before the call reveals even a
    // partial write by a paramInfo that still answers false.
    std::memset(&row, 0x6B, sizeof row);
    zdp::ZdpParamInfo untouched;
    std::memcpy(&untouched, &row, sizeof row);
    EXPECT_FALSE(inst->paramInfo(index, row));
    EXPECT_EQ(std::memcmp(&row, &untouched, sizeof row), 0);
}

// -2 stands for paramCount, the first index past the table.
INSTANTIATE_TEST_SUITE_P(Indices, ParamInfoOutOfRange, testing::Values(-1, -2, INT_MIN, INT_MAX));

TEST(ParamInfo, EveryRowIsWellFormed)
{
    std::set<uint32_t> ids;
    for (const auto& row : subject().rows) {
        SCOPED_TRACE("row id " + std::to_string(row.id));
        // Checked apart from the order below, which infinite bounds could satisfy: -inf <= 0 <=
        // inf holds.
        EXPECT_TRUE(std::isfinite(row.minValue) && std::isfinite(row.maxValue) && std::isfinite(row.defaultValue));
        EXPECT_LE(row.minValue, row.defaultValue);
        EXPECT_LE(row.defaultValue, row.maxValue);
        EXPECT_GT(terminatedLength(row.name), 0);
        // A unit may be empty, unlike a name, but it must still end inside its field: length 0
        // passes and -1 fails.
        EXPECT_GE(terminatedLength(row.unit), 0);
        // Masks out the two known flags; whatever bit remains set fails the row.
        EXPECT_EQ(row.flags & ~(zdp::kParamStepped | zdp::kParamInternal), 0u);
        if (row.flags & zdp::kParamStepped) {
            EXPECT_TRUE(isWhole(row.minValue)) << row.minValue;
            EXPECT_TRUE(isWhole(row.maxValue)) << row.maxValue;
            EXPECT_TRUE(isWhole(row.defaultValue)) << row.defaultValue;
        }
        // insert reports false in second when an earlier row already took the id.
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
    }
}

} // namespace
} // namespace conformance::descriptor
