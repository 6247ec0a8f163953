#!/usr/bin/python3
"""Reference responses of the filter's analog-matched digital designs, via scipy.

Each stage is an analog second-order section at the cut-off prewarped to
Wc = 2 fs tan(pi fc / fs), taken to the digital domain with
scipy.signal.bilinear; the 24 dB low- and high-pass at resonance 0 is
scipy.signal.butter(4, Wc, analog=True) instead, so the pair of sections is
checked against an independent fourth-order Butterworth design.

Usage: filter_ref.py CASE...
CASE is "gain:type:slope24:res:cutoffHz:fs:freqHz" (prints the gain in dB at
freqHz) or "edges:type:slope24:res:cutoffHz:fs" (prints the frequencies
where the gain is 3.0103 dB below its passband or peak value: one for the
low- and high-pass, two for the band-pass, lower first). Types: 0 low-pass,
1 high-pass, 2 band-pass, 3 notch; res 0..1.
"""
import math
import sys

import numpy as np
from scipy import optimize, signal

RES_SPAN = 18.0 / math.sqrt(0.5)  # resonance 100 % multiplies Q by this
HALF_POWER_DB = 10 * math.log10(0.5)


def section(kind, wc, q):
    """Analog second-order section (b, a) in rad/s."""
    a = [1.0, wc / q, wc * wc]
    if kind == 0:
        return [wc * wc], a
    if kind == 1:
        return [1.0, 0.0, 0.0], a
    if kind == 2:
        return [wc / q, 0.0], a
    return [1.0, 0.0, wc * wc], a


def design(kind, slope24, res, fc, fs):
    """Digital (b, a) of the whole filter."""
    wc = 2 * fs * math.tan(math.pi * fc / fs)
    m = RES_SPAN ** res
    if slope24 and kind in (0, 1) and res == 0:
        b, a = signal.butter(4, wc, btype="low" if kind == 0 else "high", analog=True)
        return signal.bilinear(b, a, fs)
    if slope24 and kind in (0, 1):
        qs = [1 / (2 * math.cos(math.pi / 8)), 1 / (2 * math.cos(3 * math.pi / 8)) * m]
    else:
        qs = [math.sqrt(0.5) * m] * (2 if slope24 else 1)
    b_total, a_total = np.array([1.0]), np.array([1.0])
    for q in qs:
        b, a = signal.bilinear(*section(kind, wc, q), fs)
        b_total, a_total = np.polymul(b_total, b), np.polymul(a_total, a)
    return b_total, a_total


def gain_db(ba, f, fs):
    _, h = signal.freqz(ba[0], ba[1], worN=[f], fs=fs)
    return 20 * math.log10(abs(h[0]))


def edges(kind, slope24, res, fc, fs):
    ba = design(kind, slope24, res, fc, fs)
    below = lambda f: gain_db(ba, f, fs) - HALF_POWER_DB
    if kind in (0, 1):
        return [optimize.brentq(below, 1.0, 0.49 * fs, xtol=1e-9)]
    return [optimize.brentq(below, 1.0, fc, xtol=1e-9), optimize.brentq(below, fc, 0.49 * fs, xtol=1e-9)]


def main():
    out = []
    for case in sys.argv[1:]:
        parts = case.split(":")
        kind, slope24, res = int(parts[1]), parts[2] == "1", float(parts[3])
        fc, fs = float(parts[4]), float(parts[5])
        if parts[0] == "gain":
            out.append(gain_db(design(kind, slope24, res, fc, fs), float(parts[6]), fs))
        else:
            out.extend(edges(kind, slope24, res, fc, fs))
    print(" ".join(repr(v) for v in out))


if __name__ == "__main__":
    main()
