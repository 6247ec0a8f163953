#!/usr/bin/python3
"""Reference output of the five middle bands run block by block, via scipy.

Usage: eq_blocks.py INPUT SCHEDULE RATE MAXBLOCK
INPUT holds the stereo input as raw little-endian float64, left and right
interleaved. SCHEDULE holds one block per line:
"frames onLF onLMF onMF onHMF onHF gainLF gainLMF gainMF gainHMF gainHF"
with the targets in force for that block. The bands keep their default
shapes, frequencies and Qs. Gains glide once per block,
g = target + c (g - target) with c = exp(-1 / max(1, 0.02 RATE / MAXBLOCK)),
except in the first block, which starts at the targets. Every section of a
band that is on runs on both channels (scipy.signal.lfilter, its state
rebuilt per block from the previous two inputs and outputs with
scipy.signal.lfiltic); a band that is off keeps its history. Prints the
output, left and right interleaved.
"""
import math
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dsp", "ref"))
from biquad_cookbook import cookbook  # noqa: E402

# LF low shelf, LMF, MF and HMF bells, HF high shelf: shape, Hz, Q.
BANDS = [(1, 110.0, 1.0), (0, 500.0, 1.0), (0, 2000.0, 1.0), (0, 5000.0, 1.0), (2, 11000.0, 1.0)]


def main():
    x = np.fromfile(sys.argv[1], dtype="<f8").reshape(-1, 2)
    rate, max_block = float(sys.argv[3]), int(sys.argv[4])
    c = math.exp(-1.0 / max(1.0, 0.02 * rate / max_block))
    gains = None
    # Per band and channel: previous two inputs and outputs, newest first.
    history = [[([0.0, 0.0], [0.0, 0.0]) for _ in range(2)] for _ in BANDS]
    out = []
    at = 0
    with open(sys.argv[2]) as schedule:
        for line in schedule:
            fields = line.split()
            if not fields:
                continue
            frames = int(fields[0])
            on = [v != "0" for v in fields[1:6]]
            targets = [float(v) for v in fields[6:11]]
            gains = targets if gains is None else [t + c * (g - t) for g, t in zip(gains, targets)]
            block = x[at:at + frames].copy()
            at += frames
            for band, (shape, hz, q) in enumerate(BANDS):
                if not on[band]:
                    continue
                b, a = cookbook(shape, hz, gains[band], q, rate)
                for ch in range(2):
                    xs, ys = history[band][ch]
                    zi = signal.lfiltic(b, a, ys, xs)
                    y, _ = signal.lfilter(b, a, block[:, ch], zi=zi)
                    both_x = list(block[::-1, ch]) + xs
                    both_y = list(y[::-1]) + ys
                    history[band][ch] = (both_x[:2], both_y[:2])
                    block[:, ch] = y
            out.extend(block.reshape(-1))
    print("\n".join(f"{v:.17g}" for v in out))


if __name__ == "__main__":
    main()
