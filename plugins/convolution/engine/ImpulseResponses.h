#pragma once

#include <cstdint>
#include <vector>

#include "IrData.h"

namespace zdcv {

// What the editor draws of a response: a time-frequency picture of 220
// columns by 44 log-spaced bands (column after column, lowest band first,
// 255 the loudest cell), the level envelope per column in dB under the
// loudest column, the length, and the reverberation time (0 when none).
struct IrPicture {
    static constexpr float kFloorDb = -78.0f;
    static constexpr int kColumns = 220;
    static constexpr int kBands = 44;

    std::vector<std::uint8_t> cells;
    std::vector<float> envelopeDb;
    float seconds = 0.0f;
    float rt60 = 0.0f;
};

// Number of built-in spaces; the names the editor shows, by space number.
constexpr int kSpaceCount = 8;
extern const char* const kSpaceNames[kSpaceCount];

// These run off the audio thread, allocate freely and keep no state; an
// allocation failure propagates to the caller.

// The built-in response of a space (clamped to 0-7): stereo, 48 kHz, the
// same taps on every call.
IrData builtInIr(int space);

// A response brought to `rate` (<= 0 counts as 48 kHz) and to the user's
// size and decay (percent) and reversal: stretched, decayed, trimmed 80 dB
// under its peak, faded over its last 8 ms and normalised to a mean power
// gain of one over 0-24 kHz (up to 48 kHz: unit energy over both channels),
// so it plays at one level at every rate; at most 8 s. Both channels of the
// result have one length.
IrData shapeIr(const IrData& source, double rate, float size, float decay, bool reverse);

IrPicture pictureOf(const IrData& ir);

} // namespace zdcv
