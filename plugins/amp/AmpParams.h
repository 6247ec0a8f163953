// The amp's parameter ids, its constant parameter table, its descriptor and
// the names of its voicings and cabinets. Ranges, defaults and units live
// here alone: the engine, the presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>

namespace zdga {

enum ParamId : uint32_t {
    kAmp = 0,
    kGain,
    kBass,
    kMiddle,
    kTreble,
    kPresence,
    kMaster,
    kGate,
    kCabinet,
    kMic,
    kOutput,
};

constexpr int kParamCount = 11;
static_assert(kOutput + 1 == kParamCount);

constexpr const char* kAmpId = "ondrel.amp";
constexpr const char* kAmpName = "Ondrel Amp";

constexpr int kVoicingCount = 3;
constexpr const char* kVoicingNames[kVoicingCount] = {"Clean", "Crunch", "Lead"};

// Cabinets 0 to 5 are built in; 6 is the loaded cabinet file.
constexpr int kCabinetCount = 7;
constexpr int kUserCabinet = 6;
constexpr const char* kCabinetNames[kUserCabinet] = {"Direct (no cabinet)", "1x12 Open Back", "2x12 Chime",
                                                     "4x12 Vintage",        "4x12 Modern",    "1x15 Bass"};

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeAmp(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdga
