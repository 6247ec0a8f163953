#!/usr/bin/env python3
"""Checks the SoundFont player's renders of the command-line tests
(tests/soundfont/CMakeLists.txt):

    check_render.py tone OUT.wav   the material's SFZ tone, key 66 (369.99 Hz)
                                   from 0 s; bend +2 at 1 s, back to 0 at 1.5 s,
                                   expression (CC 11) to 0 at 2 s
    check_render.py gm OUT.wav     TimGM6mb's Church Organ, key 69 (440 Hz)
                                   from 0 s; bend -2 at 1 s

The player's wheel spans 200 cents each way, so +2 and -2 semitones move the
pitch by 200 cents. Pitch within 5 cents. The organ's strongest partial is a
harmonic of its 220 Hz sub-octave stop, so its pitch is read as that partial's
distance from the nearest harmonic, and the bend as the ratio of the partials.
"""
import math
import sys

import numpy as np
from scipy.io import wavfile


def peak_hz(x, rate):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    k = np.argmax(spectrum)
    # Parabolic interpolation of the peak bin.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(x)


def cents(hz, ref):
    return abs(1200 * math.log2(hz / ref))


def main(mode, path):
    rate, x = wavfile.read(path)
    left = x[:, 0].astype(np.float64)
    seg = lambda a, b: left[int(a * rate):int(b * rate)]
    rms = lambda a, b: np.sqrt(np.mean(seg(a, b) ** 2))
    bend = 2 ** (200 / 1200)
    if mode == 'tone':
        base = 440.0 * 2 ** ((66 - 69) / 12)
        checks = [
            ('key 66 unbent', cents(peak_hz(seg(0.1, 0.95), rate), base) < 5),
            ('bent up two semitones', cents(peak_hz(seg(1.1, 1.45), rate), base * bend) < 5),
            ('bend back to the centre', cents(peak_hz(seg(1.6, 1.95), rate), base) < 5),
            ('sounding', rms(0.1, 0.95) > 0.02),
            ('expression 0 takes the voice away', rms(2.6, 3.0) < rms(1.6, 1.95) / 10),
        ]
    else:
        unbent = peak_hz(seg(0.3, 0.95), rate)
        bent = peak_hz(seg(1.3, 1.95), rate)
        checks = [
            ('key 69 unbent', cents(unbent, 220.0 * max(1, round(unbent / 220.0))) < 5),
            ('bent down two semitones', cents(bent / unbent, 1 / bend) < 5),
            ('sounding', rms(0.3, 0.95) > 0.005),
        ]
    failed = [name for name, ok in checks if not ok]
    for name in failed:
        print('FAILED:', name)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
