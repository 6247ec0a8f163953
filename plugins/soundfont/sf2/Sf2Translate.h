#pragma once

// One preset of an open SoundFont 2 bank as SFZ text plus WAV images: the
// preset's and its instruments' generators layered as the format prescribes
// (instrument values replace, preset values add, ranges intersect), one region
// per instrument zone that can play, one image per distinct sample piece.
// Carried over: sample offsets and loops, key and velocity ranges, tuning,
// volume, pan, low-pass cutoff and resonance, the volume envelope, exclusive
// classes and the reverb and chorus sends; modulators, the modulation
// envelope and the LFOs are not. Numbers are written with a point whatever
// the process locale. Samples the bank marks compressed or ROM are never
// played as PCM: their zones are left out and `warning` says so.

#include "Sf2Bank.h"
#include "Translation.h"

namespace ondrel::soundfont {

// A pure function of the bank bytes (still mapped) and the index into
// `bank.programs`; every failure is a result with ok false and a sentence.
Translation translateProgram(const Bank& bank, int32_t programIndex);

} // namespace ondrel::soundfont
