"""The sound picture's analyses written from their definitions in numpy.

FILE holds float64 samples (float32 values). Modes:
  picture_ref.py analyse FILE RATE           -> line 1: 160 levels, line 2: 48 x 32 grid
  picture_ref.py harmonics FILE RATE F0 H S  -> H harmonic levels
  picture_ref.py average FILE RATE K         -> K band levels
  picture_ref.py cycles FILE RATE F0 N S     -> N points of two periods
Levels are dB relative to the loudest of their set, floored at -96.
"""
import math
import sys

import numpy as np
from scipy.signal.windows import hann

FLOOR = -96.0


def db(p):
    p = np.asarray(p, dtype=float)
    out = np.full(p.shape, FLOOR)
    ok = p > 1e-20
    out[ok] = 10 * np.log10(p[ok])
    return out


def rel(v):
    peak = max(FLOOR, float(np.max(v)))
    return np.maximum(v - peak, FLOOR)


def power_at(x, start, size):
    frame = np.zeros(size)
    idx = np.arange(size) + start
    ok = (idx >= 0) & (idx < len(x))
    frame[ok] = x[idx[ok]]
    spec = np.fft.fft(frame * hann(size, sym=True))
    return np.abs(spec[: size // 2]) ** 2


def edge(k, bands):
    return 40.0 * 400.0 ** (k / bands)


def analyse(x, rate):
    n = len(x)
    levels = []
    for j in range(160):
        s = n * j // 160
        e = max(n * (j + 1) // 160, s + 1)
        levels.append(np.mean(x[s:e] ** 2))
    levels = rel(db(levels))
    f = 2048
    while f > n:
        f //= 2
    b = f // 2
    bw = rate / f
    grid = []
    for c in range(48):
        p = power_at(x, int((c + 0.5) / 48 * n) - b, f)
        for k in range(32):
            lo = min(max(math.floor(edge(k, 32) / bw), 1), b - 1)
            hi = math.ceil(edge(k + 1, 32) / bw)
            hi = lo + 1 if hi <= lo else min(hi, b)
            grid.append(np.sum(p[lo:hi]))
    return levels, rel(db(grid))


def harmonics(x, rate, f0, h, start_s):
    n = len(x)
    if n < 512:
        return np.full(h, FLOOR)
    f = 1024
    while f * 2 <= min(max(n, 1024), 8192):
        f *= 2
    b = f // 2
    bw = rate / f
    start = min(max(int(start_s * rate), 0), max(n - f, 0))
    p = power_at(x, start, f)
    w = max(int(f0 / bw / 3), 1)
    out = np.full(h, FLOOR)
    for m in range(1, h + 1):
        if m * f0 > 0.45 * rate:
            break
        c = int(math.floor(m * f0 / bw + 0.5))
        lo, hi = max(c - w, 1), min(c + w, b - 1)
        out[m - 1] = db([np.max(p[lo:hi + 1])])[0] if lo <= hi else FLOOR
    return rel(out)


def average(x, rate, bands):
    n = len(x)
    acc = np.zeros(1024)
    frames = 0
    off = 0
    while off + 2048 <= n:
        acc += power_at(x, off, 2048)
        frames += 1
        off += 1024
    bw = rate / 2048
    out = []
    for k in range(bands):
        lo = min(max(int(edge(k, bands) / bw), 1), 1023)
        hi = math.ceil(edge(k + 1, bands) / bw)
        hi = lo + 1 if hi <= lo else min(hi, 1024)
        out.append(np.sum(acc[lo:hi]) / frames / (hi - lo))
    return rel(db(out))


def cycles(x, rate, f0, points, start_s):
    n = len(x)
    p = rate / f0
    s = min(max(n - 2.2 * p, 0.0), start_s * rate)
    start = s
    i0, i1 = int(s), int(s + p)
    if i0 < i1 and i0 + 1 < n:
        for i in range(i0 + 1, min(n, i1 + 1)):
            if x[i - 1] <= 0 and x[i] > 0:
                start = i - 1
                break
    pos = start + np.arange(points) * 2 * p / (points - 1)
    j0 = np.clip(np.floor(pos).astype(int), 0, n - 1)
    j1 = np.minimum(j0 + 1, n - 1)
    fr = pos - np.floor(pos)
    v = x[j1] * fr + x[j0] * (1 - fr)
    return v / max(np.max(np.abs(v)), 1e-9)


mode, path, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
x = np.fromfile(path, dtype="<f8").astype(np.float32).astype(float)
a = [float(v) for v in sys.argv[4:]]
if mode == "analyse":
    rows = analyse(x, rate)
elif mode == "harmonics":
    rows = [harmonics(x, rate, a[0], int(a[1]), a[2])]
elif mode == "average":
    rows = [average(x, rate, int(a[0]))]
else:
    rows = [cycles(x, rate, a[0], int(a[1]), a[2])]
for r in rows:
    print(" ".join(repr(float(v)) for v in r))
