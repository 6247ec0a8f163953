#!/usr/bin/python3
"""Checks the FM synthesizer's factory bank from its rendered notes: one C3
note per program (key 48, velocity 0.8, held 1 s, 1.6 s in all, 48 kHz, on a
fresh instance), as program00.wav .. program28.wav in the folder given.

- No two programs are near-duplicates. Each note is summarised as third-
  octave band energies (50 Hz to 12.8 kHz) in three spans (0-0.2 s attack,
  0.2-0.8 s body, 0.8-1.6 s end and release), in dB below the note's loudest
  band, floored at -80 dB; the distance of two programs is the RMS of the
  differences. Trivially tweaked copies of a patch (three operator levels
  moved by 2 to 4 steps) land at a median of 1.8 dB from it and 5.2 dB at
  the 90th percentile; programs designed as different sounds lie 7 dB apart
  and more. The floor, 6 dB, sits between the two.
- Each program sounds as its name says: electric pianos, pianos, keys,
  chimes and bells strike at once and fade while held; bells and chimes
  have partials off the harmonic series of the note; pads swell slowly and
  hold; the string swells and holds; the organ starts at once, holds steady
  and stops on release; basses keep their energy at or under the note's
  fundamental and their brightness falls after the strike; the horn's
  brightness grows with its envelope; the lead holds bright; pluck and
  mallet die within the note; the clav stays bright and stops on release.

usage: fm_bank.py <folder>
"""
import os
import sys
import warnings

import numpy as np
from scipy.io import wavfile

RATE = 48000
KEY = 48
F0 = 440.0 * 2 ** ((KEY - 69) / 12)
FLOOR_DB = 6.0

# The programs in order, as the patch format lists them, with what each
# name promises.
PROGRAMS = [
    ("Velvet Tine", "keys"), ("Warm Comp", "keys"), ("Glass Chime", "bell"), ("Ballad Wash", "keys"),
    ("Night Keys", "keys"), ("Glass Tine Attack", "keys"), ("Velvet Key Body", "keys"),
    ("Suspended Modal Key", "keys"), ("Harmonic Air Cloud", "pad"), ("Solid Digital Bass", "bass"),
    ("Air Octave String", "string"), ("Swing Stage Key", "keys"), ("Crystal Tine", "keys"),
    ("Chrome Digital", "keys"), ("Rubber Bass", "bass"), ("Drawbar Bass", "organ"), ("Bright Bell", "bell"),
    ("Glass Pluck", "pluck"), ("Sweep Pad", "pad"), ("Wood Mallet", "pluck"), ("Horn Stab", "brass"),
    ("Chrome Lead", "lead"), ("Bright Tine", "keys"), ("Bell Keys", "bell"), ("Glass Grand", "keys"),
    ("Comp Clav", "clav"), ("Stage Grand", "keys"), ("Sheen Keys", "keys"), ("Classic Tine", "keys"),
]

SPANS = ((0.0, 0.2), (0.2, 0.8), (0.8, 1.6))
EDGES = 50.0 * 2 ** (np.arange(26) / 3.0)
FRAME = 4096


def read(folder, program):
    path = os.path.join(folder, f"program{program:02d}.wav")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", wavfile.WavFileWarning)  # the writer's PEAK chunk
        rate, data = wavfile.read(path)
    if rate != RATE:
        sys.exit(f"{path}: rate {rate}")
    return data.reshape(len(data), -1)[:, 0].astype(np.float64)


def bands(x):
    """Third-octave band energies per span, in dB below the loudest, floored."""
    window = np.hanning(FRAME)
    freqs = np.fft.rfftfreq(FRAME, 1 / RATE)
    rows = []
    for a, b in SPANS:
        span = x[int(a * RATE):int(b * RATE)]
        power = sum(np.abs(np.fft.rfft(span[i:i + FRAME] * window)) ** 2
                    for i in range(0, len(span) - FRAME + 1, 1024))
        rows.append([power[(freqs >= lo) & (freqs < hi)].sum() for lo, hi in zip(EDGES[:-1], EDGES[1:])])
    db = 10 * np.log10(np.array(rows) + 1e-30)
    return np.maximum(db - db.max(), -80.0)


def rms_db(x, a, b):
    return 20 * np.log10(np.sqrt(np.mean(x[int(a * RATE):int(b * RATE)] ** 2)) + 1e-20)


def power_spectrum(x, a, b):
    span = x[int(a * RATE):int(b * RATE)]
    power = np.abs(np.fft.rfft(span * np.hanning(len(span)), 1 << 16)) ** 2
    return np.fft.rfftfreq(1 << 16, 1 / RATE), power


def centroid(x, a, b):
    """Spectral centroid over a span, in multiples of the note's frequency."""
    f, p = power_spectrum(x, a, b)
    return float(np.sum(f * p) / np.sum(p)) / F0


def off_series(x, step):
    """Share of the energy from 0.05 to 0.6 s lying more than 3 % away from
    every multiple of `step` Hz."""
    f, p = power_spectrum(x, 0.05, 0.6)
    keep = f > 30
    f, p = f[keep], p[keep]
    k = np.maximum(np.round(f / step), 1)
    return float(p[np.abs(f / (k * step) - 1) >= 0.03].sum() / p.sum())


