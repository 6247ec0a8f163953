// The auto-pan's parameter ids, its parameter table, its tempo divisions and
// its descriptor. Ranges, defaults and units live here alone: the engine, the
// presets, the controls and the views read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <cstdint>
#include <span>

namespace zdap {

enum ParamId : uint32_t {
    kMode = 0,
    kDepth,
    kFollowTempo,
    kDivision,
    kRate,
    kWave,
    kShape,
    kSkew,
    kStereoPhase,
    kStart,
    kSpin,
    kInvert,
    kSmooth,
    kPanLaw,
    kOutput,
    kStep1, // Step 1 .. Step 16 are ids 15 .. 30
};

constexpr int kStepCount = 16;
constexpr int kParamCount = 31;
static_assert(kStep1 + kStepCount == kParamCount);

// Mode 0 pans, 1 modulates the level.
enum Mode : int { kPan = 0, kTremolo = 1 };
enum Wave : int {
    kSine = 0,
    kTriangle,
    kSawUp,
    kSawDown,
    kSquare,
    kSharkTooth,
    kRandom,
    kWander,
    kSteps,
};
constexpr int kWaveCount = 9;
// Automatic picks linear for the tremolo and constant power for the pan.
enum PanLaw : int { kLawAutomatic = 0, kLawLinear, kLawConstantPower, kLawCrossfeed };

constexpr const char* kAutoPanId = "ondrel.autopan";
constexpr const char* kAutoPanName = "Ondrel Auto Pan";

// kParamCount rows, row i holding id i; built once on first use.
const ondrel::zdp::ZdpParamInfo* paramTable();

// One synced cycle lasts `beats` quarter notes.
struct Division {
    double beats;
    const char* label;
};
constexpr int kDivisionCount = 22;
std::span<const Division, kDivisionCount> divisionTable();
// The row a Division value picks, held inside the table.
const Division& divisionAt(float divisionValue);

void describeAutoPan(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdap
