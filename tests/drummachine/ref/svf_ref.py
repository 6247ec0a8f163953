#!/usr/bin/python3
"""Impulse response of a second-order analog low- or high-pass at f Hz and
quality q, prewarped at f and mapped by scipy.signal.bilinear.

usage: svf_ref.py low|high|lift F Q RATE COUNT  (prints COUNT samples)
"lift" is the sample model's brightest tone: x + 1.5 (x - low-pass of x).
"""
import sys

import numpy as np
from scipy import signal

kind, f, q, rate, count = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
w = 2 * rate * np.tan(np.pi * f / rate)
b = [1, 0, 0] if kind == "high" else [0, 0, w * w]
a = [1, w / q, w * w]
bz, az = signal.bilinear(b, a, rate)
x = np.zeros(count)
x[0] = 1
y = signal.lfilter(bz, az, x)
if kind == "lift":
    y = x + 1.5 * (x - y)
print(" ".join(repr(v) for v in y))
