// Factory presets of the effects: named lists of (id, value) pairs, each
// applied over the table defaults of every parameter but the sidechain
// source, so the routing survives a preset.
#pragma once

#include "ParamTable.h"

#include <cstdint>
#include <span>

namespace ondrel::zdp {

struct Preset {
    const char* name;
    const ParamValue* pairs;
    int pairCount;
};

template <int N> constexpr Preset preset(const char* name, const ParamValue (&pairs)[N])
{
    return {name, pairs, N};
}

// Sends every id below `paramCount` but `kept` its default in id order, then
// the row's pairs in order, each through `set`. A row outside the list sends
// nothing and answers false.
template <typename Set>
bool applyPresetValues(std::span<const Preset> presets, int row, const ZdpParamInfo* table, int paramCount,
                       uint32_t kept, Set&& set)
{
    if (static_cast<size_t>(static_cast<unsigned>(row)) >= presets.size())
        return false;
    for (uint32_t id = 0; id < uint32_t(paramCount); ++id)
        if (id != kept)
            set(id, table[id].defaultValue);
    const Preset& chosen = presets[size_t(row)];
    for (int i = 0; i < chosen.pairCount; ++i)
        set(chosen.pairs[i].id, chosen.pairs[i].value);
    return true;
}

} // namespace ondrel::zdp
