#!/usr/bin/python3
"""Reference magnitudes of the flanger's comb at a still delay, via scipy.

The comb is built as polynomials in z^-1 from the difference equations of
its signal flow, multiplied out with numpy and evaluated by
scipy.signal.freqz:
  line read D samples back, linearly interpolated between floor(D) and
  floor(D) + 1:           y[n] = (1 - f) w[n - N] + f w[n - N - 1]
  the line stores         w[n] = x[n] + fb y[n]
  each low cut            l[n] = c l[n - 1] + (1 - c) v[n],  h[n] = v[n] - l[n],
                          c = exp(-2 pi fc / fs), twice in a row on y
  output                  out = (1 - mix) x + (-mix if inverted else mix) h

Usage: comb_ref.py CASES
CASES holds one comb per line: "delayMs feedback mix lowCutHz invert fs f1 f2 ..."
(invert 0 or 1). For each comb this prints one line with the magnitude in dB
at f1, f2, ...
"""
import math
import sys

import numpy as np
from scipy import signal


def comb(delay_ms, feedback, mix, low_cut, invert, fs):
    """(b, a) of the whole comb in powers of z^-1."""
    d = delay_ms * fs / 1000.0
    n = math.floor(d)
    f = d - n
    tap = np.zeros(n + 2)
    tap[n] = 1.0 - f
    tap[n + 1] = f
    # y = tap w, w = x + fb y  =>  y (1 - fb tap) = tap x
    loop_b, loop_a = tap, np.concatenate(([1.0], np.zeros(n + 1))) - feedback * tap
    # h = v - l with l (1 - c z^-1) = (1 - c) v  =>  h (1 - c z^-1) = (1 - c z^-1 - (1 - c)) v
    c = math.exp(-2.0 * math.pi * low_cut / fs)
    cut_b, cut_a = np.array([1.0, -c]) - np.array([1.0 - c, 0.0]), np.array([1.0, -c])
    wet_b = np.convolve(np.convolve(loop_b, cut_b), cut_b)
    wet_a = np.convolve(np.convolve(loop_a, cut_a), cut_a)
    share = -mix if invert else mix
    # out = (1 - mix) x + share wet_b / wet_a x over the common denominator
    b = share * wet_b
    b[: len(wet_a)] += (1.0 - mix) * wet_a
    return b, wet_a


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            delay_ms, feedback, mix, low_cut = (float(v) for v in fields[:4])
            invert, fs = int(fields[4]) != 0, float(fields[5])
            probes = np.array([float(v) for v in fields[6:]])
            b, a = comb(delay_ms, feedback, mix, low_cut, invert, fs)
            _, h = signal.freqz(b, a, worN=probes, fs=fs)
            print(*(f"{10 * math.log10(max(abs(v) ** 2, 1e-9)):.12g}" for v in h))


if __name__ == "__main__":
    main()
