"""Band-limited wavetable cycles from their Fourier coefficients.

bank_ref.py RATE [FILE]
    Prints the harmonic count of each of the 21 tables at RATE. With FILE,
    writes there as float64 the 8192 points of one cycle of every table,
    waveform after waveform (sine, triangle, saw, square, 25 % and 12 %
    pulse), table 0 to 20 in each: the sum over k = 1..n_T of
    a_k cos(2 pi k j / 8192) + b_k sin(2 pi k j / 8192), evaluated by numpy's
    inverse real FFT of those coefficients.
"""
import sys

import numpy as np

N = 8192
rate = float(sys.argv[1])
top = min(0.414 * rate, 18000.0)
counts = [int(min(max(np.floor(top / (16.0 * 2.0 ** (t / 2.0))), 1), 4095)) for t in range(21)]
print(" ".join(str(c) for c in counts))


def coefficients(w, n):
    k = np.arange(1, n + 1, dtype=float)
    a = np.zeros(n)
    b = np.zeros(n)
    if w == 0:
        b[0] = 1.0
    elif w == 1:
        odd = (k % 2) == 1
        sign = np.where(k % 4 == 1, 1.0, -1.0)
        b = np.where(odd, sign * 8.0 / (np.pi**2 * k**2), 0.0)
    elif w == 2:
        b = 2.0 / (np.pi * k)
    else:
        d = {3: 0.5, 4: 0.25, 5: 0.12}[w]
        a = 2.0 / (np.pi * k) * np.sin(2 * np.pi * k * d)
        b = 2.0 / (np.pi * k) * (1 - np.cos(2 * np.pi * k * d))
    return k, a, b


if len(sys.argv) > 2:
    cycles = []
    for w in range(6):
        for t in range(21):
            k, a, b = coefficients(w, counts[t])
            spectrum = np.zeros(N // 2 + 1, dtype=complex)
            spectrum[1:len(k) + 1] = (a - 1j * b) * (N / 2)
            cycles.append(np.fft.irfft(spectrum, N))
    np.concatenate(cycles).astype("<f8").tofile(sys.argv[2])
