#!/usr/bin/python3
"""Checks a phrase the command-line host rendered through the synthesizer:
a sine on oscillator 1 alone playing A4 from 0 s to 1 s and A3 from 1.5 s to
2.5 s. Each note's strongest component must lie within 0.5 Hz of 440 and 220
Hz (equal temperament on A4 = 440 Hz), the gap between them must be silent
once the 150 ms release has passed, and every sample must be finite.

usage: check_phrase.py <phrase.wav>
"""
import os
import sys

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from spectral import peak_hz  # noqa: E402

rate, data = wavfile.read(sys.argv[1])
data = data.reshape(len(data), -1).astype(np.float64)
problems = []
if not np.all(np.isfinite(data)):
    problems.append("non-finite samples")
mono = data.mean(axis=1)


for start, end, want in ((0.1, 0.95, 440.0), (1.6, 2.45, 220.0)):
    got = peak_hz(mono[int(start * rate):int(end * rate)], rate)
    if abs(got - want) > 0.5:
        problems.append(f"{start}-{end} s: {got:.2f} Hz, expected {want}")
gap = np.max(np.abs(mono[int(1.3 * rate):int(1.5 * rate)]))
if gap > 1e-4:
    problems.append(f"gap not silent: peak {gap}")
if problems:
    sys.exit(f"{sys.argv[1]}: " + "; ".join(problems))
print(f"{sys.argv[1]}: A4 and A3 at their frequencies, silent between, all finite")
