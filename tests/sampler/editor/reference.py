#!/usr/bin/python3
"""Independent references for the sampler editor's tests, written into a folder.

sine.wav        440 * 2^(30/1200) Hz, 1 s, 48 kHz, mono, 16-bit (a root 30 cents sharp of A4)
Loop 01.wav     110250 frames of 44.1 kHz stereo silence (2.50 s)
columns.wav     200000 frames of 48 kHz stereo float noise and tones
long.wav        1000000 frames of 48 kHz mono float noise
columns.txt     min and max per column of a 600-column picture of columns.wav, the whole file in view
long.txt        the same for long.wav, read through 256-frame block minima and maxima
filter.txt      |H| of the state-variable filter (prewarped bilinear transform by scipy) per case and frequency
hash.txt        the playhead set's FNV-1a hash for lists of keys
"""
import sys
from pathlib import Path

import numpy as np
from scipy import signal
from scipy.io import wavfile

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

rate = 48000
t = np.arange(rate) / rate
f = 440.0 * 2.0 ** (30.0 / 1200.0)
wavfile.write(out / "sine.wav", rate, (0.5 * np.sin(2 * np.pi * f * t) * 32767).astype(np.int16))
wavfile.write(out / "Loop 01.wav", 44100, np.zeros((110250, 2), dtype=np.int16))
(out / "x.txt").write_text("not audio\n")

rng = np.random.default_rng(19)
n = 200000
left = (0.6 * np.sin(2 * np.pi * 3.0 * np.arange(n) / rate) + 0.3 * rng.standard_normal(n)).astype(np.float32)
right = (0.5 * np.cos(2 * np.pi * 7.0 * np.arange(n) / rate) + 0.2 * rng.standard_normal(n)).astype(np.float32)
left = np.clip(left, -1, 1).astype(np.float32)
right = np.clip(right, -1, 1).astype(np.float32)
wavfile.write(out / "columns.wav", rate, np.stack([left, right], axis=1))
mono = ((left + right) * np.float32(0.5)).astype(np.float32)


def columns(values, width):
    span = len(values)
    rows = []
    for c in range(width):
        a = span * c // width
        b = min(max(span * (c + 1) // width, a + 1), span)
        seg = values[a:b]
        rows.append((min(0.0, float(seg.min())), max(0.0, float(seg.max()))))
    return rows


def block_columns(values, width):
    span = len(values)
    count = (span + 255) // 256
    lo = [float(values[k * 256:(k + 1) * 256].min()) for k in range(count)]
    hi = [float(values[k * 256:(k + 1) * 256].max()) for k in range(count)]
    rows = []
    for c in range(width):
        a = span * c // width
        b = min(max(span * (c + 1) // width, a + 1), span)
        first, last = a // 256, min((b + 255) // 256, count)
        rows.append((min(0.0, min(lo[first:last])), max(0.0, max(hi[first:last]))))
    return rows


def write_rows(name, rows):
    (out / name).write_text("".join(f"{a:.9g} {b:.9g}\n" for a, b in rows))


write_rows("columns.txt", columns(mono, 600))
long = np.clip(0.4 * rng.standard_normal(1000000), -1, 1).astype(np.float32)
wavfile.write(out / "long.wav", rate, long)
write_rows("long.txt", block_columns(long, 600))


def svf_stage(kind, k, wc, fs):
    # Analog prototype in s / wc, prewarped so the bilinear transform keeps wc.
    num = {0: [0.0, 0.0, wc * wc], 1: [1.0, 0.0, 0.0], 2: [0.0, wc, 0.0]}[kind]
    return signal.bilinear(num, [1.0, k * wc, wc * wc], fs)


lines = []
cases = [  # type, slope, cutoff, resonance, rate
    (0, 24, 1000.0, 0.0, 48000.0),
    (0, 12, 1000.0, 0.5, 48000.0),
    (1, 24, 500.0, 0.3, 44100.0),
    (2, 12, 2000.0, 0.8, 48000.0),
    (0, 12, 5.0, 1.0, 48000.0),
    (1, 12, 30000.0, 0.2, 48000.0),
]
freqs = [20.0, 100.0, 440.0, 1000.0, 3000.0, 9000.0, 19000.0]
for kind, slope, cutoff, res, fs in cases:
    fc = min(max(cutoff, 20.0), 0.45 * fs)
    wc = 2 * fs * np.tan(np.pi * fc / fs)
    k = max(1.0 / (24.5 * res * res + 0.5), 0.02)
    stages = [(np.sqrt(2.0)), k] if slope == 24 else [k]
    for f in freqs:
        fe = min(f, 0.4999 * fs)
        h = 1.0
        for kk in stages:
            b, a = svf_stage(kind, kk, wc, fs)
            _, resp = signal.freqz(b, a, worN=[fe], fs=fs)
            h *= abs(resp[0])
        lines.append(f"{kind} {slope} {cutoff} {res} {fs} {f} {h:.12g}\n")
(out / "filter.txt").write_text("".join(lines))

mask = (1 << 64) - 1
hashes = []
for keys in ([], [60], [60, 64], [64, 60], [0, 3, 7]):
    h = 0x14650FB0739D0383
    for key in keys:
        h = ((h ^ ((key + 1) & mask)) * 0x100000001B3) & mask
    hashes.append(" ".join([str(h)] + [str(k) for k in keys]) + "\n")
(out / "hash.txt").write_text("".join(hashes))
