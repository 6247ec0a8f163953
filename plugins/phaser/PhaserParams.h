// The phaser's parameter ids, its constant parameter table, the stage counts
// the Stages selector picks from, the tempo divisions of the synced sweep and
// its descriptor. Ranges, defaults and units live here alone: the engine, the
// presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zdph {

enum ParamId : uint32_t {
    kStages = 0,
    kCentre,
    kFeedback,
    kRate,
    kSync,
    kDivision,
    kDepth,
    kSpread,
    kMix,
    kOutput,
};

constexpr int kParamCount = 10;
static_assert(kOutput + 1 == kParamCount);

constexpr const char* kPhaserId = "ondrel.phaser";
constexpr const char* kPhaserName = "Ondrel Phaser";

// kParamCount rows, row i holding id i.
const ondrel::zdp::ZdpParamInfo* paramTable();

// All-pass stages per channel for each Stages index.
inline constexpr int kStageCounts[5] = {2, 4, 6, 8, 12};
// The stage count a Stages value stands for (rounded, held to the table).
int stageCountFor(float stagesValue);

// One synced sweep cycle lasts `beats` quarter notes.
struct Division {
    float beats;
    const char* label;
};
constexpr int kDivisionCount = 12;
std::span<const Division, kDivisionCount> divisionTable();

void describePhaser(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdph
