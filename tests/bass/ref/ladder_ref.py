"""Magnitude responses of the bass voice's filter for the tests.

Reads lines from the file named on the command line:
  pole <fs> <fc> <n> <f>...     |H(f)| of the bilinear image of (1 + s/wc)^-n,
                                prewarped so that wc maps onto fc
  ladder <fs> <fc> <n> <k> <gain> <f>...
                                |gain P^n / (1 + k P^n)| with P the prewarped
                                bilinear one-pole, the ladder's small-signal
                                transfer function
Prints one line of magnitudes per input line.
"""
import sys

import numpy as np
from scipy import signal


def one_pole(fs, fc):
    # Prewarp so the analog corner lands on fc after the bilinear transform.
    wc = 2.0 * fs * np.tan(np.pi * fc / fs)
    return signal.bilinear([wc], [1.0, wc], fs)


def response(b, a, fs, freqs):
    _, h = signal.freqz(b, a, worN=np.asarray(freqs, dtype=float), fs=fs)
    return h


for line in open(sys.argv[1]):
    words = line.split()
    if not words:
        continue
    kind = words[0]
    if kind == "pole":
        fs, fc, n = float(words[1]), float(words[2]), int(words[3])
        freqs = [float(w) for w in words[4:]]
        wc = 2.0 * fs * np.tan(np.pi * fc / fs)
        # (1 + s/wc)^-n = wc^n / (s + wc)^n
        den = np.poly1d([1.0, wc]) ** n
        b, a = signal.bilinear([wc**n], den.coeffs, fs)
        h = response(b, a, fs, freqs)
    else:
        fs, fc, n, k, gain = float(words[1]), float(words[2]), int(words[3]), float(words[4]), float(words[5])
        freqs = [float(w) for w in words[6:]]
        b, a = one_pole(fs, fc)
        p = response(b, a, fs, freqs) ** n
        h = gain * p / (1.0 + k * p)
    print(" ".join("%.12g" % abs(v) for v in h))
