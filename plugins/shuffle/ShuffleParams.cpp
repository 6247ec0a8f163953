/*
 * Defines the effect's constant parameter and switch-grid tables and hands out views of them. Both
 * have static storage, so the returned pointer and span stay valid for the whole run.
 */
#include "ShuffleParams.h"

#include "ParamTable.h"

namespace zdshuffle {

using ondrel::zdp::kParamInternal;
using ondrel::zdp::kParamStepped;
using ondrel::zdp::ZdpParamInfo;

namespace {

// The columns are id, name, unit, minimum, maximum, default and flags. Switch On indexes kGrid:
// its default 3 is the Beat row and its maximum 4 the last one, so a grid added there needs a
// higher maximum here.
constexpr ZdpParamInfo kTable[kParamCount] = {
    {kTimeSlot, "Time Slot", "", 0.0f, 11.0f, 0.0f, kParamStepped},
    {kVolumeSlot, "Volume Slot", "", 0.0f, 11.0f, 0.0f, kParamStepped},
    {kSwitchOn, "Switch On", "", 0.0f, 4.0f, 3.0f, kParamStepped},
    {kTimeSmooth, "Time Smooth", "ms", 0.0f, 200.0f, 0.0f, 0},
    {kJumpFade, "Jump Fade", "ms", 0.5f, 40.0f, 4.0f, 0},
    {kVolumeSmooth, "Volume Smooth", "ms", 0.0f, 20.0f, 1.5f, 0},
    {kVolumeDepth, "Volume Depth", "%", 0.0f, 100.0f, 100.0f, 0},
    {kMix, "Mix", "%", 0.0f, 100.0f, 100.0f, 0},
    {kOutput, "Output", "dB", -24.0f, 24.0f, 0.0f, 0},
    {kHold, "Hold", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    {kPadMode, "Pad Mode", "", 0.0f, 1.0f, 0.0f, kParamStepped},
    // Raised on every committed pattern edit, so the host records an undo step.
    {kRevision, "Revision", "", 0.0f, kRevisionWrap, 0.0f, kParamStepped | kParamInternal},
};

// Row order is what a stored Switch On value means, so reordering rows would change existing
// settings.
constexpr Quantize kGrid[] = {{0.0, "Now"}, {0.25, "1/16"}, {0.5, "1/8"}, {1.0, "Beat"}, {4.0, "Bar"}};

} // namespace

const ZdpParamInfo* paramTable()
{
    return kTable;
}

void describeShuffle(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.shuffle", "Ondrel Shuffle", ondrel::zdp::kKindEffect, 100, kParamCount);
}

std::span<const Quantize> quantizeTable()
{
    return kGrid;
}

} // namespace zdshuffle
