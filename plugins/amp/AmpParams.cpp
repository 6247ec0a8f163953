/*
 * Supplies the amp's constant parameter rows and fills in the descriptor that carries its id, name
 * and parameter count.
 */
#include "AmpParams.h"

#include "ParamTable.h"

namespace zdga {

using ondrel::zdp::ZdpParamInfo;

const ZdpParamInfo* paramTable()
{
    // Rows must follow the order of ParamId, because callers index the table by id without
    // searching for it.
    static constexpr ZdpParamInfo kRows[kParamCount] = {
        {kAmp, "Amp", "", 0, 2, 1, 1},
        {kGain, "Gain", "", 0, 10, 5, 0},
        {kBass, "Bass", "", 0, 10, 5, 0},
        {kMiddle, "Middle", "", 0, 10, 5, 0},
        {kTreble, "Treble", "", 0, 10, 5, 0},
        {kPresence, "Presence", "", 0, 10, 5, 0},
        {kMaster, "Master", "", 0, 10, 5, 0},
        {kGate, "Gate", "dB", -90, -20, -90, 0},
        {kCabinet, "Cabinet", "", 0, 6, 3, 1},
        {kMic, "Mic", "%", 0, 100, 35, 0},
        {kOutput, "Output", "dB", -24, 24, 0, 0},
    };
    return kRows;
}

void describeAmp(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, kAmpId, kAmpName, ondrel::zdp::kKindEffect, 100, kParamCount);
}

} // namespace zdga
