"""Independent references for the imager's tests (numpy/scipy).

Commands (arguments on the command line, signals as raw little-endian float64
files):
  chain <fs> <in.f64> kind@f...
      the input rounded to float32, then each named RBJ section (Q 1/sqrt 2)
      at f Hz run by scipy lfilter in float64 with its output rounded to
      float32; kind is lp, hp or ap. Prints the samples.
  bands <fs> <low> <high> <in.f64>
      the three Linkwitz-Riley bands of a three-band split: low = lp lp at low
      then ap at high; mid = hp hp at low then lp lp at high; high = hp hp at
      low then hp hp at high. Prints three lines.
  hp4db <fs> <f> <freq>...
      attenuation in dB of two cascaded RBJ high-passes at <f>, by freqz.
  flatness <fs> <lo> <hi> <impulse.f64>
      the largest deviation from 0 dB of the impulse response's spectrum
      between lo and hi Hz.
"""
import sys

import numpy as np
from scipy import signal


def rbj(kind, fs, f):
    w = 2.0 * np.pi * f / fs
    alpha = np.sin(w) / np.sqrt(2.0)
    cs = np.cos(w)
    a = [1.0 + alpha, -2.0 * cs, 1.0 - alpha]
    if kind == 'lp':
        b = [(1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0]
    elif kind == 'hp':
        b = [(1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0]
    else:
        b = [1.0 - alpha, -2.0 * cs, 1.0 + alpha]
    return np.array(b) / a[0], np.array(a) / a[0]


def run(x, fs, sections):
    y = x.astype(np.float32).astype(np.float64)
    for kind, f in sections:
        b, a = rbj(kind, fs, f)
        y = signal.lfilter(b, a, y).astype(np.float32).astype(np.float64)
    return y


def emit(values):
    print(' '.join('%.9g' % v for v in values))


def main(args):
    cmd = args[0]
    if cmd == 'chain':
        fs = float(args[1])
        x = np.fromfile(args[2], dtype='<f8')
        sections = [(k, float(f)) for k, f in (word.split('@') for word in args[3:])]
        emit(run(x, fs, sections))
    elif cmd == 'bands':
        fs, lo, hi = float(args[1]), float(args[2]), float(args[3])
        x = np.fromfile(args[4], dtype='<f8')
        emit(run(x, fs, [('lp', lo), ('lp', lo), ('ap', hi)]))
        emit(run(x, fs, [('hp', lo), ('hp', lo), ('lp', hi), ('lp', hi)]))
        emit(run(x, fs, [('hp', lo), ('hp', lo), ('hp', hi), ('hp', hi)]))
    elif cmd == 'hp4db':
        fs, f = float(args[1]), float(args[2])
        b, a = rbj('hp', fs, f)
        freqs = np.array([float(v) for v in args[3:]])
        _, h = signal.freqz(b, a, worN=freqs, fs=fs)
        emit(-20.0 * np.log10(np.abs(h) ** 2))
    elif cmd == 'flatness':
        fs, lo, hi = float(args[1]), float(args[2]), float(args[3])
        h = np.fromfile(args[4], dtype='<f8')
        spectrum = np.fft.rfft(h)
        freqs = np.fft.rfftfreq(len(h), 1.0 / fs)
        band = (freqs >= lo) & (freqs <= hi)
        emit([np.max(np.abs(20.0 * np.log10(np.abs(spectrum[band]))))])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
