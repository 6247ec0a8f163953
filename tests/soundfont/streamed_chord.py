#!/usr/bin/env python3
"""An instrument too large to be held whole, and the check that a render of a
chord on it has no gap:

    streamed_chord.py write OUTDIR   OUTDIR/long.sfz over three 16-bit stereo
                                     WAV files of 40 s (46 MB as floats, so the
                                     engine streams them), a steady sine each
                                     at amplitude 0.2 on keys 60, 64 and 67
                                     (400, 500 and 600 Hz, so that a 10-ms
                                     window holds whole periods of the three
                                     and of their beats),
                                     and OUTDIR/long.ysf2, the player's state
                                     naming it
    streamed_chord.py check OUT.wav  the chord held from 0 s to 1.5 s: every
                                     10-ms window from 20 ms to 1.45 s within
                                     1 dB of the chord's steady level

A render much faster than real time could outrun the stream after the preload
(a third of a second) and leave the chord silent until the reader caught up.
"""
import os
import struct
import sys

import numpy as np
from scipy.io import wavfile

RATE = 48000
SECONDS = 40
KEYS = {60: 400.0, 64: 500.0, 67: 600.0}
AMPLITUDE = 0.2
DEFAULTS = [0, 0, 1, 0, 0, 0, 0, 64, 0, 0, 0]  # reverb and chorus off


def ysf2(path):
    raw = path.encode('utf-8')
    blob = b'YSF2' + struct.pack('<II', 2, len(DEFAULTS))
    blob += struct.pack('<%df' % len(DEFAULTS), *DEFAULTS)
    return blob + struct.pack('<iiII', -1, -1, 0, len(raw)) + raw


def write(out):
    os.makedirs(out, exist_ok=True)
    t = np.arange(SECONDS * RATE) / RATE
    lines = []
    for key, hz in KEYS.items():
        wave = AMPLITUDE * np.sin(2 * np.pi * hz * t)
        ints = np.round(wave * 32767).astype('<i2')
        wavfile.write(os.path.join(out, 'tone%d.wav' % key), RATE, np.stack([ints, ints], axis=1))
        lines.append('<region> key=%d pitch_keycenter=%d sample=tone%d.wav' % (key, key, key))
    sfz = os.path.join(out, 'long.sfz')
    with open(sfz, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open(os.path.join(out, 'long.ysf2'), 'wb') as f:
        f.write(ysf2(sfz))


def check(path):
    rate, data = wavfile.read(path)
    left = data[:, 0].astype(np.float64)
    window = rate // 100
    levels = []
    for start in range(rate // 50, int(1.45 * rate) - window, window):
        levels.append(np.sqrt(np.mean(left[start:start + window] ** 2)))
    levels = 20 * np.log10(np.maximum(levels, 1e-12))
    steady = np.median(levels)
    worst = np.argmax(np.abs(levels - steady))
    if steady < -40 or abs(levels[worst] - steady) > 1.0:
        sys.exit('the chord is %.1f dB at %.2f s against its steady %.1f dB' %
                 (levels[worst], 0.02 + worst * 0.01, steady))
    print('the chord holds %.1f dB within %.2f dB from 20 ms to 1.45 s' % (steady, np.max(np.abs(levels - steady))))


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in ('write', 'check'):
        sys.exit(__doc__)
    (write if sys.argv[1] == 'write' else check)(sys.argv[2])
