#!/usr/bin/env python3
"""Material to play the sampler with, since no samples ship: a looped mono
tone and a state blob whose one zone spans the keyboard and loops it.

    material.py OUTDIR [RATE]

writes OUTDIR/tone.wav (1 s at RATE, default 48000: 375 Hz, a whole number
of cycles, so the loop over the whole file is seamless; it peaks near -14 dBFS,
so four keys played together at full velocity stay below full scale) and
OUTDIR/sampler.ysmp
(the zone names tone.wav by its absolute path; root key 66, fine tuning so
that key 66 plays 369.99 Hz, forward loop, sustain at full level).
"""
import math
import os
import sys

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'state'))
import ysmp  # noqa: E402

TONE_HZ = 375.0


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    out = os.path.abspath(argv[1])
    rate = int(argv[2]) if len(argv) == 3 else 48000
    os.makedirs(out, exist_ok=True)
    frames = rate
    t = np.arange(frames) / rate
    tone = 0.2 * np.sin(2 * np.pi * TONE_HZ * t) + 0.04 * np.sin(2 * np.pi * 2 * TONE_HZ * t)
    wav = os.path.join(out, 'tone.wav')
    wavfile.write(wav, rate, np.round(tone * 32767).astype(np.int16))
    # Key 66 is 369.99 Hz: the zone's fine tuning takes the tone there.
    cents = 1200 * math.log2(TONE_HZ / (440.0 * 2 ** ((66 - 69) / 12)))
    model = ysmp.model_from({'ZONE': [{'path': wav, 'sfrm': frames, 'srat': float(rate), 'loop': 1,
                                       'root': 66, 'fine': -cents}]})
    with open(os.path.join(out, 'sampler.ysmp'), 'wb') as f:
        f.write(ysmp.encode(model))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
