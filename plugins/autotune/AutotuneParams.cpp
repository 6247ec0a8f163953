#include "AutotuneParams.h"

#include "ParamTable.h"

namespace zdat {

using ondrel::zdp::kParamInternal;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // The masks are edited on the editor's keyboard lanes, not as knobs.
    static constexpr uint32_t kLane = kParamStepped | kParamInternal;
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kKey, "Key", "", 0, 11, 0, kParamStepped},
        {kScale, "Scale", "", 0, 14, 0, kParamStepped},
        {kInputType, "Input Type", "", 0, 4, 1, kParamStepped},
        {kTracking, "Tracking", "%", 0, 100, 50, 0},
        {kRetuneSpeed, "Retune Speed", "%", 0, 100, 22, 0},
        {kFlexTune, "Flex Tune", "%", 0, 100, 25, 0},
        {kHumanize, "Humanize", "%", 0, 100, 20, 0},
        {kNaturalVibrato, "Natural Vibrato", "%", 0, 100, 35, 0},
        {kTranspose, "Transpose", "st", -12, 12, 0, kParamStepped},
        {kFormant, "Formant", "%", -100, 100, 0, 0},
        {kDetune, "Detune", "Hz", 410, 490, 440, 0},
        {kMix, "Mix", "%", 0, 100, 100, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
        {kScaleMask, "Scale Mask", "", 0, 4095, 4095, kLane},
        {kBypassMask, "Bypass Mask", "", 0, 4095, 0, kLane},
        {kAutoKey, "Auto Key", "", 0, 3, 1, kParamStepped},
    };
    return kRows;
}

void describeAutotune(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kAutotuneId, kAutotuneName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

const ScaleRow* scaleTable()
{
    static constexpr ScaleRow kRows[kScaleCount] = {
        {"Chromatic", 4095}, {"Major", 2741},      {"Minor", 1453},  {"Harmonic Minor", 2477}, {"Melodic Minor", 2733},
        {"Dorian", 1709},    {"Phrygian", 1451},   {"Lydian", 2773}, {"Mixolydian", 1717},     {"Locrian", 1387},
        {"Major Pent", 661}, {"Minor Pent", 1193}, {"Blues", 1257},  {"Whole Tone", 1365},     {"Custom", 4095},
    };
    return kRows;
}

const InputTypeRow* inputTypeTable()
{
    static constexpr InputTypeRow kRows[kInputTypeCount] = {
        {"Soprano", 220, 1200},   {"Alto / Tenor", 130, 900}, {"Low Voice", 80, 700},
        {"Instrument", 65, 1600}, {"Bass", 40, 500},
    };
    return kRows;
}

} // namespace zdat
