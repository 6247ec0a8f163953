"""Reference spectrum for the analyser test.

spectrum_ref.py FILE
    FILE holds 4096 float64 samples, oldest first. Prints the 2048 magnitudes
    |DFT(x * w)| / 2048 with w the symmetric Hann over 4095 intervals,
    computed in double precision.
"""
import sys

import numpy as np

x = np.fromfile(sys.argv[1], dtype="<f8")
n = x.size
w = np.hanning(n)  # symmetric: 0.5 - 0.5 cos(2 pi i / (n - 1))
mag = np.abs(np.fft.fft(x * w))[: n // 2] / (n // 2)
print(" ".join(repr(float(v)) for v in mag))
