#!/usr/bin/python3
"""Reference output of the five middle bands run block by block.

Usage: eq_blocks.py INPUT SCHEDULE RATE STEP
INPUT holds the stereo input as raw little-endian float64, left and right
interleaved. SCHEDULE holds one block per line:
"frames onLF onLMF onMF onHMF onHF gainLF gainLMF gainMF gainHMF gainHF"
with the targets in force for that block. The bands keep their default
shapes, frequencies and Qs (scipy-checked cookbook designs). Every STEP
frames from the first, whatever the blocks, the on switches are read and
the gains glide one step, g = target + c (g - target) with
c = exp(-1 / max(1, 0.02 RATE / STEP)), except at the first, which starts at
the targets; the gains are read from the block holding that frame. Every
band glides and is designed whether on or not, as a trapezoidal
state-variable filter (Zavalishin's topology-preserving integrators, with
Simper's output mixes for the cookbook's bell and shelves). After each step
a band's g, k and mixes move in a straight line from the design before it to
the new one, reaching it at the STEP-th frame: at frame p of the step they
are old + (new - old) / STEP x (p + 1); the first design is used as it is.
Every band that is on runs on both channels; a band that is off keeps its
states. Prints the output, left and right interleaved.
"""
import math
import sys

import numpy as np

# LF low shelf, LMF, MF and HMF bells, HF high shelf: shape, Hz, Q.
BANDS = [(1, 110.0, 1.0), (0, 500.0, 1.0), (0, 2000.0, 1.0), (0, 5000.0, 1.0), (2, 11000.0, 1.0)]


def design(band, gain, rate):
    """g, k, m0, m1, m2: y = m0 x + m1 band-pass + m2 low-pass."""
    shape, hz, q = BANDS[band]
    g = math.tan(math.pi * hz / rate)
    A = 10 ** (gain / 40)
    if shape == 0:
        k = 1 / (q * A)
        return np.array([g, k, 1.0, k * (A * A - 1), 0.0])
    if shape == 1:
        return np.array([g / math.sqrt(A), 1 / q, 1.0, (A - 1) / q, A * A - 1])
    return np.array([g * math.sqrt(A), 1 / q, A * A, (1 - A) * A / q, 1 - A * A])


def main():
    x = np.fromfile(sys.argv[1], dtype="<f8").reshape(-1, 2)
    rate, step = float(sys.argv[3]), int(sys.argv[4])
    c = math.exp(-1.0 / max(1.0, 0.02 * rate / step))
    # Each frame's targets from the schedule.
    frame_on, frame_gain = [], []
    with open(sys.argv[2]) as schedule:
        for line in schedule:
            fields = line.split()
            if not fields:
                continue
            for _ in range(int(fields[0])):
                frame_on.append([v != "0" for v in fields[1:6]])
                frame_gain.append([float(v) for v in fields[6:11]])
    gains, on = None, None
    new = [None] * len(BANDS)
    old = [None] * len(BANDS)
    # Per band and channel: the two integrator states.
    memory = [[[0.0] * 2 for _ in range(2)] for _ in BANDS]
    out = np.zeros_like(x)
    for n in range(len(x)):
        phase = n % step
        if phase == 0:
            targets = frame_gain[n]
            on = frame_on[n]
            gains = targets if gains is None else [t + c * (g - t) for g, t in zip(gains, targets)]
            for band in range(len(BANDS)):
                designed = design(band, gains[band], rate)
                old[band] = designed if new[band] is None else new[band]
                new[band] = designed
        frame = x[n].copy()
        for band in range(len(BANDS)):
            if not on[band]:
                continue
            g, k, m0, m1, m2 = old[band] + (new[band] - old[band]) / step * (phase + 1)
            a1 = 1 / (1 + g * (g + k))
            a2 = g * a1
            a3 = g * a2
            for ch in range(2):
                ic1, ic2 = memory[band][ch]
                u = frame[ch]
                v3 = u - ic2
                v1 = a1 * ic1 + a2 * v3
                v2 = ic2 + a2 * ic1 + a3 * v3
                memory[band][ch] = [2 * v1 - ic1, 2 * v2 - ic2]
                frame[ch] = m0 * u + m1 * v1 + m2 * v2
        out[n] = frame
    print("\n".join(f"{v:.17g}" for v in out.reshape(-1)))


if __name__ == "__main__":
    main()
