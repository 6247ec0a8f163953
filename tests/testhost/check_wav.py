#!/usr/bin/python3
"""Checks that a WAV file exists with the given channel count, rate and
frame count and that every sample is finite.

usage: check_wav.py <file.wav> <channels> <rate> <frames>
"""
import sys

import numpy as np
from scipy.io import wavfile

path = sys.argv[1]
channels, rate, frames = (int(a) for a in sys.argv[2:5])
got_rate, data = wavfile.read(path)
data = data.reshape(len(data), -1)
problems = []
if got_rate != rate:
    problems.append(f"rate {got_rate}, expected {rate}")
if data.shape != (frames, channels):
    problems.append(f"shape {data.shape}, expected {(frames, channels)}")
if not np.all(np.isfinite(data)):
    problems.append("non-finite samples")
if problems:
    sys.exit(f"{path}: " + "; ".join(problems))
print(f"{path}: {frames} frames x {channels} channels at {rate} Hz, all finite, peak {np.max(np.abs(data)):.4f}")
