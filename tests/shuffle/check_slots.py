#!/usr/bin/python3
"""Checks the drum loop the command-line host rendered through the beat
repeater at 120 per minute and 48 kHz (24000 samples a beat) with Time Slot
automated to "1/8 Repeat" at 2 s, "1/16 Roll" at 4 s and "Reverse" (with the
"Pump" volume) at 6 s, each switching on the next beat:

- beats 0 to 3 pass the input, so nothing is checked there but finiteness;
- beats 4 to 7: the second half of each beat repeats its first half, sample
  for sample once the 4 ms (192-sample) cross-fade is over;
- beats 8 to 11: each sixteenth of a beat repeats the beat's first sixteenth;
- beats 12 to 15 are played and not silent.

usage: check_slots.py <slots.wav>
"""
import sys

import numpy as np
from scipy.io import wavfile

BEAT = 24000
FADE = 192

rate, data = wavfile.read(sys.argv[1])
data = data.reshape(len(data), -1).astype(np.float64)
problems = []
if rate != 48000 or data.shape[0] < 16 * BEAT:
    problems.append(f"expected 8 s at 48 kHz, got {data.shape[0]} frames at {rate} Hz")
if not np.all(np.isfinite(data)):
    problems.append("non-finite samples")
for b in range(4, 8):
    start = b * BEAT
    first = data[start + FADE:start + BEAT // 2]
    second = data[start + BEAT // 2 + FADE:start + BEAT]
    if not np.array_equal(first, second):
        problems.append(f"beat {b}: the second half does not repeat the first")
for b in range(8, 12):
    start = b * BEAT
    q = BEAT // 4
    for j in range(1, 4):
        head = data[start + FADE:start + q]
        again = data[start + j * q + FADE:start + (j + 1) * q]
        if not np.array_equal(head, again):
            problems.append(f"beat {b}: sixteenth {j} does not repeat the first")
tail = data[12 * BEAT:16 * BEAT]
if np.sqrt(np.mean(tail ** 2)) < 1e-3 * np.max(np.abs(data)):
    problems.append("beats 12 to 15 are silent")
if problems:
    sys.exit("\n".join(problems))
print("slots: repeat, roll and reverse on the beat grid")
