#!/usr/bin/env python3
"""Reference sums for the YIN steps, straight from their definitions in numpy.
  acf FILE MAXLAG       -> r[k] = sum x[i] x[i+k], k = 0..min(MAXLAG, n-1)
  cmnd FILE WINDOW MAXLAG -> d'(tau) = d(tau) tau / sum d(1..tau), d'(0) = 1
FILE holds little-endian float64 samples."""
import sys

import numpy as np

x = np.fromfile(sys.argv[2], dtype="<f8")
if sys.argv[1] == "acf":
    lags = min(int(sys.argv[3]), len(x) - 1)
    full = np.correlate(x, x, mode="full")
    out = full[len(x) - 1 : len(x) + lags]
else:
    w, lags = int(sys.argv[3]), int(sys.argv[4])
    d = np.array([np.sum((x[:w] - x[t : t + w]) ** 2) for t in range(1, lags + 1)])
    out = np.concatenate(([1.0], d * np.arange(1, lags + 1) / np.cumsum(d)))
print(" ".join(repr(float(v)) for v in out))
