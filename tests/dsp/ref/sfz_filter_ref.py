#!/usr/bin/env python3
"""Magnitude responses (dB) of the SFZ filter types, designed with scipy.
Arguments: the sample rate, then designs as type:cutoff:resonance:laws (type
lpf_1p ... hpf_6p, cutoff in Hz, resonance in dB, laws sfz or bank). Prints a
line per design: its response at 0.25, 0.7, 1, 1.4 and 4 times the cutoff.

One-pole and, at 0 dB resonance, four- and six-pole types are scipy's digital
Butterworth designs (scipy.signal.butter, cutoff prewarped). Two-pole types are
the bilinear images of 1/(s^2+ks+1), s^2/(...), ks/(...) and (s^2+1)/(...) with
k = 10^(-resonance/20) under SFZ laws (the low-pass gain at the cutoff is the
resonance) and k = sqrt 2 x 10^(-resonance/20) under a bank's laws (0 dB is
Butterworth). Four- and six-pole types, under both, with resonance take
the analog Butterworth prototype's poles (scipy.signal.buttap), scale the Q of
its sharpest pole pair by 10^(resonance/20) and go through the bilinear
transform at the prewarped cutoff."""
import sys

import numpy as np
from scipy import signal

fs = float(sys.argv[1])


def design(kind, fc, res, laws):
    order = int(kind[4])
    btype = "lowpass" if kind.startswith("lpf") else "highpass"
    wc = 2.0 * fs * np.tan(np.pi * fc / fs)
    if order == 1 or (order in (4, 6) and res == 0.0):
        return signal.butter(order, fc, btype=btype, fs=fs, output="sos")
    if order == 2:
        k = (1.0 if laws == "sfz" else np.sqrt(2.0)) * 10.0 ** (-res / 20.0)
        num = {"lpf": [0.0, 0.0, 1.0], "hpf": [1.0, 0.0, 0.0], "bpf": [0.0, k, 0.0], "brf": [1.0, 0.0, 1.0]}[kind[:3]]
        # Scaled to the cutoff: s -> s / wc.
        bz, az = signal.bilinear([num[0], num[1] * wc, num[2] * wc * wc], [1.0, k * wc, wc * wc], fs)
        return signal.tf2sos(bz, az)
    _, poles, _ = signal.buttap(order)
    pairs = sorted([p for p in poles if p.imag > 0], key=lambda p: p.real)  # the sharpest last
    sos = []
    for i, p in enumerate(pairs):
        q = 1.0 / (2.0 * -p.real)  # |p| = 1
        if i == len(pairs) - 1:
            q *= 10.0 ** (res / 20.0)
        num = [0.0, 0.0, wc * wc] if btype == "lowpass" else [1.0, 0.0, 0.0]
        bz, az = signal.bilinear(num, [1.0, wc / q, wc * wc], fs)
        sos.append(signal.tf2sos(bz, az)[0])
    return np.array(sos)


for spec in sys.argv[2:]:
    kind, fc, res, laws = spec.split(":")
    fc, res = float(fc), float(res)
    freqs = fc * np.array([0.25, 0.7, 1.0, 1.4, 4.0])
    _, h = signal.sosfreqz(design(kind, fc, res, laws), worN=freqs, fs=fs)
    print(" ".join(repr(float(v)) for v in 20.0 * np.log10(np.abs(h))))
