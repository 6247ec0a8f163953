// The pace of the equaliser's spectrum display: one frame of the primary
// screen, kept within 8..16 ms. The editor's timer runs at it and the curve
// view derives its spectrum smoothing from it.
#pragma once

namespace zdq {

// 1000 / hz rounded, within 8..16 ms; a rate not above 1 Hz counts as 60 Hz.
int analyserIntervalForRate(double hz);

// Measured once per process from the primary screen (60 Hz without one).
int analyserIntervalMs();

} // namespace zdq
