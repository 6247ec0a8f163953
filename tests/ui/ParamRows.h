// Parameter records for the kit tests.
#pragma once

#include "OndrelAbi.h"

#include <algorithm>
#include <cstring>

inline ondrel::zdp::ZdpParamInfo paramRow(uint32_t id, const char* name, const char* unit, float min, float max,
                                          float def = 0, uint32_t flags = 0)
{
    ondrel::zdp::ZdpParamInfo info{};
    info.id = id;
    // Names and units may fill their whole field without a terminator.
    std::memcpy(info.name, name, std::min(std::strlen(name), sizeof info.name));
    std::memcpy(info.unit, unit, std::min(std::strlen(unit), sizeof info.unit));
    info.minValue = min;
    info.maxValue = max;
    info.defaultValue = def;
    info.flags = flags;
    return info;
}
