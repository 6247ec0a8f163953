#!/usr/bin/python3
"""Synthetic drum material whose tempo and hit times are known by construction.

Usage: drums.py OUT.wav RATE BPM BEATS PATTERN [AUBIO.txt]
Writes a mono 32-bit float WAV of exactly round(BEATS * 60 / BPM * RATE)
frames. PATTERN: "groove" (kick on beats 1 and 3, snare on 2 and 4, hats on
every eighth), "loose" (the groove played with every hit up to 4 ms early or
late), "pulse" (the same click on every beat, nothing else).
With AUBIO.txt, aubio's tempo estimate of the file (BPM) is written there.
"""
import sys

import numpy as np
from scipy.io import wavfile


def kick(rate):
    t = np.arange(int(0.12 * rate)) / rate
    return 0.9 * np.sin(2 * np.pi * (55 * t + 60 * (1 - np.exp(-t / 0.02)) * 0.02)) * np.exp(-t / 0.04)


def snare(rate, rng):
    t = np.arange(int(0.08 * rate)) / rate
    return (0.5 * rng.uniform(-1, 1, t.size) + 0.3 * np.sin(2 * np.pi * 190 * t)) * np.exp(-t / 0.02)


def hat(rate, rng):
    t = np.arange(int(0.03 * rate)) / rate
    noise = np.diff(rng.uniform(-1, 1, t.size + 1))
    return 0.25 * noise * np.exp(-t / 0.008)


def place(out, hit, at):
    end = min(out.size, at + hit.size)
    out[at:end] += hit[: end - at]


def main():
    path, rate, bpm, beats, pattern = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    rng = np.random.default_rng(18)
    frames = int(round(beats * 60.0 / bpm * rate))
    out = np.zeros(frames)
    beat = 60.0 / bpm * rate
    swing = 0.004 * rate if pattern == "loose" else 0.0

    def when(b):
        return max(0, int(round(b * beat + rng.uniform(-swing, swing))))

    for b in range(beats):
        at = when(b)
        if pattern == "pulse":
            place(out, hat(rate, rng) * 3, at)
            continue
        place(out, kick(rate) if b % 2 == 0 else snare(rate, rng), at)
        place(out, hat(rate, rng), at)
        place(out, hat(rate, rng) * 0.7, when(b + 0.5))
    wavfile.write(path, rate, out.astype(np.float32))
    if len(sys.argv) > 6:
        import aubio
        src = aubio.source(path, 0, 512)
        tempo = aubio.tempo("default", 1024, 512, src.samplerate)
        beats_at = []
        while True:
            samples, read = src()
            if tempo(samples):
                beats_at.append(tempo.get_last_s())
            if read < 512:
                break
        bpm_est = tempo.get_bpm()
        with open(sys.argv[6], "w") as f:
            f.write(f"{bpm_est:.6f}\n")


if __name__ == "__main__":
    main()
