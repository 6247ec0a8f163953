#!/usr/bin/env python3
"""Reference values for the saturation, from textbook forms and numpy/scipy.
  tanh AMP: the harmonics 2..9 of tanh(AMP sin t) in dB against the
      fundamental, from numpy.fft over one exact period of 4096 points;
  shelves RATE FOCUS F...: the four Audio EQ Cookbook shelves (slope 1,
      800 Hz or 0.49 RATE) for a tilt of FOCUS dB: pre low shelf -FOCUS,
      pre high shelf +FOCUS, post low shelf +FOCUS, post high shelf -FOCUS.
      Line 1: each one's b0 b1 b2 a1 a2 (a0 = 1); line 2: the pre pair's
      magnitude in dB at each F by scipy.signal.freqz; line 3: the post pair's;
  profile FILE: for a 2048-sample frame holding 85 cycles of the probe, by
      numpy.fft: the fundamental in dB against 0.5, the harmonics 2..12 and
      the residue (variance less the harmonics' power) against the
      fundamental;
  residue FILE BIN: the power of the frame's spectrum off DC and off the
      multiples of BIN (aliased or otherwise), in dB against bin BIN.
FILE holds little-endian float64 values."""
import sys

import numpy as np
from scipy import signal


def shelf(kind, f, gain_db, fs):
    a = 10.0 ** (gain_db / 40.0)
    w = 2 * np.pi * f / fs
    cs, alpha = np.cos(w), np.sin(w) / np.sqrt(2.0)
    k = 2 * np.sqrt(a) * alpha
    if kind == "low":
        b = [a * ((a + 1) - (a - 1) * cs + k), 2 * a * ((a - 1) - (a + 1) * cs), a * ((a + 1) - (a - 1) * cs - k)]
        den = [(a + 1) + (a - 1) * cs + k, -2 * ((a - 1) + (a + 1) * cs), (a + 1) + (a - 1) * cs - k]
    else:
        b = [a * ((a + 1) + (a - 1) * cs + k), -2 * a * ((a - 1) + (a + 1) * cs), a * ((a + 1) + (a - 1) * cs - k)]
        den = [(a + 1) - (a - 1) * cs + k, 2 * ((a - 1) - (a + 1) * cs), (a + 1) - (a - 1) * cs - k]
    return np.array(b) / den[0], np.array(den) / den[0]


def line(values):
    print(" ".join(repr(float(v)) for v in values))


kind = sys.argv[1]
if kind == "tanh":
    n = 4096
    y = np.tanh(float(sys.argv[2]) * np.sin(2 * np.pi * np.arange(n) / n))
    mag = np.abs(np.fft.rfft(y))
    line(20 * np.log10(np.maximum(mag[2:10], 1e-300) / mag[1]))
elif kind == "shelves":
    fs, focus = float(sys.argv[2]), float(sys.argv[3])
    freqs = np.array([float(f) for f in sys.argv[4:]])
    corner = min(800.0, 0.49 * fs)
    parts = [shelf("low", corner, -focus, fs), shelf("high", corner, focus, fs),
             shelf("low", corner, focus, fs), shelf("high", corner, -focus, fs)]
    line(np.concatenate([np.concatenate((b, den[1:])) for b, den in parts]))
    for pair in (parts[:2], parts[2:]):
        h = np.ones(len(freqs), dtype=complex)
        for b, den in pair:
            h *= signal.freqz(b, den, worN=freqs, fs=fs)[1]
        line(20 * np.log10(np.abs(h)))
elif kind == "profile":
    y = np.fromfile(sys.argv[2], dtype="<f8")
    n = len(y)
    amp = 2 * np.abs(np.fft.fft(y)) / n
    a1 = max(amp[85], 1e-12)
    harmonics = [max(amp[85 * k], 1e-12) for k in range(2, 13)]
    residue = max(0.0, np.var(y) - (a1 ** 2 / 2 + sum(a ** 2 / 2 for a in harmonics)))
    line([20 * np.log10(a1 / 0.5)] + [20 * np.log10(a / a1) for a in harmonics]
         + [10 * np.log10(max(residue, 1e-14)) - 20 * np.log10(a1)])
else:
    y = np.fromfile(sys.argv[2], dtype="<f8")
    step = int(sys.argv[3])
    power = np.abs(np.fft.rfft(y)) ** 2
    on = np.zeros(len(power), dtype=bool)
    on[::step] = True
    line([10 * np.log10(power[~on].sum() / power[step])])
