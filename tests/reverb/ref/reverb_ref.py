#!/usr/bin/env python3
"""Independent references for the reverb.
  images W D H SX SZ LX LZ DAMP: every first- and second-order image source
      of the shoebox (mirroring on one axis, or on two different axes),
      sorted by time, one "time_ms gain order dx_over_d" line each;
  bounces W D H SX SZ LX LZ: the first-order wall bounce points, sorted by
      path length, one "x y z wall length" line each;
  hadamard: scipy.linalg.hadamard(8) / sqrt(8), row by row;
  cuts FS LOW HIGH F...: magnitude in dB of a one-pole low-cut (the input
      minus a one-pole low-pass) followed by a one-pole low-pass, poles
      exp(-2 pi f / fs) at most 0.9999, through scipy.signal.freqz;
  decay FILE FS: the reverberation time of the float64 impulse response in
      FILE from its backward-integrated energy: the time from -5 dB to
      -35 dB, doubled;
  banddecay FILE FS [FILE FS...]: the same in the 1 kHz and 2 kHz octaves
      (4th-order Butterworth band-passes from centre / sqrt 2 to centre x
      sqrt 2) of each response, two lines each;
  highpeak FILE FS FROM TO [FROM TO...]: the peak of the float64 signal in
      FILE through a 4th-order Butterworth high-pass at 5 kHz, in each
      stretch of frames [FROM, TO)."""
import itertools
import sys

import numpy as np
from scipy import linalg, signal

kind = sys.argv[1]
C = 343.0


def positions(args):
    w, d, h, sx, sz, lx, lz = (float(a) for a in args[:7])
    place = lambda p, extent: np.clip(p, -0.98, 0.98) * extent / 2
    src = np.array([place(sx, w), 0.0, place(sz, d)])
    lst = np.array([place(lx, w), 0.0, place(lz, d)])
    return np.array([w, h, d]), src, lst


def mirror(point, axis, plane):
    out = point.copy()
    out[axis] = 2 * plane - out[axis]
    return out


if kind == "images":
    dims, src, lst = positions(sys.argv[2:])
    rho = np.clip(0.86 - 0.42 * float(sys.argv[9]), 0.2, 0.95)
    # Axes as x, y, z; each wall is a plane at +-extent/2.
    walls = [(axis, sign * dims[axis] / 2) for axis in range(3) for sign in (1, -1)]
    images = [(mirror(src, a, p), 1) for a, p in walls]
    for (a1, p1), (a2, p2) in itertools.combinations(walls, 2):
        if a1 != a2:
            images.append((mirror(mirror(src, a1, p1), a2, p2), 2))
    rows = []
    for image, order in images:
        dist = np.linalg.norm(image - lst)
        rows.append((dist / C * 1000, 0.6 * rho**order / max(dist, 1.0), order, (image[0] - lst[0]) / dist))
    for row in sorted(rows):
        print("%.9g %.9g %d %.9g" % row)
elif kind == "bounces":
    dims, src, lst = positions(sys.argv[2:])
    # Wall numbers: x -, x +, z -, z +, floor, ceiling.
    numbers = {(0, -1): 0, (0, 1): 1, (2, -1): 2, (2, 1): 3, (1, -1): 4, (1, 1): 5}
    rows = []
    for (axis, sign), wall in numbers.items():
        plane = sign * dims[axis] / 2
        image = mirror(src, axis, plane)
        t = (plane - image[axis]) / (lst[axis] - image[axis])
        point = image + t * (lst - image)
        rows.append((np.linalg.norm(lst - image), point[0], point[1], point[2], wall))
    for length, x, y, z, wall in sorted(rows):
        print("%.9g %.9g %.9g %d %.9g" % (x, y, z, wall, length))
elif kind == "hadamard":
    for row in linalg.hadamard(8) / np.sqrt(8):
        print(" ".join("%.9g" % v for v in row))
elif kind == "cuts":
    fs, low, high = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    freqs = np.array([float(f) for f in sys.argv[5:]])
    al = min(0.9999, np.exp(-2 * np.pi * low / fs))
    ah = min(0.9999, np.exp(-2 * np.pi * high / fs))
    # 1 - (1 - al) / (1 - al z^-1) = (1 - z^-1) al / (1 - al z^-1)
    _, hl = signal.freqz([al, -al], [1, -al], worN=freqs, fs=fs)
    _, hh = signal.freqz([1 - ah], [1, -ah], worN=freqs, fs=fs)
    for v in 20 * np.log10(np.abs(hl * hh)):
        print("%.9g" % v)
elif kind in ("decay", "banddecay"):

    def t30(x, fs):
        edc = np.cumsum((x**2)[::-1])[::-1]
        edc_db = 10 * np.log10(edc / edc[0] + 1e-300)
        t5 = np.argmax(edc_db <= -5.0) / fs
        t35 = np.argmax(edc_db <= -35.0) / fs
        return 2 * (t35 - t5)

    if kind == "decay":
        print("%.9g" % t30(np.fromfile(sys.argv[2], dtype="<f8"), float(sys.argv[3])))
    for path, rate in zip(sys.argv[2::2] if kind == "banddecay" else [], sys.argv[3::2]):
        ir, fs = np.fromfile(path, dtype="<f8"), float(rate)
        for centre in (1000.0, 2000.0):
            band = [centre / np.sqrt(2), centre * np.sqrt(2)]
            sos = signal.butter(4, band, btype="bandpass", fs=fs, output="sos")
            print("%.9g" % t30(signal.sosfilt(sos, ir), fs))
elif kind == "highpeak":
    x, fs = np.fromfile(sys.argv[2], dtype="<f8"), float(sys.argv[3])
    high = np.abs(signal.sosfilt(signal.butter(4, 5000.0, btype="highpass", fs=fs, output="sos"), x))
    for start, stop in zip(sys.argv[4::2], sys.argv[5::2]):
        print("%.9g" % high[int(start) : int(stop)].max())
else:
    sys.exit("unknown kind " + kind)
