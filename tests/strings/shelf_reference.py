#!/usr/bin/env python3
"""The tone shelf's expected response for VoiceTest.cpp: the Audio EQ
Cookbook high shelf with f0 = min(0.49 fs, 3 kHz), alpha = sin(w0) / 1.414 and
+-4 dB, its magnitude in dB at the test's frequencies from scipy.signal.freqz."""
import numpy as np
from scipy import signal

FS = 48000.0
FREQS = [50.0, 500.0, 1500.0, 3000.0, 6000.0, 12000.0, 20000.0]


def shelf(gain_db, fs):
    f0 = min(0.49 * fs, 3000.0)
    a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * f0 / fs
    alpha = np.sin(w0) / 1.414
    c = np.cos(w0)
    sa = 2.0 * np.sqrt(a) * alpha
    b = [a * ((a + 1) + (a - 1) * c + sa), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - sa)]
    den = [(a + 1) - (a - 1) * c + sa, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - sa]
    return b, den


for gain in (4.0, -4.0):
    b, a = shelf(gain, FS)
    _, h = signal.freqz(b, a, worN=FREQS, fs=FS)
    print(f"{gain:+.0f} dB:", ", ".join(f"{20 * np.log10(abs(x)):.6f}" for x in h))
