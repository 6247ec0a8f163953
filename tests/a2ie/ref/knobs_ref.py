"""Closed forms of the sound-match knob curves.

knobs_ref.py
    One line per knob slot: the native value at each normalised value of
    U (as float32), then the normalised value of each of those natives and
    of the native default. Infinities print as +-1e300.
"""
import math

import numpy as np

# slot order: curve, min, max, skew, default
ROWS = [
    ("bp", 0, 24, 2, 0), ("log", 2, 1000, 1, 60), ("pow", 0, 80, 3, 0), ("pow", 0, 1, 2, 0),
    ("log", 0.5, 14, 1, 5.5), ("pow", 0, 2000, 2, 0), ("log", 5, 5000, 1, 300), ("db", -48, 0, 1, 0),
    ("lin", -6, 24, 1, 6), ("lin", -40, 6, 1, 0), ("lin", -24, 12, 1, 0), ("log", 120, 6000, 1, 1000),
    ("lin", -18, 24, 1, 0), ("log", 0.25, 4, 1, 1), ("pow", 0, 0.004, 3, 0), ("log", 0.5, 3000, 1, 2),
    ("lin", 0, 1, 1, 0), ("log", 20, 30000, 1, 1000), ("lin", 0, 1.5, 1, 0.5), ("lin", 0, 1, 1, 0),
    ("loginf", 300, 300000, 1, math.inf), ("lin", 0, 1, 1, 0), ("log", 150, 8000, 1, 1500),
    ("db", -48, 0, 1, -math.inf), ("log", 60, 16000, 1, 3000), ("lin", 0, 1, 1, 0.5), ("lin", 0, 0.95, 1, 0.3),
    ("bp", 0, 4, 2, 0), ("log", 0.5, 2000, 1, 1), ("log", 5, 10000, 1, 200), ("lin", 0, 1, 1, 0),
    ("db", -48, 0, 1, -math.inf), ("lin", 0, 1, 1, 0.4), ("lin", 0, 1, 1, 0), ("pow", 0, 1, 2, 0),
    ("log", 40, 18000, 1, 18000), ("lin", 0, 0.95, 1, 0), ("lin", 0, 1, 1, 0), ("bp", 0, 6, 2, 0),
    ("log", 5, 5000, 1, 300), ("bp", 0, 4, 2, 0), ("log", 0.5, 3000, 1, 1), ("log", 5, 10000, 1, 500),
    ("lin", 0, 1, 1, 1),
]
U = [0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0]


def to_native(curve, lo, hi, skew, u):
    u = min(max(u, 0.0), 1.0)
    if curve == "lin":
        if lo < 0 < hi:
            m = float(np.float32(lo / (hi - lo)))
            return min(max((u + m) * (hi - lo), lo), hi)
        return lo + (hi - lo) * u
    if curve == "loginf" and u >= 1:
        return math.inf
    if curve in ("log", "loginf"):
        return lo * (hi / lo) ** u
    if curve == "pow":
        return lo + (hi - lo) * u ** skew
    if curve == "bp":
        c = 2 * u - 1
        return math.copysign(abs(c) ** skew * hi, c) if c != 0 else 0.0
    if curve == "db":
        return -math.inf if u <= 0 else (1 - u) * lo
    raise ValueError(curve)


def from_native(curve, lo, hi, skew, x):
    if curve == "lin":
        if lo < 0 < hi and x == 0:
            return float(np.float32(-lo / (hi - lo)))
        r = (x - lo) / (hi - lo)
    elif curve in ("log", "loginf"):
        if curve == "loginf" and x == math.inf:
            return 1.0
        r = math.log(x / lo) / math.log(hi / lo) if x > 0 else 0.0
    elif curve == "pow":
        r = ((x - lo) / (hi - lo)) ** (1 / skew) if x > lo else 0.0
    elif curve == "bp":
        if x == 0:
            return 0.5
        r = 0.5 + 0.5 * math.copysign((abs(x) / hi) ** (1 / skew), x)
    elif curve == "db":
        if x == -math.inf:
            return 0.0
        r = 1.0 if x >= 0 else 1 - x / lo
    return float(np.float32(min(max(r, 0.0), 1.0)))


def show(v):
    if v == math.inf:
        return "1e300"
    if v == -math.inf:
        return "-1e300"
    return repr(float(v))


for curve, lo, hi, skew, default in ROWS:
    natives = [to_native(curve, lo, hi, skew, float(np.float32(u))) for u in U]
    back = [from_native(curve, lo, hi, skew, x) for x in natives + [default]]
    print(" ".join(show(v) for v in natives + back))
