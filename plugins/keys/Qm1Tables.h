// The keys instrument's constant tables: the 30 parameters (defaults, ranges
// and units live here alone), the 44 factory programs with the SFZ file each
// plays and the overrides it sets, and the family rule the editor groups and
// pictures them by.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <string_view>

namespace qm1 {

inline constexpr int kParamCount = 30;
enum ParamId : uint32_t {
    kChorusRate,
    kChorusDepth,
    kChorusMix,
    kTremRate,
    kTremDepth,
    kTremMode,
    kTone,
    kDrive,
    kDynamics,
    kBark,
    kRelease,
    kSympathetic,
    kAmbience,
    kRotor,
    kOutput,
    kPolyphony,
    kCutoff,
    kAttack,
    kResonance,
    kEgDepth,
    kEgAttack,
    kEgDecay,
    kEgSustain,
    kEgRelease,
    kDecay,
    kSustain,
    kTime,
    kFeedback,
    kDelayMix,
    kPingPong,
};

extern const ondrel::zdp::ZdpParamInfo paramTable[kParamCount];

// Up to eight sound settings and the program's own Output trim.
inline constexpr int kMaxOverrides = 9;

// One factory program. Fixed-width fields: the credits dialog shows the four
// credit strings as stored.
struct PresetRecord {
    char name[48];
    int32_t category; // 0 acoustic piano, 1 electric piano, 2 organ, 3 clav and mallets
    char sfzPath[160];
    char library[80];
    char author[80];
    char licence[48];
    char url[160];
    int32_t ids[kMaxOverrides];
    float values[kMaxOverrides];
    int32_t count;
};
static_assert(sizeof(PresetRecord) == 656);

inline constexpr int kPresetCount = 44;
extern const PresetRecord presetBank[kPresetCount];

// Program families, in the order of the editor's sections and pictures.
enum Family : int32_t { kGrand, kUpright, kElectric, kOrgan, kKeys };
int familyOf(const PresetRecord& row);

// The name field up to its first zero byte.
std::string_view presetName(const PresetRecord& row);

} // namespace qm1
