#!/usr/bin/env python3
"""References for the room reverb's filters, through scipy.signal.lfilter.
  comb FS L G D N: impulse response (N frames) of a comb of L frames whose
    feedback (gain G) runs through the low-pass s = (1 - D) y + D s:
    z^-L (1 - D z^-1) / (1 - D z^-1 - G (1 - D) z^-L).
  lowpass1 FS FC PATH: the float64 signal in PATH through scipy's first-order
    Butterworth low-pass at FC (bilinear, prewarped).
Prints the frames."""
import sys

import numpy as np
from scipy import signal

mode = sys.argv[1]
if mode == "comb":
    length, g, d, n = int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])
    b = np.zeros(length + 2)
    b[length], b[length + 1] = 1.0, -d
    a = np.zeros(length + 1)
    a[0], a[1] = 1.0, -d
    a[length] += -g * (1.0 - d)
    x = np.zeros(n)
    x[0] = 1.0
    y = signal.lfilter(b, a, x)
else:
    fs, fc = float(sys.argv[2]), float(sys.argv[3])
    x = np.fromfile(sys.argv[4], dtype="<f8")
    b, a = signal.butter(1, fc, fs=fs)
    y = signal.lfilter(b, a, x)
print(" ".join(repr(float(v)) for v in y))
