#!/usr/bin/python3
"""Reference magnitudes of the equaliser's band designs, via scipy.

Usage: eq_bands.py CASES
CASES holds one band per line: "shape freqHz gainDb q slope sampleRate f1 f2 ..."
with the shapes 0 bell, 1 low shelf, 2 high shelf (RBJ cookbook sections, one
per band) and 3 high-pass, 4 low-pass (Butterworth of order 2 (slope + 1),
scipy.signal.butter). For each band this prints one line with the magnitude
in dB at f1, f2, ...
"""
import math
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dsp", "ref"))
from biquad_cookbook import cookbook  # noqa: E402


def sos_of(shape, f0, gain_db, q, slope, fs):
    if shape in (3, 4):
        btype = "highpass" if shape == 3 else "lowpass"
        return signal.butter(2 * (slope + 1), f0, btype=btype, fs=fs, output="sos")
    b, a = cookbook(shape, f0, gain_db, q, fs)
    return np.array([[*b, *a]])


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            shape, slope = int(fields[0]), int(fields[4])
            f0, gain_db, q, fs = (float(v) for v in (fields[1], fields[2], fields[3], fields[5]))
            probes = np.array([float(v) for v in fields[6:]])
            _, h = signal.sosfreqz(sos_of(shape, f0, gain_db, q, slope, fs), worN=probes, fs=fs)
            print(*(f"{20 * math.log10(abs(v)):.12g}" for v in h))


if __name__ == "__main__":
    main()
