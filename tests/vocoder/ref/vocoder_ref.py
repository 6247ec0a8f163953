"""Independent references for the vocoder's tests (numpy/scipy).

bands N LOW HIGH SHARPNESS FS
    One line per band of the layout from its closed forms: centre Hz, the
    damping k, then the two-stage band-pass's gain in dB (scipy freqz of the
    bilinear-transformed analog band-pass k s / (s^2 + k s + 1), prewarped at
    the centre, squared) at centre x 2^(j/4) for j = -8..8.
alias FILE F0 FS
    FILE holds float64 samples of a saw at F0 whose period divides the
    length. Prints the aliased-to-harmonic power ratios in dB of FILE and of
    a naive saw (2 p - 1) made here, below 20 kHz, then both below 10 kHz,
    then the largest difference between FILE and a two-point polyBLEP saw
    made here.
"""
import sys

import numpy as np
from scipy import signal


def bands(n, low, high, sharpness, fs):
    ratio = max(2 * low, high) / low
    r = ratio ** (1.0 / (n - 1))
    q = np.sqrt(r) / (r - 1) * 0.644 * 2 ** ((sharpness - 50) / 50)
    k = 1 / 0.6 if q < 0.6 else 1 / min(q, 40)
    for i in range(n):
        c = low * ratio ** (i / (n - 1))
        f = min(c, 0.45 * fs)
        g = np.tan(np.pi * f / fs)
        b = np.array([k * g, 0.0, -k * g])
        a = np.array([1 + k * g + g * g, -2 + 2 * g * g, 1 - k * g + g * g])
        freqs = [c * 2 ** (j / 4) for j in range(-8, 9)]
        freqs = [min(x, 0.49 * fs) for x in freqs]
        _, h = signal.freqz(b, a, worN=freqs, fs=fs)
        db = 20 * np.log10(np.abs(h) ** 2)
        print(c, k, " ".join(repr(float(x)) for x in db))


def alias_ratio(x, f0, fs, top):
    # A whole number of periods: every component sits on a bin, no window.
    n = len(x)
    spec = np.abs(np.fft.rfft(x)) ** 2
    freqs = np.fft.rfftfreq(n, 1 / fs)
    band = freqs < top
    wanted = np.zeros_like(band)
    for h in range(1, int(fs / 2 // f0) + 1):
        wanted |= np.abs(freqs - h * f0) < fs / n / 2
    return 10 * np.log10(spec[band & ~wanted].sum() / spec[band & wanted].sum())


def alias(path, f0, fs):
    x = np.fromfile(path, dtype="<f8")
    p = (np.arange(len(x)) * f0 / fs) % 1.0
    naive = 2 * p - 1
    dt = f0 / fs
    blep = np.zeros_like(p)
    lo = p < dt
    t = p[lo] / dt
    blep[lo] = 2 * t - t * t - 1
    hi = p > 1 - dt
    t = (p[hi] - 1) / dt
    blep[hi] = t * t + 2 * t + 1
    print(alias_ratio(x, f0, fs, 20000), alias_ratio(naive, f0, fs, 20000), alias_ratio(x, f0, fs, 10000),
          alias_ratio(naive, f0, fs, 10000), np.max(np.abs(x - (naive - blep))))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "bands":
        bands(int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]))
    elif cmd == "alias":
        alias(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