def at_or_below_fundamental(x):
    f, p = power_spectrum(x, 0.1, 0.8)
    return float(p[(f > 20) & (f < 1.2 * F0)].sum() / p[f > 20].sum())


def attack_seconds(x):
    """When the 20 ms RMS envelope, stepped by 5 ms, first reaches half its maximum."""
    n = int(0.02 * RATE)
    total = np.concatenate([[0.0], np.cumsum(x ** 2)])
    env = np.sqrt((total[n::int(0.005 * RATE)] - total[:-n:int(0.005 * RATE)]) / n)
    return float(np.argmax(env >= 0.5 * env.max()) * 0.005 + 0.01)  # at the window's centre


def measure(x):
    return {
        "attack": attack_seconds(x),
        # Level late in the held note against early in it, in dB.
        "held": rms_db(x, 0.6, 0.95) - rms_db(x, 0.05, 0.3),
        # Level 0.25 s after the release against the end of the held note.
        "release": rms_db(x, 1.25, 1.45) - rms_db(x, 0.8, 0.95),
        "inharmonic": off_series(x, F0),
        "off_half_series": off_series(x, F0 / 2),
        "bright_strike": centroid(x, 0.0, 0.03),
        "bright_body": centroid(x, 0.15, 0.3),
        "low": at_or_below_fundamental(x),
    }


# Each kind's conditions: (what, test on the measures).
KINDS = {
    "keys": [("strikes at once", lambda m: m["attack"] <= 0.03),
             ("fades while held", lambda m: m["held"] <= -2.0)],
    "bell": [("strikes at once", lambda m: m["attack"] <= 0.03),
             ("fades while held", lambda m: m["held"] <= -3.0),
             ("has partials off the harmonic series", lambda m: m["inharmonic"] >= 0.1)],
    "pad": [("swells slowly", lambda m: m["attack"] >= 0.15),
            ("holds", lambda m: m["held"] >= -3.0)],
    "string": [("swells", lambda m: m["attack"] >= 0.03),
               ("holds", lambda m: m["held"] >= -3.0)],
    "organ": [("starts at once", lambda m: m["attack"] <= 0.02),
              ("holds steady", lambda m: abs(m["held"]) <= 1.0),
              ("stops on release", lambda m: m["release"] <= -40.0),
              ("keeps its energy low", lambda m: m["low"] >= 0.5)],
    "bass": [("strikes at once", lambda m: m["attack"] <= 0.03),
             ("keeps its energy low", lambda m: m["low"] >= 0.5),
             ("loses brightness after the strike", lambda m: m["bright_strike"] >= 1.2 * m["bright_body"])],
    "brass": [("swells quickly", lambda m: 0.02 <= m["attack"] <= 0.15),
              ("holds, its overshoot settled", lambda m: m["held"] >= -6.0),
              ("grows brighter with its envelope", lambda m: m["bright_body"] >= 1.5 * m["bright_strike"])],
    "lead": [("starts at once", lambda m: m["attack"] <= 0.03),
             ("holds", lambda m: m["held"] >= -3.0),
             ("is bright", lambda m: m["bright_body"] >= 1.5)],
    "pluck": [("strikes at once", lambda m: m["attack"] <= 0.01),
              ("dies within the note", lambda m: m["held"] <= -12.0)],
    "clav": [("strikes at once", lambda m: m["attack"] <= 0.01),
             ("is bright", lambda m: m["bright_body"] >= 1.5),
             ("stops on release", lambda m: m["release"] <= -40.0)],
}
# Sounds whose partials should sit on the note's series (or its sub-octave's).
TONAL = {"keys", "pad", "string", "organ", "bass", "brass", "lead", "clav"}
MODAL = {"Suspended Modal Key"}


def main():
    folder = sys.argv[1]
    problems = []
    notes = [read(folder, p) for p in range(len(PROGRAMS))]
    for (name, kind), x in zip(PROGRAMS, notes):
        if not np.all(np.isfinite(x)) or np.max(np.abs(x)) < 1e-3:
            problems.append(f"{name}: silent or not finite")
            continue
        m = measure(x)
        failed = [what for what, test in KINDS[kind] if not test(m)]
        if kind in TONAL and name not in MODAL and m["off_half_series"] > 0.1:
            failed.append("sits on the harmonic series")
        shown = ", ".join(f"{k} {v:.2f}" for k, v in m.items())
        print(f"{name} ({kind}): {shown}")
        if failed:
            problems.append(f"{name} ({kind}) does not: " + "; ".join(failed))
    summaries = [bands(x) for x in notes]
    closest = []
    for i in range(len(notes)):
        for j in range(i + 1, len(notes)):
            d = float(np.sqrt(np.mean((summaries[i] - summaries[j]) ** 2)))
            closest.append((d, PROGRAMS[i][0], PROGRAMS[j][0]))
            if d < FLOOR_DB:
                problems.append(f"{PROGRAMS[i][0]} and {PROGRAMS[j][0]} are {d:.1f} dB apart, under {FLOOR_DB} dB")
    closest.sort()
    print("closest pairs: " + "; ".join(f"{a} / {b} {d:.1f} dB" for d, a, b in closest[:5]))
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print(f"{len(PROGRAMS)} programs: each sounds as named, every pair at least {FLOOR_DB} dB apart")


main()
