#!/usr/bin/python3
"""Checks two phrases the command-line host rendered through the organ.
plain.wav: the 8' drawbar alone, no percussion, click, vibrato, rotary or
reverb, playing A4 from 0 s to 1 s and A3 from 1.5 s to 2.5 s: each note's
strongest component within 0.5 Hz of 440 and 220 Hz (equal temperament on
A4 = 440 Hz), silence between once the 12 ms release has passed.
drive.wav: a chord through drive and the fast rotor: heard, below full scale.
Every sample of both must be finite.

usage: check_phrase.py <plain.wav> <drive.wav>
"""
import os
import sys

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from spectral import peak_hz  # noqa: E402

problems = []


def load(path):
    rate, data = wavfile.read(path)
    data = data.reshape(len(data), -1).astype(np.float64)
    if not np.all(np.isfinite(data)):
        problems.append(f"{path}: non-finite samples")
    return rate, np.nan_to_num(data).mean(axis=1)


rate, mono = load(sys.argv[1])


for start, end, want in ((0.1, 0.95, 440.0), (1.6, 2.45, 220.0)):
    got = peak_hz(mono[int(start * rate):int(end * rate)], rate)
    if abs(got - want) > 0.5:
        problems.append(f"{start}-{end} s: {got:.2f} Hz, expected {want}")
gap = np.max(np.abs(mono[int(1.3 * rate):int(1.5 * rate)]))
if gap > 1e-4:
    problems.append(f"gap not silent: peak {gap}")

_, chord = load(sys.argv[2])
level = np.sqrt(np.mean(chord[int(0.1 * rate):int(0.9 * rate)] ** 2))
if not 1e-3 < level < 1.0 or np.max(np.abs(chord)) >= 1.0:
    problems.append(f"{sys.argv[2]}: chord RMS {level}, peak {np.max(np.abs(chord))}")
if problems:
    sys.exit("; ".join(problems))
print("A4 and A3 at their frequencies, silent between; the driven chord heard; all finite")
