// The factory presets and the rule that recognises them.
#include "PumpPresets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace zdpump::test {
namespace {

using Values = std::array<float, kParamCount>;

Values rowValues(int row)
{
    Values v;
    std::copy(std::begin(presetTable()[size_t(row)].values), std::end(presetTable()[size_t(row)].values), v.begin());
    return v;
}

TEST(PumpPresets, NamesInSelectorOrder)
{
    const char* names[] = {"Init",          "Classic Sidechain", "Hard Duck",      "Subtle Glue", "Eighth Pump",
                           "Triplet Swing", "Slow Swell",        "Sixteenth Chop", "Free Sway"};
    ASSERT_EQ(presetTable().size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_STREQ(presetTable()[i].name, names[i]);
    // "Init" holds the table defaults.
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(presetTable()[0].values[id], paramTable()[id].defaultValue) << id;
}

TEST(PumpPresets, ApplySendsEveryIdInOrder)
{
    std::vector<std::pair<uint32_t, float>> sent;
    ASSERT_TRUE(applyPresetValues(7, [&](uint32_t id, float v) { sent.emplace_back(id, v); }));
    const float want[kParamCount] = {8, 1, 12, 85, 0.5f, 45, 30, 100, 0};
    ASSERT_EQ(sent.size(), size_t(kParamCount));
    for (uint32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(sent[id], std::make_pair(id, want[id]));
    sent.clear();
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
        Values v = rowValues(0);
        v[c.id] = c.value;
        EXPECT_EQ(recognisedPreset(v, c.shown), c.want) << c.name;
    }
    EXPECT_EQ(recognisedPreset(rowValues(8), -1), 8);
    EXPECT_EQ(recognisedPreset(rowValues(5), 2), 5);
}

} // namespace
} // namespace zdpump::test
