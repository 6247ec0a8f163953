#!/usr/bin/env python3
"""True peak by 4x interpolation with a 48-tap Hann-windowed sinc split into
four phases of 12 taps, each phase scaled to unit gain at 0 Hz, in float64.
  PATH [SKIP]: raw little-endian float64 samples of one channel, run from a
  silent history; prints the largest magnitude of the interpolated values
  from sample SKIP on (0 when absent), in dB (-120 at or below 1e-6), and
  the largest input magnitude from there, in dB."""
import sys

import numpy as np

x = np.fromfile(sys.argv[1], dtype="<f8")
skip = int(sys.argv[2]) if len(sys.argv) > 2 else 0
n = np.arange(48)
c = np.sinc((n - 23.5) / 4.0) * (0.5 - 0.5 * np.cos(2.0 * np.pi * (n + 0.5) / 48.0))
padded = np.concatenate([np.zeros(11), x])
peak = 0.0
for k in range(4):
    taps = c[k::4] / np.sum(c[k::4])
    # y[i] = sum_j taps[j] x[i - j]
    y = np.convolve(padded, taps)[11:11 + len(x)]
    peak = max(peak, float(np.max(np.abs(y[skip:]))))


def db(v):
    return 20.0 * np.log10(v) if v > 1e-6 else -120.0


print(repr(db(peak)), repr(db(float(np.max(np.abs(x[skip:]))))))
