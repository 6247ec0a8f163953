#!/usr/bin/env python3
"""Independent pitch readings for the pitch corrector's tests.
  peak FILE FS: the frequency in Hz of the strongest spectral peak
      (Hann window, 16x zero padding, parabolic fit on the log magnitude);
  grid FILE FS REF: aubio's YIN track (2048-sample window, 256 hop); prints
      the number of voiced frames (confidence >= 0.8, level above -50 dB)
      and how many of them lie within 5 cents of the equal-tempered grid
      whose A4 is REF Hz;
  track FILE FS: aubio's YIN track as (time s, Hz, confidence) triples;
  harmonics FILE FS F0 COUNT: the level in dB of harmonics 1..COUNT of F0
      (Hann window, the largest magnitude within 2 bins of each harmonic);
  lag FILE FS FROM CENTRE SPAN: FILE holds x then y, equally long; the lag
      within CENTRE +- SPAN samples at which y[FROM:] correlates best with
      x (y later: positive).
FILE holds little-endian float64 values."""
import sys

import numpy as np

kind, path, fs = sys.argv[1], sys.argv[2], float(sys.argv[3])
x = np.fromfile(path, dtype="<f8")

if kind == "peak":
    n = len(x)
    spec = np.abs(np.fft.rfft(x * np.hanning(n), 16 * n))
    k = int(np.argmax(spec[1:-1])) + 1
    a, b, c = np.log(spec[k - 1 : k + 2] + 1e-300)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    print(repr((k + shift) * fs / (16 * n)))
    sys.exit(0)

if kind == "harmonics":
    f0, count = float(sys.argv[4]), int(sys.argv[5])
    n = len(x)
    spec = np.abs(np.fft.rfft(x * np.hanning(n))) * 2 / np.sum(np.hanning(n))
    levels = []
    for h in range(1, count + 1):
        k = int(round(h * f0 * n / fs))
        levels.append(20 * np.log10(np.max(spec[k - 2 : k + 3]) + 1e-30))
    print(" ".join(repr(v) for v in levels))
    sys.exit(0)

if kind == "lag":
    a, b = x[: len(x) // 2], x[len(x) // 2 :]
    start, centre, span = (int(v) for v in sys.argv[4:7])
    lags = range(centre - span, centre + span + 1)
    scores = [np.dot(b[start:], a[start - lag : len(a) - lag]) for lag in lags]
    print(lags[int(np.argmax(scores))])
    sys.exit(0)

import aubio

hop = 256
detector = aubio.pitch("yin", 2048, hop, int(fs))
detector.set_unit("Hz")
detector.set_tolerance(0.15)
frames = []
samples = x.astype(np.float32)
for at in range(0, len(samples) - hop + 1, hop):
    block = samples[at : at + hop]
    hz = float(detector(block)[0])
    level = 20 * np.log10(np.sqrt(np.mean(block.astype(np.float64) ** 2)) + 1e-30)
    frames.append((at / fs, hz, float(detector.get_confidence()), level))

if kind == "grid":
    ref = float(sys.argv[4])
    voiced = [f for f in frames if f[1] > 0 and f[2] >= 0.8 and f[3] > -50]
    cents = [1200 * np.log2(f[1] / ref) for f in voiced]
    near = [c for c in cents if abs(c - 100 * round(c / 100)) <= 5]
    print(len(voiced), len(near))
else:
    print(" ".join("%r %r %r" % (t, hz, conf) for t, hz, conf, _ in frames))
