#!/usr/bin/python3
"""Magnitude in dB of the synthesizer's ladder low-pass, designed
independently: N analog one-poles wc / (s + wc) in a loop of gain k = 4 r^2,
with 1 + 0.5 k at the input, i.e. (1 + k / 2) wc^N / ((s + wc)^N + k wc^N),
moved to the z-plane by scipy's bilinear transform prewarped at the cutoff
(20 Hz .. 0.45 rate) and evaluated by freqz.

Arguments: stages cutoff resonance rate f1 f2 ...
Prints one dB value per frequency."""
import sys

import numpy as np
from scipy import signal

stages, cutoff, reso, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
freqs = np.array([float(f) for f in sys.argv[5:]])
fc = min(max(cutoff, 20.0), 0.45 * rate)
r = min(max(reso, 0.0), 1.0)
k = 4.0 * r * r
wc = 2.0 * rate * np.tan(np.pi * fc / rate)
den = np.poly1d([1.0, wc]) ** stages + np.poly1d([k * wc**stages])
b, a = signal.bilinear([(1.0 + 0.5 * k) * wc**stages], den.coeffs, fs=rate)
_, h = signal.freqz(b, a, worN=freqs, fs=rate)
print(" ".join(f"{v:.12g}" for v in 20.0 * np.log10(np.maximum(np.abs(h), 1e-6))))
