#!/usr/bin/python3
"""Pitched and unpitched test material for root detection.

Usage: tones.py OUT.wav RATE SECONDS KIND [FREQ]
KIND: "sine" (FREQ Hz at 0.5), "noise" (white noise at 0.3), "part" (FREQ Hz
for the first tenth, then white noise of the same RMS), "pad" (a held C major
chord fading in and out over a second each, FREQ ignored), "groove" (FREQ Hz
held under a noise hit on every eighth note at 120 BPM, louder on the
beats), "speech" (espeak-ng
saying a phrase, resampled to RATE, FREQ ignored) and then with an extra
file OUT.wav.yin holding aubio's YIN median pitch in Hz.
"""
import subprocess
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly


def main():
    path, rate, seconds, kind = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    freq = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
    n = int(round(seconds * rate))
    t = np.arange(n) / rate
    rng = np.random.default_rng(11)
    if kind == "sine":
        out = 0.5 * np.sin(2 * np.pi * freq * t)
    elif kind == "noise":
        out = rng.uniform(-0.52, 0.52, n)
    elif kind == "part":
        out = rng.uniform(-0.61, 0.61, n)  # RMS 0.35, as the sine's
        k = n // 10
        out[:k] = 0.5 * np.sin(2 * np.pi * freq * t[:k])
    elif kind == "pad":
        fade = np.minimum(1.0, np.minimum(t, seconds - t))
        out = fade * sum(0.12 * np.sin(2 * np.pi * f * t) for f in (130.81, 261.63, 329.63, 392.0, 523.25))
    elif kind == "groove":
        out = 0.4 * np.sin(2 * np.pi * freq * t)
        eighth = int(round(0.25 * rate))
        hit = rng.uniform(-1, 1, int(0.03 * rate)) * np.exp(-np.arange(int(0.03 * rate)) / (0.006 * rate))
        for k, at in enumerate(range(0, n, eighth)):
            end = min(n, at + hit.size)
            out[at:end] += (0.8 if k % 2 == 0 else 0.4) * hit[: end - at]
    elif kind == "speech":
        spoken = path + ".espeak.wav"
        subprocess.run(["espeak-ng", "-w", spoken, "-s", "120", "-p", "40", "Oh, we all love a long, low, mellow morning."], check=True)
        src_rate, data = wavfile.read(spoken)
        out = resample_poly(data.astype(np.float64) / 32768.0, rate, src_rate)
    wavfile.write(path, rate, out.astype(np.float32))
    if kind == "speech":
        import aubio
        src = aubio.source(path, 0, 512)
        yin = aubio.pitch("yin", 2048, 512, src.samplerate)
        yin.set_unit("Hz")
        yin.set_tolerance(0.15)
        found = []
        while True:
            samples, read = src()
            f = yin(samples)[0]
            if f > 0 and yin.get_confidence() > 0.85 and np.sqrt(np.mean(samples ** 2)) > 1e-4:
                found.append(f)
            if read < 512:
                break
        with open(path + ".yin", "w") as out_file:
            out_file.write(f"{np.median(found):.6f}\n")


if __name__ == "__main__":
    main()
