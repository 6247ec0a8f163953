#!/usr/bin/env python3
"""Checks the sampler render of the command-line test (tests/sampler/CMakeLists.txt):

    check_render.py OUT.wav

Key 66 sounds from 0 s to 0.8 s (369.99 Hz, the material's zone is tuned there), key 78
from 1 s (739.99 Hz), released at 1.5 s while the pedal (CC 64, 0.9 s to 2 s)
holds it; after the pedal lifts, the 120 ms release ends in silence.
"""
import sys

import numpy as np
from scipy.io import wavfile


def peak_hz(x, rate):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = np.argmax(spectrum)
    # Parabolic interpolation of the peak bin.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(x)


def main(path):
    rate, x = wavfile.read(path)
    left = x[:, 0].astype(np.float64)
    seg = lambda a, b: left[int(a * rate):int(b * rate)]
    checks = [
        ('key 66 alone', abs(peak_hz(seg(0.1, 0.75), rate) - 369.99) < 1.0),
        ('key 78 held by the pedal after its note-off', abs(peak_hz(seg(1.6, 1.95), rate) - 739.99) < 2.0),
        ('key 66 released before the pedal: silent at 0.95 s', np.max(np.abs(seg(0.95, 0.99))) == 0.0),
        ('pedal lifted: silence after the release', np.max(np.abs(seg(2.3, 3.0))) == 0.0),
        ('sounding before', np.sqrt(np.mean(seg(0.1, 0.75) ** 2)) > 0.02),
    ]
    failed = [name for name, ok in checks if not ok]
    for name in failed:
        print('FAILED:', name)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
