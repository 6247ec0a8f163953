#!/usr/bin/python3
"""Checks a phrase the command-line host rendered through the sound-match
instrument on its default patch (tone partials at k f0 falling 6 dB per
octave, below the 18 kHz top; noise and wavetable layer off): A4 from 0 s to
1 s and A3 from 1.5 s to 2.5 s. Each note's strongest component must lie
within 5 cents of 440 and 220 Hz (equal temperament on A4 = 440 Hz), its
second partial 6 dB below the first (within the two partials' different
decays), nothing above 18 kHz, both channels equal (mono copied to the
right) and every sample finite.

usage: check_phrase.py <phrase.wav>
"""
import os
import sys

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from spectral import FFT_SIZE, peak_hz, spectrum  # noqa: E402

rate, data = wavfile.read(sys.argv[1])
if data.dtype.kind == "i":
    data = data / float(1 << (8 * data.dtype.itemsize - 1))
data = data.reshape(len(data), -1).astype(np.float64)
problems = []
if not np.all(np.isfinite(data)):
    problems.append("non-finite samples")
if data.shape[1] != 2 or not np.array_equal(data[:, 0], data[:, 1]):
    problems.append("the channels differ")
mono = data[:, 0]


def level_at(s, hz):
    k = int(round(hz * FFT_SIZE / rate))
    return np.max(s[k - 8:k + 9])


for start, end, want in ((0.1, 0.4, 440.0), (1.6, 1.9, 220.0)):
    x = mono[int(start * rate):int(end * rate)]
    s = spectrum(x)
    k = int(np.argmax(s))
    got = peak_hz(x, rate)
    if abs(1200 * np.log2(got / want)) > 5:
        problems.append(f"{start}-{end} s: strongest at {got:.2f} Hz, expected {want}")
    second = 20 * np.log10(level_at(s, 2 * want) / level_at(s, want))
    if not -7.5 < second < -5.5:
        problems.append(f"{start}-{end} s: second partial {second:.1f} dB against the first, expected -6")
    top = 20 * np.log10(np.max(s[int(18100 * FFT_SIZE / rate):]) / s[k])
    if top > -90:
        problems.append(f"{start}-{end} s: {top:.1f} dB above 18 kHz")
if problems:
    sys.exit(f"{sys.argv[1]}: " + "; ".join(problems))
print(f"{sys.argv[1]}: A4 and A3 at their frequencies with their tilt, nothing above the top, mono on both channels")
