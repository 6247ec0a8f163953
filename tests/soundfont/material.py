#!/usr/bin/env python3
"""Material to play the SoundFont player with, since no instrument ships: an
SFZ file over a looped tone and a state blob that opens it.

    material.py OUTDIR [RATE]

writes OUTDIR/tone.wav (1 s at RATE, default 48000: 375 Hz, a whole number of
cycles, so the loop over the whole file is seamless), OUTDIR/tone.sfz (one
region over the keyboard, root key 66 tuned so that key 66 plays 369.99 Hz,
looped, with a send to a reverb bus) and OUTDIR/soundfont.ysf2 (the player's
state naming tone.sfz by its absolute path, parameters at their defaults) and
OUTDIR/timgm6mb.ysf2 (a state naming TimGM6mb's Church Organ, bank 0 preset
19, a looped program).
"""
import math
import os
import struct
import sys

import numpy as np
from scipy.io import wavfile

TONE_HZ = 375.0
DEFAULTS = [0, 0, 1, 0, 0, 0, 0, 64, 0, 100, 100]
TIMGM6MB = '/usr/share/sounds/sf2/TimGM6mb.sf2'


def ysf2(path, bank=0, preset=0):
    raw = path.encode('utf-8')
    blob = b'YSF2' + struct.pack('<II', 2, len(DEFAULTS))
    blob += struct.pack('<%df' % len(DEFAULTS), *DEFAULTS)
    return blob + struct.pack('<iiII', bank, preset, 1, len(raw)) + raw


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    out = os.path.abspath(argv[1])
    rate = int(argv[2]) if len(argv) == 3 else 48000
    os.makedirs(out, exist_ok=True)
    t = np.arange(rate) / rate
    tone = 0.25 * np.sin(2 * np.pi * TONE_HZ * t) + 0.05 * np.sin(2 * np.pi * 2 * TONE_HZ * t)
    wavfile.write(os.path.join(out, 'tone.wav'), rate, np.round(tone * 32767).astype(np.int16))
    cents = 1200 * math.log2(TONE_HZ / (440.0 * 2 ** ((66 - 69) / 12)))
    sfz = ('<global> ampeg_attack=0.005 ampeg_release=0.2\n'
           '<region> sample=tone.wav pitch_keycenter=66 tune=%.3f loop_mode=loop_continuous '
           'loop_start=0 loop_end=%d effect1=30\n'
           '<effect> bus=fx1 fx1tomain=100 type=fverb reverb_type=large_room reverb_dry=0 reverb_wet=25\n'
           % (-cents, rate - 1))
    sfz_path = os.path.join(out, 'tone.sfz')
    with open(sfz_path, 'w') as f:
        f.write(sfz)
    with open(os.path.join(out, 'soundfont.ysf2'), 'wb') as f:
        f.write(ysf2(sfz_path))
    with open(os.path.join(out, 'timgm6mb.ysf2'), 'wb') as f:
        f.write(ysf2(TIMGM6MB, 0, 19))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
