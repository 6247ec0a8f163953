#!/usr/bin/python3
"""Checks a phrase the command-line host rendered through the synthesizer:
a sine on oscillator 1 alone playing A4 from 0 s to 1 s and A3 from 1.5 s to
2.5 s. Each note's strongest component must lie within 0.5 Hz of 440 and 220
Hz (equal temperament on A4 = 440 Hz), the gap between them must be silent
once the 150 ms release has passed, and every sample must be finite.

usage: check_phrase.py <phrase.wav>
"""
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal.windows import blackmanharris

rate, data = wavfile.read(sys.argv[1])
data = data.reshape(len(data), -1).astype(np.float64)
problems = []
if not np.all(np.isfinite(data)):
    problems.append("non-finite samples")
mono = data.mean(axis=1)


def peak_hz(start, end):
    x = mono[int(start * rate):int(end * rate)]
    n = 1 << 18
    spectrum = np.abs(np.fft.rfft(x * blackmanharris(len(x)), n))
    k = int(np.argmax(spectrum))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n


for start, end, want in ((0.1, 0.95, 440.0), (1.6, 2.45, 220.0)):
    got = peak_hz(start, end)
    if abs(got - want) > 0.5:
        problems.append(f"{start}-{end} s: {got:.2f} Hz, expected {want}")
gap = np.max(np.abs(mono[int(1.3 * rate):int(1.5 * rate)]))
if gap > 1e-4:
    problems.append(f"gap not silent: peak {gap}")
if problems:
    sys.exit(f"{sys.argv[1]}: " + "; ".join(problems))
print(f"{sys.argv[1]}: A4 and A3 at their frequencies, silent between, all finite")
