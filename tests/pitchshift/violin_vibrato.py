#!/usr/bin/python3
"""A sampled violin note with vibrato for the pitch shifter's moving-pitch check.

usage: violin_vibrato.py BANK.sf2 RATE OUT.f32

FluidSynth plays General MIDI program 40 (violin) from BANK with the
modulation wheel fully up (CC1 127, which the SoundFont default modulators
turn into vibrato), A4 held for 2.5 s; the held part is peak normalised to
-6 dBFS and written as raw little-endian float32, mono.
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile

TICKS = 480  # per quarter note, at the default 120 BPM: 960 ticks a second
NOTE = 69
HELD = 2.5


def variable(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def midi():
    held = int(HELD * 2 * TICKS)
    events = (
        variable(0) + bytes([0xC0, 40])  # violin
        + variable(0) + bytes([0xB0, 1, 127])  # modulation wheel up
        + variable(0) + bytes([0x90, NOTE, 100])
        + variable(held) + bytes([0x80, NOTE, 0])
        + variable(TICKS) + bytes([0xFF, 0x2F, 0])
    )
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events


def main():
    bank, rate, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with tempfile.TemporaryDirectory() as scratch:
        song = os.path.join(scratch, "violin.mid")
        wav = os.path.join(scratch, "violin.wav")
        with open(song, "wb") as f:
            f.write(midi())
        subprocess.run(
            ["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(rate), "-F", wav, bank, song],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        _, data = wavfile.read(wav)
    x = data.astype(np.float64)
    if x.ndim > 1:
        x = x[:, 0]
    start = np.flatnonzero(np.abs(x) > 1e-3 * np.max(np.abs(x)))[0]
    x = x[start : start + int(HELD * rate)]
    x *= 10.0 ** (-6.0 / 20.0) / np.max(np.abs(x))
    x.astype("<f4").tofile(out)


if __name__ == "__main__":
    main()
