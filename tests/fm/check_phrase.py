#!/usr/bin/python3
"""Checks a phrase the command-line host rendered through the FM synthesizer
on program 0 (Velvet Tine, three ratio-1 carriers detuned by up to five
steps, a few cents, either way): A4 from 0 s to 1 s and A3 from 1.5 s to 2.5
s. Each note's strongest component must lie within 10 cents of 440 and 220 Hz
(equal temperament on A4 = 440 Hz), both channels must be equal (mono copied
to the right), and every sample finite.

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
if data.shape[1] != 2 or not np.array_equal(data[:, 0], data[:, 1]):
    problems.append("the channels differ")
mono = data[:, 0]


for start, end, want in ((0.1, 0.95, 440.0), (1.6, 2.45, 220.0)):
    got = peak_hz(mono[int(start * rate):int(end * rate)], rate)
    if abs(1200 * np.log2(got / want)) > 10:
        problems.append(f"{start}-{end} s: {got:.2f} Hz, expected {want}")
if problems:
    sys.exit(f"{sys.argv[1]}: " + "; ".join(problems))
print(f"{sys.argv[1]}: A4 and A3 at their frequencies, mono on both channels, all finite")
