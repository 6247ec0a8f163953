#include "A2ieParams.h"

#include "A2ieKnobs.h"
#include "ParamTable.h"

#include <cstring>

namespace a2iei {

int slotFor(uint32_t id)
{
    if (id == kMatchGainId)
        return kMatchGainSlot;
    if (id == kVolumeId)
        return kVolumeSlot;
    const auto& table = a2ie::knobTable();
    for (int slot = 0; slot < a2ie::kKnobCount; ++slot)
        if (table[size_t(slot)].id == id)
            return slot;
    return -1;
}

bool paramInfoAt(int slot, ondrel::zdp::ZdpParamInfo& out)
{
    if (slot < 0 || slot >= kParamCount)
        return false;
    std::memset(&out, 0, sizeof out);
    if (slot == kVolumeSlot) {
        std::strncpy(out.name, "Volume", sizeof out.name - 1);
        ondrel::zdp::fillParamRow(out, kVolumeId, "dB", -36.0f, 6.0f, 0.0f, 0);
    } else if (slot == kMatchGainSlot) {
        std::strncpy(out.name, "Match Gain", sizeof out.name - 1);
        // The gain of the unmatched default patch: a full-velocity note of
        // it peaks near -14 dBFS, so that a four-note chord, whose voices
        // start in phase and meet in their peaks, stays under full scale.
        ondrel::zdp::fillParamRow(out, kMatchGainId, "dB", -24.0f, 48.0f, -20.0f, 0);
    } else {
        const a2ie::KnobSpec& row = a2ie::knobTable()[size_t(slot)];
        std::strncpy(out.name, row.name, sizeof out.name - 1);
        ondrel::zdp::fillParamRow(out, row.id, "", 0.0f, 1.0f, a2ie::fromNative(row, row.defaultValue), 0);
    }
    return true;
}

} // namespace a2iei
