#!/usr/bin/env python3
"""Impulse response of a two-pole low-pass: the analog prototype
wc^2 / (s^2 + s wc / Q + wc^2), cutoff prewarped, through scipy's bilinear
transform. Arguments: sample rate, cutoff Hz, Q, frames. Prints the frames."""
import sys

import numpy as np
from scipy import signal

fs, fc, q, n = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
wc = 2.0 * fs * np.tan(np.pi * fc / fs)
b, a = signal.bilinear([wc * wc], [1.0, wc / q, wc * wc], fs)
x = np.zeros(n)
x[0] = 1.0
print(" ".join(repr(float(v)) for v in signal.lfilter(b, a, x)))
