#!/usr/bin/python3
"""Note and chord sequences whose changes lie at known times, and aubio's
note onsets of the same file.

Usage: notes.py OUT.wav RATE SEGMENT ... [--aubio ONSETS.txt]
SEGMENT is NOTES:SECONDS[:GAIN], NOTES one MIDI note or several joined by
"+" (a chord), or "rest"; each voice keeps its phase across segments, so a
change of note is a change of pitch without a click. Harmonics 1..4 at
1, 1/2, 1/3, 1/4. Writes a mono 32-bit float WAV.
"""
import sys

import numpy as np
from scipy.io import wavfile


def main():
    args = sys.argv[1:]
    aubio_out = None
    if "--aubio" in args:
        i = args.index("--aubio")
        aubio_out = args[i + 1]
        del args[i:i + 2]
    path, rate = args[0], int(args[1])
    phases = np.zeros(4)
    parts = []
    for seg in args[2:]:
        fields = seg.split(":")
        n = int(round(float(fields[1]) * rate))
        gain = float(fields[2]) if len(fields) > 2 else 0.3
        out = np.zeros(n)
        if fields[0] != "rest":
            notes = [float(v) for v in fields[0].split("+")]
            for v, midi in enumerate(notes):
                f = 440.0 * 2 ** ((midi - 69) / 12)
                ph = phases[v] + 2 * np.pi * f * np.arange(n) / rate
                out += sum(np.sin(h * ph) / h for h in range(1, 5) if h * f < rate / 2) * gain / len(notes)
                phases[v] = (phases[v] + 2 * np.pi * f * n / rate) % (2 * np.pi)
        parts.append(out)
    wavfile.write(path, rate, np.concatenate(parts).astype(np.float32))
    if aubio_out:
        import aubio
        src = aubio.source(path, 0, 256)
        notes = aubio.notes("default", 1024, 256, src.samplerate)
        times = []
        total = 0
        while True:
            samples, read = src()
            if notes(samples)[0] != 0:
                times.append((total + read) / src.samplerate)
            total += read
            if read < 256:
                break
        with open(aubio_out, "w") as f:
            f.writelines(f"{t:.6f}\n" for t in times)


if __name__ == "__main__":
    main()
