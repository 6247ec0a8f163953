#!/usr/bin/env python3
"""Reference for the two-operator FM law: sin(2*pi*fc*t + beta*sin(2*pi*fm*t)).

Usage: fm_law.py fm fc beta count [measured amplitude of harmonic 1..count ...]
Prints the amplitudes of harmonics 1..count of fm in the exact signal (by an
FFT over whole periods), then, when measured amplitudes are given, the beta
whose Bessel-function spectrum (scipy.special.jv) fits them best.
"""
import sys

import numpy as np
from scipy.optimize import minimize_scalar
from scipy.special import jv

fm, fc, beta = (float(a) for a in sys.argv[1:4])
count = int(sys.argv[4])
measured = np.array([float(a) for a in sys.argv[5:5 + count]])

rate = 64 * fm
n = 64 * 64  # 64 periods of fm, so every harmonic falls on a bin
t = np.arange(n) / rate
x = np.sin(2 * np.pi * fc * t + beta * np.sin(2 * np.pi * fm * t))
spectrum = np.abs(np.fft.rfft(x)) * 2 / n
reference = spectrum[64 * np.arange(1, count + 1)]
print(" ".join(f"{a:.10g}" for a in reference))


def bessel_spectrum(b):
    # Harmonic h of fm holds the sidebands k = h - fc/fm and, folded from
    # negative frequencies, k = -h - fc/fm with the sign flipped.
    c = int(round(fc / fm))
    return np.array([abs(jv(h - c, b) - jv(-h - c, b)) for h in range(1, count + 1)])


if measured.size == count:
    shape = measured / np.linalg.norm(measured)

    def misfit(b):
        s = bessel_spectrum(b)
        return float(np.sum((s / np.linalg.norm(s) - shape) ** 2))

    fit = minimize_scalar(misfit, bounds=(0.1, 4.0), method="bounded", options={"xatol": 1e-6})
    print(f"{fit.x:.8g}")
