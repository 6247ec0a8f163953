#!/usr/bin/env python3
"""Reference values for the bitcrusher, straight from the textbook forms.
  quantise FILE BITS: the input clipped to [-1, 1] (the "Digital" drive
      stage), then rounded to the nearest of 2^BITS steps in float32, as a
      converter would: clip(floor(x / step + 0.5) step, -1, 1) with
      step = 2 / 2^BITS (2 levels below one bit);
  clip FILE: the wrap-around and the fold of each value, as two rows;
  response FS CORNER STAGES F...: the magnitude in dB of STAGES one-pole
      low-passes with the pole exp(-2 pi CORNER / FS), by scipy.signal.freqz.
FILE holds little-endian float64 values."""
import sys

import numpy as np
from scipy import signal

kind = sys.argv[1]
if kind == "quantise":
    x = np.clip(np.fromfile(sys.argv[2], dtype="<f8").astype(np.float32), np.float32(-1), np.float32(1))
    bits = float(sys.argv[3])
    levels = np.float32(2.0 ** min(bits, 24.0)) if bits >= 1 else np.float32(2.0)
    step = np.float32(2.0) / levels
    out = np.clip(np.floor(x / step + np.float32(0.5)) * step, np.float32(-1), np.float32(1))
    print(" ".join(repr(float(v)) for v in out))
elif kind == "clip":
    x = np.fromfile(sys.argv[2], dtype="<f8")
    wrap = np.mod(x + 1.0, 2.0) - 1.0
    # A triangle through (-1, -1), (1, 1), (3, -1) ... mirrored for negatives.
    t = np.mod(np.abs(x) + 1.0, 4.0)
    fold = np.sign(x) * (np.where(t > 2.0, 4.0 - t, t) - 1.0)
    print(" ".join(repr(float(v)) for v in np.concatenate((wrap, fold))))
else:
    fs, corner, stages = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    freqs = np.array([float(f) for f in sys.argv[5:]])
    a = np.exp(-2 * np.pi * corner / fs)
    b, den = np.array([1.0 - a]), np.array([1.0, -a])
    h = np.ones(len(freqs), dtype=complex)
    for _ in range(stages):
        _, part = signal.freqz(b, den, worN=freqs, fs=fs)
        h *= part
    print(" ".join(repr(float(v)) for v in 20 * np.log10(np.abs(h))))
