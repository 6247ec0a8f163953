#!/usr/bin/python3
"""Speech with digital-silence gaps for the pitch shifter's tests.

usage: silent_gaps.py VOICE RATE OUT.f32 [--gap=SECONDS] [WORD ...]

espeak-ng speaks WORDs (by default "Fox jumps.") in VOICE one at a time;
each is resampled to RATE, and they are laid out between gaps of exact zeros
(0.3 s before the first, 0.15 s after the last, and between words 0.12 s for
the default words, 0.3 s for given ones, or what --gap sets), peak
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


def spoken(voice, rate, text):
    with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
        subprocess.run(["espeak-ng", "-v", voice, "-s", "220", "-w", wav.name, text], check=True)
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
    words = sys.argv[4:]
    between = 0.3 if words else 0.12
    if words and words[0].startswith("--gap="):
        between = float(words.pop(0)[len("--gap=") :])
    gap = lambda seconds: np.zeros(int(round(seconds * rate)))
    parts = []
    for at, word in enumerate(words or ["Fox", "jumps."]):
        parts += [gap(0.3 if at == 0 else between), spoken(voice, rate, word)]
    y = np.concatenate(parts + [gap(0.15)])
    y *= 10.0 ** (-3.0 / 20.0) / np.max(np.abs(y))
    y.astype("<f4").tofile(out)


if __name__ == "__main__":
    main()
