#!/usr/bin/python3
"""Checks a phrase the command-line host rendered through the FM synthesizer
on program 0 (Velvet Tine, three ratio-1 carriers detuned by up to five
steps, a few cents, either way): A4 from 0 s to 1 s and A3 from 1.5 s to 2.5
s. Each note's strongest component must lie within 10 cents of 440 and 220 Hz
(equal temperament on A4 = 440 Hz), both channels must be equal (mono copied
to the right), and every sample finite.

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
if data.shape[1] != 2 or not np.array_equal(data[:, 0], data[:, 1]):
    problems.append("the channels differ")
mono = data[:, 0]


def peak_hz(start, end):
    x = mono[int(start * rate):int(end * rate)]
    n = 1 << 18
    spectrum = np.abs(np.fft.rfft(x * blackmanharris(len(x)), n))
    k = int(np.argmax(spectrum))
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n


for start, end, want in ((0.1, 0.95, 440.0), (1.6, 2.45, 220.0)):
    got = peak_hz(start, end)
    if abs(1200 * np.log2(got / want)) > 10:
        problems.append(f"{start}-{end} s: {got:.2f} Hz, expected {want}")
if problems:
    sys.exit(f"{sys.argv[1]}: " + "; ".join(problems))
print(f"{sys.argv[1]}: A4 and A3 at their frequencies, mono on both channels, all finite")
