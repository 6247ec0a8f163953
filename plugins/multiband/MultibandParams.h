// The multiband compressor's parameter ids, its three band specifications,
// its parameter table (built from the band specifications on first use) and
// its descriptor. Ranges, defaults and units live here alone: the engine,
// the presets and the editor read them from the table.
#pragma once

#include "OndrelAbi.h"

#include <array>
#include <cstdint>

namespace zdmb {

constexpr int kBandCount = 3;
// Band b holds ids kBandStride * b + BandParam.
constexpr uint32_t kBandStride = 8;

enum BandParam : uint32_t {
    kThreshold = 0,
    kRatio,
    kAttack,
    kRelease,
    kMakeup,
    kKnee,
    kBypass,
    kSolo,
};

enum ParamId : uint32_t {
    kCrossLow = kBandStride * kBandCount,
    kCrossHigh,
    kDetector,
    kLookahead,
    kMix,
    kOutput,
};

constexpr int kParamCount = 30;
static_assert(kOutput + 1 == kParamCount);

constexpr uint32_t bandParam(int band, BandParam kind)
{
    return kBandStride * uint32_t(band) + kind;
}

// One band's name words, its defaults and its colour (0xAARRGGBB).
struct BandSpec {
    const char* paramPrefix;
    const char* title;
    float threshold;
    float ratio;
    float attack;
    float release;
    float makeup;
    uint32_t color;
};

// Low, mid, high.
const std::array<BandSpec, kBandCount>& bandSpecs();

// kParamCount rows, row i holding id i. Built on the first call, which the
// plug-in's constructor makes, and never freed.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeMultiband(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdmb
