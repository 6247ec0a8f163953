#!/usr/bin/python3
"""Writes a 16-bit PCM WAV test file and the float samples a decoder must
return for it (int16 / 32768, interleaved, raw little-endian float32).

usage: make_wav.py <out.wav> <out.f32> <rate> <channels> <frames>
"""
import sys

import numpy as np
from scipy.io import wavfile

wav_path, f32_path = sys.argv[1], sys.argv[2]
rate, channels, frames = (int(a) for a in sys.argv[3:6])

n = np.arange(frames)
# A different tone per channel, plus both extremes of the 16-bit range.
data = np.stack([np.round(20000 * np.sin(2 * np.pi * (220 * (c + 1)) * n / rate)) for c in range(channels)], axis=1)
data = data.astype(np.int16)
data[0, :] = 32767
data[1 % frames, :] = -32768
wavfile.write(wav_path, rate, data if channels > 1 else data[:, 0])
(data.astype(np.float32) / np.float32(32768)).astype("<f4").tofile(f32_path)
