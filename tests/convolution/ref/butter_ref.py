#!/usr/bin/env python3
"""Impulse response of a second-order Butterworth filter from
scipy.signal.butter.
  KIND FS HZ N: KIND high or low; prints the first N samples."""
import sys

import numpy as np
from scipy import signal

kind, fs, hz, n = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
b, a = signal.butter(2, hz, btype="highpass" if kind == "high" else "lowpass", fs=fs)
impulse = np.zeros(n)
impulse[0] = 1.0
print(" ".join(repr(float(v)) for v in signal.lfilter(b, a, impulse)))
