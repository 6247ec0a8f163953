"""Where a rendered note's strongest component lies, for the instruments'
pitch checks: a Blackman-Harris window, a zero-padded FFT and a parabola
through the log magnitudes around the highest bin.
"""
import numpy as np
from scipy.signal.windows import blackmanharris

FFT_SIZE = 1 << 18


def spectrum(x):
    """Magnitudes of the windowed, zero-padded FFT of x (FFT_SIZE points)."""
    return np.abs(np.fft.rfft(x * blackmanharris(len(x)), FFT_SIZE))


def peak_hz(x, rate):
    """The frequency of x's strongest component, in Hz."""
    s = spectrum(x)
    k = int(np.argmax(s))
    a, b, c = np.log(s[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / FFT_SIZE
