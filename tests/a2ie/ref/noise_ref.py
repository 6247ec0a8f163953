"""Noise references: the blended state-variable filter's white-noise power
gain from the discrete Lyapunov equation, and MurmurHash3's 32-bit
finaliser.

noise_ref.py gain G K LP BP HP [G K LP BP HP ...]
    One power gain per case: D^2 + C P C^T with P solving P = A P A^T + b b^T.
noise_ref.py fmix H [H ...]
    The finaliser of each 32-bit input.
"""
import sys

import numpy as np
from scipy.linalg import solve_discrete_lyapunov


def gain(g, k, lp, bp, hp):
    a1 = 1 / (g * (g + k) + 1)
    a2 = g * a1
    a3 = g * a2
    # states (s, r): band = a1 s - a2 r + a2 x, low = a2 s + (1 - a3) r + a3 x,
    # s' = 2 band - s, r' = 2 low - r, high = x - k band - low
    band = np.array([a1, -a2, a2])
    low = np.array([a2, 1 - a3, a3])
    high = np.array([0.0, 0.0, 1.0]) - k * band - low
    s_next = 2 * band - np.array([1.0, 0.0, 0.0])
    r_next = 2 * low - np.array([0.0, 1.0, 0.0])
    A = np.array([s_next[:2], r_next[:2]])
    b = np.array([[s_next[2]], [r_next[2]]])
    y = lp * low + bp * k * band + hp * high
    C = y[:2].reshape(1, 2)
    D = y[2]
    P = solve_discrete_lyapunov(A, b @ b.T)
    return float(D * D + (C @ P @ C.T)[0, 0])


def fmix(h):
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h


if sys.argv[1] == "gain":
    v = [float(a) for a in sys.argv[2:]]
    print(" ".join(repr(gain(*v[i:i + 5])) for i in range(0, len(v), 5)))
else:
    print(" ".join(str(fmix(int(a))) for a in sys.argv[2:]))
