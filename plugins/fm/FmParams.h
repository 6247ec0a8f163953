// The FM synthesizer's descriptor and its seven host parameters (id = row).
#pragma once

#include "OndrelAbi.h"

namespace ondrelfm {

enum ParamId : uint32_t {
    kProgram = 0,
    kVolume = 1,
    kTranspose = 2,
    kFineTune = 3,
    kBendRange = 4,
    kVelSens = 5,
    kPortaTime = 6,
    kParamCount = 7
};

struct ParamTable {
    ondrel::zdp::ZdpParamInfo table[kParamCount];
};
const ParamTable& paramTable();

void describeFm(ondrel::zdp::ZdpDescriptor& out);

} // namespace ondrelfm
