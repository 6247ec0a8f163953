#!/usr/bin/python3
"""Checks the groove the command-line host rendered through each factory kit
of the drum computer (80s, Studio, Dry): every sample finite, heard (peak
above -30 dBFS) and below full scale, the first hit (kick and hat at 0 s)
sounding within the first 5 ms (a recording may open quietly), and each kit sounding unlike the
others (the difference of two renders at least a tenth of their level).

usage: check_kits.py <kit0.wav> <kit1.wav> <kit2.wav>
"""
import sys

import numpy as np
from scipy.io import wavfile

problems = []
renders = []
for path in sys.argv[1:4]:
    rate, data = wavfile.read(path)
    data = data.reshape(len(data), -1)
    if data.dtype.kind == "i":
        data = data / float(np.iinfo(data.dtype).max)
    data = data.astype(np.float64)
    if not np.all(np.isfinite(data)):
        problems.append(f"{path}: non-finite samples")
        data = np.nan_to_num(data)
    peak = np.max(np.abs(data))
    if not 10 ** (-30 / 20) < peak <= 1.0:
        problems.append(f"{path}: peak {20 * np.log10(max(peak, 1e-12)):.1f} dBFS")
    first = int(np.argmax(np.max(np.abs(data), axis=1) > 1e-4))
    if first > rate * 5 // 1000:
        problems.append(f"{path}: first sound at {first / rate * 1000:.2f} ms")
    renders.append(data.mean(axis=1))

n = min(len(x) for x in renders)
for i in range(3):
    for j in range(i + 1, 3):
        a, b = renders[i][:n], renders[j][:n]
        level = np.sqrt(np.mean(a * a) + np.mean(b * b))
        if np.sqrt(np.mean((a - b) ** 2)) < 0.1 * level:
            problems.append(f"kits {i} and {j} sound alike")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
