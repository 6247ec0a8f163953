#!/usr/bin/python3
"""The period in samples that aubio finds in a recording: the raw float32
samples given are written as a WAV file at the given rate, aubiopitch (yinfft)
runs over it and the median of its voiced frames' pitches gives the period.

Arguments: raw-file rate. Prints the period."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile

raw, rate = sys.argv[1], int(sys.argv[2])
x = np.fromfile(raw, dtype="<f4")
with tempfile.TemporaryDirectory() as d:
    name = os.path.join(d, "x.wav")
    wavfile.write(name, rate, x)
    out = subprocess.run(["aubiopitch", "-i", name, "-p", "yinfft"], capture_output=True, text=True, check=True).stdout
pitches = np.array([float(line.split()[1]) for line in out.splitlines() if line.strip()])
voiced = pitches[pitches > 0]
print(rate / np.median(voiced))
