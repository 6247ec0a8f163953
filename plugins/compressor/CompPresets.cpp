/*
 * Binds the shared preset routine to this plug-in's presets, table and Detector exception.
 */
#include "CompPresets.h"

namespace zdc {

bool applyPresetValues(int row, const std::function<void(uint32_t id, float value)>& set)
{
    return ondrel::zdp::applyPresetValues(kPresets, row, paramTable(), kParamCount, kDetector, set);
}

} // namespace zdc
