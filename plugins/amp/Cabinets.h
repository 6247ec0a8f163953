// The amp's cabinet responses: five synthesised loudspeaker cabinets and the
// preparation of a loaded cabinet file. Both end level-matched in the
// guitar's core band, so switching cabinets changes the colour, not the
// loudness. These allocate: call them off the audio thread.
#pragma once

#include "IrData.h"

namespace zdga {

// Cabinet 1..5 (clamped) at `rate` (<= 0 counts as 48 kHz): an 85 ms mono
// response (both channels alike) from a high-pass, three peaks and a
// fourth-order Butterworth low-pass, one early reflection, a fade over the
// last quarter, normalised in the passband.
zdcv::IrData cabinetIr(int index, double rate);

// Scales the response so the RMS of its left channel's magnitude at 24
// log-spaced frequencies from 150 Hz to 1500 Hz is 1 (a right channel of
// another length becomes a copy of the scaled left). A silent or empty
// response is left as it is.
void normalisePassband(zdcv::IrData& ir);

// A loaded cabinet brought to `baseRate`: shaped as the convolution reverb
// shapes a response at full size and decay, cut to half a second with the
// last eighth faded when longer, normalised in the passband.
zdcv::IrData userCabinetIr(const zdcv::IrData& stored, double baseRate);

} // namespace zdga
