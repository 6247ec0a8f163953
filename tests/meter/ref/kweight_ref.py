#!/usr/bin/env python3
"""Magnitude response of the BS.1770 K-weighting (shelving pre-filter, then
the RLB high-pass) designed at any rate from its analogue prototype, through
scipy.signal.freqz.
  RATE F1 F2 ...: prints the gain in dB at each frequency."""
import sys

import numpy as np
from scipy import signal

rate = float(sys.argv[1])
freqs = np.array([float(v) for v in sys.argv[2:]])

f0, q, gain = 1681.974450955533, 0.7071752369554196, 3.999843853973347
k = np.tan(np.pi * f0 / rate)
vh = 10.0 ** (gain / 20.0)
vb = vh ** 0.4996667741545416
a0 = 1.0 + k / q + k * k
pre_b = [(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
pre_a = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]

f0, q = 38.13547087602444, 0.5003270373238773
k = np.tan(np.pi * f0 / rate)
a0 = 1.0 + k / q + k * k
hp_b = [1.0, -2.0, 1.0]
hp_a = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]

_, h1 = signal.freqz(pre_b, pre_a, worN=freqs, fs=rate)
_, h2 = signal.freqz(hp_b, hp_a, worN=freqs, fs=rate)
print(" ".join(repr(float(v)) for v in 20.0 * np.log10(np.abs(h1 * h2))))
