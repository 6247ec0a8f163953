#pragma once

// One instrument of an open DLS bank as SFZ text plus WAV images: one region
// per DLS region whose wave converts to 16 bits, one image per wave however
// many regions play it. Carried over: ranges, unity note and fine tune, gain,
// pan (stereo pairs hard left and right), the low-pass filter, the volume
// envelope, the pitch and filter envelope, one pitch LFO, the modulation
// LFO's amplitude and filter depths, the first loop and exclusive groups.
// DLS programs never send to the effect buses. Numbers are written with a
// point whatever the process locale.

#include "DlsBank.h"
#include "Translation.h"

namespace ondrel::soundfont {

// A pure function of the bank (its bytes still mapped) and the index into
// `bank.programs`; every failure is a result with ok false and a sentence.
Translation translateDlsProgram(const DlsBank& bank, int32_t programIndex);

// The 16-bit values of a wave's sample bytes, interleaved as stored; false
// (leaving `out` unspecified) for a wave this player cannot convert: a channel
// count other than 1 or 2, a format other than integer PCM or 32-bit float, a
// width outside 8..39 bits, bytes outside the bank or fewer than 2 frames.
bool convertDlsWave(const DlsBank& bank, const DlsWave& wave, std::vector<int16_t>& out);

} // namespace ondrel::soundfont
