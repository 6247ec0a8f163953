#!/usr/bin/python3
"""Drum hits at known times, and aubio's onsets of the same file.

Usage: hits.py OUT.wav RATE SECONDS KIND@TIME[xGAIN] ... [--aubio ONSETS.txt]
KIND is kick, snare, hat or click; TIME in seconds; GAIN a linear factor
(default 1). Writes a mono 32-bit float WAV; with --aubio, aubio's onset
times (seconds, one a line) from its default detector.
"""
import sys

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from drums import hat, kick, place, snare  # noqa: E402


def click(rate, rng):
    t = np.arange(int(0.004 * rate))
    return np.where(t % 2 == 0, 0.8, -0.8) * np.exp(-t / (0.001 * rate))


def main():
    args = sys.argv[1:]
    aubio_out = None
    if "--aubio" in args:
        i = args.index("--aubio")
        aubio_out = args[i + 1]
        del args[i:i + 2]
    path, rate, seconds = args[0], int(args[1]), float(args[2])
    rng = np.random.default_rng(5)
    out = np.zeros(int(round(seconds * rate)))
    makers = {"kick": lambda: kick(rate), "snare": lambda: snare(rate, rng), "hat": lambda: hat(rate, rng) * 3,
              "click": lambda: click(rate, rng)}
    for spec in args[3:]:
        kind, rest = spec.split("@")
        at, _, gain = rest.partition("x")
        place(out, makers[kind]() * (float(gain) if gain else 1.0), int(round(float(at) * rate)))
    wavfile.write(path, rate, out.astype(np.float32))
    if aubio_out:
        import aubio
        src = aubio.source(path, 0, 256)
        onset = aubio.onset("default", 1024, 256, src.samplerate)
        times = []
        while True:
            samples, read = src()
            if onset(samples):
                times.append(onset.get_last_s())
            if read < 256:
                break
        with open(aubio_out, "w") as f:
            f.writelines(f"{t:.6f}\n" for t in times)


if __name__ == "__main__":
    main()
