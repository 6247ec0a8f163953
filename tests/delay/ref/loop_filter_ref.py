#!/usr/bin/env python3
"""Magnitude in dB of the delay's loop filters, from their textbook forms
through scipy.signal.freqz.
  onepole FS DAMP CUT F...: a one-pole low-pass at DAMP, then two one-pole
      high-passes at CUT, each pole c = exp(-2 pi f / fs);
  steep FS DAMP CUT F...: the RBJ cookbook low-pass at DAMP and high-pass at
      CUT, Q = 1/sqrt(2)."""
import sys

import numpy as np
from scipy import signal

kind, fs, damp, cut = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
freqs = np.array([float(f) for f in sys.argv[5:]])


def cookbook(high, f0):
    w = 2 * np.pi * f0 / fs
    alpha = np.sin(w) / (2 * (1 / np.sqrt(2)))
    cw = np.cos(w)
    if high:
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    else:
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
    return np.array(b), np.array([1 + alpha, -2 * cw, 1 - alpha])


if kind == "onepole":
    cd = min(0.9999, np.exp(-2 * np.pi * damp / fs))
    cl = min(0.9999, np.exp(-2 * np.pi * cut / fs))
    sections = [([1 - cd], [1, -cd])]
    # Each high-pass is x - lowpass(x) = c (1 - z^-1) / (1 - c z^-1).
    sections += [([cl, -cl], [1, -cl])] * 2
else:
    sections = [cookbook(False, damp), cookbook(True, cut)]
h = np.ones(len(freqs), dtype=complex)
for b, a in sections:
    _, part = signal.freqz(b, a, worN=freqs, fs=fs)
    h *= part
print(" ".join(repr(float(v)) for v in 20 * np.log10(np.abs(h))))
