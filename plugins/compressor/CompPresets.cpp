#include "CompPresets.h"

namespace zdc {

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(kPresetCount))
        return false;
    const ondrel::zdp::ZdpParamInfo* table = paramTable();
    for (uint32_t id = 0; id < kParamCount; ++id)
        if (id != kDetector)
            set(id, table[id].defaultValue);
    const Preset& chosen = kPresets[row];
    for (int i = 0; i < chosen.pairCount; ++i)
        set(chosen.pairs[i].id, chosen.pairs[i].value);
    return true;
}

} // namespace zdc
