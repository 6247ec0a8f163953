#!/usr/bin/python3
"""Reference responses of the RBJ Audio EQ Cookbook filters, via scipy.

Usage: biquad_cookbook.py CASES
CASES holds one design per line: "type freqHz gainDb q sampleRate" with the
types 0 peaking, 1 low shelf, 2 high shelf, 3 high-pass, 4 low-pass,
5 all-pass, 6 band-pass (0 dB peak). For each design this prints
  case b0 b1 b2 a1 a2 radius      (coefficients normalised by a0, largest pole radius)
followed by one line per frequency of a log grid:
  resp freqHz re im               (scipy.signal.freqz at that frequency)
"""
import math
import sys

import numpy as np
from scipy import signal

GRID_POINTS = 48
GRID_LOW_HZ = 10.0
GRID_HIGH_RATIO = 0.49


def cookbook(kind, f0, gain_db, q, fs):
    """Numerator and denominator (b, a), straight from the cookbook."""
    w0 = 2 * math.pi * f0 / fs
    cos_w0 = math.cos(w0)
    alpha = math.sin(w0) / (2 * q)
    A = 10 ** (gain_db / 40)
    if kind == 0:
        b = [1 + alpha * A, -2 * cos_w0, 1 - alpha * A]
        a = [1 + alpha / A, -2 * cos_w0, 1 - alpha / A]
    elif kind == 1:
        s = 2 * math.sqrt(A) * alpha
        b = [A * ((A + 1) - (A - 1) * cos_w0 + s), 2 * A * ((A - 1) - (A + 1) * cos_w0),
             A * ((A + 1) - (A - 1) * cos_w0 - s)]
        a = [(A + 1) + (A - 1) * cos_w0 + s, -2 * ((A - 1) + (A + 1) * cos_w0), (A + 1) + (A - 1) * cos_w0 - s]
    elif kind == 2:
        s = 2 * math.sqrt(A) * alpha
        b = [A * ((A + 1) + (A - 1) * cos_w0 + s), -2 * A * ((A - 1) + (A + 1) * cos_w0),
             A * ((A + 1) + (A - 1) * cos_w0 - s)]
        a = [(A + 1) - (A - 1) * cos_w0 + s, 2 * ((A - 1) - (A + 1) * cos_w0), (A + 1) - (A - 1) * cos_w0 - s]
    elif kind == 3:
        b = [(1 + cos_w0) / 2, -(1 + cos_w0), (1 + cos_w0) / 2]
        a = [1 + alpha, -2 * cos_w0, 1 - alpha]
    elif kind == 4:
        b = [(1 - cos_w0) / 2, 1 - cos_w0, (1 - cos_w0) / 2]
        a = [1 + alpha, -2 * cos_w0, 1 - alpha]
    elif kind == 5:
        b = [1 - alpha, -2 * cos_w0, 1 + alpha]
        a = [1 + alpha, -2 * cos_w0, 1 - alpha]
    elif kind == 6:
        b = [alpha, 0, -alpha]
        a = [1 + alpha, -2 * cos_w0, 1 - alpha]
    else:
        raise ValueError(f"type {kind} is not a cookbook filter")
    return np.array(b) / a[0], np.array(a) / a[0]


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            if not line.strip():
                continue
            kind, f0, gain_db, q, fs = line.split()
            fs = float(fs)
            b, a = cookbook(int(kind), float(f0), float(gain_db), float(q), fs)
            radius = max(abs(np.roots(a)))
            print("case", *(f"{v:.17g}" for v in (b[0], b[1], b[2], a[1], a[2], radius)))
            grid = np.geomspace(GRID_LOW_HZ, GRID_HIGH_RATIO * fs, GRID_POINTS)
            _, h = signal.freqz(b, a, worN=grid, fs=fs)
            for f, v in zip(grid, h):
                print("resp", f"{f:.17g}", f"{v.real:.17g}", f"{v.imag:.17g}")


if __name__ == "__main__":
    main()
