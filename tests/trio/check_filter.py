#!/usr/bin/python3
"""Measures the trio's per-channel filter through the real bundle and the
command-line host, against scipy.signal.bilinear of the analog prototypes
1/(s^2 + k s + 1), s/(...) and s^2/(...) prewarped to the cutoff with
tan(pi fc / fs), k = 1/(0.5 + 24.5 r^2) (Q from 0.5 to 25).

The noise oscillator plays one held note twice per case: once through the
filter opened as a 20 Hz high-pass (the reference) and once through the
filter under test; the same voice draws the same noise, so the transfer
function from the first to the second (cross spectrum over the reference's
spectrum, after the attack) must match the prototypes' ratio within 0.5 dB
from 60 Hz to 18 kHz (1 dB within a tenth of an octave of a sharp peak).
The cutoff's octave offsets are checked the same way: the mod wheel at
full (2 octaves) and Env to Filter 0.25 at full sustain (8 x 0.25 = 2
octaves), each on a cutoff a quarter of the one expected.

usage: check_filter.py <ondrel-host> <OndrelTrio bundle> <work dir>
"""
import os
import subprocess
import sys

import numpy as np
from scipy import signal
from scipy.io import wavfile

host, bundle, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
FS = 48000.0
SECONDS = 3.0
# Noise alone on oscillator 1, centred, at a level that stays below the
# master stage's knee even at Q 25; full sustain; quiet master.
BASE = ["0=5", "3=0.25", "5=0", "11=0", "19=0", "36=0.5", "38=1", "45=-30", "41=0"]


def render(name, settings, extra=()):
    out = os.path.join(work, name + ".wav")
    args = [host, "render", bundle, "--signal", "silence", "--seconds", str(SECONDS), "--rate", str(int(FS)),
            "--note", f"60:1:0:{SECONDS}", "--out", out]
    for s in BASE + settings:
        args += ["--set", s]
    args += list(extra)
    run = subprocess.run(args, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"render {name} failed: {run.stderr}")
    rate, data = wavfile.read(out)
    assert rate == FS
    data = data.astype(np.float64)
    if not np.all(np.isfinite(data)):
        sys.exit(f"{name}: non-finite samples")
    if np.max(np.abs(data)) > 0.69:
        sys.exit(f"{name}: level {np.max(np.abs(data))} reaches the master stage's knee")
    return data[int(0.25 * FS):, 0]


def prototype(mode, fc, r):
    k = 1.0 / (0.5 + 24.5 * r * r)
    wa = 2.0 * FS * np.tan(np.pi * fc / FS)
    a = [1.0, k * wa, wa * wa]
    b = [[0.0, 0.0, wa * wa], [0.0, wa, 0.0], [1.0, 0.0, 0.0]][mode]
    return signal.bilinear(b, a, fs=FS)


def response(mode, fc, r, freqs):
    b, a = prototype(mode, fc, r)
    return signal.freqz(b, a, worN=freqs, fs=FS)[1]


reference = render("reference", ["32=2", "33=20", "34=0"])
NPERSEG = 1 << 14
freqs, pxx = signal.welch(reference, fs=FS, nperseg=NPERSEG)
band = (freqs >= 60) & (freqs <= 18000)
f = freqs[band]
open_response = response(2, 20.0, 0.0, f)

cases = [
    # name, settings, cutoff and resonance expected, mode, extra render args
    ("low 1 kHz r0", ["32=0", "33=1000", "34=0"], 1000, 0.0, 0, []),
    ("low 5 kHz r0.6", ["32=0", "33=5000", "34=0.6"], 5000, 0.6, 0, []),
    ("band 2 kHz r0.3", ["32=1", "33=2000", "34=0.3"], 2000, 0.3, 1, []),
    ("band 700 Hz r1 (Q 25)", ["32=1", "33=700", "34=1"], 700, 1.0, 1, []),
    ("high 3 kHz r0.15", ["32=2", "33=3000", "34=0.15"], 3000, 0.15, 2, []),
    ("high 300 Hz r0.9", ["32=2", "33=300", "34=0.9"], 300, 0.9, 2, []),
    ("mod wheel: +2 octaves", ["32=0", "33=500", "34=0.2"], 2000, 0.2, 0, ["--cc", "1:127:0"]),
    ("envelope 0.25: +2 octaves", ["32=0", "33=750", "34=0.2", "35=0.25"], 3000, 0.2, 0, []),
]
problems = []
for name, settings, fc, r, mode, extra in cases:
    y = render(name.split(":")[0].replace(" ", "_"), settings, extra)
    _, pxy = signal.csd(reference, y, fs=FS, nperseg=NPERSEG)
    measured = np.abs(pxy[band] / pxx[band])
    expected = np.abs(response(mode, fc, r, f) / open_response)
    error = 20 * np.log10(measured / expected)
    # Within a tenth of an octave of a sharp peak the estimate smears a little.
    k = 1.0 / (0.5 + 24.5 * r * r)
    near_peak = (np.abs(np.log2(f / fc)) < 0.1) & (k < 0.2)
    tolerance = np.where(near_peak, 1.0, 0.5)
    # Far down the skirts the estimate drowns in the reference's leakage.
    audible = 20 * np.log10(expected) > -50
    bad = (np.abs(error) > tolerance) & audible
    worst = np.max(np.abs(error[audible]))
    print(f"{name}: worst {worst:.3f} dB over {np.count_nonzero(audible)} bins")
    if np.any(bad):
        i = np.argmax(np.abs(error) * bad)
        problems.append(f"{name}: {error[i]:+.2f} dB at {f[i]:.0f} Hz")
if problems:
    sys.exit("\n".join(problems))
