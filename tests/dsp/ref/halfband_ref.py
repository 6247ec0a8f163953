"""Reference numbers for the half-band oversampler tests.

design TAPS ATTEN_DB
    Prints scipy's Kaiser-window half-band FIR (firwin, cutoff at a quarter of
    the rate, unity DC gain) of that length and stopband attenuation.
response FILE FACTOR PASSBAND
    FILE holds the float64 impulse response of an interpolator by FACTOR,
    normalised to unity DC gain. PASSBAND is the passband edge as a fraction
    of the base rate. Prints the passband ripple (largest |gain| deviation, dB)
    and the smallest attenuation (dB) over the bands where the images of the
    passband land.
"""
import sys

import numpy as np
import scipy.signal as ss


def design(taps, atten):
    h = ss.firwin(taps, 0.5, window=("kaiser", ss.kaiser_beta(atten)))
    print(" ".join(repr(float(v)) for v in h))


def response(path, factor, passband):
    h = np.fromfile(path, dtype="<f8")
    points = 1 << 18
    gain = np.abs(np.fft.rfft(h, points))
    f = np.arange(gain.size) / points  # cycles per high-rate sample
    edge = passband / factor
    db = 20 * np.log10(np.maximum(gain, 1e-300))
    ripple = np.max(np.abs(db[f <= edge]))
    images = np.zeros(f.size, dtype=bool)
    for k in range(1, factor):
        images |= np.abs(f - k / factor) <= edge
    attenuation = -np.max(db[images])
    print(repr(float(ripple)), repr(float(attenuation)))


if __name__ == "__main__":
    if sys.argv[1] == "design":
        design(int(sys.argv[2]), float(sys.argv[3]))
    elif sys.argv[1] == "response":
        response(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    else:
        sys.exit("unknown mode")
