// The short value text under knobs and faders.
#pragma once

#include "OndrelAbi.h"

#include <QString>

namespace zdpui {

// By the record's unit: none -> 1250 / 0.75; "%" -> 75% (a parameter within
// -1..1 is a fraction and is scaled by 100); "Hz" from 1000 up -> 2.50 kHz /
// 12.0 kHz; anything else -> value and unit, 0 decimals from 100, 1 from 10,
// else 2 (440 Hz, 12.5 ms, -3.00 dB).
QString formatValue(const ondrel::zdp::ZdpParamInfo& info, float value);

// v with `decimals` decimals in fixed notation; a value that rounds to zero
// shows no sign ("0.00", never "-0.00").
QString fixedText(double v, int decimals);

// As fixedText, with a "+" before a value that rounds above zero ("+1.5",
// "0.0", "-1.5"): a value that rounds to zero shows no sign either way.
QString signedFixedText(double v, int decimals);

// As fixedText, with a sign on every value: "+" for one that rounds to zero or
// above ("+0.0", "+1.5", "-1.5"), for readouts that count zero as positive.
QString plusOrMinusText(double v, int decimals);

} // namespace zdpui
