#!/usr/bin/env python3
"""Reference values for the amp.
  tonestack RATE (SET B M T)...: per case a line: the tone stack's analog
      transfer function for the component set (american or british) and pot
      positions (bass taper 0.001 + 0.999 b^2.4), made discrete by
      scipy.signal.bilinear at RATE; B0 B1 B2 B3 A0 A1 A2 A3.
  cabinet (INDEX RATE)...: per case a line: the synthesised cabinet: the
      cookbook high-pass, three peaks and two low-passes as
      scipy.signal.lfilter on a unit impulse of 0.085 s, stored as float32,
      one reflection, a raised-cosine fade over the last quarter and the
      passband normalisation; its taps.
  chain VOICING GAIN BASS MIDDLE TREBLE PRESENCE MASTER RATE F...: the
      small-signal gain in dB at the frequencies F of the amp's linear parts
      at four times RATE (one-pole filters, cookbook shelves, the stages'
      slopes at their bias, the tone stack, the power stage's slope at 0),
      evaluated by scipy.signal.freqz."""
import sys

import numpy as np
from scipy import signal

PARTS = {
    "american": (250e3, 1e6, 25e3, 56e3, 250e-12, 20e-9, 20e-9),
    "british": (220e3, 1e6, 22e3, 33e3, 470e-12, 22e-9, 22e-9),
}


def tonestack_analog(parts, bass, middle, treble):
    r1, r2, r3, r4, c1, c2, c3 = parts
    t = min(max(treble, 0.0), 1.0)
    m = min(max(middle, 0.0), 1.0)
    l = 0.001 if bass < 0 else 0.001 + 0.999 * min(bass, 1.0) ** 2.4
    b1 = t * c1 * r1 + m * c3 * r3 + l * (c1 * r2 + c2 * r2) + (c1 * r3 + c2 * r3)
    b2 = (t * (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4) - m * m * (c1 * c3 * r3 ** 2 + c2 * c3 * r3 ** 2)
          + m * (c1 * c3 * r1 * r3 + c1 * c3 * r3 ** 2 + c2 * c3 * r3 ** 2)
          + l * (c1 * c2 * r1 * r2 + c1 * c2 * r2 * r4 + c1 * c3 * r2 * r4)
          + l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3)
          + (c1 * c2 * r1 * r3 + c1 * c2 * r3 * r4 + c1 * c3 * r3 * r4))
    k = c1 * c2 * c3
    b3 = (l * m * (k * r1 * r2 * r3 + k * r2 * r3 * r4) - m * m * (k * r1 * r3 ** 2 + k * r3 ** 2 * r4)
          + m * (k * r1 * r3 ** 2 + k * r3 ** 2 * r4) + t * k * r1 * r3 * r4 - t * m * k * r1 * r3 * r4
          + t * l * k * r1 * r2 * r4)
    a0 = 1.0
    a1 = (c1 * r1 + c1 * r3 + c2 * r3 + c2 * r4 + c3 * r4) + m * c3 * r3 + l * (c1 * r2 + c2 * r2)
    a2 = (m * (c1 * c3 * r1 * r3 - c2 * c3 * r3 * r4 + c1 * c3 * r3 ** 2 + c2 * c3 * r3 ** 2)
          + l * m * (c1 * c3 * r2 * r3 + c2 * c3 * r2 * r3) - m * m * (c1 * c3 * r3 ** 2 + c2 * c3 * r3 ** 2)
          + l * (c1 * c2 * r2 * r4 + c1 * c2 * r1 * r2 + c1 * c3 * r2 * r4 + c2 * c3 * r2 * r4)
          + (c1 * c2 * r1 * r4 + c1 * c3 * r1 * r4 + c1 * c2 * r3 * r4 + c1 * c2 * r1 * r3 + c1 * c3 * r3 * r4
             + c2 * c3 * r3 * r4))
    a3 = (l * m * (k * r1 * r2 * r3 + k * r2 * r3 * r4) - m * m * (k * r1 * r3 ** 2 + k * r3 ** 2 * r4)
          + m * (k * r3 ** 2 * r4 + k * r1 * r3 ** 2 - k * r1 * r3 * r4) + l * k * r1 * r2 * r4
          + k * r1 * r3 * r4)
    return [b3, b2, b1, 0.0], [a3, a2, a1, a0]


def tonestack(parts, rate, bass, middle, treble):
    b, a = tonestack_analog(parts, bass, middle, treble)
    return signal.bilinear(b, a, fs=rate)


def cookbook(kind, f, rate, q=0.7071067811865476, gain=0.0):
    w = 2 * np.pi * f / rate
    cs, sn = np.cos(w), np.sin(w)
    alpha = sn / (2 * q)
    big_a = 10 ** (gain / 40)
    if kind == "hp":
        b, a = [(1 + cs) / 2, -(1 + cs), (1 + cs) / 2], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == "lp":
        b, a = [(1 - cs) / 2, 1 - cs, (1 - cs) / 2], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == "peak":
        b, a = [1 + alpha * big_a, -2 * cs, 1 - alpha * big_a], [1 + alpha / big_a, -2 * cs, 1 - alpha / big_a]
    else:  # high shelf, slope 1
        alpha = sn / 2 * np.sqrt(2)
        s = 2 * np.sqrt(big_a) * alpha
        b = [big_a * ((big_a + 1) + (big_a - 1) * cs + s), -2 * big_a * ((big_a - 1) + (big_a + 1) * cs),
             big_a * ((big_a + 1) + (big_a - 1) * cs - s)]
        a = [(big_a + 1) - (big_a - 1) * cs + s, 2 * ((big_a - 1) - (big_a + 1) * cs),
             (big_a + 1) - (big_a - 1) * cs - s]
    return np.array(b) / a[0], np.array(a) / a[0]


