#!/usr/bin/python3
"""Speech with digital-silence gaps for the pitch shifter's tests.

usage: silent_gaps.py VOICE RATE OUT.f32

espeak-ng speaks a short phrase in VOICE one word at a time; each word is
resampled to RATE, and the words are laid out between gaps of exact zeros
(0.3 s before the first, 0.12 s between, 0.15 s after the last), peak
normalised to -3 dBFS and written as raw little-endian float32. Every word
starts out of digital silence.
"""
import subprocess
import sys
import tempfile
from fractions import Fraction

import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly

WORDS = ["Fox", "jumps."]


def spoken(voice, word, rate):
    with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
        subprocess.run(["espeak-ng", "-v", voice, "-s", "220", "-w", wav.name, word], check=True)
        source, data = wavfile.read(wav.name)
    x = data.astype(np.float64) / 32768.0
    if x.ndim > 1:
        x = x[:, 0]
    # espeak-ng pads with silence of its own; the gaps here are exact zeros.
    loud = np.flatnonzero(np.abs(x) > 1e-3)
    x = x[loud[0] : loud[-1] + 1]
    ratio = Fraction(rate, source)
    return resample_poly(x, ratio.numerator, ratio.denominator)


def main():
    voice, rate, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    gap = lambda seconds: np.zeros(int(round(seconds * rate)))
    parts = [gap(0.3)]
    for i, word in enumerate(WORDS):
        if i > 0:
            parts.append(gap(0.12))
        parts.append(spoken(voice, word, rate))
    parts.append(gap(0.15))
    y = np.concatenate(parts)
    y *= 10.0 ** (-3.0 / 20.0) / np.max(np.abs(y))
    y.astype("<f4").tofile(out)


if __name__ == "__main__":
    main()
