#!/usr/bin/python3
"""aubio's tempo estimate of files, as the independent reference.

Usage: aubio_tempo.py OUT.txt IN.wav...
Writes one line "BPM CONFIDENCE" per input file, in order, from aubio's
default beat tracker (1024-sample window, 512-sample hop) run over the file.
"""
import sys

import aubio


def estimate(path):
    src = aubio.source(path, 0, 512)
    tempo = aubio.tempo("default", 1024, 512, src.samplerate)
    while True:
        samples, read = src()
        tempo(samples)
        if read < 512:
            break
    return tempo.get_bpm(), tempo.get_confidence()


def main():
    with open(sys.argv[1], "w") as f:
        for path in sys.argv[2:]:
            bpm, confidence = estimate(path)
            f.write(f"{bpm:.6f} {confidence:.6f}\n")


if __name__ == "__main__":
    main()
