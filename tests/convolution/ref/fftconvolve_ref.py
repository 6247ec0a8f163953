#!/usr/bin/env python3
"""Reference stereo convolution through scipy.signal.fftconvolve.
  IR_LEFT IR_RIGHT IN_LEFT IN_RIGHT OUT_LEFT OUT_RIGHT: raw float64 files; an
      empty IR_RIGHT means the left response serves both channels. Writes the
      first len(input) samples of each channel's linear convolution and
      prints their count."""
import sys

import numpy as np
from scipy import signal


def load(path):
    return np.fromfile(path, dtype="<f8")


ir_left, ir_right = load(sys.argv[1]), load(sys.argv[2])
if len(ir_right) != len(ir_left):
    ir_right = ir_left
for ir, src, dst in ((ir_left, sys.argv[3], sys.argv[5]), (ir_right, sys.argv[4], sys.argv[6])):
    x = load(src)
    y = signal.fftconvolve(x, ir)[: len(x)] if len(ir) > 0 else np.zeros(len(x))
    np.asarray(y, dtype="<f8").tofile(dst)
    print(len(x))
