// The drum machine's 162 parameters: ten per pad (id pad x 16 + field) and
// Volume (256) and Velocity (257); pad defaults are those of the first kit.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace drummachine {

constexpr int kParamCount = 162;
constexpr int kValueCount = 258;
constexpr uint32_t kVolumeId = 256;
constexpr uint32_t kVelocityId = 257;

enum PadField : uint32_t {
    kSound = 0,
    kLevel,
    kPan,
    kTune,
    kDecay,
    kTone,
    kSnap,
    kDrive,
    kFilter,
    kChoke,
    kFieldCount
};

constexpr uint32_t padParamId(int pad, PadField field)
{
    return uint32_t(pad) * 16u + field;
}

// The 162 rows in table order.
const ondrel::zdp::ZdpParamInfo* paramTable();
// The row of an id, or null for ids above 257 and ids without a parameter.
const ondrel::zdp::ZdpParamInfo* paramInfoById(uint32_t id);
// The stored form of a value: NaN to the default, stepped values rounded
// half away from zero, then limited to the row's range.
float clampParam(const ondrel::zdp::ZdpParamInfo& info, float value);

} // namespace drummachine
