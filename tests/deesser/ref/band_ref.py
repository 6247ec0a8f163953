#!/usr/bin/python3
"""Reference magnitudes for the de-esser's tests, from scipy designs.

Prints, for a detector centred at 7000 Hz at 48 kHz (a sixth-order
Butterworth high-pass at 7000 / 2^(1/3) Hz in series with a sixth-order
Butterworth low-pass at 7000 * 2^(1/3) Hz), one line per frequency:
  band freqHz dB
and for the split at 7000 / 2^(1/3) / 2^(1/12) Hz (LR4: a second-order
Butterworth squared, low and high) with the high band scaled by 10^(-6/20):
  split freqHz dB
"""
import numpy as np
from scipy import signal

FS = 48000.0
CENTRE = 7000.0
THIRD = 2.0 ** (1.0 / 3.0)
SEMITONE = 2.0 ** (1.0 / 12.0)
BAND_FREQS = [500, 1000, 1390.0, 2780.0, 4000, 5000, CENTRE / THIRD, 6000, 7000, 8000, CENTRE * THIRD, 10000,
              12000, 17640.0]
SPLIT_FREQS = [100, 500, 1000, 4000, CENTRE / THIRD / SEMITONE, 7000, 12000, 20000]


def response(sos, freqs):
    _, h = signal.sosfreqz(sos, worN=np.asarray(freqs, dtype=float), fs=FS)
    return h


hp = signal.butter(6, CENTRE / THIRD, 'highpass', fs=FS, output='sos')
lp = signal.butter(6, CENTRE * THIRD, 'lowpass', fs=FS, output='sos')
band = response(hp, BAND_FREQS) * response(lp, BAND_FREQS)
for f, h in zip(BAND_FREQS, band):
    print('band %.6f %.6f' % (f, 20 * np.log10(abs(h))))

fc = CENTRE / THIRD / SEMITONE
low2 = signal.butter(2, fc, 'lowpass', fs=FS, output='sos')
high2 = signal.butter(2, fc, 'highpass', fs=FS, output='sos')
m = 10 ** (-6 / 20)
low = response(low2, SPLIT_FREQS) ** 2
high = response(high2, SPLIT_FREQS) ** 2
for f, lo, hi in zip(SPLIT_FREQS, low, high):
    print('split %.6f %.6f' % (f, 20 * np.log10(abs(lo + m * hi))))
