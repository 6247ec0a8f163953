/*
 * Holds the one constant table of parameter ranges and defaults that the plug-in's value store,
 * the host's queries and the editor's knobs read, and fills the descriptor. Rows must stay in
 * ParamId order, because callers index them by id.
 */
#include "FmParams.h"

#include "ParamTable.h"

namespace ondrelfm {

const ParamTable& paramTable()
{
    static const ParamTable kTable = {{
        {kProgram, "Program", "", 0.0f, 28.0f, 28.0f, ondrel::zdp::kParamStepped},
        {kVolume, "Volume", "dB", -60.0f, 12.0f, -6.0f, 0},
        {kTranspose, "Transpose", "st", -24.0f, 24.0f, 0.0f, ondrel::zdp::kParamStepped},
        {kFineTune, "Fine Tune", "ct", -100.0f, 100.0f, 0.0f, 0},
        {kBendRange, "Bend Range", "st", 0.0f, 24.0f, 2.0f, ondrel::zdp::kParamStepped},
        {kVelSens, "Vel Sens", "", 0.0f, 1.0f, 1.0f, 0},
        {kPortaTime, "Porta Time", "", 0.0f, 1.0f, 0.0f, 0},
    }};
    return kTable;
}

void describeFm(ondrel::zdp::ZdpDescriptor& out)
{
    ondrel::zdp::fillDescriptor(out, "ondrel.fm", "Ondrel FM", ondrel::zdp::kKindInstrument, 100, kParamCount);
}

} // namespace ondrelfm
