#!/usr/bin/env python3
"""Impulse-response files for the file-loading tests, written with numpy as
32-bit float WAV (sox converts the FLAC and AIFF copies).
  DIR: writes into DIR
    unit.wav       one frame, mono, 1.0
    six.wav        6 channels x 32 frames, channel c sample i = (c + 1) / 8 * (-1)^i
    mono.wav       mono, 1000 frames of decaying noise at 44100 Hz
    long.wav       mono, 3,000,000 frames, sample i = (i mod 1000) / 1000
    tone-source.wav the FLAC and AIFF copies' source, as float
    tone.flac      2 channels x 4800 frames at 48000 Hz, 16-bit undithered, a 1 kHz sine at 0.5 (left) and 0.25 (right)
    tone.aiff      the same as AIFF
    nonfinite.wav  2 channels x 2000 frames at 48000 Hz of decaying noise holding a NaN (left, frame 10),
                   +inf (right, frame 300) and -inf (left, frame 1200)
    nonfinite-zeroed.wav the same with those three samples 0
  and prints each file's frame count, channel count and rate, one file a line."""
import os
import struct
import subprocess
import sys

import numpy as np


def write_float_wav(path, frames, rate):
    """frames: array of shape (n, channels), written as IEEE float."""
    frames = np.asarray(frames, dtype="<f4")
    if frames.ndim == 1:
        frames = frames[:, None]
    n, channels = frames.shape
    data = frames.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"fact" + struct.pack("<II", 4, n)
    body += b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    print(n, channels, rate)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
write_float_wav(os.path.join(out, "unit.wav"), np.array([1.0]), 48000)
signs = np.where(np.arange(32) % 2 == 0, 1.0, -1.0)
write_float_wav(os.path.join(out, "six.wav"), np.stack([(c + 1) / 8 * signs for c in range(6)], axis=1), 48000)
rng = np.random.default_rng(7)
write_float_wav(os.path.join(out, "mono.wav"), rng.standard_normal(1000) * np.exp(-np.arange(1000) / 200.0), 44100)
write_float_wav(os.path.join(out, "long.wav"), (np.arange(3_000_000) % 1000) / 1000.0, 48000)
t = np.arange(4800) / 48000.0
tone = np.stack([0.5 * np.sin(2 * np.pi * 1000 * t), 0.25 * np.sin(2 * np.pi * 1000 * t)], axis=1)
write_float_wav(os.path.join(out, "tone-source.wav"), tone, 48000)
for name in ("tone.flac", "tone.aiff"):
    subprocess.run(["sox", os.path.join(out, "tone-source.wav"), "-b", "16", "-D", os.path.join(out, name)], check=True)
    print(4800, 2, 48000)
noise = rng.standard_normal((2000, 2)) * 0.5 * np.exp(-np.arange(2000) / 400.0)[:, None]
noise[10, 0] = noise[300, 1] = noise[1200, 0] = 0.0
write_float_wav(os.path.join(out, "nonfinite-zeroed.wav"), noise, 48000)
noise[10, 0], noise[300, 1], noise[1200, 0] = np.nan, np.inf, -np.inf
write_float_wav(os.path.join(out, "nonfinite.wav"), noise, 48000)
