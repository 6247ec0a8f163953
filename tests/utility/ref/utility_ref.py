"""Independent numbers for the utility's tests, printed one case a line.

coefficients RATE
    the 8 ms smoothing, 1.5 ms fade, 20 Hz DC and 120 Hz mono-bass
    one-pole coefficients, exp(-1/(t*rate)) and min(0.9999, exp(-2*pi*f/rate))
response RATE HZ...
    per frequency: the DC blocker's magnitude in dB (one section of
    R(1 - z^-1)/(1 - R z^-1) at 20 Hz, by scipy freqz) and the mono bass's
    side magnitude (two such sections at 120 Hz)
pan PAN...
    the equal-power balance gains cos(theta)*sqrt2, sin(theta)*sqrt2
fade RATE DEPTH
    the samples c^n needs to fall below DEPTH for the 1.5 ms fade
blob NAME
    a "ZDTL" pair-list blob, hex, written field by field with struct
"""
import struct
import sys

import numpy as np
from scipy import signal


def corner(hz, rate):
    return min(0.9999, np.exp(-2.0 * np.pi * max(hz, 1.0) / rate))


def time_coef(seconds, rate):
    return np.exp(-1.0 / max(1.0, seconds * rate))


def section(r):
    # y = x - s, s = x + R (s - x): the one-pole high-pass R(1 - z^-1)/(1 - R z^-1).
    return [r, -r], [1.0, -r]


def blob(magic, version, count, pairs, word=0):
    out = magic + struct.pack("<III", version, count, word)
    for pid, value in pairs:
        out += struct.pack("<If", pid, value)
    return out


BLOBS = {
    # Ten pairs, each value away from its default.
    "full": lambda: blob(b"ZDTL", 1, 10, [(0, -6.5), (1, 1), (2, 1), (3, 0), (4, 3), (5, 150),
                                          (6, 1), (7, 200), (8, -40), (9, 3.25)]),
    # 40 bytes announcing ten pairs: three fit.
    "short": lambda: blob(b"ZDTL", 1, 10, [(0, 6.0), (5, 50.0), (8, 25.0)]),
    # An unknown id and a Width beyond its range.
    "foreign_id": lambda: blob(b"ZDTL", 1, 2, [(12, 3.0), (5, 1000.0)]),
    "magic": lambda: blob(b"ZDIM", 1, 1, [(5, 50.0)]),
    "version2": lambda: blob(b"ZDTL", 2, 1, [(5, 50.0)]),
    "fifteen": lambda: blob(b"ZDTL", 1, 0, [])[:15],
    # A NaN and an infinity among finite values.
    "nonfinite": lambda: blob(b"ZDTL", 1, 3, [(5, float("nan")), (9, float("inf")), (8, 30.0)]),
}


def main():
    cmd = sys.argv[1]
    if cmd == "coefficients":
        rate = float(sys.argv[2])
        print(time_coef(0.008, rate), time_coef(0.0015, rate), corner(20, rate), corner(120, rate))
    elif cmd == "response":
        rate = float(sys.argv[2])
        freqs = [float(f) for f in sys.argv[3:]]
        dc_b, dc_a = section(corner(20, rate))
        mb_b, mb_a = section(corner(120, rate))
        mono_b = np.convolve(mb_b, mb_b)
        mono_a = np.convolve(mb_a, mb_a)
        _, dc = signal.freqz(dc_b, dc_a, worN=freqs, fs=rate)
        _, mono = signal.freqz(mono_b, mono_a, worN=freqs, fs=rate)
        for f, d, m in zip(freqs, dc, mono):
            print(f, 20 * np.log10(abs(d)), 20 * np.log10(abs(m)))
    elif cmd == "pan":
        for pan in (float(p) for p in sys.argv[2:]):
            p = pan * 0.01
            theta = 0.0 if p < -1 else (min(p, 1.0) * 0.5 + 0.5) * np.pi / 2
            print(pan, np.cos(theta) * np.sqrt(2), np.sin(theta) * np.sqrt(2))
    elif cmd == "fade":
        rate, depth = float(sys.argv[2]), float(sys.argv[3])
        c = np.float32(time_coef(0.0015, rate))
        print(int(np.ceil(np.log(depth) / np.log(float(c)))))
    elif cmd == "blob":
        print(BLOBS[sys.argv[2]]().hex())


main()
