#!/usr/bin/python3
"""Magnitude in dB of the synthesizer's state-variable filter, designed
independently: the analog prototype 1, s/Q or s^2 over s^2 + s/Q + 1 (damping
1/Q never below 0.02, Q = 0.5 + 24.5 r^2), moved to the z-plane by scipy's
bilinear transform prewarped at the cutoff, evaluated by freqz.

Arguments: mode (0 LP, 1 BP, 2 HP) cutoff resonance rate f1 f2 ...
Prints one dB value per frequency."""
import sys

import numpy as np
from scipy import signal

mode, cutoff, reso, rate = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
freqs = np.array([float(f) for f in sys.argv[5:]])
fc = min(max(cutoff, 20.0), 0.45 * rate)
r = min(max(reso, 0.0), 1.0)
damping = max(1.0 / (0.5 + 24.5 * r * r), 0.02)
wc = 2.0 * rate * np.tan(np.pi * fc / rate)
# Low-, band- and high-pass of the normalised prototype; the band-pass reads
# Q at the cutoff (its numerator is s, not the unity-peak s / Q).
numerators = {0: [0.0, 0.0, wc * wc], 1: [0.0, wc, 0.0], 2: [1.0, 0.0, 0.0]}
b, a = signal.bilinear(numerators[mode], [1.0, damping * wc, wc * wc], fs=rate)
_, h = signal.freqz(b, a, worN=freqs, fs=rate)
print(" ".join(f"{v:.12g}" for v in 20.0 * np.log10(np.maximum(np.abs(h), 1e-6))))
