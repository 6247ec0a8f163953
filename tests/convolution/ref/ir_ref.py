#!/usr/bin/env python3
"""Measurements of impulse responses (raw float64 files) through numpy/scipy.
  t60 RATE PATH...: each response's reverberation time in the octave band
      at 1 kHz (fourth-order Butterworth band-pass 707-1414 Hz), from the
      backward-integrated energy's fall between -5 and -35 dB, a
      least-squares line doubled.
  lag PATH MIN MAX: the lag between MIN and MAX with the largest
      autocorrelation.
  freq RATE PATH RATE PATH...: each response's frequency of the largest
      FFT bin (Hann window, parabolic interpolation)."""
import sys

import numpy as np
from scipy import signal

mode = sys.argv[1]


def load(path):
    return np.fromfile(path, dtype="<f8")


def t60(x, fs):
    sos = signal.butter(4, [1000 / np.sqrt(2), 1000 * np.sqrt(2)], btype="bandpass", fs=fs, output="sos")
    y = signal.sosfilt(sos, x)
    edc = np.cumsum((y * y)[::-1])[::-1]
    db = 10 * np.log10(np.maximum(edc / edc[0], 1e-30))
    i5, i35 = np.argmax(db <= -5), np.argmax(db <= -35)
    t = np.arange(i5, i35) / fs
    slope = np.polyfit(t, db[i5:i35], 1)[0]
    return -60.0 / slope


def peak_frequency(x, fs):
    spec = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = int(np.argmax(spec[1:-1])) + 1
    a, b, c = np.log(spec[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * fs / len(x)


if mode == "t60":
    fs = float(sys.argv[2])
    print(" ".join(repr(t60(load(path), fs)) for path in sys.argv[3:]))
elif mode == "lag":
    x, lo, hi = load(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    n = len(x)
    spec = np.fft.rfft(x, 2 * n)
    acf = np.fft.irfft(spec * np.conj(spec))[:n]
    print(lo + int(np.argmax(acf[lo:hi + 1])))
else:
    pairs = zip(sys.argv[2::2], sys.argv[3::2])
    print(" ".join(repr(peak_frequency(load(path), float(fs))) for fs, path in pairs))
