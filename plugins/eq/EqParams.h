// The equaliser's band layout and parameter table. Seven bands of six
// parameters each (On, Freq, Gain, Q, Shape, Slope) and an output gain; the
// table is built from the band table on first use. Ranges, defaults and
// units live here alone: the engine, the presets and the editor read them
// from the table.
#pragma once

#include "OndrelAbi.h"

#include <array>
#include <cstdint>

namespace zdq {

constexpr int kBandCount = 7;
constexpr int kParamsPerBand = 6;

// Band b owns ids 6b + offset.
enum ParamOffset : uint32_t {
    kOn = 0,
    kFreq = 1,
    kGain = 2,
    kQ = 3,
    kShape = 4,
    kSlope = 5,
};

constexpr uint32_t kOutput = kParamsPerBand * kBandCount;
constexpr int kParamCount = int(kOutput) + 1;

constexpr uint32_t bandParam(int band, ParamOffset offset)
{
    return kParamsPerBand * uint32_t(band) + offset;
}

// The Shape values; they are the section types of zdpdsp::biquadCoeffs.
enum Shape : int {
    kBell = 0,
    kLowShelf = 1,
    kHighShelf = 2,
    kHighPass = 3,
    kLowPass = 4,
};

struct BandSpec {
    const char* shortName;
    const char* longName;
    float defaultFreq;
    float defaultQ;
    int32_t defaultShape;
    bool nodeFollowsGain; // the curve node sits at the band's Gain
    bool wheelEditsQ;
    bool mayBeShelf;
    bool isCut;      // Butterworth high- or low-pass of 12 to 48 dB per octave
    uint32_t colour; // 0xAARRGGBB
};

// LC, LF, LMF, MF, HMF, HF, HC.
const std::array<BandSpec, kBandCount>& bandSpecs();

// kParamCount rows, row i holding id i. Built on the first call and never freed.
const ondrel::zdp::ZdpParamInfo* paramTable();

void describeEq(ondrel::zdp::ZdpDescriptor& out);

} // namespace zdq
