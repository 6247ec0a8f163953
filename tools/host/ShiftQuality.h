// The pitch shifter's quality beside Rubber Band R3 (the finer engine,
// real-time mode) on what a phase vocoder smears, at 48 kHz: a drum
// programme (kicks, hats, snares, toms, clicks every 250 ms) at +7, +12 and
// -12 semitones, per hit the mean power of the 10 ms ending 3 ms before it
// against the 10 ms after it (median over the hits) and the earliest arrival
// (a quarter of the hit's peak reached ahead of its place); and a pure
// 220 Hz sine at -7 and -12 semitones, its first ten harmonics against the
// rest over the last second. Then a lone click every 250 ms at +7 and +12,
// the energy 3-20 ms after each click against its first 3 ms; and, when
// ONDREL_SOURCE_DIR names the source tree, six words from espeak-ng each
// after 50 ms of zeros at -7 and -12, the 10 ms ending 2 ms before each word
// against the word (median and worst); the same words over a 100 Hz drone,
// the drone filtered off, and five over a noise floor 75 dB down at -3
// semitones with Keep Formants on and off, the worst word's lead-in. Last,
// a metronome's clicks through
// the formant stage (+12 and +7 with Keep Formants, +7 with Formant +5)
// beside the library with formants preserved, the same onset figures and
// their worst hit. And notes under vibrato or gliding (196, 330 and 523 Hz,
// eight partials) at -12, -7, +7 and +12 semitones, the six lowest
// partials' level swing, frequency error and SNR against the ideal. Ours is
// aligned by its reported latency, the library by where its hits land or
// where its partials' frequencies line up with the ideal's.
#pragma once

#include "OndrelAbi.h"

namespace ondrel::host {

// Prints the figures; the plug-in is prepared at 48 kHz and its Pitch set
// for each case, then put back at `rate` with its Pitch as it was.
void printShiftQuality(zdp::IOndrelPlugin& plugin, double rate, int block);

} // namespace ondrel::host
