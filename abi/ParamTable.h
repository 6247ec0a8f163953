// Helpers over a bundle's descriptor and parameter table, shared by every
// plug-in so that describe(), paramInfo() and the clamping setters agree.
#pragma once

#include "OndrelAbi.h"

#include <cmath>
#include <cstring>

namespace ondrel::zdp {

// Zero-fills the record first, so every byte behind a string's NUL is 0.
inline void fillDescriptor(ZdpDescriptor& out, const char* id, const char* name, int32_t kind, int32_t version,
                           int32_t paramCount)
{
    std::memset(&out, 0, sizeof out);
    std::strncpy(out.id, id, sizeof out.id - 1);
    std::strncpy(out.name, name, sizeof out.name - 1);
    std::strncpy(out.vendor, "Ondrel", sizeof out.vendor - 1);
    out.kind = kind;
    out.version = version;
    out.paramCount = paramCount;
}

// The index is compared as unsigned, so negative indices are out of range too.
inline bool copyParamRow(const ZdpParamInfo* table, int rowCount, int index, ZdpParamInfo& out)
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(rowCount))
        return false;
    std::memcpy(&out, &table[index], sizeof out);
    return true;
}

// Fills a row built at run time (rows repeated per band) with everything but
// its name, which the caller composes. The row should start zeroed, so the
// unit's tail stays NUL.
inline void fillParamRow(ZdpParamInfo& row, uint32_t id, const char* unit, float min, float max, float def,
                         uint32_t flags)
{
    row.id = id;
    std::strncpy(row.unit, unit, sizeof row.unit - 1);
    row.minValue = min;
    row.maxValue = max;
    row.defaultValue = def;
    row.flags = flags;
}

// Clamps a value into the row's range. A NaN or infinite value is refused
// (false) so the caller keeps what it had: clamping NaN is undefined and an
// infinity is never a meaningful setting.
inline bool clampToRow(const ZdpParamInfo& row, float value, float& clamped)
{
    if (!std::isfinite(value))
        return false;
    clamped = value < row.minValue ? row.minValue : (value > row.maxValue ? row.maxValue : value);
    return true;
}

// One value for one parameter: a preset's pair, a value an old blob lacks.
struct ParamValue {
    uint32_t id;
    float value;
};

inline bool isOn(float switchValue)
{
    return switchValue >= 0.5f;
}

} // namespace ondrel::zdp