CABS = [
    (110, 1.0, [(450, -3, 1.0), (2400, 4, 1.6), (3600, 2, 3.0)], 5200, 0.45, -0.2),
    (95, 1.2, [(700, 2, 1.0), (2800, 5, 1.8), (4300, -4, 5.0)], 5600, 0.38, -0.16),
    (85, 1.4, [(400, -2, 1.0), (1500, 2, 1.2), (3000, 4, 2.0)], 4800, 0.55, -0.24),
    (100, 1.6, [(550, -5, 1.1), (2600, 5, 2.2), (3900, 3, 4.0)], 6200, 0.5, -0.22),
    (60, 1.2, [(250, 2, 1.0), (1800, 2, 1.5), (2600, -3, 2.0)], 3200, 0.6, -0.18),
]


def cabinet(index, rate):
    low, q0, peaks, high, ms, gain = CABS[index - 1]
    cap = 0.45 * rate
    n = int(0.085 * rate)
    x = np.zeros(n)
    x[0] = 1.0
    sections = [cookbook("hp", low, rate, q0)]
    sections += [cookbook("peak", min(f, cap), rate, q, g) for f, g, q in peaks]
    # alpha = sin w / 1.0824 and sin w / 2.6132: a fourth-order Butterworth pair
    for denominator in (1.0824, 2.6132):
        sections.append(cookbook("lp", min(high, cap), rate, q=denominator / 2))
    for b, a in sections:
        x = signal.lfilter(b, a, x)
    taps = x.astype(np.float32)
    d = max(1, int(rate * ms * 0.001))
    if d < n:
        taps[d:] = taps[d:] + np.float32(gain) * taps[:-d].copy()
    q = n // 4
    for i in range(q):
        taps[n - 1 - i] *= np.float32(0.5 - 0.5 * np.cos(np.pi * i / q))
    freqs = 150.0 * 10 ** (np.arange(24) / 23.0)
    _, h = signal.freqz(taps.astype(np.float64), worN=freqs, fs=rate)
    r = np.sqrt(np.mean(np.abs(h) ** 2))
    return taps * np.float32(1.0 / r)


def one_pole(f, rate, kind):
    c = 1 - np.exp(-2 * np.pi * min(f, 0.45 * rate) / rate)
    low = ([c], [1, -(1 - c)])
    if kind == "lp":
        return low
    # x - s: (1 - z^-1) (1 - c) / (1 - (1 - c) z^-1)
    return ([1 - c, -(1 - c)], [1, -(1 - c)])


def slope(u):
    # d/du of u (27 + u^2) / (27 + 9 u^2)
    return ((27 + 3 * u * u) * (27 + 9 * u * u) - u * (27 + u * u) * 18 * u) / (27 + 9 * u * u) ** 2


VOICINGS = [
    (40, 1200, 0, [(20, 12000, 0.4, 6)], 2.2, "american"),
    (90, 900, 6, [(60, 14000, 1.2, 28), (50, 12000, 1.0, 8)], 1.0, "british"),
    (130, 800, 9, [(100, 14000, 2.0, 60), (90, 11000, 1.5, 18), (60, 9000, 1.2, 6)], 0.9, "british"),
]


def chain(voicing, gain, bass, middle, treble, presence, master, rate, freqs):
    hp_in, shelf_hz, shelf_db, stages, level, parts = VOICINGS[voicing]
    high = 4 * rate
    g = gain / 10
    m = master / 10
    sections = [one_pole(hp_in, high, "hp"), cookbook("shelf", shelf_hz, high, gain=shelf_db)]
    scale = 1.0
    for hp, lp, d0, d10 in stages:
        sections += [one_pole(hp, high, "hp"), one_pole(lp, high, "lp")]
        scale *= (d0 + (d10 - d0) * g * g) * slope(0.25)
    sections += [one_pole(15, high, "hp"), tonestack(PARTS[parts], high, bass / 10, middle / 10, treble / 10)]
    sections.append(cookbook("shelf", 3000, high, gain=1.2 * presence))
    scale *= 1.5 * (0.12 * m + 0.28) * (2.4 * m * m + 0.35) * level
    h = np.full(len(freqs), scale, dtype=complex)
    for b, a in sections:
        h *= signal.freqz(b, a, worN=freqs, fs=high)[1]
    return 20 * np.log10(np.abs(h))


kind = sys.argv[1]
if kind == "tonestack":
    rate, cases = float(sys.argv[2]), sys.argv[3:]
    for at in range(0, len(cases), 4):
        b, a = tonestack(PARTS[cases[at]], rate, *map(float, cases[at + 1:at + 4]))
        print(" ".join(repr(float(v)) for v in list(b) + list(a)))
elif kind == "cabinet":
    cases = sys.argv[2:]
    for at in range(0, len(cases), 2):
        print(" ".join(repr(float(v)) for v in cabinet(int(cases[at]), float(cases[at + 1]))))
else:
    args = [float(v) for v in sys.argv[2:10]]
    freqs = np.array([float(f) for f in sys.argv[10:]])
    print(" ".join(repr(float(v)) for v in chain(int(args[0]), *args[1:], freqs)))
