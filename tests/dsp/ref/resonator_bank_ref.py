#!/usr/bin/env python3
"""Impulse response of a bank of two-pole resonators in parallel, each
1 / (1 - 2 r cos(w) z^-1 + r^2 z^-2) with r = exp(-pi bw / fs), brought to
unit gain at its centre w by its magnitude there from scipy.signal.freqz and
scaled by gain, through scipy.signal.lfilter. Arguments: fs, bandwidth Hz,
gain, frames, then the centre frequencies. Prints the summed frames."""
import sys

import numpy as np
from scipy import signal

fs, bw, gain, n = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
x = np.zeros(n)
x[0] = 1.0
r = np.exp(-np.pi * bw / fs)
y = np.zeros(n)
for f in sys.argv[5:]:
    w = 2.0 * np.pi * float(f) / fs
    a = [1.0, -2.0 * r * np.cos(w), r * r]
    _, h = signal.freqz([1.0], a, worN=[w])
    y += signal.lfilter([gain / abs(h[0])], a, x)
print(" ".join(repr(float(v)) for v in y))
