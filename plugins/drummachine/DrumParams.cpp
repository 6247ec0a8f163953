/*
 * Builds the parameter table once and gives every other part its rows, its lookup by id and its
 * rule for limiting values. Rows are packed while ids have gaps, so a second table maps an id to
 * its row. Both tables are made on first use and never change afterwards, so the returned pointers
 * stay valid.
 */
#include "DrumParams.h"

#include "DrumTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace drummachine {

namespace {

struct FieldRow {
    const char* word;
    const char* unit;
    float min, max;
    uint32_t flags;
};

// Indexed by PadField, so the rows must keep that enum's order.
constexpr FieldRow kFields[kFieldCount] = {
    {"Sound", "", 0.0f, 15.0f, ondrel::zdp::kParamStepped},
    {"Level", "dB", -60.0f, 6.0f, 0},
    {"Pan", "", -1.0f, 1.0f, 0},
    {"Tune", "st", -24.0f, 24.0f, 0},
    {"Decay", "", 0.0f, 1.0f, 0},
    {"Tone", "", 0.0f, 1.0f, 0},
    {"Snap", "", 0.0f, 1.0f, 0},
    {"Drive", "", 0.0f, 1.0f, 0},
    {"Filter", "", -1.0f, 1.0f, 0},
    {"Choke", "", 0.0f, 4.0f, ondrel::zdp::kParamStepped},
};

// The list must follow PadField as well; a swap would give parameters each other's defaults.
float kitField(const drumsynth::PadParams& p, int field)
{
    const float values[kFieldCount] = {float(p.sound), p.level, p.pan,   p.tune,   p.decay,
                                       p.tone,         p.snap,  p.drive, p.filter, float(p.choke)};
    return values[field];
}

ondrel::zdp::ZdpParamInfo row(uint32_t id, const char* name, const char* unit, float min, float max, float def,
                              uint32_t flags)
{
    ondrel::zdp::ZdpParamInfo info{};
    info.id = id;
    std::snprintf(info.name, sizeof info.name, "%s", name);
    std::snprintf(info.unit, sizeof info.unit, "%s", unit);
    info.minValue = min;
    info.maxValue = max;
    info.defaultValue = def;
    info.flags = flags;
    return info;
}

} // namespace

const ondrel::zdp::ZdpParamInfo* paramTable()
{
    // A function-local static is initialised once, even when two threads make the first call
    // together.
    static const auto table = [] {
        struct Rows {
            ondrel::zdp::ZdpParamInfo rows[kParamCount];
        } t{};
        const drumsynth::Kit& kit = drumsynth::kits()[0];
        int r = 0;
        for (int p = 0; p < drumsynth::kPadCount; ++p)
            for (int k = 0; k < int(kFieldCount); ++k) {
                char name[48];
                std::snprintf(name, sizeof name, "Pad %u %s", unsigned(p + 1), kFields[k].word);
                // Row and id differ: Tone of the third pad is row 25 but id 37.
                t.rows[r++] = row(padParamId(p, PadField(k)), name, kFields[k].unit, kFields[k].min, kFields[k].max,
                                  kitField(kit.pads[p], k), kFields[k].flags);
            }
        t.rows[r++] = row(kVolumeId, "Volume", "dB", -60.0f, 6.0f, 0.0f, 0);
        t.rows[r++] = row(kVelocityId, "Velocity", "", 0.0f, 1.0f, 0.75f, 0);
        return t;
    }();
    return table.rows;
}

const ondrel::zdp::ZdpParamInfo* paramInfoById(uint32_t id)
{
    static const auto index = [] {
        struct Index {
            int32_t at[kValueCount];
        } ix{};
        // -1 marks ids without a parameter, such as 10 to 15; id 37 maps to row 25.
        std::fill(std::begin(ix.at), std::end(ix.at), -1);
        const ondrel::zdp::ZdpParamInfo* rows = paramTable();
        for (int r = 0; r < kParamCount; ++r)
            ix.at[rows[r].id] = r;
        return ix;
    }();
    if (id >= uint32_t(kValueCount) || index.at[id] < 0)
        return nullptr;
    return &paramTable()[index.at[id]];
}

float clampParam(const ondrel::zdp::ZdpParamInfo& info, float value)
{
    // Tested first because NaN would pass through both the rounding and the clamp.
    if (std::isnan(value))
        return info.defaultValue;
    // Adding +0 turns the -0 that rounding leaves for values between -0.5
    // and 0 into +0: a saved -0 would reload as +0 and save other bytes.
    if ((info.flags & ondrel::zdp::kParamStepped) != 0)
        value = std::trunc(value + (value < 0.0f ? -0.5f : 0.5f)) + 0.0f;
    // Limiting comes after rounding: a Sound of 15.7 rounds to 16 and is then brought back to 15.
    return std::clamp(value, info.minValue, info.maxValue);
}

} // namespace drummachine
