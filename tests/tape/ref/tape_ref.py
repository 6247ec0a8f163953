#!/usr/bin/env python3
"""Reference values for the tape machine.
  sinc: the 257 x 16 interpolation taps, row j for the fraction j/256: tap k
      is sinc(x) times the Kaiser window I0(7 sqrt(1 - (x/8.5)^2)) / I0(7)
      (numpy.i0), x = k - 7 - j/256, each row scaled to unit sum;
  deviation FILE FS F0 SKIP: the peak relative deviation of the
      instantaneous frequency of a sine near F0 from F0, from the phase of
      scipy.signal.hilbert, averaged over one period of F0, SKIP samples
      left off each end;
  age FS AGE F...: the gain in dB at the frequencies F of the age chain at
      AGE percent against the chain at 0 percent, both from the Audio EQ
      Cookbook designs evaluated by scipy.signal.freqz.
FILE holds little-endian float64 values."""
import sys

import numpy as np
from scipy import signal

kind = sys.argv[1]
if kind == "sinc":
    rows = []
    for j in range(257):
        x = np.arange(16) - 7 - j / 256.0
        g = x / 8.5
        window = np.where(np.abs(g) < 1, np.i0(7 * np.sqrt(np.clip(1 - g * g, 0, None))) / np.i0(7), 0.0)
        taps = np.sinc(x) * window
        rows.append(taps / taps.sum())
    print(" ".join(repr(float(v)) for v in np.concatenate(rows)))
elif kind == "deviation":
    x = np.fromfile(sys.argv[2], dtype="<f8")
    fs, f0, skip = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    phase = np.unwrap(np.angle(signal.hilbert(x)))
    inst = np.diff(phase) * fs / (2 * np.pi)
    period = int(round(fs / f0))
    smooth = np.convolve(inst, np.ones(period) / period, mode="valid")[skip:-skip]
    print(repr(float(np.max(np.abs(smooth - f0)) / f0)))
else:
    fs, age = float(sys.argv[2]), float(sys.argv[3])
    freqs = np.array([float(f) for f in sys.argv[4:]])

    def cookbook(kind, f0, q, gain_db=0.0):
        w = 2 * np.pi * min(max(f0, 5.0), 0.49 * fs) / fs
        cs, alpha, a = np.cos(w), np.sin(w) / (2 * q), 10 ** (gain_db / 40)
        if kind == "hp":
            b, den = [(1 + cs) / 2, -(1 + cs), (1 + cs) / 2], [1 + alpha, -2 * cs, 1 - alpha]
        elif kind == "lp":
            b, den = [(1 - cs) / 2, 1 - cs, (1 - cs) / 2], [1 + alpha, -2 * cs, 1 - alpha]
        else:
            b, den = [1 + alpha * a, -2 * cs, 1 - alpha * a], [1 + alpha / a, -2 * cs, 1 - alpha / a]
        return signal.freqz(b, den, worN=freqs, fs=fs)[1]

    def chain(age):
        p = min(max(age / 100, 0.0), 1.0)
        corner = 20000 * 0.16 ** p
        h = cookbook("hp", 15 + 135 * np.sqrt(p), 0.6)
        h = h * cookbook("peak", 70, 1.1, 3 * p) * cookbook("peak", 1800, 0.5, 6 * np.sqrt(p))
        lp = cookbook("lp", min(corner, 0.45 * fs), 1 / np.sqrt(2))
        c = min(0.9999, np.exp(-2 * np.pi * max(1.0, min(0.45 * fs, 1.6 * corner)) / fs))
        smooth = signal.freqz([1 - c], [1, -c], worN=freqs, fs=fs)[1]
        blend = min(max((corner - 15000) / 4500, 0.0), 1.0)
        return h * (blend + (1 - blend) * lp * smooth)

    print(" ".join(repr(float(v)) for v in 20 * np.log10(np.abs(chain(age) / chain(0.0)))))
