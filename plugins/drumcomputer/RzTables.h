// The drum computer's fixed tables: fifteen voices with their General MIDI
// notes, the 68 parameters (four per voice at id 8v + k, globals at 120..127),
// the three factory kits and the file stems a folder kit matches.
#pragma once

#include "OndrelAbi.h"
#include "RzEngine.h"

#include <cstdint>

namespace rzcomp {

constexpr int kParamCount = 68;
constexpr int kValueCount = 128;
constexpr int kFactoryKitCount = 3;
constexpr int kFolderKit = 3;

enum VoiceField : uint32_t { kLevel = 0, kPan, kTune, kRoomSend };

constexpr uint32_t voiceParamId(int voice, VoiceField field)
{
    return uint32_t(voice) * 8u + field;
}

constexpr uint32_t kKitId = 120;
constexpr uint32_t kShuffleId = 121;
constexpr uint32_t kGritId = 122;
constexpr uint32_t kRoomId = 123;
constexpr uint32_t kGateId = 124;
constexpr uint32_t kVolumeId = 125;
constexpr uint32_t kVelocityId = 126;
constexpr uint32_t kRevisionId = 127;

struct VoiceRow {
    const char* name;
    int32_t notes[4]; // primary first, -1 = none
    float levelDb;
    float roomSend;
    uint32_t colour; // 0xRRGGBB
};

const VoiceRow* voices();
// The voice a note plays, or -1.
int voiceForNote(int note);

const ondrel::zdp::ZdpParamInfo* paramTable();
// The row of an id, or null for ids above 127 and ids without a row.
const ondrel::zdp::ZdpParamInfo* paramInfoById(uint32_t id);
// The stored form: NaN to the default, stepped rows rounded half away from
// zero, then limited to the row's range.
float clampParam(const ondrel::zdp::ZdpParamInfo& info, float value);

struct KitRow {
    const char* resource;
    float tune;
};
// The rows of factory kit 0 or 1; any other index gives the Dry kit.
const KitRow* factoryKit(int kit);
const char* factoryKitName(int kit);

// The voice a file stem names (ASCII case ignored), or -1.
int voiceForFileStem(const char* stem);

} // namespace rzcomp
