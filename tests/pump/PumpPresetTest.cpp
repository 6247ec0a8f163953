// The factory presets, typed from the documented table, and the rule that
// recognises them.
#include "PumpPresets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace zdpump::test {
namespace {

using Values = std::array<float, kParamCount>;

// The factory rows as the product documents them: Rate, Sync, Division,
// Depth, Attack, Release, Curve, Mix, Output.
struct Row {
    const char* name;
    Values values;
};
const Row kRows[] = {
    {"Init", {2, 1, 6, 75, 3, 55, 65, 100, 0}},          {"Classic Sidechain", {2, 1, 6, 75, 3, 55, 65, 100, 0}},
    {"Hard Duck", {2, 1, 6, 95, 1, 38, 22, 100, 0}},     {"Subtle Glue", {2, 1, 6, 30, 8, 85, 78, 100, 0}},
    {"Eighth Pump", {4, 1, 9, 70, 3, 55, 65, 100, 0}},   {"Triplet Swing", {3, 1, 8, 68, 3, 60, 55, 100, 0}},
    {"Slow Swell", {1, 1, 3, 60, 20, 92, 85, 100, 0}},   {"Sixteenth Chop", {8, 1, 12, 85, 0.5f, 45, 30, 100, 0}},
    {"Free Sway", {0.7f, 0, 6, 45, 15, 90, 80, 100, 0}},
};

TEST(PumpPresets, TheTableHoldsTheDocumentedRowsInSelectorOrder)
{
    ASSERT_EQ(presetTable().size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        EXPECT_STREQ(presetTable()[i].name, kRows[i].name);
        for (uint32_t id = 0; id < kParamCount; ++id)
            EXPECT_EQ(presetTable()[i].values[id], kRows[i].values[id]) << kRows[i].name << ", id " << id;
    }
    // "Init" holds the table defaults.
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(kRows[0].values[id], paramTable()[id].defaultValue) << id;
}

TEST(PumpPresets, ApplySendsEveryIdInOrder)
{
    for (int row = 0; row < int(std::size(kRows)); ++row) {
        std::vector<std::pair<uint32_t, float>> sent;
        ASSERT_TRUE(applyPresetValues(row, [&](uint32_t id, float v) { sent.emplace_back(id, v); }));
        ASSERT_EQ(sent.size(), size_t(kParamCount));
        for (uint32_t id = 0; id < kParamCount; ++id)
            EXPECT_EQ(sent[id], std::make_pair(id, kRows[row].values[id])) << kRows[row].name;
    }
    std::vector<std::pair<uint32_t, float>> sent;
    EXPECT_FALSE(applyPresetValues(9, [&](uint32_t id, float v) { sent.emplace_back(id, v); }));
    EXPECT_FALSE(applyPresetValues(-1, [&](uint32_t id, float v) { sent.emplace_back(id, v); }));
    EXPECT_TRUE(sent.empty());
}

TEST(PumpPresets, RecognitionRule)
{
    struct Case {
        const char* name;
        uint32_t id;
        float value;
        int shown;
        int want;
    };
    // Depth's tolerance at 75: 100 x 1e-4 + 75 x 1e-5 = 0.01075.
    const Case cases[] = {
        {"defaults with nothing shown: first match", kDepth, 75, -1, 0},
        {"shown row kept while it matches", kDepth, 75, 1, 1},
        {"within tolerance", kDepth, 75.005f, 0, 0},
        {"past tolerance", kDepth, 75.02f, 0, -1},
        {"stepped rounds", kDivision, 6.4f, 0, 0},
        {"stepped past half", kDivision, 6.5f, 0, -1},
        {"switch rounds to on", kSync, 0.6f, 0, 0},
        {"NaN matches nothing", kRate, std::nanf(""), 0, -1},
        {"shown row that no longer matches gives way", kRate, 2, 4, 0},
    };
    for (const Case& c : cases) {
        Values v = kRows[0].values;
        v[c.id] = c.value;
        EXPECT_EQ(recognisedPreset(v, c.shown), c.want) << c.name;
    }
    EXPECT_EQ(recognisedPreset(kRows[8].values, -1), 8);
    EXPECT_EQ(recognisedPreset(kRows[5].values, 2), 5);
    EXPECT_EQ(recognisedPreset(kRows[1].values, -1), 0) << "Classic Sidechain reads as the first of two equal rows";
    EXPECT_EQ(recognisedPreset(kRows[1].values, 1), 1) << "unless it is the row shown";
}

} // namespace
} // namespace zdpump::test
